// axtavarc.spi: an archive plug-in over libarchive for ZIP, 7z, RAR 4 and 5,
// LZH, CAB, TAR (plain, gzip, bzip2, xz) and ISO 9660. Members are listed
// in the archive's order, folders and symbolic links left out (hard links
// are the files they link to); names follow member_names.h; every member's
// bytes are verified as far as its format allows before they are handed on.
// Every entry point may be called from several threads at once: what one
// call leaves for the next (a decoded member, a failure's reason) is kept
// per thread under a lock.
//
// A host that draws a member calls GetFileInfo with the whole archive in
// memory, then GetFile with only the bytes of the member's span. Most
// formats cannot be decoded from such a span (solid and compressed archives,
// ZIP members with data descriptors), so GetFileInfo with memory input
// decodes the member it finds into memory of its own, and a GetFile on the
// same thread whose span has that member's size and first bytes takes it
// over. Nothing points
// into a caller's bytes once a call has returned.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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
    case arc::Status::NoMemory:
    case arc::Status::TooLarge: return SpiNoMemory;
    case arc::Status::Broken: break;
  }
  return SpiBrokenData;
}

// The archive a call reads: the caller's bytes in memory, or its file from
// an offset on, read as the walk goes (never held whole, so that an archive
// larger than the process can map is read as well). Stays where it was
// opened: `input` points at `file`.
struct ArchiveInput {
  SourceFile file;
  arc::Input input;

  ArchiveInput() = default;
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;

  int Open(const char* source, int32_t length, unsigned flags) {
    if (source == nullptr || length < 0) return SpiInternalError;
    if (flags & PluginInputInMemory) {
      input.bytes = reinterpret_cast<const uint8_t*>(source);
      input.size = static_cast<uint32_t>(length);
      return SpiOk;
    }
    if (int opened = file.Open(source, length)) return opened;
    input.size = file.size();
    input.context = &file;
    input.readAt = &SourceFile::ReadAtCallback;
    input.offset = file.offset();
    return SpiOk;
  }
};

// Why a step failed, in words, for the trace: libarchive's own message
// where it gave one.
constexpr size_t ReasonCapacity = 160;
struct Reason {
  char text[ReasonCapacity] = {};

  arc::Status Say(arc::Status status, const char* words) {
    if (status != arc::Status::Ok && text[0] == '\0' && words != nullptr) {
      std::strncpy(text, words, sizeof text - 1);
    }
    return status;
  }
  template <class Walker>
  arc::Status From(const Walker& walk, arc::Status status) {
    const char* words = walk.Reason();
    if (status == arc::Status::TooLarge) words = "the member is too large for a 32-bit process";
    return Say(status, words != nullptr && words[0] != '\0' ? words : nullptr);
  }
  int Result(arc::Status status) const { return FromStatus(status); }
};

// What a call leaves for the same thread's next call, one item at most per
// thread, under a lock: hosts call the plug-in from several threads at
// once. An `Item` has `DWORD thread` and `Item* next` for the list, and
// frees what it holds when deleted.
template <class Item>
class PerThreadList {
 public:
  // Takes the calling thread's item out; null when it has none.
  Item* Take() {
    DWORD thread = GetCurrentThreadId();
    AcquireSRWLockExclusive(&lock_);
    Item* found = nullptr;
    for (Item** link = &first_; *link != nullptr; link = &(*link)->next) {
      if ((*link)->thread == thread) {
        found = *link;
        *link = found->next;
        break;
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    return found;
  }
  // Puts `item` in as the calling thread's, which has none (Take first).
  void Put(Item* item) {
    item->thread = GetCurrentThreadId();
    AcquireSRWLockExclusive(&lock_);
    item->next = first_;
    first_ = item;
    ReleaseSRWLockExclusive(&lock_);
  }
  // Deletes every thread's item.
  void DropAll() {
    AcquireSRWLockExclusive(&lock_);
    Item* all = first_;
    first_ = nullptr;
    ReleaseSRWLockExclusive(&lock_);
    while (all != nullptr) {
      Item* next = all->next;
      delete all;
      all = next;
    }
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  Item* first_ = nullptr;
};

// The reason of each thread's last failed call, until GetFailureReason
// takes it.
struct ThreadReason {
  DWORD thread;
  char text[ReasonCapacity];
  ThreadReason* next;
};
PerThreadList<ThreadReason> threadReasons;

// The result of a failed call; its reason, where there is one, is kept for
// the thread's next GetFailureReason.
int SayReason(int result, const char* why) {
  ThreadReason* reason = threadReasons.Take();
  if (why == nullptr || why[0] == '\0') {
    delete reason;
    return result;
  }
  if (reason == nullptr) reason = new (std::nothrow) ThreadReason{};
  if (reason == nullptr) return result;
  std::snprintf(reason->text, sizeof reason->text, "%s", why);
  threadReasons.Put(reason);
  return result;
}

// A moveable local memory block that grows with LocalReAlloc and stays
// locked while it is written; released unless handed over.
class LocalBlock {
 public:
  // `zeroed`: memory comes zeroed, fresh pages from the allocator rather
  // than cleared by us.
  explicit LocalBlock(bool zeroed = false) : zeroed_(zeroed) {}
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
  // those written are zero only in a zeroed block.
  uint8_t* Grow(size_t capacity) {
    if (capacity == 0) capacity = 1;
    const UINT zero = zeroed_ ? LMEM_ZEROINIT : 0;
    if (handle_ == nullptr) {
      handle_ = LocalAlloc(LMEM_FIXED | zero, capacity);
      if (handle_ == nullptr) return nullptr;
    } else {
      LocalUnlock(handle_);
      HLOCAL grown = LocalReAlloc(handle_, capacity, LMEM_MOVEABLE | zero);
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
    // An empty member's one byte is zero, not whatever the memory held.
    if (length == 0 && data_ != nullptr) data_[0] = 0;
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
  bool zeroed_;
  HLOCAL handle_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// A name as the walk keeps it, to find a hard link's target by: the stored
// bytes one per code unit, or the Unicode name.
bool SameKey(const arc::Member& member, const wchar_t* key) {
  if (member.form == arc::NameForm::Bytes) {
    const char* name = member.rawName;
    size_t at = 0;
    for (; name[at] != '\0' && key[at] != L'\0'; ++at) {
      if (static_cast<unsigned char>(name[at]) != key[at]) return false;
    }
    return name[at] == '\0' && key[at] == L'\0';
  }
  return member.name != nullptr && std::wcscmp(member.name, key) == 0;
}

// A copy of a hard link's target key, or null when the memory cannot be had.
wchar_t* CopyLinkKey(const arc::Member& member) {
  size_t length = 0;
  if (member.form == arc::NameForm::Bytes) {
    length = std::strlen(member.rawLink);
  } else {
    length = std::wcslen(member.link);
  }
  auto* key = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
  if (key == nullptr) return nullptr;
  for (size_t at = 0; at < length; ++at) {
    key[at] = member.form == arc::NameForm::Bytes ? static_cast<unsigned char>(member.rawLink[at]) : member.link[at];
  }
  key[length] = L'\0';
  return key;
}

// A walk whose names follow the name rule (member_names.h). libarchive
// reads names without a flag one byte per code unit (ISO-8859-1), so that
// every stored byte survives; where those bytes alone cannot tell, a second
// walk over the same bytes, in step, reads the names as UTF-8: a flagged
// name reads the same in both.
class NamedWalk {
 public:
  NamedWalk() = default;
  NamedWalk(const NamedWalk&) = delete;
  NamedWalk& operator=(const NamedWalk&) = delete;
  ~NamedWalk() { std::free(bytes_); }

  // `input` must outlive the walk.
  arc::Status Open(const arc::Input& input, arc::Purpose purpose) {
    input_ = input;
    singleByte_ = arc::SingleByteAnsi();
    return walk_.Open(input, "ISO-8859-1", purpose);
  }
  // The next member, its name decided where it is listable.
  arc::Status Next(arc::Member& member, bool& ended) {
    arc::Status status = walk_.Next(member, ended);
    if (status != arc::Status::Ok || ended || !member.listable) return status;
    return Decide(member) ? arc::Status::Ok : arc::Status::NoMemory;
  }
  // The current member's name as listed, with '/' separators.
  const wchar_t* Name() const { return name_; }
  arc::Status Extract(const arc::Member& member, arc::OutputBlock output, size_t& written) {
    return walk_.Extract(member, output, written);
  }
  uint32_t End() const { return walk_.End(); }
  const char* Reason() const { return walk_.Reason(); }

 private:
  bool Decide(const arc::Member& member) {
    if (member.form == arc::NameForm::Bytes) {
      size_t length = std::strlen(member.rawName);
      return DecodeBytes(member.rawName, length, member, false);
    }
    name_ = member.name;
    if (member.form == arc::NameForm::Unicode) return true;
    // One byte per code unit, or a name in Unicode (flagged).
    size_t length = 0;
    bool ascii = true;
    for (; member.name[length] != L'\0'; ++length) {
      if (member.name[length] > 0xFF) return true;
      if (member.name[length] >= 0x80) ascii = false;
    }
    if (ascii) return true;
    if (length + 1 > bytesCapacity_) {
      void* grown = std::realloc(bytes_, length + 1);
      if (grown == nullptr) return false;
      bytes_ = static_cast<char*>(grown);
      bytesCapacity_ = length + 1;
    }
    for (size_t at = 0; at < length; ++at) bytes_[at] = static_cast<char>(member.name[at]);
    return DecodeBytes(bytes_, length, member, true);
  }

  bool DecodeBytes(const char* bytes, size_t length, const arc::Member& member, bool mayBeFlagged) {
    unsigned codePage = member.oemNames ? CP_OEMCP : CP_ACP;
    switch (arc::ClassifyNameBytes(reinterpret_cast<const uint8_t*>(bytes), length, singleByte_)) {
      case arc::NameBytes::Ascii: break;
      case arc::NameBytes::Utf8: codePage = CP_UTF8; break;
      case arc::NameBytes::CodePage: break;
      case arc::NameBytes::Unsure:
        if (mayBeFlagged && ReadsTheSameAsUtf8(member)) {
          name_ = member.name;
          return true;
        }
        break;
    }
    if (codePage != CP_UTF8 && mayBeFlagged && member.oemNames) {
      // libarchive turns a ZIP's or LZH's '\' into '/' in what it takes for
      // characters, one per byte here: after a lead byte of the code page
      // the names are in, a '/' (never a second byte) was the second byte
      // 0x5C.
      const UINT oem = GetOEMCP();
      for (size_t at = 0; at + 1 < length; ++at) {
        if (!IsDBCSLeadByteEx(oem, static_cast<BYTE>(bytes_[at]))) continue;
        if (bytes_[at + 1] == '/') bytes_[at + 1] = '\\';
        ++at;
      }
    }
    if (!decoded_.Decode(bytes, length, codePage)) return false;
    name_ = decoded_.get();
    return true;
  }

  bool ReadsTheSameAsUtf8(const arc::Member& member) {
    if (!utf8Open_) {
      utf8Open_ = true;
      utf8Usable_ = utf8_.Open(input_, "UTF-8") == arc::Status::Ok;
    }
    // The two walks see the same members; one that falls out of step only
    // leaves the name to its bytes.
    while (utf8Usable_ && (utf8Member_.entry == nullptr || utf8Member_.index < member.index)) {
      bool ended = false;
      if (utf8_.Next(utf8Member_, ended) != arc::Status::Ok || ended) utf8Usable_ = false;
    }
    return utf8Usable_ && utf8Member_.index == member.index && utf8Member_.name != nullptr &&
           std::wcscmp(utf8Member_.name, member.name) == 0;
  }

  arc::Walk walk_, utf8_;
  arc::Member utf8Member_;
  bool utf8Open_ = false, utf8Usable_ = false, singleByte_ = false;
  arc::Input input_;
  const wchar_t* name_ = L"";
  arc::WideName decoded_;
  char* bytes_ = nullptr;
  size_t bytesCapacity_ = 0;
};

// The record of a listable member into `record`, which is zero; true when
// its name had to be cut.
bool FillRecord(const arc::Member& member, const wchar_t* name, uint32_t base, PluginFileInfo& record) {
  std::memcpy(record.method, member.method, sizeof record.method);
  record.position = base + member.position;
  // A member too large for the field says the most it can; GetFile gives 4.
  record.fileSize = member.size < 0xFFFFFFFFu ? static_cast<uint32_t>(member.size) : 0xFFFFFFFFu;
  record.timestamp = member.modified > 0 && member.modified <= 0xFFFFFFFF ? static_cast<uint32_t>(member.modified) : 0;
  return arc::MakeRecordName(name, member.index, record.path, record.fileName);
}

// A span's length: to `end` (the next listed member's position, or the end
// of the bytes), none where the stand-in position lies past the bytes.
uint32_t SpanLength(uint32_t position, uint32_t end, uint32_t last) {
  if (end > last) end = last;
  return position < end ? end - position : 0;
}

// The size of the member that a hard link names, by a walk of its own
// (the target comes earlier in the archive); false when there is none.
bool LinkTargetSize(const arc::Input& input, const wchar_t* key, uint64_t& targetSize) {
  arc::Walk walk;
  if (walk.Open(input, "ISO-8859-1") != arc::Status::Ok) return false;
  for (;;) {
    arc::Member member;
    bool ended = false;
    if (walk.Next(member, ended) != arc::Status::Ok || ended) return false;
    if (member.listable && !member.linkOnly && SameKey(member, key)) {
      targetSize = member.size;
      return true;
    }
  }
}

// Extracts the member that a hard link names into `bytes`.
arc::Status ExtractLinkTarget(const arc::Input& input, const wchar_t* key, LocalBlock& bytes, size_t& written,
                              Reason& reason) {
  arc::Walk walk;
  if (arc::Status opened = walk.Open(input, "ISO-8859-1", arc::Purpose::Extract); opened != arc::Status::Ok) {
    return reason.From(walk, opened);
  }
  for (;;) {
    arc::Member member;
    bool ended = false;
    if (arc::Status read = walk.Next(member, ended); read != arc::Status::Ok) return reason.From(walk, read);
    if (ended) return reason.Say(arc::Status::Broken, "the hard link's target is not in the archive");
    if (!member.listable || member.linkOnly || !SameKey(member, key)) continue;
    arc::Status status = walk.Extract(member, bytes.Output(), written);
    return reason.From(walk, status);
  }
}

// A listed hard link whose size waits for its target.
struct PendingLink {
  size_t record;
  wchar_t* key;
};

// The records of every listable member into `block` (zeroed memory),
// ended by a zero record; `count` of them.
int ListRecords(const ArchiveInput& input, LocalBlock& block, size_t& count, Reason& reason) {
  count = 0;
  NamedWalk walk;
  if (arc::Status opened = walk.Open(input.input, arc::Purpose::List); opened != arc::Status::Ok) {
    return reason.Result(reason.From(walk, opened));
  }
  // Positions are kept in 32 bits.
  if (input.input.offset + input.input.size > 0xFFFFFFFFu) return SpiNoMemory;
  const uint32_t base = input.input.offset;
  // Where the format tells the count (a ZIP's end record), the block is
  // sized once; each member takes at least 76 bytes there, which bounds a
  // damaged count.
  uint64_t hint = arc::ZipCountHint(input.input);
  if (hint > input.input.size / 76) hint = input.input.size / 76;
  if (hint > 0 && (hint + 1) * sizeof(PluginFileInfo) <= 0x7FFFFFFF) {
    block.Grow(static_cast<size_t>((hint + 1) * sizeof(PluginFileInfo)));
  }
  PendingLink* links = nullptr;
  size_t linkCount = 0, linkCapacity = 0;
  struct LinksOwner {
    PendingLink*& links;
    size_t& count;
    ~LinksOwner() {
      for (size_t at = 0; at < count; ++at) std::free(links[at].key);
      std::free(links);
    }
  } linksOwner{links, linkCount};

  // The record whose span waits for the next position that is not from
  // the top (an empty member's span is empty).
  bool pending = false;
  size_t pendingRecord = 0;
  for (;;) {
    arc::Member member;
    bool ended = false;
    if (arc::Status read = walk.Next(member, ended); read != arc::Status::Ok) {
      return reason.Result(reason.From(walk, read));
    }
    if (!ended && !member.listable) continue;
    PluginFileInfo* records = reinterpret_cast<PluginFileInfo*>(block.data());
    if (pending && (ended || !member.fromTop)) {
      PluginFileInfo& last = records[pendingRecord];
      last.packedSize = SpanLength(last.position - base, ended ? walk.End() : member.position, walk.End());
      pending = false;
    }
    if (ended) break;
    // Room for this record and the zero one after it. Without a count the
    // block grows four times over (each growth copies what it holds), or
    // half as much again where that fails; never by less, or a long
    // listing would copy its block once per member.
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
    FillRecord(member, walk.Name(), base, records[count]);
    if (member.linkOnly) {
      if (linkCount == linkCapacity) {
        size_t capacity = linkCapacity < 16 ? 16 : linkCapacity * 2;
        void* grown = std::realloc(links, capacity * sizeof(PendingLink));
        if (grown == nullptr) return SpiNoMemory;
        links = static_cast<PendingLink*>(grown);
        linkCapacity = capacity;
      }
      links[linkCount].record = count;
      links[linkCount].key = CopyLinkKey(member);
      if (links[linkCount++].key == nullptr) return SpiNoMemory;
    }
    if (!member.fromTop) {
      pending = true;
      pendingRecord = count;
    }
    ++count;
  }
  if (linkCount > 0) {
    // Hard links take their target's size; one whose target is not there
    // has no data and is dropped.
    PluginFileInfo* records = reinterpret_cast<PluginFileInfo*>(block.data());
    bool* dropped = static_cast<bool*>(std::calloc(count, 1));
    if (dropped == nullptr) return SpiNoMemory;
    for (size_t at = 0; at < linkCount; ++at) {
      uint64_t targetSize = 0;
      if (LinkTargetSize(input.input, links[at].key, targetSize)) {
        records[links[at].record].fileSize = targetSize < 0xFFFFFFFFu ? static_cast<uint32_t>(targetSize) : 0xFFFFFFFFu;
      } else {
        dropped[links[at].record] = true;
      }
    }
    size_t kept = 0;
    for (size_t at = 0; at < count; ++at) {
      if (dropped[at]) continue;
      if (kept != at) records[kept] = records[at];
      ++kept;
    }
    std::free(dropped);
    if (kept < count) std::memset(records + kept, 0, (count - kept) * sizeof(PluginFileInfo));
    count = kept;
  }
  if (block.data() == nullptr && block.Grow(sizeof(PluginFileInfo)) == nullptr) return SpiNoMemory;
  // The zero record after the last: the block's memory came zeroed.
  return SpiOk;
}

// Whether the ANSI text of `length` bytes and the wide `wanted` are the
// same name, as the file system compares: by code point, without regard to
// case when asked.
bool SameText(const char* text, size_t length, const wchar_t* wanted, int wantedLength, bool ignoreCase) {
  bool ascii = true;
  for (size_t at = 0; at < length && ascii; ++at) ascii = static_cast<unsigned char>(text[at]) < 0x80;
  if (ascii) {
    if (length != static_cast<size_t>(wantedLength)) return false;
    for (size_t at = 0; at < length; ++at) {
      wchar_t a = static_cast<unsigned char>(text[at]), b = wanted[at];
      if (ignoreCase) {
        if (a >= L'a' && a <= L'z') a -= 32;
        if (b >= L'a' && b <= L'z') b -= 32;
      }
      if (a != b) return false;
    }
    return true;
  }
  wchar_t stored[2 * arc::NameFieldSize];
  int storedLength =
      MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), stored, static_cast<int>(sizeof stored / sizeof stored[0]));
  return CompareStringOrdinal(stored, storedLength, wanted, wantedLength, ignoreCase ? TRUE : FALSE) == CSTR_EQUAL;
}

bool SameListedName(const PluginFileInfo& record, const wchar_t* wanted, int wantedLength, bool ignoreCase) {
  char joined[2 * arc::NameFieldSize];
  size_t folder = strnlen(record.path, sizeof record.path), file = strnlen(record.fileName, sizeof record.fileName);
  std::memcpy(joined, record.path, folder);
  std::memcpy(joined + folder, record.fileName, file);
  return SameText(joined, folder + file, wanted, wantedLength, ignoreCase);
}

// The full name, before any cut, '/' standing for '\'.
bool SameFullName(const wchar_t* name, const wchar_t* wanted, int wantedLength, bool ignoreCase) {
  int length = static_cast<int>(std::wcslen(name));
  if (length != wantedLength) return false;
  for (int at = 0; at < length; ++at) {
    if (name[at] == L'/' && wanted[at] == L'\\') continue;
    wchar_t a = name[at], b = wanted[at];
    if (a == b) continue;
    if (!ignoreCase || CompareStringOrdinal(&a, 1, &b, 1, TRUE) != CSTR_EQUAL) return false;
  }
  return true;
}

// What GetFileInfo decoded from memory, until a GetFile on the same thread
// takes it: the member's span size and first bytes (a copy) to know it by,
// and its bytes or the result that decoding gave.
struct DecodedMember {
  uint32_t packedSize = 0;
  uint32_t headLength = 0;
  uint8_t head[64] = {};
  int result = SpiOk;
  HLOCAL bytes = nullptr;
  size_t length = 0;
  char fileName[arc::NameFieldSize] = {};
  char reason[ReasonCapacity] = {};
};

// The members held for the threads, one at most per thread.
struct HeldMember {
  DWORD thread;
  DecodedMember member;
  HeldMember* next;
  ~HeldMember() {
    if (member.bytes != nullptr) LocalFree(member.bytes);
  }
};
PerThreadList<HeldMember> heldMembers;

// The bytes of a member that the walk has just found, or why not, into
// `decoded` (for a later GetFile: a failure after a failed allocation is
// kept as SpiNoMemory).
void Decode(NamedWalk& walk, const arc::Input& input, const arc::Member& member, const wchar_t* linkKey,
            DecodedMember& decoded) {
  AllocationWatch watch;
  LocalBlock bytes;
  size_t written = 0;
  Reason reason;
  arc::Status status = linkKey != nullptr
                           ? ExtractLinkTarget(input, linkKey, bytes, written, reason)
                           : reason.From(walk, walk.Extract(member, bytes.Output(), written));
  decoded.result = watch.Answer(reason.Result(status));
  std::memcpy(decoded.reason, reason.text, sizeof decoded.reason);
  if (decoded.result != SpiOk) return;
  decoded.length = written;
  decoded.bytes = bytes.Release(written);
  if (decoded.bytes == nullptr) decoded.result = SpiNoMemory;
}

// The name asked for, in UTF-16 with '\' separators; false when it cannot
// be converted.
struct WantedName {
  wchar_t* text = nullptr;
  int length = 0;
  ~WantedName() { std::free(text); }
  bool From(const char* name) {
    int needed = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (needed <= 1 || needed > 65536) return false;
    text = static_cast<wchar_t*>(std::malloc(needed * sizeof(wchar_t)));
    if (text == nullptr) return false;
    length = MultiByteToWideChar(CP_ACP, 0, name, -1, text, needed) - 1;
    for (int at = 0; at < length; ++at) {
      if (text[at] == L'/') text[at] = L'\\';
    }
    return length > 0;
  }
};

// Finds `memberName` among the listable members, by its listed name or its
// full one; with `decoded`, extracts it there on the way (where the data
// begins does not depend on what was read, so the record is the one that
// the listing gives).
int FindMember(const ArchiveInput& input, const char* memberName, bool ignoreCase, DecodedMember* decoded,
               PluginFileInfo& record, Reason& reason) {
  WantedName wanted;
  if (!wanted.From(memberName)) return SpiInternalError;
  NamedWalk walk;
  arc::Status opened = walk.Open(input.input, decoded != nullptr ? arc::Purpose::Extract : arc::Purpose::List);
  if (opened != arc::Status::Ok) return reason.Result(reason.From(walk, opened));
  if (input.input.offset + input.input.size > 0xFFFFFFFFu) return SpiNoMemory;
  const uint32_t base = input.input.offset;
  bool found = false;
  for (;;) {
    arc::Member member;
    bool ended = false;
    arc::Status status = walk.Next(member, ended);
    if (found) {
      // The span runs to the next listed member not counted from the top,
      // or to the end where the walk cannot go on past a damaged member.
      if (status == arc::Status::Ok && !ended && (!member.listable || member.fromTop)) continue;
      uint32_t end = status == arc::Status::Ok && !ended ? member.position : walk.End();
      record.packedSize = SpanLength(record.position - base, end, walk.End());
      break;
    }
    if (status != arc::Status::Ok) return reason.Result(reason.From(walk, status));
    if (ended) break;
    if (!member.listable) continue;
    PluginFileInfo candidate{};
    bool cut = FillRecord(member, walk.Name(), base, candidate);
    if (!SameListedName(candidate, wanted.text, wanted.length, ignoreCase) &&
        !(cut && SameFullName(walk.Name(), wanted.text, wanted.length, ignoreCase))) {
      continue;
    }
    record = candidate;
    found = true;
    wchar_t* linkKey = nullptr;
    if (member.linkOnly) {
      linkKey = CopyLinkKey(member);
      uint64_t targetSize = 0;
      if (linkKey == nullptr) return SpiNoMemory;
      if (!LinkTargetSize(input.input, linkKey, targetSize)) {
        std::free(linkKey);
        return SpiInternalError;
      }
      record.fileSize = targetSize < 0xFFFFFFFFu ? static_cast<uint32_t>(targetSize) : 0xFFFFFFFFu;
    }
    if (decoded != nullptr) Decode(walk, input.input, member, linkKey, *decoded);
    std::free(linkKey);
    // An empty member's stand-in from the top has an empty span.
    if (member.fromTop) break;
  }
  return found ? SpiOk : SpiInternalError;
}

// Extracts the listable member at `position` into `bytes`.
int ExtractAt(const arc::Input& input, uint32_t position, LocalBlock& bytes, size_t& written,
              char (&fileName)[arc::NameFieldSize], Reason& reason) {
  NamedWalk walk;
  if (arc::Status opened = walk.Open(input, arc::Purpose::Extract); opened != arc::Status::Ok) {
    return reason.Result(reason.From(walk, opened));
  }
  for (;;) {
    arc::Member member;
    bool ended = false;
    if (arc::Status read = walk.Next(member, ended); read != arc::Status::Ok) return reason.Result(reason.From(walk, read));
    // Positions counted from the bottom grow and lie below those counted
    // from the top, which fall: past the one asked for, none has it.
    if (ended || (member.listable && (member.fromTop ? member.position < position : member.position > position))) {
      reason.Say(arc::Status::Broken, "no member is at that position");
      return SpiInternalError;
    }
    if (!member.listable || member.position != position) continue;
    char path[arc::NameFieldSize] = {};
    std::memset(fileName, 0, sizeof fileName);
    arc::MakeRecordName(walk.Name(), member.index, path, fileName);
    if (!member.linkOnly) return reason.Result(reason.From(walk, walk.Extract(member, bytes.Output(), written)));
    wchar_t* key = CopyLinkKey(member);
    if (key == nullptr) return SpiNoMemory;
    arc::Status status = ExtractLinkTarget(input, key, bytes, written, reason);
    std::free(key);
    return reason.Result(status);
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
  // A member that GetFileInfo decoded and no GetFile took goes with its
  // thread, or with the plug-in; at process exit the system takes it anyway.
  if (reason == DLL_THREAD_DETACH) {
    delete heldMembers.Take();
    delete threadReasons.Take();
  }
  if (reason == DLL_PROCESS_DETACH && processEnds == nullptr) {
    heldMembers.DropAll();
    threadReasons.DropAll();
  }
  return TRUE;
}

// Why the calling thread's last failed call failed ("the member is
// encrypted"), into `buffer` of `size` bytes, cut to fit with its NUL; the
// bytes written without the NUL, 0 when there is no reason. Taking it
// clears it.
PLUGIN_EXPORT int __stdcall GetFailureReason(char* buffer, int size) {
  ThreadReason* reason = threadReasons.Take();
  if (reason == nullptr) return 0;
  const char* const texts[] = {reason->text};
  int written = AnswerInfo(texts, 1, 0, buffer, size);
  delete reason;
  return written;
}

PLUGIN_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  return AnswerInfo(InfoTexts, sizeof InfoTexts / sizeof InfoTexts[0], number, buffer, size);
}

// What libarchive recognises from the head; failing that, from the file
// the name gives, where there is one: ISO 9660 marks its volume 32 KB in,
// and a ZIP with bytes in front is found from its end.
PLUGIN_EXPORT int __stdcall IsSupported(const char* fileName, void* head) {
  return GuardIsSupported([&] {
    uint8_t bytes[2048];
    arc::Input headInput;
    headInput.bytes = bytes;
    headInput.size = sizeof bytes;
    if (ReadHead(head, bytes) && arc::Recognises(headInput)) return 1;
    if (fileName == nullptr || fileName[0] == '\0') return 0;
    ArchiveInput file;
    if (file.Open(fileName, 0, 0) != SpiOk) return 0;
    return arc::Recognises(file.input) ? 1 : 0;
  });
}

// DistrustAfterFailedAllocation: libarchive's string and entry helpers
// leave a text as it was when they cannot allocate (our build's patch: they
// used to end the process), so a listing, a member found or a member read
// while an allocation failed may hold a name cut short or lose a member:
// the call answers SpiNoMemory and gives nothing.
PLUGIN_EXPORT int __stdcall GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* handle) {
  return GuardPluginCall([&] {
    if (handle == nullptr) return SpiInternalError;
    *handle = nullptr;
    ArchiveInput input;
    if (int opened = input.Open(source, length, flags)) return opened;
    LocalBlock block(true);
    size_t count = 0;
    Reason reason;
    int listed = ListRecords(input, block, count, reason);
    if (listed == SpiOk && AllocationFailed()) listed = SpiNoMemory;  // see DistrustAfterFailedAllocation
    if (listed != SpiOk) return SayReason(listed, reason.text);
    // Left at its size: a host reads up to the zero record, and cutting
    // would copy the block once more.
    *handle = block.Release((count + 1) * sizeof(PluginFileInfo), false);
    return *handle != nullptr ? SpiOk : SpiNoMemory;
  });
}

PLUGIN_EXPORT int __stdcall GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags,
                                        PluginFileInfo* record) {
  return GuardPluginCall([&] {
    if (record == nullptr || memberName == nullptr) return SpiInternalError;
    *record = PluginFileInfo{};
    delete heldMembers.Take();
    ArchiveInput input;
    if (int opened = input.Open(source, length, flags)) return opened;
    const bool inMemory = (flags & PluginInputInMemory) != 0, ignoreCase = (flags & PluginIgnoreCase) != 0;
    HeldMember* held = nullptr;
    if (inMemory) {
      held = new (std::nothrow) HeldMember{};
      if (held == nullptr) return SpiNoMemory;
    }
    Reason reason;
    int found = FindMember(input, memberName, ignoreCase, held != nullptr ? &held->member : nullptr, *record, reason);
    if (found == SpiOk && AllocationFailed()) found = SpiNoMemory;  // see DistrustAfterFailedAllocation
    if (found != SpiOk) {
      delete held;
      *record = PluginFileInfo{};
      return SayReason(found, reason.text);
    }
    if (held != nullptr) {
      // Known again by its span: the size, and a copy of its first bytes.
      DecodedMember& decoded = held->member;
      decoded.packedSize = record->packedSize;
      decoded.headLength = record->packedSize < sizeof decoded.head ? record->packedSize : sizeof decoded.head;
      if (decoded.headLength > 0) std::memcpy(decoded.head, input.input.bytes + record->position, decoded.headLength);
      std::memcpy(decoded.fileName, record->fileName, sizeof decoded.fileName);
      heldMembers.Put(held);
    }
    return SpiOk;
  });
}

// With flag bit 0 set, `source` holds `length` bytes of a member's span
// (from its `position`, `packedSize` of them); otherwise `source` names the
// archive file and `length` is the member's `position`, as 32 bits unsigned. Flag bits 8 to 10:
// 1, `destination` receives a local memory handle of the extracted bytes;
// 0, `destination` names a folder where the member is written under its
// file name.
PLUGIN_EXPORT int __stdcall GetFile(const char* source, int32_t length, char* destination, unsigned flags,
                                    PluginProgress progress, int32_t userData) {
  return GuardPluginCall([&] {
    const bool inMemory = (flags & PluginInputInMemory) != 0;
    // What GetFileInfo left for this thread goes with this call, whatever
    // it asks.
    HeldMember* held = inMemory ? heldMembers.Take() : nullptr;
    struct HeldOwner {
      HeldMember*& held;
      ~HeldOwner() { delete held; }
    } heldOwner{held};
    // A position is 32 bits unsigned (an empty member's stand-in from the
    // top, or an offset past 2 GiB): only a span's length is never negative.
    if (destination == nullptr || source == nullptr || (inMemory && length < 0)) return SpiInternalError;
    unsigned output = (flags >> 8) & 7;
    if (output > 1) return SpiInternalError;
    HLOCAL* handle = output == 1 ? reinterpret_cast<HLOCAL*>(destination) : nullptr;
    if (handle != nullptr) *handle = nullptr;
    if (progress != nullptr && progress(0, 1, userData) != 0) return SpiAborted;

    char fileName[arc::NameFieldSize] = {};
    if (inMemory) {
      // Only the member that GetFileInfo found on this thread: a span of
      // most formats cannot be decoded by itself, and bytes that merely
      // look like an archive must not pass for the member.
      const uint8_t* span = reinterpret_cast<const uint8_t*>(source);
      if (held == nullptr || static_cast<uint32_t>(length) != held->member.packedSize ||
          std::memcmp(span, held->member.head, held->member.headLength) != 0) {
        return SayReason(SpiInternalError, "not the span of the member that GetFileInfo found");
      }
      DecodedMember& decoded = held->member;
      if (decoded.result != SpiOk) return SayReason(decoded.result, decoded.reason);
      HLOCAL member = decoded.bytes;
      decoded.bytes = nullptr;
      if (progress != nullptr && progress(1, 1, userData) != 0) {
        LocalFree(member);
        return SpiAborted;
      }
      return Deliver(member, decoded.length, handle, destination, decoded.fileName);
    }

    // From the file: the member at `position`, found again by a walk.
    ArchiveInput file;
    if (int opened = file.Open(source, 0, 0)) return opened;
    LocalBlock bytes;
    size_t written = 0;
    Reason reason;
    int result = ExtractAt(file.input, static_cast<uint32_t>(length), bytes, written, fileName, reason);
    if (result == SpiOk && AllocationFailed()) result = SpiNoMemory;  // see DistrustAfterFailedAllocation
    if (result != SpiOk) return SayReason(result, reason.text);
    if (progress != nullptr && progress(1, 1, userData) != 0) return SpiAborted;
    HLOCAL member = bytes.Release(written);
    if (member == nullptr) return SpiNoMemory;
    return Deliver(member, written, handle, destination, fileName);
  });
}
