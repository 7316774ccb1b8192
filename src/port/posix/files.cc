// Open files on POSIX systems: opening, reading, writing, syncing and
// closing them, the locks between runs, and the limits of the process.
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

// Opens only regular files, and never waits on a FIFO or a device. Gives
// the file's status in *st; -1, with errno telling why, when it cannot.
int open_regular(const AtName& at, int flags, struct stat* st) {
  if (at.reason != 0) {
    errno = at.reason;
    return -1;
  }
  const int fd = ::openat(at.folder, at.name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int reason = 0;
  if (fstat(fd, st) != 0) {
    reason = errno;
  } else if (!S_ISREG(st->st_mode)) {
    reason = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
  } else if ((flags & O_ACCMODE) != O_RDONLY && nobody_may_write(*st)) {
    reason = EACCES;
  }
  if (reason != 0) {
    ::close(fd);
    errno = reason;
    return -1;
  }
  // O_NONBLOCK stays: it has no effect on a regular file.
  return fd;
}

#if defined(__linux__)
// The file opened for writing is the loaded one, copied up by an overlay
// file system: same size and modification time, a new inode number. (The
// page's lock stays with it: the overlay keeps one inode for both.)
bool copied_up(int fd, const struct stat& st, const FileIdentity& loaded) {
  constexpr long OVERLAY_MAGIC = 0x794c7630;
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != OVERLAY_MAGIC) return false;
  FileIdentity now = info_of(st).identity;
  now.device = loaded.device;
  now.inode = loaded.inode;
  return now == loaded;
}
#else
bool copied_up(int, const struct stat&, const FileIdentity&) { return false; }
#endif

}  // namespace

FileHandle PosixPlatform::open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) {
  switch (purpose) {
    case OpenFor::reading:
      return open_reading(path);
    case OpenFor::rewriting:
      return open_rewriting(path, only_if);
    case OpenFor::leftover:
      return open_leftover(path);
  }
  return {};
}

FileHandle PosixPlatform::open_reading(const std::string& path) {
  struct stat st;
  const int fd = open_regular(at(path), O_RDONLY, &st);
  if (fd < 0) return unopened(errno);
  return handle(fd, info_of(st));
}

FileHandle PosixPlatform::open_rewriting(const std::string& path, const FileIdentity* only_if) {
  // Looked at before the open too: on an overlay file system the open for
  // writing copies the file up, and the copy has a new inode number.
  const AtName name = at(path);
  struct stat before;
  if (only_if != nullptr) {
    if (name.reason != 0) return unopened(name.reason);
    if (::fstatat(name.folder, name.name.c_str(), &before, 0) != 0) return unopened(errno);
    // Another file, or the file changed: the program's finding, no system error.
    if (!(info_of(before).identity == *only_if)) return unopened(0);
  }
  struct stat st;
  const int fd = open_regular(name, O_WRONLY, &st);
  if (fd < 0) return unopened(errno);
  // Checked on the open file itself: a file put in the page's place since
  // is never the one truncated.
  const bool same = only_if == nullptr || info_of(st).identity == *only_if || copied_up(fd, st, *only_if);
  const int reason = !same ? 0 : ftruncate(fd, 0) != 0 ? errno : -1;
  if (reason >= 0) {
    ::close(fd);
    return unopened(reason);
  }
  FileHandle file = handle(fd, info_of(st));
  // Writing clears the set-id bits unless we are privileged.
  if ((st.st_mode & 06000) != 0) keep_mode_at_close(file, st.st_mode & 07777);
  return file;
}

FileInfo PosixPlatform::inspect_open(FileHandle& file) {
  struct stat st;
  if (fstat(number_of(file), &st) != 0) return not_found(errno);
  return info_of(st);
}

SysResult PosixPlatform::read(FileHandle& file, char* dst, int64_t count, int64_t& got) {
  const int fd = number_of(file);
  got = 0;
  while (got < count) {
    const ssize_t taken = ::read(fd, dst + got, static_cast<size_t>(count - got));
    if (taken < 0) {
      if (errno == EINTR) continue;
      return SysResult::failed(errno);
    }
    if (taken == 0) break;
    got += taken;
  }
  return {};
}

SysResult PosixPlatform::write(FileHandle& file, const char* src, int64_t count) {
  const int fd = number_of(file);
  int64_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd, src + done, static_cast<size_t>(count - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return SysResult::failed(errno);
    }
    // Taking nothing, the disk is full.
    if (put == 0) return SysResult::failed(ENOSPC);
    done += put;
  }
  return {};
}

SysResult PosixPlatform::sync(FileHandle& file) {
#if defined(__linux__)
  // The data and the size, not the time stamps: enough to read the bytes back.
  return result_of(fdatasync(number_of(file)) == 0);
#else
  return result_of(fsync(number_of(file)) == 0);
#endif
}

SysResult PosixPlatform::sync_folder(const std::string& path) {
  const AtName name = at(path);
  if (name.reason != 0) return SysResult::failed(name.reason);
  const int fd = ::openat(name.folder, name.name.empty() ? "." : name.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysResult::failed(errno);
  const FileHandle folder = handle(fd);
  // Some file systems cannot sync a folder (EINVAL), and a read-only one has
  // nothing to put on the disk: their names are as durable as they get.
  return result_of(fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
}

SysResult PosixPlatform::close_file(int fd, uint32_t mode_at_close) {
  const int moded = mode_at_close == 0 || fchmod(fd, static_cast<mode_t>(mode_at_close)) == 0 ? 0 : errno;
  if (::close(fd) != 0) return SysResult::failed(errno);
  return moded == 0 ? SysResult() : SysResult::failed(moded);
}

FileSystem::Lock PosixPlatform::try_lock(FileHandle& file, bool exclusive) {
  // flock, not a record lock: it needs no descriptor open for writing, so a
  // page the user may only read can be locked, and nothing is copied up on an
  // overlay file system.
  for (;;) {
    if (flock(number_of(file), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return Lock::taken;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::busy : Lock::unsupported;
  }
}

ProcessLimits PosixPlatform::limits() {
  ProcessLimits limits;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    limits.open_files = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int32_t>::max()));
  }
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    limits.file_size = static_cast<int64_t>(
        std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(std::numeric_limits<int64_t>::max())));
  }
  return limits;
}

}  // namespace splyce
