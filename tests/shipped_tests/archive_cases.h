// What make_archives.sh writes into bin\archives: each archive with the
// members its tool stored, named as the archive plug-in must list them,
// and their contents.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "support/bench.h"
#include "support/shipped_samples.h"

inline std::string ArchivePath(const std::string& name) { return "archives\\" + name; }

inline std::string ReadArchive(const std::string& name) {
  std::string path = ProgramFolder() + ArchivePath(name);
  EXPECT_TRUE(FileExists(path)) << path << " is missing: make_archives.sh runs before this test";
  return ReadWholeFile(path);
}

// A name stored in Unicode (a UTF-8 flag, a Unicode Path field, 7z, Joliet),
// as it reads in the ANSI code page: a character that the code page lacks
// is '?', never a look-alike.
inline std::string ToAnsi(const std::wstring& name) {
  if (name.empty()) return {};
  DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int length = WideCharToMultiByte(CP_ACP, flags, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, flags, name.data(), static_cast<int>(name.size()), &ansi[0], length, nullptr, nullptr);
  return ansi;
}

// A name stored as bytes with no flag (Info-ZIP's, code page 932 names that
// python wrote), as it reads in the ANSI code page.
inline std::string ReadInAnsi(const std::string& bytes) {
  int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], length);
  return ToAnsi(wide);
}

// Bytes without a flag in a ZIP or LZH that are no UTF-8 by the name rule
// (not valid UTF-8, or only two-byte sequences on a double-byte code page):
// read in the OEM code page, as Windows' own ZIP folders write them.
inline std::string ReadInOem(const std::string& bytes) {
  int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], length);
  return ToAnsi(wide);
}

// UTF-8 without a flag whose sequences are all two bytes long (café): UTF-8
// on a single-byte ANSI code page; on code page 932 such bytes are far more
// often half-width katakana, so they read as code page bytes there.
inline std::string TwoByteUtf8(const std::wstring& name, const std::string& bytes, bool oem = true) {
  if (GetACP() == 932) return oem ? ReadInOem(bytes) : ReadInAnsi(bytes);
  return ToAnsi(name);
}

// The longest start of `name` that fits `room` bytes and ends on a
// character boundary of the ANSI code page.
inline std::string FitField(const std::string& name, size_t room = 199) {
  size_t at = 0;
  while (at < name.size()) {
    size_t step = IsDBCSLeadByte(static_cast<BYTE>(name[at])) && at + 1 < name.size() ? 2 : 1;
    if (at + step > room) break;
    at += step;
  }
  return name.substr(0, at);
}

// A file name part too long for its field, as listed: cut, then "~" and the
// member's number in the archive, then its extension.
inline std::string CutFileName(const std::string& stem, unsigned index, const std::string& extension) {
  std::string mark = "~" + std::to_string(index);
  return FitField(stem, 199 - mark.size() - extension.size()) + mark + extension;
}

using Members = std::map<std::string, std::string>;  // listed name -> contents

// The tree that make_archives.sh zips with Info-ZIP's zip.
inline Members ZipTree() {
  return {
      {"readme.txt", "Read me first.\n"},
      {"empty.txt", ""},
      {TwoByteUtf8(L"caf\u00e9.txt", "caf\xc3\xa9.txt"), "caf\xc3\xa9\n"},
      {ReadInOem("raw\xe9.txt"), "raw name\n"},
      {"pics\\colour.png", ReadSample("colour.png")},
      {"pics\\few.gif", ReadSample("few.gif")},
      {"pics\\deep\\er\\alpha.png", ReadSample("alpha.png")},
  };
}

// The smaller tree of the other formats; with `japanese`, its 表.png too.
inline Members SmallTree(bool japanese) {
  Members members = {
      {"readme.txt", "Read me first.\n"},
      {"pics\\colour.png", ReadSample("colour.png")},
      {"pics\\few.gif", ReadSample("few.gif")},
  };
  if (japanese) members[ToAnsi(L"\u8868.png")] = ReadSample("alpha.png");
  return members;
}

inline Members Cp932Names() {
  std::string colour = ReadSample("colour.png");
  std::string longName;
  for (int i = 0; i < 120; ++i) longName += "\x92\xb7";  // 長
  // On another code page the bytes read as that code page's characters.
  return {
      {ReadInOem("\x95\x5c.png"), colour},                          // 表
      {ReadInOem("\x83\x41\x83\x43\x83\x52\x83\x93.png"), colour},  // アイコン
      // ﾋｰﾛｰ, half-width: valid UTF-8 of two-byte sequences.
      {TwoByteUtf8(L"\u02f0\u06f0.png", "\xcb\xb0\xdb\xb0.png"), colour},
      // フォルダ/ソ.txt: ソ ends in 0x5C.
      {ReadInOem("\x83\x74\x83\x48\x83\x8b\x83\x5f") + "\\" + ReadInOem("\x83\x5c.txt"), "so\n"},
      {CutFileName(ReadInOem(longName), 4, ".txt"), "long\n"},
  };
}

inline Members Utf8FlagNames() {
  return {
      {ToAnsi(L"\u0142\u00f3d\u017a.txt"), "city\n"},   // łódź
      {ToAnsi(L"\uff41\uff0f\uff42.txt"), "solidus\n"},  // ａ／ｂ: no folder
      {ToAnsi(L"\u65e5\u672c.png"), ReadSample("colour.png")},
  };
}

// The RAR samples, with what bsdtar extracted from them.
inline Members RarMembers(const std::string& sample, const std::vector<std::string>& names) {
  Members members;
  for (const std::string& name : names) {
    members[name] = ReadArchive(sample + ".d\\" + name);
  }
  return members;
}

// What `seq 1 3000` writes.
inline std::string Counting() {
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += std::to_string(i) + "\n";
  return text;
}

inline Members RarCompressed() {
  return RarMembers("test_read_format_rar_compress_normal.rar",
                    {"LibarchiveAddingTest.html", "testdir\\test.txt", "testdir\\LibarchiveAddingTest.html"});
}

// The two files that a hard link makes.
inline Members Linked() {
  std::string colour = ReadSample("colour.png");
  return {{"colour.png", colour}, {"link.png", colour}};
}

// A CAB of two CAB folders: colour.png in the first, the rest in the second.
inline Members TwoFolders() {
  return {{"colour.png", ReadSample("colour.png")}, {"pics\\few.gif", ReadSample("few.gif")},
          {"readme.txt", "Read me first.\n"}};
}

// Two names of 240 bytes that agree in their first 230: each cut, and
// told apart by its number in the archive.
inline Members LongNames() {
  std::string stem(230, 'n');
  return {{CutFileName(stem + "-one", 0, ".png"), ReadSample("colour.png")},
          {CutFileName(stem + "-two", 1, ".gif"), ReadSample("few.gif")}};
}

// UTF-8 names without the flag, from python and Info-ZIP, and a code page
// 850 name as Windows Explorer writes it.
inline Members UnflaggedUtf8() {
  return {{ToAnsi(L"\u8868\u793a\\\u30bd\u30fc\u30b9.png"), ReadSample("colour.png")},  // 表示/ソース.png
          {ToAnsi(L"\u304b\u306a.gif"), ReadSample("few.gif")},                          // かな.gif
          {TwoByteUtf8(L"caf\u00e9.png", "caf\xc3\xa9.png"), ReadSample("colour.png")}};
}
inline Members InfoZipUtf8() {
  return {{ToAnsi(L"\u8868\u793a.png"), ReadSample("colour.png")},
          {TwoByteUtf8(L"caf\u00e9.gif", "caf\xc3\xa9.gif"), ReadSample("few.gif")}};
}

struct ArchiveCase {
  const char* file;
  Members (*members)();
  const char* method;  // that at least one member shows
};

inline const ArchiveCase Archives[] = {
    {"stored.zip", ZipTree, "Store"},
    {"deflated.zip", ZipTree, "Deflate"},
    {"piped.zip", ZipTree, "Deflate"},
    {"piped_stored.zip", ZipTree, "Store"},
    {"prefixed.zip", ZipTree, "Deflate"},
    {"stdin.zip", [] { return Members{{"-", ReadSample("colour.png")}}; }, "Store"},
    {"bzip2.zip", [] { return Members{{"counting.txt", Counting()}}; }, "BZip2"},
    {"cp932.zip", Cp932Names, "Deflate"},
    {"utf8flag.zip", Utf8FlagNames, "Deflate"},
    {"unicodepath.zip", [] { return Members{{ToAnsi(L"\u5199\u771f.png"), ReadSample("colour.png")}}; }, "Deflate"},
    {"solid.7z", [] { return SmallTree(true); }, "7z"},
    {"small.lzh", [] { return SmallTree(false); }, "-lh5-"},
    {"small.cab", [] { return SmallTree(false); }, "MSZIP"},
    {"small.tar", [] { return SmallTree(false); }, "tar"},
    {"small.tar.gz", [] { return SmallTree(false); }, "gzip"},
    {"small.tar.bz2", [] { return SmallTree(false); }, "bzip2"},
    {"small.tar.xz", [] { return SmallTree(false); }, "xz"},
    {"small.iso", [] { return SmallTree(true); }, "ISO9660"},
    {"two_folders_stored.cab", TwoFolders, "Store"},
    {"two_folders_mszip.cab", TwoFolders, "MSZIP"},
    {"piped.7z", [] { return Members{{"piped.png", ReadSample("colour.png")}}; }, "7z"},
    {"links.tar", Linked, "tar"},
    {"links.iso", Linked, "ISO9660"},
    {"rockridge.iso",
     [] { return Members{{"a_long_folder_name\\a_long_picture_name.png", ReadSample("colour.png")}}; }, "ISO9660"},
    {"long_names.zip", LongNames, "Deflate"},
    {"unflagged_utf8.zip", UnflaggedUtf8, "Deflate"},
    {"infozip_utf8.zip", InfoZipUtf8, "Store"},
    {"explorer_cp850.zip", [] { return Members{{ReadInOem("caf\x82.png"), ReadSample("colour.png")}}; }, "Deflate"},
    {"test_read_format_rar.rar",
     [] { return RarMembers("test_read_format_rar.rar", {"test.txt", "testdir\\test.txt"}); }, "RAR"},
    {"test_read_format_rar_compress_normal.rar", RarCompressed, "RAR"},
    {"test_read_format_rar5_compressed.rar",
     [] { return RarMembers("test_read_format_rar5_compressed.rar", {"test.bin"}); }, "RAR5"},
    {"test_read_format_rar5_solid.rar",
     [] {
       return RarMembers("test_read_format_rar5_solid.rar",
                         {"test.bin", "test1.bin", "test2.bin", "test3.bin", "test4.bin", "test5.bin", "test6.bin"});
     },
     "RAR5"},
};
