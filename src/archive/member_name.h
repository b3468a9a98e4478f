// Archive member names: a record's folder part directly followed by its
// file part, the name by which a script lists and draws a member.
#pragma once
#include <cstddef>

constexpr size_t MemberNameFieldSize = 200;  // path and fileName fields of a member record
constexpr size_t MemberNameCapacity = 400;   // the joined name's buffer, NUL included

// Joins the two fields into `name` with nothing between them and returns
// the joined length in bytes. Each field is read up to its NUL and never
// past its 200 bytes; a join that would not fit is cut at 399 bytes, so the
// name always ends with a NUL inside its buffer.
size_t JoinMemberName(const char (&path)[MemberNameFieldSize], const char (&fileName)[MemberNameFieldSize],
                      char (&name)[MemberNameCapacity]);
