#!/usr/bin/env bash
# Builds everything, then puts what a Windows user needs into build/package/:
# Tavrospi.dll, the shipped plug-ins in plugins\, the command-line host
# tavrospi.exe, the header include\tavrospi.h, the example host's source,
# LICENSE and USAGE.txt; and the same folder as build/tavrospi-VERSION.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
bin="$root/build/bin"
package="$root/build/package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in build/CMakeCache.txt" >&2; exit 1; }
zipfile="$root/build/tavrospi-$version.zip"
rm -rf "$package" "$root"/build/tavrospi*.zip
mkdir -p "$package/plugins" "$package/include" "$package/example"
cp "$bin/Tavrospi.dll" "$bin/tavrospi.exe" "$package/"
cp "$bin"/plugins/*.spi "$package/plugins/"
cp "$root/include/tavrospi.h" "$package/include/"
cp "$root/examples/example_host.c" "$package/example/"
# The build keeps debugging information; the copies that users get do not.
i686-w64-mingw32-strip "$package"/*.dll "$package"/*.exe "$package"/plugins/*.spi
# USAGE.txt names the version and the plug-in files shipped.
plugin_files=$(cd "$package/plugins" && for file in *.spi; do printf '                   %s\n' "$file"; done)
awk -v version="$version" -v files="$plugin_files" \
  '{ gsub(/@VERSION@/, version) } /^@PLUGIN_FILES@$/ { print files; next } { print }' \
  "$root/tools/USAGE.txt" > "$package/USAGE.txt.lf"
# Windows line ends for the texts, so that Notepad shows them right.
sed 's/$/\r/' "$package/USAGE.txt.lf" > "$package/USAGE.txt"
rm "$package/USAGE.txt.lf"
sed 's/$/\r/' "$root/LICENSE" > "$package/LICENSE.txt"
(cd "$package" && zip -q -X -r "$zipfile" .)
echo "Package in build/package (and build/$(basename "$zipfile")):"
(cd "$package" && find . -type f | sort | sed 's|^\./|  |')
