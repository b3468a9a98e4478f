#include "archive/member_name.h"

#include <cstring>

namespace {

size_t FieldLength(const char (&field)[MemberNameFieldSize]) {
  const void* end = std::memchr(field, '\0', MemberNameFieldSize);
  return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field) : MemberNameFieldSize;
}

}  // namespace

size_t JoinMemberName(const char (&path)[MemberNameFieldSize], const char (&fileName)[MemberNameFieldSize],
                      char (&name)[MemberNameCapacity]) {
  size_t pathLength = FieldLength(path);
  size_t fileLength = FieldLength(fileName);
  // Only fields without a NUL can reach the cut: well-formed ones hold at
  // most 199 characters each.
  if (fileLength > MemberNameCapacity - 1 - pathLength) fileLength = MemberNameCapacity - 1 - pathLength;
  std::memcpy(name, path, pathLength);
  std::memcpy(name + pathLength, fileName, fileLength);
  name[pathLength + fileLength] = '\0';
  return pathLength + fileLength;
}
