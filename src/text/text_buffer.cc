#include "text/text_buffer.h"

#include <cassert>
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace splyce {
namespace {

// Asks the system to back a large block with huge pages: a page fault per
// 4 KB costs more than the copy itself on big files. No-op elsewhere.
void prefer_large_pages(void* block, std::size_t size) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // Only blocks the allocator maps on their own; small ones share the heap.
  constexpr std::size_t LARGE = std::size_t{4} << 20;
  constexpr std::uintptr_t PAGE = 4096;
  if (block == nullptr || size < LARGE) return;
  // Flag the allocator's whole mapping: a partly flagged one is split in two.
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = at & ~(PAGE - 1);
  const std::uintptr_t end = (at + malloc_usable_size(block) + PAGE - 1) & ~(PAGE - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

bool TextBuffer::allocate(int32_t capacity) {
  if (capacity <= 0) {
    release();
    return false;
  }
  const std::size_t needed = static_cast<std::size_t>(capacity);
  if (needed > storage_) {
    release();
    // An eighth more, so that the next page of about the same size fits too.
    // Room never touched costs address space only.
    std::size_t size = needed + needed / 8;
    char* storage = static_cast<char*>(std::malloc(size));
    if (storage == nullptr) storage = static_cast<char*>(std::malloc(size = needed));
    if (storage == nullptr) return false;
    prefer_large_pages(storage, size);
    bytes_.reset(storage);
    storage_ = size;
  }
  capacity_ = capacity;
  set_length(0);
  return true;
}

void TextBuffer::release() {
  bytes_.reset();
  length_ = 0;
  capacity_ = 0;
  storage_ = 0;
}

void TextBuffer::set_length(int32_t length) {
  assert(length >= 0 && length < capacity_);
  length_ = length;
  bytes_.get()[length] = '\0';
}

}  // namespace splyce
