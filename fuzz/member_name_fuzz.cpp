// Fuzzes the member-name join over two name fields of exactly 200 bytes
// each, held in heap blocks of exactly that size (so the sanitizer sees any
// read past a field) and joined into a heap block of exactly 400 bytes.
//
// Input: the path field's bytes, then the file-name field's; missing bytes
// are zero.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/member_name.h"

namespace {

using Field = char[MemberNameFieldSize];
using Name = char[MemberNameCapacity];

std::unique_ptr<char[]> FieldFrom(const uint8_t* data, size_t size, size_t start) {
  std::unique_ptr<char[]> field(new char[MemberNameFieldSize]());
  if (size > start) std::memcpy(field.get(), data + start, std::min(size - start, MemberNameFieldSize));
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = FieldFrom(data, size, 0);
  auto fileName = FieldFrom(data, size, MemberNameFieldSize);
  std::unique_ptr<char[]> name(new char[MemberNameCapacity]);
  size_t length = JoinMemberName(*reinterpret_cast<Field*>(path.get()), *reinterpret_cast<Field*>(fileName.get()),
                                 *reinterpret_cast<Name*>(name.get()));

  // The name ends at its length, holds the path's text first, then as much
  // of the file name's text as fits.
  if (length >= MemberNameCapacity || name[length] != '\0') std::abort();
  size_t pathLength = strnlen(path.get(), MemberNameFieldSize);
  size_t fileLength = strnlen(fileName.get(), MemberNameFieldSize);
  size_t expected = std::min(pathLength + fileLength, MemberNameCapacity - 1);
  if (length != expected) std::abort();
  if (std::memcmp(name.get(), path.get(), pathLength) != 0) std::abort();
  if (std::memcmp(name.get() + pathLength, fileName.get(), length - pathLength) != 0) std::abort();
  return 0;
}
