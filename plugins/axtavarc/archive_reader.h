// The archive plug-in's reading side over libarchive: one session per call,
// on bytes in memory or on a file read piece by piece, walking the members
// in the order the archive keeps them and extracting the current one. No
// Win32 calls, so that the fuzz target compiles it natively.
#pragma once
#include <cstddef>
#include <cstdint>

struct archive;
struct archive_entry;

namespace arc {

// The bytes a walk reads: `size` bytes at `bytes` in memory, or, where
// `bytes` is null, read as the walk goes through `readAt`, which reads up
// to `length` bytes from `offset` into `buffer` and answers how many (0 at
// the end, -1 when they cannot be read). A file is never held whole, so an
// archive larger than the process can map is read as well.
// `offset` is where the bytes begin in the file that a caller counts
// positions in (0 in memory): the walk's positions are relative to the
// bytes, and stand-ins stay within 32 bits once the offset is added.
struct Input {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t offset = 0;
  void* context = nullptr;
  int64_t (*readAt)(void* context, uint64_t offset, void* buffer, size_t length) = nullptr;
};

// Where a walk over a file stands, for libarchive's read, skip and seek
// callbacks: the position, and a buffer whose reads start small after each
// seek (a ZIP's listing seeks to every local header and reads a few bytes
// there) and double as the reading goes on in a row.
struct FileCursor {
  Input input;
  uint64_t position = 0;
  uint8_t* buffer = nullptr;
  size_t nextRead = 0;
};

// Why a step failed. The entry points map these to the plug-in results:
// NotArchive and Unsupported 2, Broken 3, NoMemory 4 (TooLarge too: a
// member that a 32-bit process cannot hold).
enum class Status { Ok, NotArchive, Unsupported, Broken, NoMemory, TooLarge };

// Where extracted bytes go: `grow` makes room for at least `capacity` bytes,
// keeping those already written, and answers the block's address, or null
// when the memory cannot be had.
struct OutputBlock {
  void* context;
  uint8_t* (*grow)(void* context, size_t capacity);
};

// How a member's name reached us.
enum class NameForm {
  Unicode,    // kept in Unicode by the format (7z, RAR 5, Joliet): `name` is final
  MaybeBytes, // flagged UTF-8 (then `name` is final), or bytes without a flag,
              // which `name` holds one byte per code unit (0 to 255)
  Bytes,      // `rawName` holds the stored bytes, which no flag describes
};

// One member as the walk finds it. `position` is where the member's span
// of the archive's bytes begins; the span runs to the position of the next
// listable member that is not `fromTop`, the last one's to the end of the
// bytes. Where the format lays members out one after another, uncompressed
// (ZIP, LZH, TAR, RAR), the position is where the member's data begins, so
// the span holds its data (and the next member's header). In solid or
// compressed archives (7z, CAB, ISO, compressed TAR) positions are
// stand-ins: 0, 1, 2, ... for the listable members with data (a hard link
// counts as its target), and for the empty ones the highest that the
// input's offset leaves, counted down (`fromTop`, with empty spans), so
// that the members with data keep spans inside the bytes even where the
// members outnumber the bytes. No two listable members share a position:
// those counted from the bottom grow, those from the top fall, and every
// one of the first lies below every one of the second.
struct Member {
  archive_entry* entry = nullptr;
  const wchar_t* name = nullptr;   // libarchive's wide name (null when it has none)
  const char* rawName = nullptr;   // NameForm::Bytes: the stored bytes
  NameForm form = NameForm::Unicode;
  bool oemNames = false;           // unflagged names are in the OEM code page (ZIP, LZH), else ANSI
  const wchar_t* link = nullptr;   // a hard link's target, as `name` is kept
  const char* rawLink = nullptr;   // the same for NameForm::Bytes
  uint32_t index = 0;              // among all entries of the walk
  uint32_t position = 0;
  bool fromTop = false;  // an empty member's stand-in, counted down from the top
  uint64_t size = 0;     // extracted size as the header gives it
  bool sizeKnown = false;
  int64_t modified = 0;  // seconds since 1970, 0 when unknown
  bool listable = false; // a file that has data (regular, a pipe's, or a hard link)
  bool linkOnly = false; // a hard link without data of its own: its target's bytes are its own
  bool encrypted = false;
  char method[8] = {};   // the method's short name, NUL-padded
};

// Whether a walk only lists or also extracts: libarchive 3.6.2's CAB reader
// loses its place when it skips a whole CAB folder unread, so a walk that
// extracts reads every earlier member's data through instead.
enum class Purpose { List, Extract };

class Walk {
 public:
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk();

  // Opens `input` (its bytes or its file must outlive the walk). Names that carry no flag of their own are read in `charset`
  // ("ISO-8859-1": one code unit per byte; "UTF-8"); null keeps libarchive's
  // default.
  Status Open(const Input& input, const char* charset, Purpose purpose = Purpose::List);
  // The next member: Ok with `member` filled, Ok with `ended` set after the
  // last one, or why the archive cannot be read further.
  Status Next(Member& member, bool& ended);
  // Extracts the current member into `output`, verified as far as the
  // format allows; `written` is its length, which is the header's size:
  // data that comes out shorter or longer is Broken.
  Status Extract(const Member& member, OutputBlock output, size_t& written);
  // Where the last member's span ends: the end of the bytes.
  uint32_t End() const { return static_cast<uint32_t>(size_); }
  // libarchive's reason for the last failure ("" when it gave none).
  const char* Reason() const;

 private:
  archive* archive_ = nullptr;
  FileCursor cursor_;
  uint64_t size_ = 0;
  uint32_t count_ = 0;
  int64_t nextFromBottom_ = 0;         // the lowest position that the next member may take
  int64_t nextFromTop_ = 0xFFFFFFFF;   // the stand-in for the next empty member (see Member)
  bool readThrough_ = false;  // read skipped members' data instead of skipping it
  bool dataRead_ = true;      // the current member's data has been read
  bool joliet_ = false;
  const char* ownReason_ = nullptr;
  char lastFormatName_[64] = {};  // the format text that lastMethod_ was named from
  int lastFilterCount_ = -1;
  char lastMethod_[8] = {};  // a cause found here rather than by libarchive       // an ISO 9660 image read by its Joliet names
};

// Whether libarchive recognises the input as the start of an archive of a
// format that this plug-in reads.
bool Recognises(const Input& input);

// The member count that a ZIP's end record gives, 0 when the input shows none.
uint64_t ZipCountHint(const Input& input);

// Whether an ISO 9660 image carries a Joliet volume descriptor.
bool HasJoliet(const Input& input);

}  // namespace arc
