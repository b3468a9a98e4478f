// The archive plug-in's reading side over libarchive: one session per call,
// on bytes in memory, walking the members in the order the archive keeps
// them and extracting the current one. No Win32 calls, so that the fuzz
// target compiles it natively.
#pragma once
#include <cstddef>
#include <cstdint>

struct archive;
struct archive_entry;

namespace arc {

// Why a step failed. The entry points map these to the plug-in results:
// NotArchive and Unsupported 2, Broken 3, NoMemory 4.
enum class Status { Ok, NotArchive, Unsupported, Broken, NoMemory };

// Where extracted bytes go: `grow` makes room for at least `capacity` bytes,
// keeping those already written, and answers the block's address, or null
// when the memory cannot be had.
struct OutputBlock {
  void* context;
  uint8_t* (*grow)(void* context, size_t capacity);
};

// One member as the walk finds it. `name` is libarchive's wide name (null
// when it has none). `position` is where the member's span of the archive's
// bytes begins; the span runs to the next member's position, the last one's
// to the end of the bytes. Where the format lays members out one after
// another, uncompressed (ZIP, LZH, TAR, RAR), the position is where the
// member's data begins, so the span holds its data (and the next member's
// header); in solid or compressed archives (7z, CAB, ISO, compressed TAR)
// positions are stand-ins, 0, 1, 2, ... Either way spans never overlap and
// lie inside the archive, and the same bytes always give the same
// positions, so a position finds its member again.
struct Member {
  archive_entry* entry = nullptr;
  const wchar_t* name = nullptr;
  uint32_t index = 0;
  uint32_t position = 0;
  uint64_t size = 0;     // extracted size as the header gives it
  bool sizeKnown = false;
  int64_t modified = 0;  // seconds since 1970, 0 when unknown
  bool regularFile = false;
  bool encrypted = false;
  char method[8] = {};   // the method's short name, NUL-padded
};

class Walk {
 public:
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk();

  // Opens `size` bytes at `bytes` (kept, not copied: they must outlive the
  // walk). `charset` names the character set of names that carry no flag of
  // their own ("CP932"); null keeps libarchive's default.
  Status Open(const uint8_t* bytes, size_t size, const char* charset);
  // The next member: Ok with `member` filled, Ok with `ended` set after the
  // last one, or why the archive cannot be read further.
  Status Next(Member& member, bool& ended);
  // Extracts the current member into `output`, verified as far as the
  // format allows; `written` is its length, which is the header's size:
  // data that comes out shorter or longer is Broken.
  Status Extract(const Member& member, OutputBlock output, size_t& written);
  // Where the last member's span ends: the end of the bytes.
  uint32_t End() const { return static_cast<uint32_t>(size_); }
  // libarchive's reason for the last failure.
  const char* Reason() const;

 private:
  archive* archive_ = nullptr;
  size_t size_ = 0;
  uint32_t count_ = 0;
  uint32_t lastPosition_ = 0;
};

// Whether libarchive recognises `size` bytes as the start of an archive of
// a format that this plug-in reads.
bool Recognises(const uint8_t* bytes, size_t size);

}  // namespace arc
