// SHA-256, to tell a recovery file's text from any other: the digest of the
// bytes a write-back put in it is recorded with it, and checked before the
// file is trusted.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace splyce {

class Sha256 {
 public:
  Sha256();
  // Adds count bytes to the text.
  void update(const char* bytes, std::size_t count);
  // The digest of everything added, as 64 lowercase hex digits. Ends the text.
  std::string hex();
  // Bytes added so far.
  uint64_t length() const { return length_; }

 private:
  void block(const unsigned char* p);

  std::array<uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t used_ = 0;
  uint64_t length_ = 0;
};

}  // namespace splyce
