#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any
# is missing; adds the source entries from which the plug-ins' libraries are
# built; generates the Japanese locale under which the tests run a second
# time. Not root: prints the exact command to run and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# libclang-rt-dev holds libFuzzer and the sanitizer runtimes, which clang
# only recommends (and --no-install-recommends leaves out). dpkg-dev unpacks
# source packages; nasm assembles libjpeg-turbo's and dav1d's SIMD code,
# meson builds dav1d. The -dev
# libraries and tools after the first line serve the benchmark's native
# baseline, the fuzz targets and the samples that the tests make; the
# multilib compilers and the :i386 libraries, the 32-bit fuzz targets.
packages=(cmake make g++-mingw-w64-i686 gcc-mingw-w64-i686 wine wine32:i386 xvfb xauth
          googletest libstb-dev libz-mingw-w64-dev zlib1g-dev clang libclang-rt-dev imagemagick zip unzip
          locales dpkg-dev nasm python3
          libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libarchive-dev libbz2-dev liblzma-dev
          libjpeg-turbo-progs webp libimage-exiftool-perl
          p7zip-full jlha-utils gcab xorriso libarchive-tools bzip2 xz-utils gifsicle
          meson libheif-examples libavif-bin libjxl-tools libheif-dev libjxl-dev
          gcc-multilib g++-multilib libjpeg62-turbo-dev:i386 libpng-dev:i386 libgif-dev:i386 libwebp-dev:i386
          libarchive-dev:i386 zlib1g-dev:i386 libbz2-dev:i386 liblzma-dev:i386 libheif-dev:i386
          libjxl-dev:i386)

missing=()
# A library installed for both architectures is named with the machine's.
native=$(dpkg --print-architecture)
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || dpkg -s "$package:$native" >/dev/null 2>&1 || missing+=("$package")
done

# Source entries: each binary stanza of Debian's own apt sources, as deb-src.
source_list=/etc/apt/sources.list.d/tavrospi-sources.sources
needs_sources=""
[ -f "$source_list" ] || needs_sources=1

needs_locale=""
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' || needs_locale=1

[ ${#missing[@]} -eq 0 ] && [ -z "$needs_sources" ] && [ -z "$needs_locale" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing: ${missing[*]} ${needs_sources:+(source entries)} ${needs_locale:+(ja_JP.UTF-8 locale)}" >&2
  echo "Run this script as root once: sudo $0" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ -n "$needs_sources" ]; then
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Only Debian's own archive (stanzas signed with its keyring).
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /debian-archive-keyring/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done >"$source_list.tmp"
  mv "$source_list.tmp" "$source_list"
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "$needs_sources" ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ -n "$needs_locale" ]; then
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
