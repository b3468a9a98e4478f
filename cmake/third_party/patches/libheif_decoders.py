#!/usr/bin/env python3
"""libheif's decoders: their threads become the caller's choice, and the
AV1 decoder no longer leaks an empty frame's data.

Its HEVC decoder starts one libde265 worker thread per decoder, fixed: the
count becomes a global (heif_libde265_worker_threads, 0 by default: decode
on the calling thread). Its AV1 decoder leaves dav1d's thread count at 0,
which dav1d takes for one thread per processor: it decodes on one thread,
with no frame delay. An AV1 item of no bytes still takes a data reference
from dav1d, which the decoder freed only when the data had bytes: 24 bytes
were lost with every such file. Idempotent. Usage: libheif_decoder_threads.py SOURCE_DIR
"""
import sys

plugins = sys.argv[1] + "/libheif/plugins/"


def patch(path, mark, replacements):
    text = open(path).read()
    if mark in text:
        return
    for old, new in replacements:
        if text.count(old) != 1:
            sys.exit("%s: the text to replace is not there once: %r" % (path, old[:60]))
        text = text.replace(old, new)
    open(path, "w").write(text)


patch(plugins + "heif_decoder_libde265.cc", "heif_libde265_worker_threads", [
    ("  de265_start_worker_threads(decoder->ctx, 1);\n",
     "  if (heif_libde265_worker_threads > 0)\n"
     "    de265_start_worker_threads(decoder->ctx, heif_libde265_worker_threads);\n"),
    ("static struct heif_error libde265_new_decoder(void** dec)",
     'extern "C" int heif_libde265_worker_threads;\n'
     "int heif_libde265_worker_threads = 0;\n\n"
     "static struct heif_error libde265_new_decoder(void** dec)"),
])
patch(plugins + "heif_decoder_dav1d.cc", "settings.n_threads", [
    ("  decoder->settings.all_layers = 0;\n",
     "  decoder->settings.all_layers = 0;\n"
     "  decoder->settings.n_threads = 1;\n"
     "  decoder->settings.max_frame_delay = 1;\n"),
])
patch(plugins + "heif_decoder_dav1d.cc", "a data reference of no bytes", [
    ("  if (decoder->data.sz) {\n    dav1d_data_unref(&decoder->data);\n  }\n",
     "  // Always: dav1d hands out a data reference of no bytes too.\n"
     "  dav1d_data_unref(&decoder->data);\n"),
])
