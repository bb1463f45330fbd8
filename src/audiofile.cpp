// Sound and music files checked before the mixer sees them (see audiofile.h).
#include "audiofile.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

// ---- Constants -------------------------------------------------------------

// Largest ratio between a file's rate and the mixer's: the converter halves
// or doubles the rate once per factor of two and has room for few steps.
constexpr uint32_t RATE_RATIO_MAX = 64;
// Largest sample once converted for the mixer (sounds are held decoded).
constexpr uint64_t CONVERTED_MAX = uint64_t{1} << 30;
// The end of an Ogg file searched for its last page (a page is at most
// 27 + 255 + 255 * 255 bytes).
constexpr uint64_t TAIL_BYTES = 27 + 255 + 255 * 255;

// ---- Helpers ---------------------------------------------------------------

static int why_fmt(char *why, size_t n, const char *fmt, ...) POMYL_PRINTF(3, 4);
// Formats the reason into why, cut to n bytes with the terminator, and returns 0, so a check can
// refuse a file and explain it in one return statement.
static int why_fmt(char *why, size_t n, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, n, fmt, ap);
    va_end(ap);
    return 0;
}

// Assembles the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters.
static uint32_t le16(const unsigned char *p)
{
    return static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// The top byte is widened before the shift: as a promoted int, a byte of 0x80 or more would reach
// the sign bit.
static uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Reads `want` bytes at `at` from a file or a buffer.
struct Source {
    // Used only when b is null; audiofile_check opens and closes it.
    FILE *f;
    // Borrowed from the caller of audiofile_check_mem; when set, reads come from here and f is
    // ignored.
    const unsigned char *b;
    // Total bytes of the file or buffer, the bound of each read and of the chunk and page
    // arithmetic.
    uint64_t len;
    // All or nothing: false when the range passes len or the file gives fewer bytes. Each file
    // read seeks first, so callers may read in whatever order they like.
    bool read(uint64_t at, unsigned char *out, size_t want) const
    {
        if (at + want > len)
            return false;
        if (b != nullptr) {
            memcpy(out, b + at, want);
            return true;
        }
        // fseek takes a long, so a larger offset must be refused before the cast could change it.
        if (at > static_cast<uint64_t>(LONG_MAX) || fseek(f, static_cast<long>(at), SEEK_SET) != 0)
            return false;
        return fread(out, 1, want, f) == want;
    }
};

// Shared by both formats; `what` names the file kind in the reason. Returns 1 when channels and
// rate are playable.
static int check_rate(const char *what, uint32_t rate, unsigned channels, const MixerFormat &mix,
                      char *why, size_t n)
{
    if (channels < 1 || channels > 2)
        return why_fmt(why, n, "the %s has %u channels; mono and stereo are played", what,
                       channels);
    const uint64_t mixer = static_cast<uint64_t>(mix.rate);
    // Multiplying in 64 bits avoids both rounding and wrap-around. With the mixer at 44100 Hz, 689
    // * 64 = 44096 is refused and 690 * 64 = 44160 passes; the top is 2822400. The message rounds
    // its lower limit up for the same reason, giving 690.
    if (rate == 0 || rate * uint64_t{RATE_RATIO_MAX} < mixer || rate > mixer * RATE_RATIO_MAX)
        return why_fmt(why, n,
                       "the %s has a sample rate of %u Hz; the mixer at %d Hz plays %llu to %llu "
                       "Hz",
                       what, rate, mix.rate,
                       static_cast<unsigned long long>((mixer + RATE_RATIO_MAX - 1) /
                                                       RATE_RATIO_MAX),
                       static_cast<unsigned long long>(mixer * RATE_RATIO_MAX));
    return 1;
}

// ---- WAV -------------------------------------------------------------------

static int check_wav(const Source &src, const MixerFormat &mix, char *why, size_t n)
{
    unsigned char h[16];
    if (!src.read(0, h, 12) || memcmp(h + 8, "WAVE", 4) != 0)
        return why_fmt(why, n, "the WAV file is cut short in its RIFF header");
    bool have_fmt = false, have_data = false;
    unsigned channels = 0, bits = 0, align = 0;
    uint32_t rate = 0;
    uint64_t data_len = 0;
    uint64_t pos = 12;
    // Every chunk must lie within the file: the loaders read (and allocate)
    // each chunk before the data at its stated length.
    while (pos + 8 <= src.len) {
        if (!src.read(pos, h, 8))
            return why_fmt(why, n, "the WAV file cannot be read at byte %llu",
                           static_cast<unsigned long long>(pos));
        // Held in 64 bits so that body + size cannot wrap, even for a stated length near 4 GiB.
        const uint64_t size = le32(h + 4);
        const uint64_t body = pos + 8;
        if (body + size > src.len)
            return why_fmt(why, n,
                           "the WAV chunk `%.4s` at byte %llu runs %llu bytes past the file's end",
                           reinterpret_cast<const char *>(h), static_cast<unsigned long long>(pos),
                           static_cast<unsigned long long>(body + size - src.len));
        if (memcmp(h, "fmt ", 4) == 0) {
            if (have_fmt || have_data)
                return why_fmt(why, n, "the WAV file has a second format chunk, or one after its "
                                       "data");
            unsigned char f[16];
            // Longer format chunks are accepted; only their first 16 bytes are looked at.
            if (size < 16 || !src.read(body, f, 16))
                return why_fmt(why, n, "the WAV format chunk is cut short");
            const unsigned tag = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            align = le16(f + 12);
            bits = le16(f + 14);
            if (tag != 1)
                return why_fmt(why, n, "the WAV file is in format %u; uncompressed PCM (1) is "
                                       "played",
                               tag);
            if (bits != 8 && bits != 16)
                return why_fmt(why, n, "the WAV file has %u bits per sample; 8 or 16 are played",
                               bits);
            // Also guarantees a rate above zero, which the doubling loop at the end of this
            // function needs to finish.
            if (!check_rate("WAV file", rate, channels, mix, why, n))
                return 0;
            // One block is one sample for each channel: 2 channels of 16 bits need 4 bytes.
            if (align != channels * bits / 8)
                return why_fmt(why, n,
                               "the WAV file's block alignment is %u; %u channels of %u bits need "
                               "%u",
                               align, channels, bits, channels * bits / 8);
            have_fmt = true;
        } else if (memcmp(h, "data", 4) == 0) {
            // The format must be known by now, because the size test below compares against align.
            if (!have_fmt)
                return why_fmt(why, n, "the WAV file's data comes before its format chunk");
            if (have_data)
                return why_fmt(why, n, "the WAV file has a second data chunk");
            // align is at least 1 here, so an empty data chunk is refused too.
            if (size < align)
                return why_fmt(why, n, "the WAV file holds no whole sample (%llu data bytes)",
                               static_cast<unsigned long long>(size));
            data_len = size;
            // Before the format chunk only LIST and fact are passed over; after it, unknown chunks
            // are skipped.
            have_data = true;
        } else if (!have_fmt && memcmp(h, "LIST", 4) != 0 && memcmp(h, "fact", 4) != 0) {
            return why_fmt(why, n, "the WAV file has a `%.4s` chunk before its format chunk",
                           reinterpret_cast<const char *>(h));
        }
        // A 5-byte chunk with its body at 20 puts the next header at 26. If an odd chunk ends the
        // file without its padding byte, pos lands one past the end and the loop simply stops.
        pos = body + size + (size & 1); // chunks are padded to even lengths
    }
    if (!have_fmt || !have_data)
        return why_fmt(why, n, "the WAV file has no %s chunk", have_fmt ? "data" : "format");
    // Held decoded at the mixer's format: 16 bits, its channels, its rate.
    uint64_t factor = (bits == 8 ? 2 : 1) *
                      (static_cast<unsigned>(mix.channels) > channels ? mix.channels : 1);
    // Counts whole doublings, so it rounds up. Mono 8 bits at 11025 Hz for a 44100 Hz stereo mixer
    // gives 2 * 2, then two doublings: factor 16, allowing 64 MiB of data. Rates above the mixer's
    // leave the factor unchanged.
    for (uint64_t r = rate; r < static_cast<uint64_t>(mix.rate); r *= 2)
        factor *= 2;
    if (data_len * factor > CONVERTED_MAX)
        return why_fmt(why, n, "the WAV file's %llu bytes of samples are too long to hold for the "
                               "mixer",
                       static_cast<unsigned long long>(data_len));
    return 1;
}

// ---- Ogg Vorbis ------------------------------------------------------------

static int check_ogg(const Source &src, const MixerFormat &mix, char *why, size_t n)
{
    // The first page holds the identification header alone.
    unsigned char p[27 + 255];
    if (!src.read(0, p, 27) || p[4] != 0 || (p[5] & 0x02) == 0)
        return why_fmt(why, n, "the Ogg file does not begin with a first page");
    // At most 255 table entries, which is what p has room for after the 27 header bytes.
    const unsigned segments = p[26];
    if (segments == 0 || !src.read(27, p + 27, segments))
        return why_fmt(why, n, "the Ogg file's first page is cut short");
    unsigned char id[30];
    // p[27] is the first entry of the segment table, so 30 or more means the whole identification
    // header lies in the first segment. The page's data starts right after the table.
    if (p[27] < 30 || !src.read(27 + segments, id, 30) || id[0] != 1 ||
        memcmp(id + 1, "vorbis", 6) != 0)
        return why_fmt(why, n, "the Ogg file holds no Vorbis stream");
    if (le32(id + 7) != 0)
        return why_fmt(why, n, "the Ogg file's Vorbis version is %u", le32(id + 7));
    if (!check_rate("Ogg file", le32(id + 12), id[11], mix, why, n))
        return 0;
    // A whole file ends with a complete page marked as the stream's end; the
    // decoder would play a cut one as far as it goes.
    const uint64_t tail_len = src.len < TAIL_BYTES ? src.len : TAIL_BYTES;
    const uint64_t tail_at = src.len - tail_len;
    // Never a zero-size request, since check_source has already refused empty files.
    unsigned char *tail = static_cast<unsigned char *>(malloc(tail_len));
    if (tail == nullptr || !src.read(tail_at, tail, tail_len)) {
        free(tail);
        return why_fmt(why, n, "the Ogg file cannot be read");
    }
    bool ended = false;
    // Scans backwards from the last offset where a 27-byte page header still fits. The decrement
    // sits in the condition, so the unsigned q stops after offset 0 without wrapping into the
    // body.
    for (uint64_t q = tail_len >= 27 ? tail_len - 27 + 1 : 0; q-- > 0 && !ended;) {
        if (memcmp(tail + q, "OggS", 4) != 0 || q + 27 > tail_len)
            continue;
        const unsigned segs = tail[q + 26];
        uint64_t size = 27 + segs;
        // The segment table must lie inside the tail before the loop below reads it.
        if (q + size > tail_len)
            continue;
        for (unsigned i = 0; i < segs; i++)
            size += tail[q + 27 + i];
        // The letters OggS can also occur inside audio data, so a match counts only if its page
        // ends exactly at the file's end. With table entries 255 and 40 the page is 27 + 2 + 295 =
        // 324 bytes and must start 324 bytes before the end.
        ended = q + size == tail_len && (tail[q + 5] & 0x04) != 0;
        if (q + size == tail_len)
            break; // the last page: marked or not
    }
    free(tail);
    if (!ended)
        return why_fmt(why, n, "the Ogg file is cut short (it does not end with the stream's last "
                               "page)");
    return 1;
}

// Common path of both entry points: picks the format by the first four bytes, so the file's
// extension plays no part.
static int check_source(const Source &src, const MixerFormat &mix, char *why, size_t n)
{
    unsigned char magic[4];
    if (src.len == 0)
        return why_fmt(why, n, "the file is empty");
    if (!src.read(0, magic, 4))
        return why_fmt(why, n, "the file is cut short (%llu bytes)",
                       static_cast<unsigned long long>(src.len));
    if (memcmp(magic, "RIFF", 4) == 0)
        return check_wav(src, mix, why, n);
    if (memcmp(magic, "OggS", 4) == 0)
        return check_ogg(src, mix, why, n);
    return why_fmt(why, n, "it is neither a WAV nor an Ogg Vorbis file");
}

// ---- Operations ------------------------------------------------------------

int audiofile_check(const char *path, const MixerFormat &mix, char *why, size_t n)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return 1;
    // The length is unknown until the seek below; it must be set before check_source, which takes
    // 0 as an empty file.
    Source src{f, nullptr, 0};
    long end = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        end = ftell(f);
    if (end < 0) {
        fclose(f);
        return 1; // not a seekable file: the mixer reports it
    }
    src.len = static_cast<uint64_t>(end);
    const int ok = check_source(src, mix, why, n);
    fclose(f);
    return ok;
}

int audiofile_check_mem(const unsigned char *b, size_t len, const MixerFormat &mix, char *why,
                        size_t n)
{
    // A non-null b selects the memory branch of Source::read, so the null file is not touched.
    Source src{nullptr, b, len};
    return check_source(src, mix, why, n);
}
