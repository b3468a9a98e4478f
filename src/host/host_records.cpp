#include "host/host_records.h"

#include <cstring>

#include "common/ansi_names.h"

void WriteHostText(char* destination, size_t capacity, const char* text) {
  if (capacity == 0 || destination == nullptr) return;
  size_t length = std::strlen(text);
  // Cut on a character boundary, so that no lone first byte of a two-byte
  // character ends the text.
  length = CutOnCharacter(AnsiCodePageOfSystem(), text, length, capacity - 1);
  std::memcpy(destination, text, length);
  destination[length] = '\0';
}
