// The host's records as they cross the export boundary (laid out in
// include/tavrospi.h, which hosts build against), and writing text into a
// string variable.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavrospi.h"  // HostScreen, HostVariable, PaletteTable at their offsets

constexpr uint16_t HostValueTypeString = TAVROSPI_VALUE_STRING;

// Bytes that one element of the variable holds; 0 when elementLength is below 1.
inline size_t HostElementCapacity(const HostVariable& variable) {
  return variable.elementLength > 0 ? static_cast<size_t>(variable.elementLength) * 4 : 0;
}

// Writes text into the variable's storage as a string: at most `capacity`
// bytes, cut on a character boundary to fit with its NUL; nothing at all
// when capacity is 0.
void WriteHostText(char* destination, size_t capacity, const char* text);
