// One file held whole in memory, always followed by a NUL byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace splyce {

class TextBuffer {
 public:
  TextBuffer() = default;

  // Room for capacity bytes holding the empty text. Storage big enough from
  // an earlier text is kept, not cleared: a run loads page after page into one
  // buffer. False when capacity is not positive or the memory cannot be had;
  // the buffer is then released.
  bool allocate(int32_t capacity);
  void release();

  char* bytes() { return bytes_.get(); }
  const char* bytes() const { return bytes_.get(); }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

  // Sets the text length and writes the NUL after it; needs length < capacity.
  void set_length(int32_t length);

 private:
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeDeleter> bytes_;
  int32_t length_ = 0;
  int32_t capacity_ = 0;    // the room the text may use
  std::size_t storage_ = 0;  // bytes actually held, at least capacity_
};

}  // namespace splyce
