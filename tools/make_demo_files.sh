#!/usr/bin/env bash
# Makes the demo's files in OUTDIR with the programs in BINDIR, under Wine:
#   samples.zip  a ZIP archive (Debian's zip) holding pictures/inside.jpg and notes.txt
#                (dated 2024-03-05 06:07:08 local time)
#   one.zip      a ZIP archive holding notes.txt alone
#   host.dat     a host file holding a DPMX pack at byte 1000 with title.png and badge.tga
#   photo.bmp    a picture on disk
# title.png, badge.tga and inside.jpg are removed from the folder afterwards,
# so that they can be drawn only from the pack and the archive.
#   tools/make_demo_files.sh BINDIR OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run="$root/cmake/wine-run.sh"
bin=$(cd "$1" && pwd)
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$run" "$bin/make_samples.exe" . >/dev/null
"$run" "$bin/tavrospi.exe" pack create host.dat title.png badge.tga --offset 1000 >/dev/null
mkdir -p zip/pictures
mv inside.jpg zip/pictures/
printf 'Pictures for the Tavrospi demo.\n' > zip/notes.txt
touch -d '2024-03-05 06:07:08' zip/notes.txt
(cd zip && zip -q -X -D ../samples.zip pictures/inside.jpg notes.txt && zip -q -X -D ../one.zip notes.txt)
rm -rf zip title.png badge.tga
