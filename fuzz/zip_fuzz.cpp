// Feeds arbitrary bytes to the ZIP plug-in's readers the two ways the
// plug-in uses them: as a whole archive (directory, then every member's
// span and data), and as the bytes that GetFile gets from a member's
// position on.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "axtavzip/zip_directory.h"
#include "axtavzip/zip_extract.h"

namespace {

void ExtractFrom(const uint8_t* bytes, size_t length, const zip::CentralEntry* central) {
  zip::LocalMember member;
  if (zip::ReadLocalMember(bytes, length, central, member) != zip::Status::Ok) return;
  if (member.data < bytes || member.compressedSize > static_cast<size_t>(bytes + length - member.data)) std::abort();
  zip::ByteBuffer out;
  zip::Extract(member, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zip::Directory directory;
  if (zip::ReadDirectory(data, size, directory) == zip::Status::Ok) {
    size_t tried = 0;
    for (const zip::CentralEntry& entry : directory.entries) {
      if (++tried > 64) break;
      zip::MemberSpan span;
      if (zip::FindMemberSpan(data, size, directory, entry, span) != zip::Status::Ok) continue;
      if (span.offset > size || span.size > size - span.offset) std::abort();
      ExtractFrom(data + span.offset, static_cast<size_t>(span.size), &entry);
      ExtractFrom(data + span.offset, static_cast<size_t>(span.size), nullptr);
    }
  }
  ExtractFrom(data, size, nullptr);
  return 0;
}
