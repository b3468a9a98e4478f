#!/usr/bin/env python3
"""Writes the sample pictures that ImageMagick does not write, from its
PPM pictures: a top-down BMP, 16-bit and 32-bit BMPs without bit fields,
a run-length 4-bit BMP, colour-mapped TGA
whose map begins at index 3 (plain from the bottom left, and run-length
from the top right), and a PPM whose largest sample value is 1000.
Usage: write_odd_pictures.py colour.ppm few16.ppm few.ppm"""
import struct
import sys


def read_ppm(path):
    data = open(path, 'rb').read()
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    width, height, largest = fields
    assert largest == 255
    at += 1
    rows = []
    for y in range(height):
        row = data[at + y * width * 3: at + (y + 1) * width * 3]
        rows.append([tuple(row[3 * x: 3 * x + 3]) for x in range(width)])
    return width, height, rows


def palette_of(rows):
    colours = []
    for row in rows:
        for pixel in row:
            if pixel not in colours:
                colours.append(pixel)
    return colours


def bmp(width, height, bits, compression, table, data, stored_height):
    info = struct.pack('<IiiHHIIiiII', 40, width, stored_height, 1, bits, compression, len(data), 2835, 2835,
                       len(table), 0)
    colours = b''.join(bytes((b, g, r, 0)) for (r, g, b) in table)
    offset = 14 + len(info) + len(colours)
    return b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + colours + data


def top_down_bmp(width, height, rows):
    stride = (width * 3 + 3) & ~3
    data = b''.join(bytes(c for (r, g, b) in row for c in (b, g, r)).ljust(stride, b'\0') for row in rows)
    return bmp(width, height, 24, 0, [], data, -height)


def rgb555_bmp(width, height, rows):
    stride = (width * 2 + 3) & ~3
    data = b''.join(b''.join(struct.pack('<H', (r >> 3) << 10 | (g >> 3) << 5 | b >> 3) for (r, g, b) in row)
                    .ljust(stride, b'\0') for row in reversed(rows))
    return bmp(width, height, 16, 0, [], data, height)


def rgb32_bmp(width, height, rows):
    """Plain 32-bit rows, the fourth byte left 0 as writers leave it."""
    data = b''.join(bytes(c for (r, g, b) in row for c in (b, g, r, 0)) for row in reversed(rows))
    return bmp(width, height, 32, 0, [], data, height)


def rle4_bmp(width, height, rows):
    table = palette_of(rows)
    assert len(table) <= 16
    out = bytearray()
    for row in reversed(rows):  # bottom row first
        indices = [table.index(p) for p in row]
        # Four pixels as a literal run, then runs of one colour.
        out += bytes((0, 4, indices[0] << 4 | indices[1], indices[2] << 4 | indices[3]))
        x = 4
        while x < width:
            run = 1
            while x + run < width and indices[x + run] == indices[x] and run < 255:
                run += 1
            out += bytes((run, indices[x] << 4 | indices[x]))
            x += run
        out += b'\0\0'
    out += b'\0\1'
    return bmp(width, height, 4, 2, table, bytes(out), height)


def mapped_tga(width, height, rows, run_length, from_top_right):
    first = 3
    table = palette_of(rows)
    indices = [[first + table.index(p) for p in row] for row in rows]
    order = indices if from_top_right else list(reversed(indices))
    if from_top_right:
        order = [list(reversed(row)) for row in order]
    pixels = [i for row in order for i in row]
    if run_length:
        data, at = bytearray(), 0
        while at < len(pixels):
            run = 1
            while at + run < len(pixels) and pixels[at + run] == pixels[at] and run < 128:
                run += 1
            if run > 1:
                data += bytes((0x80 | (run - 1), pixels[at]))
                at += run
            else:
                literal = 1
                while at + literal < len(pixels) and literal < 128 and (
                        at + literal + 1 >= len(pixels) or pixels[at + literal] != pixels[at + literal + 1]):
                    literal += 1
                data += bytes((literal - 1,)) + bytes(pixels[at:at + literal])
                at += literal
    else:
        data = bytes(pixels)
    descriptor = 0x30 if from_top_right else 0
    header = struct.pack('<BBBHHBHHHHBB', 0, 1, 9 if run_length else 1, first, len(table), 24, 0, 0, width, height,
                         8, descriptor)
    colour_map = b''.join(bytes((b, g, r)) for (r, g, b) in table)
    return header + colour_map + bytes(data)


def ppm_1000(width, height, rows):
    samples = b''.join(struct.pack('>H', (c * 1000 + 127) // 255) for row in rows for p in row for c in p)
    return b'P6\n%d %d\n1000\n' % (width, height) + samples


def main():
    colour, few16, few = (read_ppm(path) for path in sys.argv[1:4])
    open('colour_topdown.bmp', 'wb').write(top_down_bmp(*colour))
    open('colour_rgb555.bmp', 'wb').write(rgb555_bmp(*colour))
    open('colour_rgb32.bmp', 'wb').write(rgb32_bmp(*colour))
    open('few_rle4.bmp', 'wb').write(rle4_bmp(*few16))
    open('few_origin.tga', 'wb').write(mapped_tga(*few, run_length=False, from_top_right=False))
    open('few_origin_rle.tga', 'wb').write(mapped_tga(*few, run_length=True, from_top_right=True))
    open('colour_1000.ppm', 'wb').write(ppm_1000(*colour))


main()
