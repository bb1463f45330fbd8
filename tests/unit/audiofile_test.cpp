// Sound and music files checked before the mixer sees them: WAV chunks and
// format fields against the file's length and what the mixer converts, the
// Ogg identification header, anything else refused.
#include <gtest/gtest.h>

#include <string>

#include "audiofile.h"

namespace
{

using Bytes = std::string;

// Packs the low n bytes of v, least significant first, the byte order that both RIFF and Ogg use
// for integers. Bits above n bytes are dropped, and an n above 8 pads with zeros, as le(0, 12)
// does below.
Bytes le(uint64_t v, int n)
{
    Bytes s;
    for (int i = 0; i < n; i++, v >>= 8)
        s += static_cast<char>(v & 0xFF);
    return s;
}

// The defaults form a format the mixer accepts, so a case that changes one field is refused for
// that field alone. Fmt{1, 2, 44100, 2, 8} fills the fields by position, so their order matters.
struct Fmt {
    unsigned tag = 1, channels = 1, rate = 22050, align = 2, bits = 16;
};

// Gives 24 bytes: an 8-byte chunk header and a 16-byte body. After the 12-byte RIFF header the
// next chunk therefore starts at byte 36, the offset named in the expected messages.
Bytes fmt_chunk(const Fmt &f)
{
    return "fmt " + le(16, 4) + le(f.tag, 2) + le(f.channels, 2) + le(f.rate, 4) +
           le(f.rate * f.align, 4) + le(f.align, 2) + le(f.bits, 2);
}

// The RIFF length counts the "WAVE" tag and the chunks but not the 8 bytes before them, hence the
// 4.
Bytes riff(const Bytes &chunks)
{
    return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

// The default file is 12 + 24 + 8 + 400 = 444 bytes long.
Bytes wav(const Fmt &f = Fmt{}, size_t data = 400)
{
    return riff(fmt_chunk(f) + "data" + le(data, 4) + Bytes(data, '\x10'));
}

// The first Ogg page with a Vorbis identification header.
Bytes ogg(unsigned channels, uint32_t rate)
{
    // This header is 30 bytes and the page header before it 28; with the 10 zero bytes after it
    // the page has 68. The "Ogg cut" case keeps 67, so it lacks just the last byte.
    Bytes id = "\x01vorbis" + le(0, 4) + static_cast<char>(channels) + le(rate, 4) +
               le(0, 12) + '\xb8' + '\x01';
    // The first page is the last too (flags 2 | 4).
    return "OggS" + Bytes{0, 6} + le(0, 8) + le(1, 4) + le(0, 4) + le(0, 4) + '\x01' +
           static_cast<char>(id.size() + 10) + id + Bytes(10, '\0');
}

TEST(AudioFile, FilesAreCheckedForTheMixerBeforeItSeesThem)
{
    const MixerFormat mix{22050, 2};
    Fmt zero_align, rate0, rate1, rate_high, three, bits12, adpcm, bad_align;
    zero_align.align = 0;
    rate0.rate = 0;
    rate1.rate = 1;
    // The accepted range spans a factor of 64 either way: 22050 / 64 rounds up to 345 and 22050 *
    // 64 is 1411200. A factor of 65 gives 1433250, just outside.
    rate_high.rate = 22050 * 65;
    three.channels = 3;
    // Three channels of 2 bytes need 6, so the alignment is right and only the channel count is
    // left to refuse.
    three.align = 6;
    bits12.bits = 12;
    adpcm.tag = 2;
    bad_align.align = 4;
    const Bytes good = wav();
    // In the 2^32-1 row the junk chunk's body would start at byte 44, where the file ends. A
    // 32-bit sum of 44 and that length wraps to 43, which would look like an end inside the file.
    const struct {
        const char *what;
        Bytes file;
        const char *reason; // empty: accepted
    } cases[] = {
        {"WAV", good, ""},
        {"WAV with a list before its format", riff("LIST" + le(4, 4) + "INFO" + fmt_chunk(Fmt{}) +
                                                   "data" + le(2, 4) + "ab"),
         ""},
        {"WAV 8-bit stereo at 44100", wav(Fmt{1, 2, 44100, 2, 8}), ""},
        {"block alignment 0", wav(zero_align), "block alignment is 0; 1 channels of 16 bits need 2"},
        {"block alignment 4", wav(bad_align), "block alignment is 4"},
        {"rate 0", wav(rate0), "sample rate of 0 Hz; the mixer at 22050 Hz plays 345 to 1411200"},
        {"rate 1", wav(rate1), "sample rate of 1 Hz"},
        {"rate far above", wav(rate_high), "sample rate of 1433250 Hz"},
        {"three channels", wav(three), "has 3 channels"},
        {"12 bits", wav(bits12), "12 bits per sample"},
        {"compressed", wav(adpcm), "format 2; uncompressed PCM (1)"},
        {"data past the end", good.substr(0, good.size() - 1),
         "chunk `data` at byte 36 runs 1 bytes past the file's end"},
        {"chunk length 2^32-1", riff(fmt_chunk(Fmt{}) + "junk" + le(0xFFFFFFFFu, 4)),
         "chunk `junk` at byte 36 runs"},
        {"no data", riff(fmt_chunk(Fmt{})), "has no data chunk"},
        {"no format", riff("data" + le(2, 4) + "ab"), "data comes before its format chunk"},
        {"second format", riff(fmt_chunk(Fmt{}) + fmt_chunk(Fmt{}) + "data" + le(2, 4) + "ab"),
         "second format chunk"},
        {"second data", riff(fmt_chunk(Fmt{}) + "data" + le(2, 4) + "ab" + "data" + le(2, 4) + "ab"),
         "second data chunk"},
        {"cut in the RIFF header", good.substr(0, 10), "cut short in its RIFF header"},
        {"no whole sample", wav(Fmt{}, 1), "holds no whole sample (1 data bytes)"},
        {"Ogg", ogg(2, 44100), ""},
        {"Ogg rate 0", ogg(2, 0), "Ogg file has a sample rate of 0 Hz"},
        {"Ogg cut", ogg(2, 44100).substr(0, 67), "the Ogg file is cut short"},
        {"Ogg six channels", ogg(6, 44100), "Ogg file has 6 channels"},
        {"Ogg without Vorbis", "OggS" + Bytes{0, 2} + Bytes(20, '\0') + '\x01' + '\x1e' +
                                   Bytes(30, 'v'),
         "holds no Vorbis stream"},
        {"empty", "", "the file is empty"},
        {"MP3", "ID3\x03" + Bytes(100, '\0'), "neither a WAV nor an Ogg Vorbis file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so a message from an earlier row can't satisfy a later one.
        char why[256] = "";
        const int ok = audiofile_check_mem(reinterpret_cast<const unsigned char *>(c.file.data()),
                                           c.file.size(), mix, why, sizeof why);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(ok, 1) << why;
        } else {
            EXPECT_EQ(ok, 0);
            // The reason need only occur somewhere in the message, so a row can give just the part
            // that tells its refusal from the others.
            EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
        }
    }
}

} // namespace
