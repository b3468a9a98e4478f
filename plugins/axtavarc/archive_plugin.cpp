// axtavarc.spi: an archive plug-in over libarchive for ZIP, 7z, RAR 4 and 5,
// LZH, CAB, TAR (plain, gzip, bzip2, xz) and ISO 9660. Members are listed
// in the archive's order, folders and links left out; names follow
// member_names.h; every member's bytes are verified as far as its format
// allows before they are handed on.
//
// A host that draws a member calls GetFileInfo with the whole archive in
// memory, then GetFile with only the bytes of the member's span. Most
// formats cannot be decoded from such a span (solid and compressed archives,
// ZIP members with data descriptors), so GetFileInfo with memory input
// decodes the member it finds into memory of its own, and a GetFile whose
// span has that member's size and first bytes takes it over. Nothing points
// into a caller's bytes once a call has returned.
#include <windows.h>

#include <cstring>

#include "axtavarc/archive_reader.h"
#include "axtavarc/member_names.h"
#include "shared/plugin_io.h"
#include "susie_plugin.h"

#define PLUGIN_EXPORT extern "C" __declspec(dllexport)

using namespace shipped;

namespace {

// The version, the description, then a pattern and a name for each format.
const char* const InfoTexts[] = {
    "00AM",
    "Tavrospi archive plug-in (libarchive)",
    "*.zip;*.cbz", "ZIP archive",
    "*.7z;*.cb7", "7-Zip archive",
    "*.rar;*.cbr", "RAR archive",
    "*.lzh;*.lha", "LZH archive",
    "*.cab", "Cabinet",
    "*.tar;*.tgz;*.tbz;*.txz;*.gz;*.bz2;*.xz", "TAR archive",
    "*.iso", "ISO 9660 image",
};

int FromStatus(arc::Status status) {
  switch (status) {
    case arc::Status::Ok: return SpiOk;
    case arc::Status::NotArchive:
    case arc::Status::Unsupported: return SpiUnknownFormat;
    case arc::Status::NoMemory: return SpiNoMemory;
    case arc::Status::Broken: break;
  }
  return SpiBrokenData;
}

// A moveable local memory block that grows with LocalReAlloc and stays
// locked while it is written; released unless handed over.
class LocalBlock {
 public:
  ~LocalBlock() {
    if (handle_ != nullptr) {
      LocalUnlock(handle_);
      LocalFree(handle_);
    }
  }
  uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }

  // Room for at least `capacity` bytes, the bytes written kept; null when
  // the memory cannot be had (the block is then as it was). Bytes past
  // those written are not cleared: every writer fills what it hands on.
  uint8_t* Grow(size_t capacity) {
    if (capacity == 0) capacity = 1;
    if (handle_ == nullptr) {
      handle_ = LocalAlloc(LMEM_FIXED, capacity);
      if (handle_ == nullptr) return nullptr;
    } else {
      LocalUnlock(handle_);
      HLOCAL grown = LocalReAlloc(handle_, capacity, LMEM_MOVEABLE);
      if (grown == nullptr) {
        data_ = static_cast<uint8_t*>(LocalLock(handle_));
        return nullptr;
      }
      handle_ = grown;
    }
    data_ = static_cast<uint8_t*>(LocalLock(handle_));
    if (data_ == nullptr) return nullptr;
    capacity_ = capacity;
    return data_;
  }
  static uint8_t* GrowCallback(void* block, size_t capacity) { return static_cast<LocalBlock*>(block)->Grow(capacity); }
  arc::OutputBlock Output() { return arc::OutputBlock{this, &GrowCallback}; }

  // The handle, unlocked and, where `cut`, cut to `length` bytes (at least
  // 1, so that an empty member's handle can be locked); the block is no
  // longer owned.
  HLOCAL Release(size_t length, bool cut = true) {
    if (handle_ == nullptr && Grow(1) == nullptr) return nullptr;
    LocalUnlock(handle_);
    if (cut && length < capacity_) {
      HLOCAL cut = LocalReAlloc(handle_, length == 0 ? 1 : length, LMEM_MOVEABLE);
      if (cut != nullptr) handle_ = cut;
    }
    HLOCAL handle = handle_;
    handle_ = nullptr;
    data_ = nullptr;
    capacity_ = 0;
    return handle;
  }

 private:
  HLOCAL handle_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// Members walked with names read in the ANSI code page. A name that the
// code page cannot hold whole may be UTF-8 without its flag: with
// `withUtf8`, a second walk over the same bytes reads every name as UTF-8 in
// step, and such a name is taken from it when it reads whole there. Without
// it, `sawMisread` tells whether that second look is worth taking.
class NamedWalk {
 public:
  arc::Status Open(const uint8_t* bytes, size_t size, bool withUtf8) {
    withUtf8_ = withUtf8;
    if (arc::Status opened = ansi_.Open(bytes, size, arc::AnsiCharset()); opened != arc::Status::Ok) return opened;
    return withUtf8 ? utf8_.Open(bytes, size, "UTF-8") : arc::Status::Ok;
  }
  arc::Status Next(arc::Member& member, bool& ended) {
    arc::Status status = ansi_.Next(member, ended);
    if (status != arc::Status::Ok || ended || !member.regularFile || !arc::LooksMisread(member.name)) return status;
    if (!withUtf8_) {
      sawMisread = true;
      return status;
    }
    arc::Member other;
    bool otherEnded = false;
    // The two walks see the same members; a second walk that falls out of
    // step only leaves the name as it was.
    while (utf8_.Next(other, otherEnded) == arc::Status::Ok && !otherEnded && other.index < member.index) {
    }
    if (!otherEnded && other.index == member.index && arc::ReadsAsUtf8(other.name)) member.name = other.name;
    return status;
  }
  arc::Status Extract(const arc::Member& member, arc::OutputBlock output, size_t& written) {
    return ansi_.Extract(member, output, written);
  }
  uint32_t End() const { return ansi_.End(); }

  bool sawMisread = false;

 private:
  arc::Walk ansi_, utf8_;
  bool withUtf8_ = false;
};

// Members that a record describes: files, with a name, whose size is known
// and fits the record (a 32-bit host could not hold more anyway).
bool Listable(const arc::Member& member) {
  return member.regularFile && member.name != nullptr && member.sizeKnown && member.size < 0xFFFFFFFFu;
}

void FillRecord(const arc::Member& member, uint32_t base, PluginFileInfo& record) {
  record = PluginFileInfo{};
  std::memcpy(record.method, member.method, sizeof record.method);
  record.position = base + member.position;
  record.fileSize = static_cast<uint32_t>(member.size);
  record.timestamp = member.modified > 0 && member.modified <= 0xFFFFFFFF ? static_cast<uint32_t>(member.modified) : 0;
  arc::MakeRecordName(member.name, record.path, record.fileName);
}

// The records of every listable member into `block`, ended by a zero
// record; `count` of them.
int ListRecords(const SourceBytes& input, bool withUtf8, LocalBlock& block, size_t& count, bool& sawMisread) {
  count = 0;
  NamedWalk walk;
  if (int opened = FromStatus(walk.Open(input.data(), input.size(), withUtf8))) return opened;
  if (input.fileOffset() + static_cast<uint64_t>(input.size()) > 0xFFFFFFFFu) return SpiNoMemory;
  const uint32_t base = input.fileOffset();
  bool pending = false;  // the last record's span waits for the next position
  for (;;) {
    arc::Member member;
    bool ended = false;
    if (int read = FromStatus(walk.Next(member, ended))) return read;
    uint32_t position = ended ? walk.End() : member.position;
    PluginFileInfo* records = reinterpret_cast<PluginFileInfo*>(block.data());
    if (pending) {
      PluginFileInfo& last = records[count - 1];
      last.packedSize = base + position - last.position;
      pending = false;
    }
    if (ended) break;
    if (!Listable(member)) continue;
    // Room for this record and the zero one after it. The block grows four
    // times over (each growth copies what it holds, and fresh memory costs
    // as much again), or half as much again where that fails; never by
    // less, or a long listing would copy its block once per member.
    uint64_t needed = (uint64_t{count} + 2) * sizeof(PluginFileInfo);
    if (needed > block.capacity()) {
      uint64_t wanted = count < 64 ? 256 * sizeof(PluginFileInfo) : 4 * needed, modest = needed + needed / 2;
      if (modest > 0x7FFFFFFF) return SpiNoMemory;
      if ((wanted > 0x7FFFFFFF || block.Grow(static_cast<size_t>(wanted)) == nullptr) &&
          block.Grow(static_cast<size_t>(modest)) == nullptr) {
        return SpiNoMemory;
      }
      records = reinterpret_cast<PluginFileInfo*>(block.data());
    }
    FillRecord(member, base, records[count++]);
    pending = true;
  }
  sawMisread = walk.sawMisread;
  if (block.data() == nullptr && block.Grow(sizeof(PluginFileInfo)) == nullptr) return SpiNoMemory;
  std::memset(block.data() + count * sizeof(PluginFileInfo), 0, sizeof(PluginFileInfo));
  return SpiOk;
}

// Names compare as the file system compares them: by code point, without
// regard to case when asked; '/' in the wanted name stands for '\'.
bool SameName(const PluginFileInfo& record, const wchar_t* wanted, int wantedLength, bool ignoreCase) {
  char joined[2 * arc::NameFieldSize];
  size_t folder = strnlen(record.path, sizeof record.path), file = strnlen(record.fileName, sizeof record.fileName);
  std::memcpy(joined, record.path, folder);
  std::memcpy(joined + folder, record.fileName, file);
  wchar_t stored[2 * arc::NameFieldSize];
  int storedLength = folder + file == 0 ? 0
                                        : MultiByteToWideChar(CP_ACP, 0, joined, static_cast<int>(folder + file), stored,
                                                              static_cast<int>(sizeof stored / sizeof stored[0]));
  return CompareStringOrdinal(stored, storedLength, wanted, wantedLength, ignoreCase ? TRUE : FALSE) == CSTR_EQUAL;
}

// What GetFileInfo decoded from memory, until a GetFile takes it: the
// member's span size and first bytes (a copy) to know it by, and its bytes
// or the result that decoding gave.
struct DecodedMember {
  bool held = false;
  uint32_t packedSize = 0;
  uint32_t headLength = 0;
  uint8_t head[64] = {};
  int result = SpiOk;
  HLOCAL bytes = nullptr;
  size_t length = 0;
  char fileName[arc::NameFieldSize] = {};
};
DecodedMember decoded;

void DropDecoded() {
  if (decoded.bytes != nullptr) LocalFree(decoded.bytes);
  decoded = DecodedMember{};
}

// The bytes of a member that the walk has just found, or why not, into
// `decoded`.
void Decode(NamedWalk& walk, const arc::Member& member) {
  LocalBlock bytes;
  size_t written = 0;
  decoded.result = FromStatus(walk.Extract(member, bytes.Output(), written));
  if (decoded.result != SpiOk) return;
  decoded.length = written;
  decoded.bytes = bytes.Release(written);
  if (decoded.bytes == nullptr) decoded.result = SpiNoMemory;
}

// Finds `memberName` among the listable members; with `decode`, extracts
// it into `decoded` on the way (where the data begins does not depend on
// what was read, so the record is the one that the listing gives).
int FindMember(const SourceBytes& input, const char* memberName, bool ignoreCase, bool withUtf8, bool decode,
               PluginFileInfo& record, bool& sawMisread) {
  wchar_t wanted[2 * arc::NameFieldSize];
  int wantedLength = MultiByteToWideChar(CP_ACP, 0, memberName, -1, wanted, sizeof wanted / sizeof wanted[0]);
  // A name longer than any record's holds no member.
  if (wantedLength <= 0) return SpiInternalError;
  --wantedLength;  // without the NUL
  for (int at = 0; at < wantedLength; ++at) {
    if (wanted[at] == L'/') wanted[at] = L'\\';
  }
  NamedWalk walk;
  if (int opened = FromStatus(walk.Open(input.data(), input.size(), withUtf8))) return opened;
  if (input.fileOffset() + static_cast<uint64_t>(input.size()) > 0xFFFFFFFFu) return SpiNoMemory;
  const uint32_t base = input.fileOffset();
  bool found = false;
  for (;;) {
    arc::Member member;
    bool ended = false;
    arc::Status status = walk.Next(member, ended);
    if (found) {
      // The span runs to the next member, or to the end where the walk
      // cannot go on past a damaged member.
      uint32_t end = status == arc::Status::Ok && !ended ? member.position : walk.End();
      record.packedSize = base + end - record.position;
      break;
    }
    if (int read = FromStatus(status)) return read;
    if (ended) break;
    if (!Listable(member)) continue;
    PluginFileInfo candidate;
    FillRecord(member, base, candidate);
    if (!SameName(candidate, wanted, wantedLength, ignoreCase)) continue;
    record = candidate;
    found = true;
    if (decode) Decode(walk, member);
  }
  sawMisread = walk.sawMisread;
  return found ? SpiOk : SpiInternalError;
}

// Extracts the listable member that `pick` chooses into `bytes`.
template <class Pick>
int ExtractMember(const uint8_t* data, size_t size, Pick&& pick, LocalBlock& bytes, size_t& written,
                  char (&fileName)[arc::NameFieldSize]) {
  arc::Walk walk;
  if (int opened = FromStatus(walk.Open(data, size, arc::AnsiCharset()))) return opened;
  for (;;) {
    arc::Member member;
    bool ended = false;
    if (int read = FromStatus(walk.Next(member, ended))) return read;
    if (ended) return SpiInternalError;
    if (!Listable(member) || !pick(member)) continue;
    char path[arc::NameFieldSize];
    arc::MakeRecordName(member.name, path, fileName);
    return FromStatus(walk.Extract(member, bytes.Output(), written));
  }
}

// A file part that names a file in the output folder and nothing else.
bool IsPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* at = name; *at != '\0'; ++at) {
    BYTE c = static_cast<BYTE>(*at);
    if (IsDBCSLeadByte(c) && at[1] != '\0') {
      ++at;
      continue;
    }
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

int WriteToFolder(const char* folder, const char* fileName, const uint8_t* bytes, size_t length) {
  if (!IsPlainFileName(fileName)) return SpiWriteError;
  char path[MAX_PATH];
  size_t folderLength = strnlen(folder, MAX_PATH);
  bool separator = folderLength > 0 && folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/';
  if (folderLength + (separator ? 1 : 0) + std::strlen(fileName) >= sizeof path) return SpiWriteError;
  std::memcpy(path, folder, folderLength);
  if (separator) path[folderLength++] = '\\';
  std::strcpy(path + folderLength, fileName);
  FileOwner output(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output) return SpiWriteError;
  for (size_t at = 0; at < length;) {
    DWORD piece = static_cast<DWORD>(length - at < (1u << 24) ? length - at : (1u << 24));
    DWORD written = 0;
    if (!WriteFile(output.get(), bytes + at, piece, &written, nullptr) || written == 0) {
      output.reset();
      DeleteFileA(path);
      return SpiWriteError;
    }
    at += written;
  }
  return SpiOk;
}

// Hands extracted bytes to GetFile's destination: a local memory handle, or
// a file in a folder under the member's file name.
int Deliver(HLOCAL bytes, size_t length, HLOCAL* handle, const char* folder, const char* fileName) {
  if (handle != nullptr) {
    *handle = bytes;
    return SpiOk;
  }
  const uint8_t* data = static_cast<const uint8_t*>(LocalLock(bytes));
  int result = data == nullptr ? SpiMemoryError : WriteToFolder(folder, fileName, data, length);
  if (data != nullptr) LocalUnlock(bytes);
  LocalFree(bytes);
  return result;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID processEnds) {
  // A member that GetFileInfo decoded and no GetFile took goes with the
  // plug-in; at process exit the system takes it anyway.
  if (reason == DLL_PROCESS_DETACH && processEnds == nullptr) DropDecoded();
  return TRUE;
}

PLUGIN_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  return AnswerInfo(InfoTexts, sizeof InfoTexts / sizeof InfoTexts[0], number, buffer, size);
}

// What libarchive recognises from the head; failing that, from the file
// the name gives, where there is one: ISO 9660 marks its volume 32 KB in,
// and a ZIP with bytes in front is found from its end.
PLUGIN_EXPORT int __stdcall IsSupported(const char* fileName, void* head) {
  return GuardPluginCall([&] {
    uint8_t bytes[2048];
    if (ReadHead(head, bytes) && arc::Recognises(bytes, sizeof bytes)) return 1;
    if (fileName == nullptr || fileName[0] == '\0') return 0;
    SourceBytes file;
    if (file.Open(fileName, 0, 0) != SpiOk) return 0;
    return arc::Recognises(file.data(), file.size()) ? 1 : 0;
  });
}

PLUGIN_EXPORT int __stdcall GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* handle) {
  return GuardPluginCall([&] {
    if (handle == nullptr) return SpiInternalError;
    *handle = nullptr;
    SourceBytes input;
    if (int opened = input.Open(source, length, flags)) return opened;
    LocalBlock block;
    size_t count = 0;
    bool sawMisread = false;
    if (int listed = ListRecords(input, false, block, count, sawMisread)) return listed;
    if (sawMisread) {
      LocalBlock second;
      if (int listed = ListRecords(input, true, second, count, sawMisread)) return listed;
      *handle = second.Release((count + 1) * sizeof(PluginFileInfo), false);
    } else {
      // Left at its size: a host reads up to the zero record, and cutting
      // would copy the block once more.
      *handle = block.Release((count + 1) * sizeof(PluginFileInfo), false);
    }
    return *handle != nullptr ? SpiOk : SpiNoMemory;
  });
}

PLUGIN_EXPORT int __stdcall GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags,
                                        PluginFileInfo* record) {
  return GuardPluginCall([&] {
    if (record == nullptr || memberName == nullptr) return SpiInternalError;
    *record = PluginFileInfo{};
    DropDecoded();
    SourceBytes input;
    if (int opened = input.Open(source, length, flags)) return opened;
    const bool inMemory = (flags & PluginInputInMemory) != 0, ignoreCase = (flags & PluginIgnoreCase) != 0;
    bool sawMisread = false;
    int found = FindMember(input, memberName, ignoreCase, false, inMemory, *record, sawMisread);
    if (found == SpiInternalError && sawMisread) {
      found = FindMember(input, memberName, ignoreCase, true, inMemory, *record, sawMisread);
    }
    if (found != SpiOk) {
      DropDecoded();
      *record = PluginFileInfo{};
      return found;
    }
    if (inMemory) {
      // Known again by its span: the size, and a copy of its first bytes.
      decoded.held = true;
      decoded.packedSize = record->packedSize;
      decoded.headLength = record->packedSize < sizeof decoded.head ? record->packedSize : sizeof decoded.head;
      std::memcpy(decoded.head, input.data() + record->position, decoded.headLength);
      std::memcpy(decoded.fileName, record->fileName, sizeof decoded.fileName);
    }
    return SpiOk;
  });
}

// With flag bit 0 set, `source` holds `length` bytes of a member's span
// (from its `position`, `packedSize` of them); otherwise `source` names the
// archive file and `length` is the member's `position`. Flag bits 8 to 10:
// 1, `destination` receives a local memory handle of the extracted bytes;
// 0, `destination` names a folder where the member is written under its
// file name.
PLUGIN_EXPORT int __stdcall GetFile(const char* source, int32_t length, char* destination, unsigned flags,
                                    PluginProgress progress, int32_t userData) {
  return GuardPluginCall([&] {
    if (destination == nullptr || source == nullptr || length < 0) return SpiInternalError;
    unsigned output = (flags >> 8) & 7;
    if (output > 1) return SpiInternalError;
    HLOCAL* handle = output == 1 ? reinterpret_cast<HLOCAL*>(destination) : nullptr;
    if (handle != nullptr) *handle = nullptr;
    if (progress != nullptr && progress(0, 1, userData) != 0) return SpiAborted;

    char fileName[arc::NameFieldSize] = {};
    if (flags & PluginInputInMemory) {
      // Only the member that GetFileInfo found: a span of most formats
      // cannot be decoded by itself, and bytes that merely look like an
      // archive must not pass for the member.
      const uint8_t* span = reinterpret_cast<const uint8_t*>(source);
      if (!decoded.held || static_cast<uint32_t>(length) != decoded.packedSize ||
          std::memcmp(span, decoded.head, decoded.headLength) != 0) {
        return SpiInternalError;
      }
      int taken = decoded.result;
      HLOCAL member = decoded.bytes;
      size_t memberLength = decoded.length;
      std::memcpy(fileName, decoded.fileName, sizeof fileName);
      decoded.bytes = nullptr;
      DropDecoded();
      if (taken != SpiOk) return taken;
      if (progress != nullptr && progress(1, 1, userData) != 0) {
        LocalFree(member);
        return SpiAborted;
      }
      return Deliver(member, memberLength, handle, destination, fileName);
    }

    // From the file: the member at `position`, found again by a walk.
    SourceBytes file;
    if (int opened = file.Open(source, 0, 0)) return opened;
    uint32_t position = static_cast<uint32_t>(length);
    LocalBlock bytes;
    size_t written = 0;
    int result = ExtractMember(
        file.data(), file.size(), [&](const arc::Member& member) { return member.position == position; }, bytes,
        written, fileName);
    if (result != SpiOk) return result;
    if (progress != nullptr && progress(1, 1, userData) != 0) return SpiAborted;
    HLOCAL member = bytes.Release(written);
    if (member == nullptr) return SpiNoMemory;
    return Deliver(member, written, handle, destination, fileName);
  });
}
