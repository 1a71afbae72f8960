#!/usr/bin/env python3
"""Reads pixels of a PNG with nothing but zlib, apart from the program's own
PNG code, so that what a screenshot shows is checked by a reader that shares
nothing with the writer.

    png_probe.py FILE X,Y [X,Y ...]

prints one line per point: "rrggbb" (alpha dropped), or "-" for a point
outside the image. 8-bit grey, RGB, palette, grey+alpha and RGBA images,
not interlaced.
"""
import struct
import sys
import zlib


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG: " + path)
    pos, idat, palette = 8, b"", b""
    width = height = depth = kind = interlace = None
    while pos + 8 <= len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if name == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif name == b"PLTE":
            palette = body
        elif name == b"IDAT":
            idat += body
        elif name == b"IEND":
            break
    if depth != 8 or interlace != 0 or kind not in (0, 2, 3, 4, 6):
        raise SystemExit("unsupported PNG: depth %s kind %s interlace %s" % (depth, kind, interlace))
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[kind]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        filt = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line

    def rgb(x, y):
        if not (0 <= x < width and 0 <= y < height):
            return None
        px = rows[y][x * bpp:(x + 1) * bpp]
        if kind in (0, 4):
            return (px[0], px[0], px[0])
        if kind == 3:
            return tuple(palette[px[0] * 3:px[0] * 3 + 3])
        return (px[0], px[1], px[2])

    return rgb


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    rgb = read(sys.argv[1])
    for arg in sys.argv[2:]:
        x, y = (int(v) for v in arg.split(","))
        c = rgb(x, y)
        print("-" if c is None else "%02x%02x%02x" % c)


if __name__ == "__main__":
    main()
