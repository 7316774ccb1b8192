// Memory for bytes that may be more than the system gives: the failure is a
// value for the caller to report, not an exception that ends the run.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace splyce {

// `count` bytes, not set; empty when they cannot be had.
inline std::unique_ptr<char[]> try_byte_block(std::size_t count) {
  try {
    return std::make_unique_for_overwrite<char[]>(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace splyce
