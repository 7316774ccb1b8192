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

// A folder's descriptor, closed with it.
class FolderDescriptor {
 public:
  FolderDescriptor() = default;
  explicit FolderDescriptor(int fd) : fd_(fd) {}
  ~FolderDescriptor() { reset(-1); }
  FolderDescriptor(FolderDescriptor&& other) noexcept : fd_(other.release()) {}
  FolderDescriptor& operator=(FolderDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Holds `fd` instead, closing what it held; errno stays as it was.
  void reset(int fd);
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A folder opened through no link: from the working directory (or the root,
// for an absolute path), each name on the way opened within the folder
// before it, never following a link. Not open, with errno set, where it
// cannot be. Defined in listing.cc.
FolderDescriptor open_folder_without_links(const std::string& path);

// A name as the system's *at calls take it: within `folder` (AT_FDCWD: the
// working directory, the name read as named).
// `reason` is errno where the folder could not be reached.
struct AtName {
  int folder = -1;
  std::string name;
  int reason = 0;
  FolderDescriptor owned;  // where the folder was opened for this name alone
};

// Done where the call `done`, else failed for errno as the call left it.
inline SysResult result_of(bool done) { return done ? SysResult() : SysResult::failed(errno); }

}  // namespace splyce
