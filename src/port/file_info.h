// What the program knows of one file: which state of which file it is, and
// what a look at it told.
#pragma once

#include <cstdint>

namespace splyce {

// Tells one state of one file from any other: a file put in its place, or
// the same file written since, gives a different identity. All zero where
// the platform cannot tell.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  // Time of the last change of the bytes. Not the status-change time: a
  // change of the access time, or a copy-up on an overlay file system, would
  // move it without anyone saving. A change of mode, owner or attributes is
  // caught by comparing what the file keeps (Keeping) instead.
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the program needs to know about a name on disk. Links are followed.
struct FileInfo {
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;
  bool read_only = false;  // nobody may write it, whoever runs the program
  int64_t size = 0;
  int64_t links = 1;       // hard links to the file
  FileIdentity identity;
  // Who owns it and its permission bits, where the platform has them (0 elsewhere).
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
  // Time of the last change of anything about the file (bytes, owner, mode,
  // attributes, flags), as the system keeps it; 0 where the platform cannot
  // tell. Moves with the bytes too: only an unchanged value means something.
  int64_t changed_ns = 0;
  // False where the name is a symbolic link of another user than the one
  // the program runs as, and that user may not write the file it leads to:
  // a link lends no rights its owner lacks.
  bool link_owner_may_write = true;
  // Where `exists` is false: why the name could not be looked at, as the
  // system said (errno, GetLastError; 0 where it did not say).
  int reason = 0;
};

}  // namespace splyce
