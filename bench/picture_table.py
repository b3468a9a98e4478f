#!/usr/bin/env python3
"""Prints the picture benchmark's tables from the lines that
picture_bench.sh gathers: "<round> native <file> <ms>", "<round> wine <file>
<GetPicture ms> <ImageLoad ms> <least work ms> <file probe ms>" and "peak <file> <growth>
<file bytes> <bitmap bytes>" (of ImageLoad, or of the file read and
GetPicture alone). Ratios are the medians of the rounds' own
ratios."""
import statistics
import sys

native, wine, peaks = {}, {}, {}
for line in open(sys.argv[1]):
    fields = line.split()
    if fields[0] == 'peak':
        peaks.setdefault((fields[2], fields[1]), []).append(tuple(float(f) for f in fields[3:6]))
    elif fields[1] == 'native':
        native[(fields[0], fields[2])] = float(fields[3])
    else:
        wine[(fields[0], fields[2])] = tuple(float(f) for f in fields[3:7])

files = []
for (_, name) in wine:
    if name not in files:
        files.append(name)
rounds = sorted({r for (r, _) in wine}, key=int)
print('%-16s %12s %12s %7s %6s %12s %12s %9s %6s %10s' % ('picture', 'GetPicture', 'native', 'ratio', '<=1.25',
                                                         'ImageLoad', 'least work', 'excess', '<=0.5', 'file probe'))
for name in files:
    decode = [wine[(r, name)][0] for r in rounds]
    base = [native[(r, name)] for r in rounds]
    load = [wine[(r, name)][1] for r in rounds]
    least = [wine[(r, name)][2] for r in rounds]
    ratio = statistics.median(d / b for d, b in zip(decode, base))
    excess = statistics.median(l - w for l, w in zip(load, least))
    probe = statistics.median(wine[(r, name)][3] for r in rounds)
    print('%-16s %9.2f ms %9.2f ms %7.2f %6s %9.2f ms %9.2f ms %6.2f ms %6s %7.2f ms' % (
        name, statistics.median(decode), statistics.median(base), ratio, 'met' if ratio <= 1.25 else 'MISS',
        statistics.median(load), statistics.median(least), excess, 'met' if excess <= 0.5 else 'MISS', probe))

print()
print('%-16s %-10s %12s %12s %12s %12s' % ('peak, one load', 'of', 'growth', 'file', 'bitmap',
                                            '<= file+bitmap+2 MiB'))
MiB = 1024.0 * 1024.0
for (name, what), samples in peaks.items():
    growth = statistics.median(s[0] for s in samples)
    file_bytes, bitmap = samples[0][1], samples[0][2]
    limit = file_bytes + bitmap + 2 * MiB
    print('%-16s %-10s %8.1f MiB %8.1f MiB %8.1f MiB %12s' % (name, what, growth / MiB, file_bytes / MiB, bitmap / MiB,
                                                        'met' if growth <= limit else 'MISS (%.1f MiB over)' % (
                                                            (growth - limit) / MiB)))
