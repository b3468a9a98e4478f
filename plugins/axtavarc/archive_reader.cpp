#include "axtavarc/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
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

}  // namespace

Walk::~Walk() {
  if (archive_ != nullptr) archive_read_free(archive_);
}

Status Walk::Open(const uint8_t* bytes, size_t size, const char* charset) {
  if (size > 0xFFFFFFFFu) return Status::NoMemory;
  size_ = size;
  archive_ = archive_read_new();
  if (archive_ == nullptr) return Status::NoMemory;
  if (!SetUp(archive_)) return Classify(archive_);
  if (charset != nullptr) {
    char option[40] = "hdrcharset=";
    std::strncat(option, charset, sizeof option - std::strlen(option) - 1);
    // Formats without the option (7z, ISO and CAB keep names in Unicode) do
    // not mind it.
    archive_read_set_options(archive_, option);
  }
  // ISO 9660: the Joliet names, in UTF-16, rather than Rock Ridge's bytes
  // of no stated character set.
  archive_read_set_options(archive_, "iso9660:!rockridge");
  if (archive_read_open_memory(archive_, bytes, size) != ARCHIVE_OK) {
    Status status = Classify(archive_);
    return status == Status::Broken ? Status::NotArchive : status;
  }
  return Status::Ok;
}

Status Walk::Next(Member& member, bool& ended) {
  ended = false;
  archive_entry* entry = nullptr;
  int read = archive_read_next_header(archive_, &entry);
  if (read == ARCHIVE_EOF) {
    ended = true;
    return Status::Ok;
  }
  // A warning (a name that does not convert, say) still gives a member.
  if (read < ARCHIVE_WARN || entry == nullptr) return Classify(archive_);

  // Where the member's data begins: the stream's position once libarchive
  // has read its header, in the formats that lay members out one after
  // another, uncompressed. Elsewhere, and wherever that would not grow from
  // member to member inside the bytes, a stand-in one past the last.
  int64_t dataStart = -1;
  int base = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
  if (archive_filter_count(archive_) == 1 && (base == ARCHIVE_FORMAT_ZIP || base == ARCHIVE_FORMAT_TAR ||
                                              base == ARCHIVE_FORMAT_LHA || base == ARCHIVE_FORMAT_RAR ||
                                              base == ARCHIVE_FORMAT_RAR_V5)) {
    dataStart = archive_filter_bytes(archive_, 0);
  }
  uint32_t position;
  if (dataStart >= 0 && static_cast<uint64_t>(dataStart) < size_ &&
      (count_ == 0 || dataStart > static_cast<int64_t>(lastPosition_))) {
    position = static_cast<uint32_t>(dataStart);
  } else if (count_ == 0) {
    position = 0;
  } else {
    position = static_cast<uint64_t>(lastPosition_) + 1 < size_ ? lastPosition_ + 1 : lastPosition_;
  }
  lastPosition_ = position;

  member = Member{};
  member.entry = entry;
  member.name = archive_entry_pathname_w(entry);
  member.index = count_++;
  member.position = position;
  member.sizeKnown = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
  member.size = member.sizeKnown ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
  member.modified = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
  member.regularFile = archive_entry_filetype(entry) == AE_IFREG;
  member.encrypted = archive_entry_is_data_encrypted(entry) != 0;
  NameMethod(archive_, member.method);
  return Status::Ok;
}

Status Walk::Extract(const Member& member, OutputBlock output, size_t& written) {
  written = 0;
  if (member.encrypted) return Status::Unsupported;
  size_t capacity = 0;
  uint8_t* data = nullptr;
  // The header's size is taken at once where the memory can be had (a
  // damaged header may claim more than the data holds); otherwise the
  // block grows as the data comes.
  if (!member.sizeKnown || member.size > 0xFFFFFFFEu) return Status::Unsupported;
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
    if (end > member.size) return Status::Broken;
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
  return written == member.size ? Status::Ok : Status::Broken;
}

const char* Walk::Reason() const {
  const char* reason = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
  return reason != nullptr ? reason : "";
}

bool Recognises(const uint8_t* bytes, size_t size) {
  Walk walk;
  return walk.Open(bytes, size, nullptr) == Status::Ok;
}

}  // namespace arc
