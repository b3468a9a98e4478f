#!/bin/sh
# Writes the archive plug-in's samples into FOLDER with the tools that
# people use: Info-ZIP's zip, python's zipfile (names as Japanese Windows
# writes them), 7z, lha, gcab, tar with gzip/bzip2/xz, and xorriso; the
# pictures inside come from SAMPLES (make_samples.sh). The RAR samples are
# the .rar.uu files of libarchive's source package (LIBARCHIVE_SOURCE),
# decoded here, with what bsdtar extracts from them beside them.
# Usage: make_archives.sh FOLDER SAMPLES LIBARCHIVE_SOURCE
set -eu
out=$1
samples=$2
libarchive=$3
for tool in zip 7z lha gcab tar gzip bzip2 xz xorriso bsdtar python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make_archives: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"
export LC_ALL=C.UTF-8

# The ZIP tree: nested folders, an empty file, a name in UTF-8 and one
# whose bytes are Latin-1 (not UTF-8); every file dated 2023-11-14 22:13:20 UTC.
mkdir -p tree/pics/deep/er
printf 'Read me first.\n' > tree/readme.txt
: > tree/empty.txt
cp "$samples/colour.png" tree/pics/colour.png
cp "$samples/few.gif" tree/pics/few.gif
cp "$samples/alpha.png" tree/pics/deep/er/alpha.png
printf 'caf\303\251\n' > "$(printf 'tree/caf\303\251.txt')"
printf 'raw name\n' > "$(printf 'tree/raw\351.txt')"
find tree -exec touch -d @1700000000 {} +
(cd tree && zip -q -0 -r ../stored.zip .)
(cd tree && zip -q -9 -r ../deflated.zip .)
# Written to a pipe: every member has a data descriptor.
(cd tree && zip -q -r - . | cat > ../piped.zip)
(cd tree && zip -q -0 -r - . | cat > ../piped_stored.zip)
zip -q stdin.zip - < "$samples/colour.png"
(cd tree && zip -q -P secret ../encrypted.zip readme.txt pics/colour.png)
seq 1 3000 > counting.txt  # long enough that bzip2 beats storing it
zip -q -Z bzip2 bzip2.zip counting.txt
rm counting.txt
(cd tree && zip -q -0 ../utf8.zip "$(printf 'caf\303\251.txt')")
zip -q empty.zip tree/readme.txt
zip -q -d empty.zip tree/readme.txt
# 1,000 bytes in front, as a self-extracting archive has.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 3 + b"MZ" * 116)' > prefixed.zip
cat deflated.zip >> prefixed.zip

# More members than the classic end record can count.
mkdir many
(cd many && seq -f 'm%05g' 1 65540 | xargs touch && cp "$samples/colour.png" zz.png && zip -q -0 ../many.zip -r .)
rm -rf many

# The other formats: a smaller tree with ASCII names, and one Japanese name
# where the format keeps names in Unicode (7z, ISO's Joliet names).
mkdir -p small/pics
printf 'Read me first.\n' > small/readme.txt
cp "$samples/colour.png" small/pics/colour.png
cp "$samples/few.gif" small/pics/few.gif
find small -exec touch -d @1700000000 {} +
cp -r small small_ja
cp "$samples/alpha.png" "$(printf 'small_ja/\350\241\250.png')"
(cd small_ja && 7z a -bd -t7z -m0=lzma2 -ms=on ../solid.7z . >/dev/null)
(cd small && 7z a -bd -t7z -m0=lzma2 -ms=on -psecret -mhe=off ../encrypted.7z . >/dev/null)
(cd small && lha aq ../small.lzh readme.txt pics/colour.png pics/few.gif >/dev/null)
(cd small && gcab -c -z ../small.cab readme.txt pics/colour.png pics/few.gif)
(cd small && tar -cf ../small.tar readme.txt pics)
(cd small && tar -czf ../small.tar.gz readme.txt pics)
(cd small && tar -cjf ../small.tar.bz2 readme.txt pics)
(cd small && tar -cJf ../small.tar.xz readme.txt pics)
xorriso -as mkisofs -quiet -J -o small.iso small_ja 2>/dev/null

# Names as Japanese Windows writes them, by python's zipfile: code page 932
# without the UTF-8 flag (half-width katakana, a second byte of 0x5C in
# "ソ", a name longer than the 200-byte field); UTF-8 with the flag;
# and a Unicode Path extra field beside an ASCII name.
python3 - "$samples" <<'PY'
import struct, sys, zipfile, zlib
samples = sys.argv[1]
colour = open(samples + "/colour.png", "rb").read()

class Cp932Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp932"), self.flag_bits

def add(archive, info, data):
    info.date_time = (2023, 11, 15, 7, 13, 20)
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)

with zipfile.ZipFile("cp932.zip", "w") as archive:
    for name, data in [("表.png", colour), ("アイコン.png", colour), ("ﾋｰﾛｰ.png", colour),
                       ("フォルダ/ソ.txt", b"so\n"), ("長" * 120 + ".txt", b"long\n")]:
        add(archive, Cp932Info(name), data)
with zipfile.ZipFile("utf8flag.zip", "w") as archive:
    for name, data in [("łódź.txt", b"city\n"), ("ａ／ｂ.txt", b"solidus\n"), ("日本.png", colour)]:
        add(archive, zipfile.ZipInfo(name), data)
with zipfile.ZipFile("unicodepath.zip", "w") as archive:
    info = zipfile.ZipInfo("photo.png")
    utf8 = "写真.png".encode("utf-8")
    info.extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(b"photo.png")) + utf8
    add(archive, info, colour)
PY

# A central directory of 2,000,000 members, each an empty stored file.
python3 - <<'PY'
import struct
count = 2_000_000
local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0) + b"e"
with open("huge_directory.zip", "wb") as out:
    out.write(local * count)
    central = bytearray()
    for i in range(count):
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                               i * len(local)) + b"e"
    out.write(central)
    size = len(central)
    offset = count * len(local)
    # ZIP64 end record and locator, then the classic one saying "see ZIP64".
    zip64 = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, count, count, size, offset)
    out.write(zip64)
    out.write(struct.pack("<IIQI", 0x07064b50, 0, offset + size, 1))
    out.write(struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, size, offset, 0))
PY

# RAR 4 and RAR 5, with bsdtar's extraction of each into NAME.d.
for sample in test_read_format_rar test_read_format_rar_compress_normal test_read_format_rar5_compressed \
              test_read_format_rar5_solid; do
  python3 - "$libarchive/libarchive/test/$sample.rar.uu" "$sample.rar" <<'PY'
import binascii, sys
lines = open(sys.argv[1]).read().splitlines()
body = lines[lines.index(next(l for l in lines if l.startswith("begin "))) + 1:]
data = bytearray()
for line in body:
    if line == "end":
        break
    if line and line != "`":
        data += binascii.a2b_uu(line)
open(sys.argv[2], "wb").write(data)
PY
  mkdir "$sample.rar.d"
  bsdtar -xf "$sample.rar" -C "$sample.rar.d"
done
rm -rf tree small small_ja
