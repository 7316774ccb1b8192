// Copies a C string into a fixed-size array, cutting it to fit.
#pragma once

#include <cstddef>

namespace splyce::testing {

// Copies at most size - 1 characters of source and a NUL; nothing when size is 0.
inline char* copy_bounded(char* destination, const char* source, std::size_t size) {
  if (size == 0) return destination;
  std::size_t i = 0;
  for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return destination;
}

}  // namespace splyce::testing
