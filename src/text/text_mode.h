// The tool's file format: text mode as the Windows C library defines it,
// applied on every platform so that all builds read and write the same bytes.
// Reading drops every CR and ends the text before the first 0x1A byte;
// writing turns every LF into CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "os/platform.h"

namespace splyce {

// An open file read in text mode. Once it has met 0x1A its text has ended.
struct TextInput {
  int fd = -1;
  bool met_end_of_text = false;
};

// Delivers up to count translated bytes into dst. Returns the number
// delivered (0 at the end of the text) or -1 on a read error.
int32_t read_text(Platform& platform, TextInput& input, char* dst, int32_t count);

// Writes one file after another in text mode, every LF as CR LF, through one
// buffer kept from file to file: a text handed over in many pieces needs no
// copy of its own, and a text that fits the buffer goes out in one write.
class TextWriter {
 public:
  // Starts writing to fd; ends what an earlier file left unfinished.
  void begin(Platform& platform, int fd);
  // Adds count bytes to the file. A write that fails makes finish() false.
  void put(const char* bytes, int64_t count);
  // Writes what is left. True when the platform took every byte.
  bool finish();

 private:
  bool flush();

  Platform* platform_ = nullptr;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace splyce
