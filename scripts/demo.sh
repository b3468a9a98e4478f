#!/usr/bin/env bash
# The main job: builds everything, makes sample pictures, a data pack inside
# a host file and a ZIP archive, then through the command-line host under
# Wine draws pictures from the pack, from disk and from the archive onto one
# screen and writes it as build/demo/demo.png. The plug-ins are the shipped
# ones, in build/bin/plugins beside tavrospi.exe (its default folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
bin="$root/build/bin"
demo="$root/build/demo"
run="$root/cmake/wine-run.sh"
tavrospi() { "$run" "$bin/tavrospi.exe" "$@"; }

echo
echo "== Making the demo's files in build/demo"
"$root/tools/make_demo_files.sh" "$bin" "$demo"
cd "$demo"
tavrospi pack list host.dat,1000
for file in photo.bmp samples.zip; do
  printf '  %-24s %10d bytes on disk\n' "$file" "$(stat -c %s "$file")"
done

echo
echo "== The shipped plug-ins"
tavrospi plugins

echo
echo "== The archive's members"
tavrospi list samples.zip

echo
echo "== One screen, four pictures"
tavrospi scene -o demo.png --size 640x360 --pack host.dat,1000 \
  --image 24,24 title.png \
  --image 224,116 photo.bmp \
  --member 424,208 samples.zip 'pictures\inside.jpg' \
  --image 24,220 badge.tga

echo
echo "Open build/demo/demo.png: PNG from the pack top left, BMP from disk in the"
echo "middle, JPEG from the ZIP archive bottom right, TGA from the pack bottom left."
