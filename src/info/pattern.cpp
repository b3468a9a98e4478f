/*
 * Compacts text in place: "*.bmp;*.jpg" becomes "bmp;jpg".
 */
#include "info/pattern.h"

void StripPattern(char* buffer, size_t capacity) {
  if (capacity == 0) return;
  size_t kept = 0;
  // kept never passes i, so no unread byte is overwritten.
  for (size_t i = 0; i < capacity - 1 && buffer[i] != '\0'; ++i)
    if (buffer[i] != '*' && buffer[i] != '.') buffer[kept++] = buffer[i];
  buffer[kept] = '\0';
}
