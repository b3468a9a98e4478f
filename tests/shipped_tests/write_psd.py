#!/usr/bin/env python3
"""Writes PSD files of kinds that ImageMagick does not write, from planar
samples that it made: Lab (ImageMagick writes Lab samples under the RGB
mode's number), 32-bit floating-point grey and multichannel.
Usage: write_psd.py OUT.psd MODE DEPTH COMPRESSION WIDTH HEIGHT CHANNELS SAMPLES
MODE: 1 grey, 7 multichannel, 9 Lab; COMPRESSION: raw or rle; SAMPLES: the
file of interleaved samples (big-endian where 16 or 32 bits) to store as
planes."""
import struct
import sys


def pack_bits(row):
    out, at = bytearray(), 0
    while at < len(row):
        run = 1
        while at + run < len(row) and run < 128 and row[at + run] == row[at]:
            run += 1
        if run > 1:
            out += bytes([257 - run, row[at]])
            at += run
            continue
        start = at
        while at < len(row) and at - start < 128 and (at + 1 >= len(row) or row[at + 1] != row[at]):
            at += 1
        if at == start:
            at += 1
        out += bytes([at - start - 1]) + row[start:at]
    return bytes(out)


def main():
    out, mode, depth, compression, width, height, channels, samples = sys.argv[1:]
    mode, depth, width, height, channels = int(mode), int(depth), int(width), int(height), int(channels)
    size = depth // 8
    data = open(samples, 'rb').read()
    assert len(data) == width * height * channels * size
    rows = []
    for c in range(channels):
        for y in range(height):
            row = bytearray()
            for x in range(width):
                at = ((y * width + x) * channels + c) * size
                row += data[at:at + size]
            rows.append(bytes(row))
    header = b'8BPS' + struct.pack('>H6xHIIHH', 1, channels, height, width, depth, mode)
    body = struct.pack('>III', 0, 0, 0)
    if compression == 'raw':
        body += struct.pack('>H', 0) + b''.join(rows)
    else:
        packed = [pack_bits(row) for row in rows]
        body += struct.pack('>H', 1) + b''.join(struct.pack('>H', len(p)) for p in packed) + b''.join(packed)
    open(out, 'wb').write(header + body)


main()
