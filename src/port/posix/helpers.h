// What the POSIX platform's files share, all about names and their status:
// a path as the system takes it, and a status as the program describes it.
// Defined in paths.cc.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include <string>

#include "port/file_system.h"

namespace splyce {

// The path as the system takes it: in one without a '/', each '\' becomes '/'.
std::string native(const std::string& path);

// Whoever runs the program, root included, may not write such a file.
bool nobody_may_write(const struct stat& st);

// The status as FileInfo tells it.
FileInfo info_of(const struct stat& st);

// Done where the call `done`, else failed for errno as the call left it.
inline SysResult result_of(bool done) { return done ? SysResult() : SysResult::failed(errno); }

}  // namespace splyce
