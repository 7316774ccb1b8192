// Names on POSIX systems: the path the system is given, what a name is, the
// working directory, and the real file behind a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {

// A path that holds a '/' is a POSIX path, taken as it is: its '\' are part
// of names (a name from a listing is never split). Only in one without a
// '/' does '\' separate, as on Windows.
std::string native(const std::string& path) {
  std::string p = path;
  if (p.find('/') != std::string::npos) return p;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

bool nobody_may_write(const struct stat& st) { return (st.st_mode & 0222) == 0; }

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.exists = true;
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.read_only = nobody_may_write(st);
  info.size = info.is_regular ? static_cast<int64_t>(st.st_size) : 0;
  info.links = static_cast<int64_t>(st.st_nlink);
  info.identity.device = static_cast<uint64_t>(st.st_dev);
  info.identity.inode = static_cast<uint64_t>(st.st_ino);
  info.identity.size = static_cast<int64_t>(st.st_size);
  info.identity.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.mode = st.st_mode & 07777;
  info.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return info;
}

FileInfo PosixPlatform::inspect(const std::string& path) {
  struct stat st;
  if (::stat(native(path).c_str(), &st) != 0) return not_found(errno);
  return info_of(st);
}

SysResult PosixPlatform::change_directory(const std::string& path) {
  return result_of(::chdir(native(path).c_str()) == 0);
}

// A page's recovery file goes beside the page's real file: beside the link
// it could be on another file system. The name is looked at without
// following it first: most pages are no link, and that one look is all.
FileInfo PosixPlatform::inspect_real(const std::string& path, std::string& real) {
  real = native(path);
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return not_found(errno);
  if (!S_ISLNK(st.st_mode)) return info_of(st);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(real.c_str(), nullptr), &std::free);
  if (resolved) real = resolved.get();
  if (::stat(real.c_str(), &st) != 0) return not_found(errno);
  return info_of(st);
}

}  // namespace splyce
