#!/usr/bin/python3
"""Turns a PSF console font (version 1 or 2, gzipped or not) into the C++
table of the glyphs the plot's labels use, at build time: the page and the
cross builds cannot read a font file when they run.

Usage: make_font.py FONT.psf[.gz] OUTPUT.inc
"""

import gzip
import struct
import sys

# What the labels can hold: ASCII, the Russian letters, the minus sign.
WANTED = list(range(0x20, 0x7F)) + [0x401, 0x451] + list(range(0x410, 0x450)) + [0x2212]


def read_psf(data):
    """The glyph bitmaps (one byte a row for 8 pixels wide) and the glyph of
    each Unicode character."""
    if data[:2] == b"\x36\x04":  # version 1: 8 pixels wide
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        width, size, offset = 8, height, 4
        glyphs = [data[offset + i * size: offset + (i + 1) * size] for i in range(count)]
        table = data[offset + count * size:] if mode & 2 else b""
        units = [struct.unpack_from("<H", table, i)[0] for i in range(0, len(table) - 1, 2)]
        codes, glyph = {}, 0
        in_sequence = False
        for u in units:
            if u == 0xFFFF:
                glyph += 1
                in_sequence = False
            elif u == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                codes.setdefault(u, glyph)
        return width, height, glyphs, codes
    if data[:4] == b"\x72\xb5\x4a\x86":  # version 2
        _, header, flags, count, size, height, width = struct.unpack_from("<7I", data, 4)
        glyphs = [data[header + i * size: header + (i + 1) * size] for i in range(count)]
        codes, glyph, at = {}, 0, header + count * size
        if flags & 1:
            text = data[at:]
            for entry in text.split(b"\xff")[:count]:
                for ch in entry.split(b"\xfe")[0].decode("utf-8", "replace"):
                    codes.setdefault(ord(ch), glyph)
                glyph += 1
        return width, height, glyphs, codes
    raise SystemExit("not a PSF font")


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    width, height, glyphs, codes = read_psf(data)
    if width != 8:
        raise SystemExit("the plot's labels want a font 8 pixels wide, not %d" % width)
    lines = ["// Made at build time by make_font.py from %s; do not edit." % source.split("/")[-1],
             "inline constexpr int font_width = %d;" % width,
             "inline constexpr int font_height = %d;" % height,
             "inline constexpr FontGlyph font_glyphs[] = {"]
    for code in WANTED:
        if code not in codes:
            raise SystemExit("the font has no glyph for U+%04X" % code)
        rows = ", ".join("0x%02X" % b for b in glyphs[codes[code]][:height])
        lines.append("    {0x%04X, {%s}}," % (code, rows))
    lines.append("};")
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
