#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any
# is missing. Not root: prints the exact command to run and stops.
set -euo pipefail

# libclang-rt-dev holds libFuzzer and the sanitizer runtimes, which clang
# only recommends (and --no-install-recommends leaves out).
packages=(cmake make g++-mingw-w64-i686 gcc-mingw-w64-i686 wine wine32:i386 xvfb xauth
          googletest libstb-dev libz-mingw-w64-dev zlib1g-dev clang libclang-rt-dev imagemagick zip unzip)

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_i386=""
dpkg --print-foreign-architectures | grep -qx i386 || needs_i386="dpkg --add-architecture i386 && "
command="${needs_i386}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  sudo sh -c '$command'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sh -c "$command"
