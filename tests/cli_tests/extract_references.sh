#!/bin/sh
# What bsdtar extracts of one member of each archive format that
# make_archives.sh wrote, for the CLI's extract test: ARCHIVES/NAME into
# OUT/NAME.member.
set -eu
archives=$1 out=$2
mkdir -p "$out"
while read -r archive member; do
  bsdtar -xOf "$archives/$archive" "$member" >"$out/$archive.member"
done <<LIST
deflated.zip pics/colour.png
stored.zip pics/few.gif
solid.7z pics/colour.png
small.lzh pics/colour.png
small.cab pics/colour.png
small.tar pics/colour.png
small.tar.gz pics/colour.png
small.tar.xz pics/colour.png
small.iso pics/colour.png
test_read_format_rar.rar testdir/test.txt
test_read_format_rar5_compressed.rar test.bin
unicodepath.zip 写真.png
LIST
