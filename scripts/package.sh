#!/usr/bin/env bash
# Builds everything, then puts what a Windows user needs into build/package/:
# Tavrospi.dll, the shipped plug-ins in plugins\, the command-line host
# tavrospi.exe and USAGE.txt; and the same folder as build/tavrospi.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
bin="$root/build/bin"
package="$root/build/package"
rm -rf "$package" "$root/build/tavrospi.zip"
mkdir -p "$package/plugins"
cp "$bin/Tavrospi.dll" "$bin/tavrospi.exe" "$package/"
cp "$bin"/plugins/*.spi "$package/plugins/"
# The build keeps debugging information; the copies that users get do not.
i686-w64-mingw32-strip "$package"/*.dll "$package"/*.exe "$package"/plugins/*.spi
# Windows line ends for the text, so that Notepad shows it right.
sed 's/$/\r/' "$root/tools/USAGE.txt" > "$package/USAGE.txt"
(cd "$package" && zip -q -X -r ../tavrospi.zip .)
echo "Package in build/package (and build/tavrospi.zip):"
(cd "$package" && find . -type f | sort | sed 's|^\./|  |')
