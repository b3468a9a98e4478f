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
. "$(cd "$(dirname "$0")" && pwd)/sample_tools.sh"
start_samples make_archives "$out" zip 7z lha gcab tar gzip bzip2 xz xorriso bsdtar python3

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
# Two threads drawing from one ZIP: members that differ in every byte.
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("threads.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("a.bin", b"A" * 20000)
    archive.writestr("b.bin", b"B" * 20000)
PY

# More members than bytes: 40,000 empty members and a picture, in a
# compressed TAR of about 20 KB.
python3 - "$samples" <<'PY'
import io, lzma, sys, tarfile
picture = open(sys.argv[1] + "/colour.png", "rb").read()
with tarfile.open("many_empty.tar.xz", "w:xz", format=tarfile.GNU_FORMAT, preset=9 | lzma.PRESET_EXTREME) as archive:
    for i in range(40000):
        archive.addfile(tarfile.TarInfo("e%05d" % i))
    info = tarfile.TarInfo("pic.png")
    info.size = len(picture)
    archive.addfile(info, io.BytesIO(picture))
PY

# Empty members between members with data, in a solid 7z (which keeps no
# stream for an empty file).
mkdir empties
: > empties/a_empty.txt
cp "$samples/colour.png" empties/b.png
: > empties/c_empty.txt
cp "$samples/few.gif" empties/d.gif
: > empties/e_empty.txt
(cd empties && 7z a -bd -t7z -m0=lzma2 -ms=on ../empty_members.7z a_empty.txt b.png c_empty.txt d.gif e_empty.txt >/dev/null)
rm -rf empties

# CABs of two CAB folders (stored, and MSZIP), each member in the second
# folder after one in the first, written as the format lays them out.
python3 - "$samples" <<'PY'
import struct, sys, zlib
samples = sys.argv[1]
colour = open(samples + "/colour.png", "rb").read()
few = open(samples + "/few.gif", "rb").read()
def cab(path, compress, folders):
    names = b""
    for index, members in enumerate(folders):
        offset = 0
        for name, data in members:
            names += struct.pack("<IIHHHH", len(data), offset, index, 0x5B6E, 0x6000, 0x20) + name + b"\0"
            offset += len(data)
    at = 36 + 8 * len(folders) + len(names)
    table, blocks = b"", b""
    for members in folders:
        stream = b"".join(data for _, data in members)
        pieces = [stream[i:i + 32768] for i in range(0, len(stream), 32768)]
        table += struct.pack("<IHH", at + len(blocks), len(pieces), compress)
        for piece in pieces:
            if compress == 1:
                packer = zlib.compressobj(9, zlib.DEFLATED, -15)
                payload = b"CK" + packer.compress(piece) + packer.flush()
            else:
                payload = piece
            blocks += struct.pack("<IHH", 0, len(payload), len(piece)) + payload
    total = at + len(blocks)
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, total, 0, 36 + 8 * len(folders), 0, 3, 1, len(folders),
                         sum(len(m) for m in folders), 0, 1234, 0)
    open(path, "wb").write(header + table + names + blocks)
folders = [[(b"colour.png", colour)], [(b"pics\\few.gif", few), (b"readme.txt", b"Read me first.\n")]]
cab("two_folders_stored.cab", 0, folders)
cab("two_folders_mszip.cab", 1, folders)
PY

# A 7z member made from a pipe, kept as a FIFO (what 7-Zip's -si stores):
# p7zip's member patched to that file type, the header's CRCs made anew.
7z a -bd -mhc=off -sipiped.png piped.7z < "$samples/colour.png" >/dev/null
python3 - <<'PY'
import struct, zlib
data = bytearray(open("piped.7z", "rb").read())
offset, size = struct.unpack_from("<QQ", data, 12)
start = 32 + offset
header = data[start:start + size]
regular = bytes([0x20, 0x80, 0xA4, 0x81])  # archive bit, Unix mode 100644
at = header.find(regular)
assert at >= 0
header[at + 3] = 0x11  # Unix mode 010644: a FIFO
data[start:start + size] = header
struct.pack_into("<I", data, 28, zlib.crc32(header))
struct.pack_into("<I", data, 8, zlib.crc32(data[12:32]))
open("piped.7z", "wb").write(data)
PY

# Hard links in TAR and ISO 9660 (Rock Ridge): to a user, two files.
mkdir -p links
cp "$samples/colour.png" links/colour.png
ln links/colour.png links/link.png
(cd links && tar -cf ../links.tar colour.png link.png)
xorriso -as mkisofs -quiet -R -o links.iso links 2>/dev/null
rm -rf links

# A member of 4 GiB and more (sparse, so the TAR stays small), then one
# that a 32-bit process can hold.
mkdir -p big
truncate -s 4294967296 big/huge.bin
printf 'x' >> big/huge.bin
printf 'Read me first.\n' > big/readme.txt
(cd big && tar --sparse -cf ../huge_member.tar huge.bin readme.txt)
rm -rf big

# ISO 9660 with Rock Ridge and no Joliet: long names, not the 8.3 ones.
mkdir -p rock/a_long_folder_name
cp "$samples/colour.png" rock/a_long_folder_name/a_long_picture_name.png
xorriso -as mkisofs -quiet -R -o rockridge.iso rock 2>/dev/null
rm -rf rock

# Two names of 240 bytes that agree in their first 200.
python3 - "$samples" <<'PY'
import sys, zipfile
colour = open(sys.argv[1] + "/colour.png", "rb").read()
few = open(sys.argv[1] + "/few.gif", "rb").read()
with zipfile.ZipFile("long_names.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("n" * 230 + "-one.png", colour)
    archive.writestr("n" * 230 + "-two.gif", few)
PY

# Names without the UTF-8 flag: UTF-8 as python and Info-ZIP on Linux
# write it (kanji, kana, café), and code page 850 as Windows Explorer writes
# it on Western Windows (café.png = 63 61 66 82 ...).
python3 - "$samples" <<'PY'
import sys, zipfile
colour = open(sys.argv[1] + "/colour.png", "rb").read()
few = open(sys.argv[1] + "/few.gif", "rb").read()
class Unflagged(zipfile.ZipInfo):
    def __init__(self, name, encoding):
        super().__init__(name)
        self.encoding = encoding
    def _encodeFilenameFlags(self):
        return self.filename.encode(self.encoding), self.flag_bits & ~0x800
def add(archive, name, encoding, data, system=3):
    info = Unflagged(name, encoding)
    info.create_system = system
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)
with zipfile.ZipFile("unflagged_utf8.zip", "w") as archive:
    add(archive, "表示/ソース.png", "utf-8", colour)
    add(archive, "かな.gif", "utf-8", few)
    add(archive, "café.png", "utf-8", colour)
with zipfile.ZipFile("explorer_cp850.zip", "w") as archive:
    add(archive, "café.png", "cp850", colour, system=0)
PY
mkdir -p infozip
cp "$samples/colour.png" "$(printf 'infozip/\350\241\250\347\244\272.png')"
cp "$samples/few.gif" "$(printf 'infozip/caf\303\251.gif')"
(cd infozip && zip -q ../infozip_utf8.zip ./*)
rm -rf infozip

# A member stored with a method that libarchive does not decode (zstd, 93):
# a stored member with its method fields changed.
python3 - "$samples" <<'PY'
import struct, sys, zipfile
with zipfile.ZipFile("zstd_method.zip", "w", zipfile.ZIP_STORED) as archive:
    archive.writestr("colour.png", open(sys.argv[1] + "/colour.png", "rb").read())
data = bytearray(open("zstd_method.zip", "rb").read())
struct.pack_into("<H", data, 8, 93)
central = data.rfind(b"PK\x01\x02")
struct.pack_into("<H", data, central + 10, 93)
open("zstd_method.zip", "wb").write(data)
PY

rm -rf tree small small_ja
