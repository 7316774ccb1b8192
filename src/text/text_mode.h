// The tool's file format: text mode as the Windows C library defines it,
// applied on every platform so that all builds read and write the same bytes.
// Reading drops every CR and ends the text before the first 0x1A byte;
// writing turns every LF into CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "port/file_system.h"
#include "text/sha256.h"

namespace splyce {

// An open file read in text mode. Once it has met 0x1A its text has ended.
struct TextInput {
  explicit TextInput(FileHandle opened) : file(std::move(opened)) {}

  FileHandle file;
  bool met_end_of_text = false;
  SysResult failure;  // the read that failed, where one did
};

// Delivers up to count translated bytes into dst. Returns the number
// delivered (0 at the end of the text) or -1 on a read error (input.failure
// tells why).
int32_t read_text(FileSystem& files, TextInput& input, char* dst, int32_t count);

// Writes one file after another in text mode, every LF as CR LF (or, where
// asked, as it is), through one buffer kept from file to file: a text handed
// over in many pieces needs no copy of its own, and a text that fits the
// buffer goes out in one write.
class TextWriter {
 public:
  // Starts writing to the open file, which must outlive the writing; ends
  // what an earlier file left unfinished. Every byte that goes out is also
  // added to `digest`, when given.
  void begin(FileSystem& files, FileHandle& file, Sha256* digest = nullptr);
  // Adds count bytes to the file. A write that fails makes finish() fail.
  void put(const char* bytes, int64_t count);
  // Writes what is left. Done when the file system took every byte.
  SysResult finish();
  // Writes each LF as it is, not as CR LF, until set otherwise: for a page
  // that is to keep the line ends it had.
  void keep_line_feeds(bool keep) { keep_line_feeds_ = keep; }

 private:
  void flush();

  FileSystem* files_ = nullptr;
  FileHandle* file_ = nullptr;
  Sha256* digest_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  SysResult written_;  // failed from the first write that failed
  bool keep_line_feeds_ = false;
};

}  // namespace splyce
