// A file the save reads back whole: a page's old bytes, a recovery file's
// text, a new file's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "port/file_system.h"

namespace splyce {

struct WholeFile {
  FileInfo info;  // the open file, as it was when its size was taken
  std::unique_ptr<char[]> bytes;
  int64_t size = 0;
};

// What the file must be for its bytes to be of use; nothing is read otherwise.
struct Expected {
  const FileIdentity* identity = nullptr;  // this very state of the file
  std::optional<uint64_t> size;            // this many bytes
};

// Every byte of the open file, as many as its size tells; nothing when it is
// not as `expected`, cannot be read, the memory cannot be had, or it grew
// meanwhile. `failure`, where given, then gets the system's reason, where a
// call failed (else a failure without one).
std::optional<WholeFile> read_whole_file(FileSystem& files, FileHandle& file, const Expected& expected = {},
                                         SysResult* failure = nullptr);

}  // namespace splyce
