// Loading a whole file in text mode.
#pragma once

#include <string>

#include "port/file_system.h"
#include "text/text_buffer.h"

namespace splyce {

enum class LoadStatus {
  loaded,
  cannot_access,  // the name cannot be examined
  over_2_gib,     // 2 GiB (2^31 bytes) or more: past what an int32_t length holds
  empty,          // size 0: an empty file, a directory
  too_large,      // size + room + 1 bytes cannot be had
  cannot_open,
  cannot_read,    // a read error, or nothing left after the translation
};

// What a load came to, and the system's reason where a call on it failed
// (0 where none did, or the system gave none).
struct LoadResult {
  LoadStatus status = LoadStatus::loaded;
  int reason = 0;
  // Where only what became of the file matters.
  operator LoadStatus() const { return status; }
};

// Loads the file with one open, one size query on the open file, one
// allocation of size + room + 1 bytes and one read; the text is followed by
// a NUL. The size and the bytes come from the one file that was opened, even
// when another file takes its name meanwhile; a file changed in place while
// it is read is read up to the size it had when it was queried, and
// `identity` (when given) tells that state of it, so that a write-back can
// see the change. Only on failure is the name looked at, to tell why.
LoadResult load_text_file(FileSystem& files, const std::string& path, int32_t room, TextBuffer& text,
                          FileIdentity* identity = nullptr);
// The same, from `file`, already opened for reading under `path` (not open:
// it could not be), which stays the caller's and stays open. `now`, where
// given, is what the open file is now (as a look at it since whatever the
// caller waited for told); otherwise the file is asked.
LoadResult load_open_text_file(FileSystem& files, FileHandle& file, const std::string& path, int32_t room,
                               TextBuffer& text, FileInfo* loaded, const FileInfo* now = nullptr);
// The same, giving all that the one size query told of the file in `loaded`.
LoadResult load_text_file(FileSystem& files, const std::string& path, int32_t room, TextBuffer& text,
                          FileInfo* loaded);

}  // namespace splyce
