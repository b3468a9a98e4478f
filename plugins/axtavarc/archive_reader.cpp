#include "axtavarc/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace arc {

namespace {

// The formats read without libraries beyond zlib, bzip2 and liblzma, and the
// compressions of TAR. Formats that take almost any text (mtree) or any
// bytes (raw) are left out: IsSupported would accept every file.
bool SetUp(archive* a) {
  int (*const formats[])(archive*) = {
      archive_read_support_format_zip,  archive_read_support_format_7zip,    archive_read_support_format_rar,
      archive_read_support_format_rar5, archive_read_support_format_lha,     archive_read_support_format_cab,
      archive_read_support_format_tar,  archive_read_support_format_iso9660,
  };
  int (*const filters[])(archive*) = {
      archive_read_support_filter_gzip, archive_read_support_filter_bzip2, archive_read_support_filter_xz,
      archive_read_support_filter_lzma, archive_read_support_filter_compress,
  };
  for (auto add : formats) {
    if (add(a) != ARCHIVE_OK) return false;
  }
  for (auto add : filters) {
    if (add(a) < ARCHIVE_WARN) return false;
  }
  return true;
}

bool Contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

// libarchive reports a cause as an errno and a message: memory by ENOMEM,
// what it cannot decode (a method, encryption, a passphrase) only in words.
Status Classify(archive* a) {
  if (archive_errno(a) == ENOMEM) return Status::NoMemory;
  const char* reason = archive_error_string(a);
  if (Contains(reason, "nsupported") || Contains(reason, "not supported") || Contains(reason, "ncrypt") ||
      Contains(reason, "assphrase") || Contains(reason, "ecrypt")) {
    return Status::Unsupported;
  }
  return Status::Broken;
}

void CopyMethod(char (&method)[8], const char* text) {
  std::memset(method, 0, sizeof method);
  std::strncpy(method, text, sizeof method - 1);
}

// A short name of how the member is stored: ZIP's and CAB's method (in the
// parentheses of libarchive's format name), LZH's "-lh5-", the filter of a
// compressed TAR, else the format.
void NameMethod(archive* a, char (&method)[8]) {
  const char* format = archive_format_name(a);
  if (format == nullptr) format = "";
  struct Known {
    const char* part;
    const char* method;
  };
  static const Known zipAndCab[] = {
      {"(uncompressed)", "Store"}, {"(deflation)", "Deflate"}, {"(deflation-64-bit)", "Deflt64"},
      {"(bzip)", "BZip2"},         {"(lzma)", "LZMA"},         {"(xz)", "XZ"},
      {"(zstd)", "Zstd"},          {"(ppmd-1)", "PPMd"},        {"(aes)", "AES"},
      {"(imploded)", "Implode"},   {"(MSZIP)", "MSZIP"},       {"(LZX)", "LZX"},
      {"(Quantum)", "Quantum"},    {"(NONE)", "Store"},        {"(shrinking)", "Shrink"},
  };
  if (std::strncmp(format, "ZIP", 3) == 0 || std::strncmp(format, "CAB", 3) == 0) {
    for (const Known& known : zipAndCab) {
      if (Contains(format, known.part)) return CopyMethod(method, known.method);
    }
    return CopyMethod(method, format[0] == 'Z' ? "ZIP" : "CAB");
  }
  if (std::strncmp(format, "lha -", 5) == 0) return CopyMethod(method, format + 4);
  if (std::strcmp(format, "7-Zip") == 0) return CopyMethod(method, "7z");
  if (std::strncmp(format, "RAR", 3) == 0 || std::strncmp(format, "ISO9660", 7) == 0) {
    return CopyMethod(method, format);
  }
  // TAR: the outermost filter names the compression, if any.
  if (archive_filter_count(a) > 1) {
    const char* filter = archive_filter_name(a, 0);
    return CopyMethod(method, filter != nullptr ? filter : "tar");
  }
  CopyMethod(method, Contains(format, "tar") ? "tar" : format);
}


// A walk's reads of a file: the first read after a seek is small, the
// reads after it double up to the buffer's size.
constexpr size_t FirstRead = 4096;
constexpr size_t ReadBufferSize = 256 * 1024;

la_ssize_t ReadFromFile(archive* a, void* client, const void** block) {
  auto* cursor = static_cast<FileCursor*>(client);
  *block = cursor->buffer;
  if (cursor->position >= cursor->input.size) return 0;
  uint64_t left = cursor->input.size - cursor->position;
  size_t wanted = left < cursor->nextRead ? static_cast<size_t>(left) : cursor->nextRead;
  int64_t read = cursor->input.readAt(cursor->input.context, cursor->position, cursor->buffer, wanted);
  if (read < 0) {
    archive_set_error(a, EIO, "the archive's file cannot be read");
    return ARCHIVE_FATAL;
  }
  cursor->position += static_cast<uint64_t>(read);
  if (cursor->nextRead < ReadBufferSize) cursor->nextRead *= 2;
  return static_cast<la_ssize_t>(read);
}

la_int64_t SkipInFile(archive*, void* client, la_int64_t request) {
  auto* cursor = static_cast<FileCursor*>(client);
  if (request <= 0) return 0;
  uint64_t left = cursor->input.size - cursor->position;
  uint64_t skipped = static_cast<uint64_t>(request) < left ? static_cast<uint64_t>(request) : left;
  cursor->position += skipped;
  cursor->nextRead = FirstRead;
  return static_cast<la_int64_t>(skipped);
}

// A position past the end stays at the end, as libarchive's memory input
// keeps it.
la_int64_t SeekInFile(archive*, void* client, la_int64_t offset, int whence) {
  auto* cursor = static_cast<FileCursor*>(client);
  const int64_t size = static_cast<int64_t>(cursor->input.size);
  int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(cursor->position) : size;
  if (offset < -from) return ARCHIVE_FATAL;
  int64_t target = offset > size - from ? size : from + offset;
  cursor->position = static_cast<uint64_t>(target);
  cursor->nextRead = FirstRead;
  return target;
}

// `length` bytes of the input from `offset`: in place for memory input,
// else read into `scratch`; null when they cannot be had whole.
struct Scratch {
  uint8_t* bytes = nullptr;
  ~Scratch() { std::free(bytes); }
};
const uint8_t* View(const Input& input, uint64_t offset, size_t length, Scratch& scratch) {
  if (offset > input.size || length > input.size - offset) return nullptr;
  if (input.bytes != nullptr) return input.bytes + offset;
  if (input.readAt == nullptr) return nullptr;
  std::free(scratch.bytes);
  scratch.bytes = static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length));
  if (scratch.bytes == nullptr) return nullptr;
  for (size_t filled = 0; filled < length;) {
    int64_t read = input.readAt(input.context, offset + filled, scratch.bytes + filled, length - filled);
    if (read <= 0) return nullptr;
    filled += static_cast<size_t>(read);
  }
  return scratch.bytes;
}

}  // namespace

Walk::~Walk() {
  if (archive_ != nullptr) archive_read_free(archive_);
  std::free(cursor_.buffer);
}

Status Walk::Open(const Input& input, const char* charset, Purpose purpose) {
  // Positions are kept in 32 bits.
  if (input.size > 0xFFFFFFFFu) return Status::NoMemory;
  size_ = input.size;
  nextFromTop_ = int64_t{0xFFFFFFFF} - input.offset;
  archive_ = archive_read_new();
  if (archive_ == nullptr) return Status::NoMemory;
  if (!SetUp(archive_)) return Classify(archive_);
  if (charset != nullptr) {
    char option[40] = "hdrcharset=";
    std::strncat(option, charset, sizeof option - std::strlen(option) - 1);
    // Formats without the option (7z, ISO keep names in Unicode or bare
    // bytes) do not mind it.
    archive_read_set_options(archive_, option);
  }
  // ISO 9660: the Joliet names, in UTF-16, where the image has them
  // (libarchive would prefer Rock Ridge's bytes of no stated character
  // set); Rock Ridge's long names otherwise, rather than the 8.3 names.
  joliet_ = HasJoliet(input);
  if (joliet_) archive_read_set_options(archive_, "iso9660:!rockridge");
  int opened = ARCHIVE_OK;
  if (input.bytes != nullptr || input.readAt == nullptr) {
    opened = archive_read_open_memory(archive_, input.bytes, static_cast<size_t>(input.size));
  } else {
    // A file: libarchive reads, skips and seeks through the cursor (a
    // ZIP's directory is at its end).
    cursor_.input = input;
    cursor_.nextRead = FirstRead;
    cursor_.buffer = static_cast<uint8_t*>(std::malloc(ReadBufferSize));
    if (cursor_.buffer == nullptr) return Status::NoMemory;
    archive_read_set_read_callback(archive_, ReadFromFile);
    archive_read_set_skip_callback(archive_, SkipInFile);
    archive_read_set_seek_callback(archive_, SeekInFile);
    archive_read_set_callback_data(archive_, &cursor_);
    opened = archive_read_open1(archive_);
  }
  if (opened != ARCHIVE_OK) {
    Status status = Classify(archive_);
    return status == Status::Broken ? Status::NotArchive : status;
  }
  readThrough_ = purpose == Purpose::Extract;
  return Status::Ok;
}

Status Walk::Next(Member& member, bool& ended) {
  ended = false;
  // CAB only: read the data that the walk passes over (see Purpose).
  if (readThrough_ && !dataRead_ && (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_CAB) {
    for (;;) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      int read = archive_read_data_block(archive_, &block, &length, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) return Classify(archive_);
    }
  }
  dataRead_ = true;
  archive_entry* entry = nullptr;
  int read = archive_read_next_header(archive_, &entry);
  if (read == ARCHIVE_EOF) {
    ended = true;
    return Status::Ok;
  }
  // A warning (a name that does not convert, say) still gives a member.
  if (read < ARCHIVE_WARN || entry == nullptr) return Classify(archive_);
  dataRead_ = false;

  member = Member{};
  member.entry = entry;
  member.index = count_++;
  member.sizeKnown = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
  member.size = member.sizeKnown ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
  member.modified = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
  member.encrypted = archive_entry_is_data_encrypted(entry) != 0;
  // libarchive names the format (with ZIP's, CAB's and LZH's method) in a
  // text that it may rewrite in place: the method is worked out again only
  // when that text changes.
  const char* formatName = archive_format_name(archive_);
  if (formatName == nullptr) formatName = "";
  const int filters = archive_filter_count(archive_);
  if (filters != lastFilterCount_ || std::strncmp(formatName, lastFormatName_, sizeof lastFormatName_) != 0) {
    NameMethod(archive_, lastMethod_);
    std::strncpy(lastFormatName_, formatName, sizeof lastFormatName_);
    lastFilterCount_ = filters;
  }
  std::memcpy(member.method, lastMethod_, sizeof member.method);

  const int base = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
  // Names: ISO 9660 without Joliet keeps bare bytes (Rock Ridge, or the
  // 8.3 names); 7z, RAR 5 and Joliet keep Unicode; the others keep bytes
  // unless a flag (ZIP's, pax's, RAR 4's, CAB's) says UTF-8.
  if (base == ARCHIVE_FORMAT_ISO9660 && !joliet_) {
    member.form = NameForm::Bytes;
    member.rawName = archive_entry_pathname(entry);
    member.rawLink = archive_entry_hardlink(entry);
  } else {
    member.form = base == ARCHIVE_FORMAT_7ZIP || base == ARCHIVE_FORMAT_RAR_V5 || base == ARCHIVE_FORMAT_ISO9660
                      ? NameForm::Unicode
                      : NameForm::MaybeBytes;
    member.name = archive_entry_pathname_w(entry);
    member.link = archive_entry_hardlink_w(entry);
  }
  member.oemNames = base == ARCHIVE_FORMAT_ZIP || base == ARCHIVE_FORMAT_LHA;
  const bool hardLink = member.link != nullptr || member.rawLink != nullptr;
  member.linkOnly = hardLink && (!member.sizeKnown || member.size == 0);
  const bool named = member.name != nullptr || member.rawName != nullptr;
  // A member made from a pipe (7z keeps it as a FIFO) holds data as a file
  // does; a hard link is the file it links to.
  const unsigned type = archive_entry_filetype(entry);
  member.listable = named && (type == AE_IFREG || type == AE_IFIFO || hardLink) && (member.sizeKnown || member.linkOnly);

  // Where the member's data begins: the stream's position once libarchive
  // has read its header, in the formats that lay members out one after
  // another, uncompressed; wherever that would not grow from member to
  // member, one past the last listed member's.
  int64_t dataStart = -1;
  const bool inPlace = archive_filter_count(archive_) == 1 &&
                       (base == ARCHIVE_FORMAT_ZIP || base == ARCHIVE_FORMAT_TAR || base == ARCHIVE_FORMAT_LHA ||
                        base == ARCHIVE_FORMAT_RAR || base == ARCHIVE_FORMAT_RAR_V5);
  if (inPlace) dataStart = archive_filter_bytes(archive_, 0);
  if (!inPlace && member.listable && !member.linkOnly && member.size == 0) {
    // Stand-ins: an empty member takes the next free one from the top, so
    // that the members with data keep positions inside the bytes even in
    // an archive of more members than bytes.
    if (nextFromTop_ < nextFromBottom_) return Status::NoMemory;
    member.position = static_cast<uint32_t>(nextFromTop_--);
    member.fromTop = true;
    return Status::Ok;
  }
  if (dataStart >= nextFromBottom_ && static_cast<uint64_t>(dataStart) < size_) {
    member.position = static_cast<uint32_t>(dataStart);
  } else {
    if (member.listable && nextFromBottom_ > nextFromTop_) return Status::NoMemory;
    member.position = static_cast<uint32_t>(nextFromBottom_);
  }
  if (member.listable) nextFromBottom_ = int64_t{member.position} + 1;
  return Status::Ok;
}

Status Walk::Extract(const Member& member, OutputBlock output, size_t& written) {
  written = 0;
  dataRead_ = true;
  ownReason_ = nullptr;
  if (member.encrypted) {
    ownReason_ = "the member is encrypted";
    return Status::Unsupported;
  }
  size_t capacity = 0;
  uint8_t* data = nullptr;
  // The header's size is taken at once where the memory can be had (a
  // damaged header may claim more than the data holds); otherwise the
  // block grows as the data comes.
  if (!member.sizeKnown) return Status::Unsupported;
  if (member.size > 0x7FFFFFFFu) return Status::TooLarge;
  if (member.size > 0) {
    data = output.grow(output.context, static_cast<size_t>(member.size));
    if (data != nullptr) capacity = static_cast<size_t>(member.size);
  }
  for (;;) {
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    int read = archive_read_data_block(archive_, &block, &length, &offset);
    if (read == ARCHIVE_EOF) break;
    // A checksum that does not match comes as a warning.
    if (read != ARCHIVE_OK) return Classify(archive_);
    if (offset < 0 || static_cast<uint64_t>(offset) < written) return Status::Broken;
    uint64_t end = static_cast<uint64_t>(offset) + length;
    // The host takes the header's size for the member's length.
    if (end > member.size) {
      ownReason_ = "the data comes out longer than the header says";
      return Status::Broken;
    }
    if (end > capacity) {
      // Doubling, or a quarter more where that fails, up to the member's
      // size; never by less, or a large member would be copied once per
      // block.
      uint64_t wanted = capacity < 32768 ? 65536 : uint64_t{capacity} * 2;
      if (wanted < end) wanted = end;
      if (wanted > member.size) wanted = member.size;
      uint8_t* grown = output.grow(output.context, static_cast<size_t>(wanted));
      uint64_t modest = uint64_t{capacity} + capacity / 4;
      if (modest < end) modest = end;
      if (modest > member.size) modest = member.size;
      if (grown == nullptr && modest < wanted) {
        wanted = modest;
        grown = output.grow(output.context, static_cast<size_t>(wanted));
      }
      if (grown == nullptr) return Status::NoMemory;
      data = grown;
      capacity = static_cast<size_t>(wanted);
    }
    // Sparse members: the holes between blocks are zero.
    if (static_cast<uint64_t>(offset) > written) std::memset(data + written, 0, static_cast<size_t>(offset) - written);
    if (length > 0) std::memcpy(data + offset, block, length);
    written = static_cast<size_t>(end);
  }
  // A sparse member may end in a hole.
  if (archive_entry_sparse_count(member.entry) > 0 && member.size > written) {
    if (member.size > capacity) {
      data = output.grow(output.context, static_cast<size_t>(member.size));
      if (data == nullptr) return Status::NoMemory;
      capacity = static_cast<size_t>(member.size);
    }
    std::memset(data + written, 0, static_cast<size_t>(member.size) - written);
    written = static_cast<size_t>(member.size);
  }
  if (written == member.size) return Status::Ok;
  ownReason_ = "the data comes out shorter than the header says";
  return Status::Broken;
}

const char* Walk::Reason() const {
  if (ownReason_ != nullptr) return ownReason_;
  const char* reason = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
  return reason != nullptr ? reason : "";
}

bool Recognises(const Input& input) {
  Walk walk;
  return walk.Open(input, nullptr) == Status::Ok;
}

namespace {
uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t{Le32(p + 4)} << 32; }
}  // namespace

uint64_t ZipCountHint(const Input& input) {
  // The end record is the last 22 bytes but for a comment of up to 65,535;
  // a ZIP64 locator may stand 20 bytes before it.
  const uint64_t size = input.size;
  if (size < 22) return 0;
  const size_t tailLength = size < 20 + 22 + 65535 ? static_cast<size_t>(size) : 20 + 22 + 65535;
  const uint64_t tailAt = size - tailLength;
  Scratch tailScratch;
  const uint8_t* tail = View(input, tailAt, tailLength, tailScratch);
  if (tail == nullptr) return 0;
  const size_t lowest = tailLength > 22 + 65535 ? tailLength - 22 - 65535 : 0;
  for (size_t past = tailLength - 22 + 1; past > lowest; --past) {
    const size_t at = past - 1;
    const uint8_t* end = tail + at;
    if (Le32(end) != 0x06054b50 || tailAt + at + 22 + Le16(end + 20) != size) continue;
    uint64_t count = Le16(end + 10);
    // ZIP64: the locator just before the end record points at the
    // ZIP64 end record, which has the full count.
    if (count == 0xFFFF && at >= 20 && Le32(end - 20) == 0x07064b50) {
      uint64_t record = Le64(end - 20 + 8);
      Scratch recordScratch;
      const uint8_t* zip64 = size >= 56 && record <= size - 56 ? View(input, record, 56, recordScratch) : nullptr;
      if (zip64 != nullptr && Le32(zip64) == 0x06064b50) count = Le64(zip64 + 32);
    }
    return count;
  }
  return 0;
}

bool HasJoliet(const Input& input) {
  // Volume descriptors from sector 16 on, 2048 bytes each, up to the set
  // terminator (type 255); Joliet is a supplementary one (type 2) whose
  // escape sequence names UCS-2 level 1, 2 or 3.
  const uint64_t first = 16 * 2048, last = 64 * 2048;
  if (input.size < first + 2048) return false;
  const size_t length = static_cast<size_t>((input.size < last ? input.size : last) - first);
  Scratch scratch;
  const uint8_t* descriptors = View(input, first, length, scratch);
  if (descriptors == nullptr) return false;
  for (size_t at = 0; at + 2048 <= length; at += 2048) {
    const uint8_t* descriptor = descriptors + at;
    if (std::memcmp(descriptor + 1, "CD001", 5) != 0 || descriptor[0] == 255) return false;
    if (descriptor[0] == 2 && descriptor[88] == '%' && descriptor[89] == '/' &&
        (descriptor[90] == '@' || descriptor[90] == 'C' || descriptor[90] == 'E')) {
      return true;
    }
  }
  return false;
}

}  // namespace arc
