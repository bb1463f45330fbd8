#!/usr/bin/env python3
"""make-pictures.py DIR: writes small pictures of every TGA kind the engine
reads, and a BMP, into DIR (8 x 6 pixels each, every pixel different), and
prints their names, one a line. The Windows checks draw them on Linux and on
Windows and compare the pictures."""
import os
import struct
import sys

W, H = 8, 6


def rgba(x, y):
    return (x * 32 + 15, y * 40 + 20, (x * 7 + y * 29) % 256, 255 if (x + y) % 3 else 96 + x * 8)


def tga(kind, depth, desc, pixels, cmap=None, cmap_bits=0):
    head = struct.pack("<BBBHHBHHHHBB", 0, 1 if cmap else 0, kind, 0, len(cmap or []), cmap_bits,
                       0, 0, W, H, depth, desc)
    body = b""
    for c in cmap or []:
        body += pack_pixel(c, cmap_bits)
    return head + body + pixels


def pack_pixel(c, depth):
    r, g, b, a = c
    if depth in (15, 16):
        v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | (0x8000 if a >= 128 else 0)
        return struct.pack("<H", v)
    if depth == 24:
        return bytes((b, g, r))
    if depth == 32:
        return bytes((b, g, r, a))
    raise ValueError(depth)


def rows(desc):
    """Pixel coordinates in file order for the origin bits of desc."""
    ys = range(H) if desc & 0x20 else range(H - 1, -1, -1)
    xs = range(W - 1, -1, -1) if desc & 0x10 else range(W)
    return [(x, y) for y in ys for x in xs]


def raw(desc, depth):
    return b"".join(pack_pixel(rgba(x, y), depth) for x, y in rows(desc))


def rle(values):
    """Run-length packets over a list of encoded pixels: runs of equal values
    and raw stretches."""
    out, i = b"", 0
    while i < len(values):
        j = i
        while j + 1 < len(values) and values[j + 1] == values[i] and j - i < 127:
            j += 1
        if j > i:
            out += bytes((0x80 | (j - i),)) + values[i]
            i = j + 1
        else:
            j = i
            while j + 1 < len(values) and values[j + 1] != values[j] and j - i < 127:
                j += 1
            out += bytes((j - i,)) + b"".join(values[i:j + 1])
            i = j + 1
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pics = {}
    pics["t24.tga"] = tga(2, 24, 0x00, raw(0x00, 24))
    pics["t32.tga"] = tga(2, 32, 0x28, raw(0x28, 32))
    pics["t16.tga"] = tga(2, 16, 0x01, raw(0x01, 16))
    pics["t15.tga"] = tga(2, 15, 0x00, raw(0x00, 15))
    grey = [bytes(((x * 30 + y * 11) % 256,)) for x, y in rows(0x10)]
    pics["grey.tga"] = tga(3, 8, 0x10, b"".join(grey))
    palette = [(i * 16, 255 - i * 16, (i * 80) % 256, 255) for i in range(16)]
    index = [bytes(((x + 2 * y) % 16,)) for x, y in rows(0x20)]
    pics["map.tga"] = tga(1, 8, 0x20, b"".join(index), palette, 24)
    # Runs: the left half of each row is one colour.
    blocky = [pack_pixel(rgba(x if x >= W // 2 else 0, y), 24) for x, y in rows(0x00)]
    pics["rle24.tga"] = tga(10, 24, 0x00, rle(blocky))
    blocky_index = [bytes((((x if x >= W // 2 else 0) + y) % 16,)) for x, y in rows(0x00)]
    pics["rlemap.tga"] = tga(9, 8, 0x00, rle(blocky_index), palette, 16)
    bmp_rows = b""
    for y in range(H - 1, -1, -1):
        line = b"".join(bytes((rgba(x, y)[2], rgba(x, y)[1], rgba(x, y)[0])) for x in range(W))
        bmp_rows += line + b"\0" * ((4 - len(line) % 4) % 4)
    pics["b24.bmp"] = (b"BM" + struct.pack("<IHHI", 54 + len(bmp_rows), 0, 0, 54)
                       + struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(bmp_rows), 2835,
                                     2835, 0, 0) + bmp_rows)
    for name, data in pics.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(name)


main()
