#!/usr/bin/env python3
"""libwebp's lossless decoder, when its Huffman tables cannot be allocated.

VP8LHuffmanTablesAllocate returned on a failed allocation of the root
table before setting the root's link to the next segment, and the clean-up
that follows walked the uninitialised link (a crash under memory
pressure): the link is now set first. Run again, it changes nothing more. Usage:
libwebp_allocations.py SOURCE_DIR
"""
import os
import shutil
import sys

folder = sys.argv[1] + "/"


def patch(path, replacements):
    """Applies `replacements` to the file as Debian ships it (kept beside it
    as .orig), so that a changed patch replaces the one applied before."""
    target = folder + path
    original = target + ".orig"
    if not os.path.exists(original):
        shutil.copyfile(target, original)
    text = open(original).read()
    for old, new in replacements:
        if text.count(old) != 1:
            sys.exit("%s: the text to replace is not there once: %r" % (path, old[:60]))
        text = text.replace(old, new, 1)
    if open(target).read() != text:
        open(target, "w").write(text)


patch("src/utils/huffman_utils.c", [(
    "  huffman_tables->curr_segment = root;\n"
    "  // Allocate root.\n",
    "  huffman_tables->curr_segment = root;\n"
    "  root->next = NULL;\n"
    "  // Allocate root.\n")])
