// Image files with their headers checked before decoding (see image.h for
// the formats read and the contract).
#include "image.h"

#include <SDL_image.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

// ---- Constants -------------------------------------------------------------

// Sides a header may give: the largest texture any driver offers is far
// below, and the product of two stays within 64 bits with room to spare.
constexpr uint32_t SIDE_MAX = 1u << 20;
// Deflate shrinks data by at most about 1032:1: a PNG whose rows would need
// more than this many bytes per byte of file is not whole.
constexpr uint64_t DEFLATE_RATIO_MAX = 1100;

// ---- Helpers ---------------------------------------------------------------

static int why_fmt(char *why, size_t n, const char *fmt, ...) POMYL_PRINTF(3, 4);
// Always returns 0, so a check can write its reason and refuse in one return statement. vsnprintf
// cuts a reason that does not fit in n bytes and still terminates it.
static int why_fmt(char *why, size_t n, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, n, fmt, ap);
    va_end(ap);
    return 0;
}

// Each byte is widened to 32 bits unsigned before the shift: left as a promoted int, a first byte
// of 0x80 or more would be shifted into the sign bit.
static uint32_t be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

static uint32_t be16(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

static uint32_t le16(const unsigned char *p)
{
    return static_cast<uint32_t>(p[1]) << 8 | p[0];
}

static uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Both limits are shared by all formats, and a side of exactly SIDE_MAX passes. The callers return
// 0 straight after a refusal, since the reason is already in why.
static int check_sides(const char *format, uint32_t w, uint32_t h, char *why, size_t n)
{
    if (w == 0 || h == 0)
        return why_fmt(why, n, "its %s header gives an empty image (%ux%u pixels)", format, w, h);
    if (w > SIDE_MAX || h > SIDE_MAX)
        return why_fmt(why, n, "its %s header gives %ux%u pixels, beyond any texture", format, w,
                       h);
    return 1;
}

// ---- PNG -------------------------------------------------------------------

static int check_png(const unsigned char *b, size_t len, ImageHeader *hdr, char *why, size_t n)
{
    // Signature, then the IHDR chunk: length 13, type, 13 bytes, CRC.
    if (len < 8 + 8 + 13 + 4)
        return why_fmt(why, n, "the PNG file is cut short (%zu bytes)", len);
    // The chunk's length is at byte 8, its type at 12 and its data at 16: width, height, then one
    // byte each for depth, colour type, compression, filter and interlace (bytes 24 to 28).
    if (be32(b + 8) != 13 || memcmp(b + 12, "IHDR", 4) != 0)
        return why_fmt(why, n, "the PNG file does not begin with its header chunk");
    const uint32_t w = be32(b + 16), h = be32(b + 20);
    const unsigned depth = b[24], type = b[25];
    if (!check_sides("PNG", w, h, why, n))
        return 0;
    // Samples stored per pixel, needed for the row size below. A palette image stores one index
    // per pixel, so it counts as 1 although its colours have three parts.
    unsigned channels = 0;
    bool depth_ok = false;
    switch (type) {
    case 0: // grey
        channels = 1;
        depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 3: // palette
        channels = 1;
        depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        channels = type == 2 ? 3 : type == 4 ? 2 : 4;
        depth_ok = depth == 8 || depth == 16;
        break;
    default:
        return why_fmt(why, n, "its PNG colour type %u does not exist", type);
    }
    if (!depth_ok)
        return why_fmt(why, n, "its PNG colour type %u cannot have %u bits per sample", type,
                       depth);
    if (b[26] != 0 || b[27] != 0 || b[28] > 1)
        return why_fmt(why, n, "its PNG header names an unknown compression, filter or interlace "
                               "method");
    // Every chunk within the file, up to the end chunk: the decoder stops
    // after the image data and would take a file cut after it.
    bool ended = false;
    // Starts after the 8-byte signature. A chunk takes 12 bytes (length, type, CRC) besides its
    // data, so the 13-byte header chunk leads from 8 to 33. Positions are 64-bit, so a size near 4
    // GB cannot wrap round. CRCs are not compared, and bytes after the end chunk are not looked
    // at.
    for (uint64_t pos = 8; pos + 12 <= len;) {
        const uint64_t size = be32(b + pos);
        if (pos + 12 + size > len)
            return why_fmt(why, n, "the PNG chunk `%.4s` at byte %llu runs past the file's end",
                           reinterpret_cast<const char *>(b + pos + 4),
                           static_cast<unsigned long long>(pos));
        if (memcmp(b + pos + 4, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        pos += 12 + size;
    }
    // Reached with ended false when fewer than 12 bytes remain, too few for even an empty chunk.
    if (!ended)
        return why_fmt(why, n, "the PNG file is cut short (it has no end chunk)");
    // Bits rounded up to whole bytes, plus the filter byte that starts each row: 100 RGB pixels at
    // 8 bits give 300 + 1 = 301 bytes.
    const uint64_t row = (static_cast<uint64_t>(w) * channels * depth + 7) / 8 + 1;
    // With sides up to SIDE_MAX the product stays near 2^43, far from overflow. A 1000-byte file
    // may claim at most 1,100,000 bytes of rows, so 1000x1000 RGBA at 8 bits (4001 * 1000 bytes)
    // is refused.
    if (row * h > static_cast<uint64_t>(len) * DEFLATE_RATIO_MAX)
        return why_fmt(why, n,
                       "its PNG header gives %ux%u pixels, more than a file of %zu bytes can hold",
                       w, h, len);
    // As in the other checks, hdr is written only once everything has passed; a refusal leaves it
    // untouched.
    hdr->format = "PNG";
    hdr->w = w;
    hdr->h = h;
    return 1;
}

// ---- JPEG ------------------------------------------------------------------

static bool jpeg_sof(unsigned m)
{
    // Frame headers share the range C0 to CF with three other markers: C4 (Huffman tables), C8
    // (reserved) and CC (arithmetic coding conditions). Taking one of those for a frame would read
    // its contents as dimensions.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

static int check_jpeg(const unsigned char *b, size_t len, ImageHeader *hdr, char *why, size_t n)
{
    // Segments from the start-of-image marker to the first frame header.
    size_t pos = 2;
    for (;;) {
        // Stops on the last FF of a run, so that b[pos + 1] is the marker code: for FF FF FF C0
        // pos moves on by two.
        while (pos < len && b[pos] == 0xFF && pos + 1 < len && b[pos + 1] == 0xFF)
            pos++; // fill bytes
        // The marker and the two length bytes after it must be inside the file before they are
        // read.
        if (pos + 4 > len)
            return why_fmt(why, n, "the JPEG file ends before its frame header");
        if (b[pos] != 0xFF)
            return why_fmt(why, n, "the JPEG file has a damaged segment at byte %zu", pos);
        const unsigned m = b[pos + 1];
        // These markers stand alone. Reading a length after one would take the next marker's bytes
        // for it and lose the place in the file.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            pos += 2; // markers without a length
            continue;
        }
        // A scan start (DA) is followed by compressed data that cannot be walked as segments, and
        // D9 ends the image, so the search stops at either.
        if (m == 0xDA || m == 0xD9)
            return why_fmt(why, n, "the JPEG file has no frame header before its data");
        // The length counts its own two bytes but not the marker's: it is at least 2, and the next
        // segment lies 2 + seg further on.
        const size_t seg = be16(b + pos + 2);
        if (seg < 2 || pos + 2 + seg > len)
            return why_fmt(why, n, "the JPEG file has a segment running past its end at byte %zu",
                           pos);
        if (jpeg_sof(m)) {
            // Length, precision, height, width and component count take 8 bytes. As the segment is
            // known to end within the file, this makes the reads up to b[pos + 9] valid.
            if (seg < 8)
                return why_fmt(why, n, "the JPEG frame header is cut short");
            const unsigned precision = b[pos + 4];
            // Height is stored before width. A height of 0, which the format allows when a later
            // marker supplies it, is refused by check_sides.
            const uint32_t h = be16(b + pos + 5), w = be16(b + pos + 7);
            const unsigned comps = b[pos + 9];
            if (precision != 8)
                return why_fmt(why, n, "the JPEG file has %u-bit samples; 8-bit ones are read",
                               precision);
            if (comps != 1 && comps != 3 && comps != 4)
                return why_fmt(why, n, "the JPEG file has %u colour components", comps);
            // Each component adds three bytes, so a three-component frame header must be exactly
            // 17 long.
            if (seg != 8 + 3 * comps)
                return why_fmt(why, n, "the JPEG frame header has the wrong length");
            if (!check_sides("JPEG", w, h, why, n))
                return 0;
            hdr->format = "JPEG";
            hdr->w = w;
            hdr->h = h;
            return 1;
        }
        pos += 2 + seg;
    }
}

// ---- BMP -------------------------------------------------------------------

static int check_bmp(const unsigned char *b, size_t len, ImageHeader *hdr, char *why, size_t n)
{
    // The file header (14 bytes) and the smallest info header (12) cover every field read for that
    // header; the larger layouts are read only after the next length check.
    if (len < 14 + 12)
        return why_fmt(why, n, "the BMP file is cut short (%zu bytes)", len);
    const uint32_t offset = le32(b + 10), dib = le32(b + 14);
    if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 64 && dib != 108 && dib != 124)
        return why_fmt(why, n, "its BMP header has an unknown size (%u bytes)", dib);
    if (14 + static_cast<uint64_t>(dib) > len)
        return why_fmt(why, n, "the BMP file is cut short in its header");
    // Wide and signed, so that a negative height can be recognised and negated without overflow.
    int64_t w, h;
    uint32_t planes, bpp, compression = 0, colors = 0;
    uint64_t extra = 0; // bit field masks after a 40-byte header
    // The 12-byte header has 16-bit unsigned sides and no fields for compression or colour count,
    // which keep their zero defaults.
    if (dib == 12) {
        w = le16(b + 18);
        h = le16(b + 20);
        planes = le16(b + 22);
        bpp = le16(b + 24);
    } else {
        // The cast to int32_t comes before widening to keep the sign: a stored height of
        // 0xFFFFFF9C becomes -100 and not 4294967196.
        w = static_cast<int32_t>(le32(b + 18));
        h = static_cast<int32_t>(le32(b + 22));
        planes = le16(b + 26);
        bpp = le16(b + 28);
        compression = le32(b + 30);
        colors = le32(b + 46);
    }
    if (planes != 1)
        return why_fmt(why, n, "its BMP header gives %u planes", planes);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return why_fmt(why, n, "its BMP header gives %u bits per pixel", bpp);
    if (compression == 3) {
        if (bpp != 16 && bpp != 32)
            return why_fmt(why, n, "its BMP header gives bit fields at %u bits per pixel", bpp);
        // Three 4-byte masks follow a 40-byte header and push the palette and pixels back.
        if (dib == 40)
            extra = 12;
    } else if (compression != 0) {
        return why_fmt(why, n,
                       "it is a compressed BMP (method %u); BMP files are read uncompressed or "
                       "with bit fields",
                       compression);
    }
    // A negative height is a top-down image; the most negative has no size.
    if (h == INT32_MIN || w <= 0 || h == 0)
        return why_fmt(why, n, "its BMP header gives %lldx%lld pixels", static_cast<long long>(w),
                       static_cast<long long>(h));
    const uint64_t uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h < 0 ? -h : h);
    // A side over the limit is passed on as SIDE_MAX + 1, so it is still refused, but the message
    // then shows 1048577 instead of the header's figure.
    if (!check_sides("BMP", static_cast<uint32_t>(uw > SIDE_MAX ? SIDE_MAX + 1 : uw),
                     static_cast<uint32_t>(uh > SIDE_MAX ? SIDE_MAX + 1 : uh), why, n))
        return 0;
    uint64_t palette = 0;
    // Up to 8 bits, pixels are palette indices. A colour count of 0 means the full table, and
    // entries take 3 bytes after a 12-byte header, otherwise 4: 8 bits with count 0 gives 256 * 4
    // = 1024 bytes.
    if (bpp <= 8) {
        const uint32_t most = 1u << bpp;
        if (colors > most)
            return why_fmt(why, n, "its BMP header gives %u colours for %u bits per pixel", colors,
                           bpp);
        palette = static_cast<uint64_t>(colors != 0 ? colors : most) * (dib == 12 ? 3 : 4);
    }
    // The earliest place pixels may start: 14 + 40 + 1024 = 1078 for an 8-bit image with a 40-byte
    // header and a full palette. A later offset is accepted, so a gap is allowed.
    const uint64_t before_pixels = 14 + static_cast<uint64_t>(dib) + extra + palette;
    if (offset < before_pixels || offset > len)
        return why_fmt(why, n, "its BMP header puts the pixels at byte %u, outside the file's %zu "
                               "bytes after its header and palette",
                       offset, len);
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes for 9 of data.
    const uint64_t row = (uw * bpp + 31) / 32 * 4;
    if (offset + row * uh > len)
        return why_fmt(why, n,
                       "the BMP file is cut short: %llux%llu pixels need %llu bytes of pixels, "
                       "the file has %llu after its header",
                       static_cast<unsigned long long>(uw), static_cast<unsigned long long>(uh),
                       static_cast<unsigned long long>(row * uh),
                       static_cast<unsigned long long>(len - offset));
    hdr->format = "BMP";
    hdr->w = static_cast<uint32_t>(uw);
    // The height without its sign, which image_decode compares with the decoded surface.
    hdr->h = static_cast<uint32_t>(uh);
    return 1;
}

// ---- GIF -------------------------------------------------------------------

// Skips data sub-blocks from pos; 0 when they run past the end.
static int skip_sub_blocks(const unsigned char *b, size_t len, size_t *pos)
{
    for (;;) {
        // Tested before each read, because the callers and the step below may leave *pos beyond
        // the end. A block that is cut off is therefore noticed on the next pass.
        if (*pos >= len)
            return 0;
        const size_t size = b[*pos];
        *pos += 1 + size;
        // An empty block ends the chain, and *pos is left on the byte after it.
        if (size == 0)
            return 1;
    }
}

static int check_gif(const unsigned char *b, size_t len, ImageHeader *hdr, char *why, size_t n)
{
    if (len < 13)
        return why_fmt(why, n, "the GIF file is cut short (%zu bytes)", len);
    // Signature (6 bytes) and screen descriptor (7).
    size_t pos = 13;
    // The low three bits give the table size as 2 << n entries of three bytes: 0 means 2 entries
    // (6 bytes), 7 means 256 (768 bytes).
    if (b[10] & 0x80)
        pos += 3u * (2u << (b[10] & 7)); // global colour table
    for (;;) {
        if (pos >= len)
            return why_fmt(why, n, "the GIF file ends before its first image");
        const unsigned kind = b[pos];
        if (kind == 0x21) { // extension: label, then sub-blocks
            pos += 2;
            if (!skip_sub_blocks(b, len, &pos))
                return why_fmt(why, n, "the GIF file ends inside an extension");
            continue;
        }
        // Anything but an image descriptor is refused here, including the trailer (0x3B) of a file
        // that holds no image.
        if (kind != 0x2C)
            return why_fmt(why, n, "the GIF file has no image (block 0x%02x at byte %zu)", kind,
                           pos);
        if (pos + 10 > len)
            return why_fmt(why, n, "the GIF file ends inside an image descriptor");
        // These are the sides of the first image itself, not those of the logical screen at bytes
        // 6 to 9.
        const uint32_t w = le16(b + pos + 5), h = le16(b + pos + 7);
        const unsigned flags = b[pos + 9];
        pos += 10;
        if (flags & 0x80)
            pos += 3u * (2u << (flags & 7)); // local colour table
        if (pos >= len)
            return why_fmt(why, n, "the GIF file ends before its image data");
        const unsigned code_size = b[pos++];
        if (code_size < 2 || code_size > 8)
            return why_fmt(why, n, "the GIF image has a code size of %u bits", code_size);
        // The first image's data must run to its closing empty block. Whatever follows, further
        // images or the trailer, is not examined.
        if (!skip_sub_blocks(b, len, &pos))
            return why_fmt(why, n, "the GIF file ends inside its image data");
        if (!check_sides("GIF", w, h, why, n))
            return 0;
        hdr->format = "GIF";
        hdr->w = w;
        hdr->h = h;
        return 1;
    }
}

// ---- TGA -------------------------------------------------------------------

static int check_tga(const unsigned char *b, size_t len, ImageHeader *hdr, char *why, size_t n)
{
    if (len < 18)
        return why_fmt(why, n, "it is no image of a format the engine reads (PNG, JPEG, BMP, TGA "
                               "or GIF)");
    const unsigned id_len = b[0], cmap_type = b[1], type = b[2];
    const uint32_t cmap_first = le16(b + 3), cmap_len = le16(b + 5), cmap_bits = b[7];
    const uint32_t w = le16(b + 12), h = le16(b + 14), depth = b[16];
    // Types 1 and 9 hold colour map indices, 2 and 10 colours, 3 and 11 grey; 9 to 11 are the
    // run-length forms of 1 to 3.
    const bool indexed = type == 1 || type == 9, rle = type >= 9;
    const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    // TGA has no signature: a file that is none of the others must read as
    // a TGA header from its first byte on.
    if (!known || cmap_type > 1 || (b[17] & 0xC0) != 0)
        return why_fmt(why, n, "it is no image of a format the engine reads (PNG, JPEG, BMP, TGA "
                               "or GIF)");
    uint64_t palette = 0;
    if (cmap_type == 1) {
        if (cmap_bits != 15 && cmap_bits != 16 && cmap_bits != 24 && cmap_bits != 32)
            return why_fmt(why, n, "its TGA colour map has %u-bit entries", cmap_bits);
        // Entry bits are rounded up to bytes, so 15-bit entries take 2. The map is counted even
        // for an image without indices, because it still lies before the pixels.
        palette = static_cast<uint64_t>(cmap_len) * ((cmap_bits + 7) / 8);
    }
    if (indexed) {
        // The highest index the map defines must fit in 8 bits: 240 entries from 16 end at 256 and
        // pass, 241 do not.
        if (cmap_type != 1 || depth != 8 || cmap_len == 0 || cmap_first + cmap_len > 256)
            return why_fmt(why, n, "its TGA colour map does not suit 8-bit indices (%u entries "
                                   "from %u)",
                           cmap_len, cmap_first);
    } else if (type == 3 || type == 11) {
        if (depth != 8)
            return why_fmt(why, n, "its TGA header gives %u-bit grey", depth);
    } else if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        return why_fmt(why, n, "its TGA header gives %u bits per pixel", depth);
    }
    if (!check_sides("TGA", w, h, why, n))
        return 0;
    const uint64_t bytes = (depth + 7) / 8;
    // The pixels follow the 18-byte header, the identification field and the colour map, in that
    // order.
    const uint64_t start = 18 + static_cast<uint64_t>(id_len) + palette;
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    if (!rle) {
        if (start + pixels * bytes > len)
            return why_fmt(why, n, "the TGA file is cut short: %ux%u pixels need %llu bytes, the "
                                   "file has %zu",
                           w, h, static_cast<unsigned long long>(start + pixels * bytes), len);
    } else {
        // Run-length packets must cover every pixel within the file.
        uint64_t pos = start, covered = 0;
        // Every packet covers at least one pixel, so the loop ends. Packet contents are skipped,
        // not decoded, and the last packet may cover more pixels than are left.
        while (covered < pixels) {
            if (pos >= len)
                return why_fmt(why, n, "the TGA file is cut short: its packets end after %llu of "
                                       "%llu pixels",
                               static_cast<unsigned long long>(covered),
                               static_cast<unsigned long long>(pixels));
            const unsigned c = b[pos++];
            const uint64_t count = (c & 0x7F) + 1u;
            // The high bit marks a run, which stores one pixel for the whole count; otherwise each
            // pixel is stored. At 24 bits 0x83 covers 4 pixels with 3 bytes, and 0x03 covers 4
            // with 12.
            pos += (c & 0x80) ? bytes : count * bytes;
            covered += count;
        }
        // The loop tests pos only before reading a packet's first byte, so the contents of the
        // final packet are checked here.
        if (pos > len)
            return why_fmt(why, n, "the TGA file is cut short in its last packet");
    }
    hdr->format = "TGA";
    hdr->w = w;
    hdr->h = h;
    return 1;
}

// ---- Operations ------------------------------------------------------------

int image_check(const void *buf, size_t len, ImageHeader *hdr, char *why, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(buf);
    if (len == 0)
        return why_fmt(why, n, "the file is empty");
    if (len >= 8 && memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return check_png(b, len, hdr, why, n);
    if (len >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return check_jpeg(b, len, hdr, why, n);
    if (len >= 2 && b[0] == 'B' && b[1] == 'M')
        return check_bmp(b, len, hdr, why, n);
    if (len >= 6 && (memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0))
        return check_gif(b, len, hdr, why, n);
    // TGA comes last as the fallback. The signatures above cannot hide a file check_tga would
    // accept: their second byte is more than 1, which it refuses as a colour map type.
    return check_tga(b, len, hdr, why, n);
}

// Runs image_check, then fits, then the matching SDL_image decoder, and finally compares the
// result with the header. The caller frees the returned surface and keeps ownership of buf.
SDL_Surface *image_decode(const void *buf, size_t len, ImageFitFunc fits, char *why, size_t n)
{
    ImageHeader hdr{};
    if (!image_check(buf, len, &hdr, why, n))
        return nullptr;
    if (fits != nullptr && !fits(hdr.w, hdr.h, why, n))
        return nullptr;
    // SDL_RWFromConstMem takes its size as an int, so a larger length would not survive the cast.
    if (len > static_cast<size_t>(INT32_MAX)) {
        why_fmt(why, n, "the file is too large");
        return nullptr;
    }
    SDL_RWops *rw = SDL_RWFromConstMem(buf, static_cast<int>(len));
    if (rw == nullptr) {
        why_fmt(why, n, "%s", SDL_GetError());
        return nullptr;
    }
    // The decoder of the format found, never one chosen by the library.
    SDL_Surface *img = nullptr;
    // The format strings are those the checks store in hdr; the last branch is TGA, the only one
    // left.
    if (strcmp(hdr.format, "PNG") == 0)
        img = IMG_LoadPNG_RW(rw);
    else if (strcmp(hdr.format, "JPEG") == 0)
        img = IMG_LoadJPG_RW(rw);
    else if (strcmp(hdr.format, "BMP") == 0)
        img = IMG_LoadBMP_RW(rw);
    else if (strcmp(hdr.format, "GIF") == 0)
        img = IMG_LoadGIF_RW(rw);
    else
        img = IMG_LoadTGA_RW(rw);
    // The decoders leave the stream open, so it is released here, before the result is tested, for
    // success and failure alike. buf itself is not freed by this.
    SDL_FreeRW(rw);
    if (img == nullptr) {
        why_fmt(why, n, "the %s data is damaged (%s)", hdr.format, IMG_GetError());
        return nullptr;
    }
    // fits approved the header's dimensions, so a surface of another size has not been approved
    // and is dropped.
    if (static_cast<uint32_t>(img->w) != hdr.w || static_cast<uint32_t>(img->h) != hdr.h) {
        why_fmt(why, n, "the %s decoder gave %dx%d pixels where the header says %ux%u",
                hdr.format, img->w, img->h, hdr.w, hdr.h);
        SDL_FreeSurface(img);
        return nullptr;
    }
    return img;
}

// *failure is set ahead of the steps it describes: unreadable until the file has been read,
// refused from then on, and loaded only once a surface exists. Early returns thus report the right
// kind without setting it, except for running out of memory.
SDL_Surface *image_load(const char *path, ImageFitFunc fits, char *why, size_t n,
                        ImageFailure *failure)
{
    *failure = IMAGE_UNREADABLE;
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        why_fmt(why, n, "%s", strerror(errno));
        return nullptr;
    }
    unsigned char *buf = nullptr;
    size_t len = 0, cap = 0;
    bool too_large = false;
    for (;;) {
        // The buffer doubles from 64 KB and lands exactly on IMAGE_FILE_MAX (65536 * 4096 is 256
        // MB), so it never grows past the limit.
        if (len == cap) {
            if (cap >= IMAGE_FILE_MAX) {
                // A full buffer at the limit may hold the whole file: one more byte tells a file
                // of exactly 256 MB, which is accepted, from a larger one.
                too_large = fgetc(f) != EOF;
                break;
            }
            const size_t grown = cap == 0 ? 65536 : cap * 2;
            // Kept apart from buf, since a failed realloc leaves the old block allocated and it
            // must still be freed.
            unsigned char *more = static_cast<unsigned char *>(realloc(buf, grown));
            if (more == nullptr) {
                free(buf);
                fclose(f);
                *failure = IMAGE_REFUSED;
                why_fmt(why, n, "out of memory reading the file");
                return nullptr;
            }
            buf = more;
            cap = grown;
        }
        const size_t got = fread(buf + len, 1, cap - len, f);
        len += got;
        // A short read only leads to another pass. There is always room in the buffer here, so 0
        // means the end of the file or an error, told apart below.
        if (got == 0)
            break;
    }
    // The error flag belongs to the stream and has to be read before fclose.
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        free(buf);
        why_fmt(why, n, "the file cannot be read");
        return nullptr; // unreadable: a folder, or a device error
    }
    *failure = IMAGE_REFUSED;
    if (too_large) {
        free(buf);
        why_fmt(why, n, "the file is larger than %u MB", static_cast<unsigned>(IMAGE_FILE_MAX >> 20));
        return nullptr;
    }
    SDL_Surface *img = image_decode(buf, len, fits, why, n);
    free(buf);
    // On null the kind stays IMAGE_REFUSED and why holds the reason image_decode wrote.
    if (img != nullptr)
        *failure = IMAGE_LOADED;
    return img;
}
