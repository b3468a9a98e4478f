#!/usr/bin/env python3
"""libarchive's reader when an allocation fails.

archive_read_new left the entry it allocates unchecked, and the next
header read wrote through null: it now fails as a whole. A failed
allocation of the client's data list left archive_read_open1 reading
through null, and a failed one of its first filter left the client's
data open: the open now fails, giving back what the client opened. A
format's bid whose read-ahead could not allocate left the stream failed
and the next format bidding on it: the choice now fails there. The
RAR5 reader decoded into a window it could not allocate, the RAR reader
copied a name into a block it could not grow, and the xz filter's close
read the state that its failed set-up had freed: each now fails or
returns there. The string and entry helpers ended the process when they
could not allocate: they now leave the text as it was. Run again, it
changes nothing more. Usage: libarchive_allocations.py SOURCE_DIR
"""
import os
import re
import shutil
import sys

folder = sys.argv[1] + "/"


def patch(path, replacements, patterns=()):
    """Applies `replacements` (each text there once) and `patterns` (a
    regular expression, its replacement and how many times it is there) to
    the file as Debian ships it (kept beside it as .orig), so that a changed
    patch replaces the one applied before."""
    target = folder + path
    original = target + ".orig"
    if not os.path.exists(original):
        shutil.copyfile(target, original)
    text = open(original).read()
    for old, new in replacements:
        if text.count(old) != 1:
            sys.exit("%s: the text to replace is not there once: %r" % (path, old[:60]))
        text = text.replace(old, new, 1)
    for pattern, new, count in patterns:
        text, made = re.subn(pattern, new, text)
        if made != count:
            sys.exit("%s: %r is there %d times, not %d" % (path, pattern, made, count))
    if open(target).read() != text:
        open(target, "w").write(text)


patch("libarchive/archive_read.c", [(
    "\ta->entry = archive_entry_new2(&a->archive);\n",
    "\ta->entry = archive_entry_new2(&a->archive);\n"
    "\tif (a->entry == NULL) {\n"
    "\t\tfree(a);\n"
    "\t\treturn (NULL);\n"
    "\t}\n"), (
    "\tif (a->client.reader == NULL) {\n"
    "\t\tarchive_set_error(&a->archive, EINVAL,\n"
    "\t\t    \"No reader function provided to archive_read_open\");\n",
    "\tif (a->client.dataset == NULL) {\n"
    "\t\tarchive_set_error(&a->archive, ENOMEM, \"No memory.\");\n"
    "\t\ta->archive.state = ARCHIVE_STATE_FATAL;\n"
    "\t\treturn (ARCHIVE_FATAL);\n"
    "\t}\n"
    "\tif (a->client.reader == NULL) {\n"
    "\t\tarchive_set_error(&a->archive, EINVAL,\n"
    "\t\t    \"No reader function provided to archive_read_open\");\n"), (
    "\tfilter = calloc(1, sizeof(*filter));\n"
    "\tif (filter == NULL)\n"
    "\t\treturn (ARCHIVE_FATAL);\n",
    "\tfilter = calloc(1, sizeof(*filter));\n"
    "\tif (filter == NULL) {\n"
    "\t\tread_client_close_proxy(a);\n"
    "\t\ta->archive.state = ARCHIVE_STATE_FATAL;\n"
    "\t\treturn (ARCHIVE_FATAL);\n"
    "\t}\n"), (
    "\t\t\tbid = (a->format->bid)(a, best_bid);\n"
    "\t\t\tif (bid == ARCHIVE_FATAL)\n",
    "\t\t\tbid = (a->format->bid)(a, best_bid);\n"
    "\t\t\tif (bid == ARCHIVE_FATAL || a->filter->fatal)\n")])

patch("libarchive/archive_read_open_memory.c", [(
    "\tarchive_read_set_callback_data(a, mine);\n",
    "\tif (archive_read_set_callback_data(a, mine) != ARCHIVE_OK) {\n"
    "\t\tfree(mine);\n"
    "\t\treturn (ARCHIVE_FATAL);\n"
    "\t}\n")])

patch("libarchive/archive_read_support_format_rar5.c", [(
    "\t\t/* This should never happen in valid files. */\n"
    "\t\treturn ARCHIVE_FATAL;\n"
    "\t}\n",
    "\t\t/* This should never happen in valid files. */\n"
    "\t\treturn ARCHIVE_FATAL;\n"
    "\t}\n"
    "\tif(rar->cstate.window_buf == NULL || rar->cstate.filtered_buf == NULL) {\n"
    "\t\tarchive_set_error(&a->archive, ENOMEM,\n"
    "\t\t\t\"Can't allocate the decompression window\");\n"
    "\t\treturn ARCHIVE_FATAL;\n"
    "\t}\n")])

patch("libarchive/archive_read_support_format_rar.c", [(
    "  rar->filename_save = (char*)realloc(rar->filename_save,\n"
    "                                      filename_size + 1);\n",
    "  {\n"
    "    char *saved = (char*)realloc(rar->filename_save, filename_size + 1);\n"
    "    if (saved == NULL)\n"
    "    {\n"
    "      archive_set_error(&a->archive, ENOMEM, \"Couldn't allocate memory.\");\n"
    "      return (ARCHIVE_FATAL);\n"
    "    }\n"
    "    rar->filename_save = saved;\n"
    "  }\n")])

patch("libarchive/archive_read_support_filter_xz.c", [(
    "\tstate = (struct private_data *)self->data;\n"
    "\tlzma_end(&(state->stream));\n",
    "\tstate = (struct private_data *)self->data;\n"
    "\tif (state == NULL)\n"
    "\t\treturn (ARCHIVE_OK);\n"
    "\tlzma_end(&(state->stream));\n")])

# The string and entry helpers ended the process when they could not
# allocate. They now leave the text as it was (an entry's getter answers
# null with errno ENOMEM); a caller that has noted the failed allocation
# (the plug-ins do: plugins/shared/allocation_note.h) must not trust
# what it read meanwhile.
patch("libarchive/archive_string.c", [], [
    (r"if \(\(as = (archive_w?string_append\([^;]*\))\) == NULL\)\n\t\t__archive_errx\(1, \"Out of memory\"\);",
     r"(void)\1;", 4),
    (r"if \((archive_w?string_append\(dest, [^;]*\)) == NULL\)\n\t\t__archive_errx\(1, \"Out of memory\"\);",
     r"(void)\1;", 2)])
patch("libarchive/archive_string_sprintf.c", [(
    "\tif (archive_string_ensure(as, 64) == NULL)\n"
    "\t\t__archive_errx(1, \"Out of memory\");\n",
    "\tif (archive_string_ensure(as, 64) == NULL)\n"
    "\t\treturn;\n")], [
    (r"__archive_errx\(1, \"Out of memory\"\);", "break;", 2)])
patch("libarchive/archive_entry.c", [], [
    (r"\tif \(errno == ENOMEM\)\n\t\t__archive_errx\(1, \"No memory\"\);\n", "", 23)])
# A directory name that could not be copied is empty: no last character.
patch("libarchive/archive_read_support_format_lha.c", [(
    "\t\t\tif (lha->dirname.s[lha->dirname.length-1] != '/')\n",
    "\t\t\tif (lha->dirname.length == 0 ||\n"
    "\t\t\t    lha->dirname.s[lha->dirname.length-1] != '/')\n")])
