#!/usr/bin/env bash
# Unpacks Debian's source package NAME into DEST (once: an existing DEST is
# kept) and prints the folder that holds it. The newest version that can be
# fetched wins: a listed version can answer 404 (a security update whose
# source is not served yet), so the versions `apt-cache showsrc` lists are
# tried newest first. Downloads go to CACHE (default: DEST's parent/downloads).
# Usage: debian-source.sh NAME DEST [CACHE]
set -euo pipefail
name=$1
dest=$2
cache=${3:-$(dirname "$dest")/downloads}
if [ -f "$dest/.unpacked" ]; then echo "$dest"; exit 0; fi
mkdir -p "$cache" "$(dirname "$dest")"
versions=$(apt-cache showsrc "$name" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -r -V -u)
[ -n "$versions" ] || { echo "debian-source: no source entry for $name (run scripts/setup.sh as root)" >&2; exit 1; }
# NAME=VERSION can resolve to the security archive even for the release's
# own version (brotli 1.0.9-2 did): NAME/RELEASE then asks the release's
# archive for it.
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
for version in $versions; do
  dsc=$(ls "$cache/${name}_${version#*:}.dsc" 2>/dev/null || true)
  if [ -z "$dsc" ]; then
    (cd "$cache" && apt-get source --download-only "$name=$version" >/dev/null 2>&1) ||
      { [ -n "$release" ] && (cd "$cache" && apt-get source --download-only "$name/$release" >/dev/null 2>&1); } ||
      continue
    dsc=$(ls "$cache/${name}_${version#*:}.dsc" 2>/dev/null || true)
  fi
  [ -n "$dsc" ] || continue
  rm -rf "$dest.tmp"
  dpkg-source --no-check -x "$dsc" "$dest.tmp" >/dev/null
  rm -rf "$dest"
  mv "$dest.tmp" "$dest"
  echo "$version" >"$dest/.unpacked"
  echo "$dest"
  exit 0
done
echo "debian-source: no version of $name could be fetched" >&2
exit 1
