#include "host/host_records.h"

#include <cstring>

void WriteHostText(char* destination, size_t capacity, const char* text) {
  if (capacity == 0 || destination == nullptr) return;
  size_t length = std::strlen(text);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(destination, text, length);
  destination[length] = '\0';
}
