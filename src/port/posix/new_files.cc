// New files on POSIX systems: the replacement of a page and the attributes
// it carries over, the recovery file, and the files killed runs left behind.
#if defined(__linux__)
#include <linux/fs.h>
#endif
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

// One extended attribute's value, or the list of names when `name` is null.
// False when the file system refuses.
bool get_attribute(const std::string& path, const char* name, std::string& value) {
  for (;;) {
    const ssize_t n = name == nullptr ? listxattr(path.c_str(), value.data(), value.size())
                                      : getxattr(path.c_str(), name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
    // Grown between two calls, or larger than the first guess.
    const ssize_t needed = name == nullptr ? listxattr(path.c_str(), nullptr, 0) : getxattr(path.c_str(), name, nullptr, 0);
    if (needed < 0) return false;
    value.assign(static_cast<std::size_t>(needed) + 64, '\0');
  }
}

// Every extended attribute of the file at `path`, by name: the access list
// and security labels are attributes too. False when one of them cannot be
// had; a file system without any gives none.
bool read_attributes(const std::string& path, Attributes& into) {
  into.clear();
  std::string names(1024, '\0');
  if (!get_attribute(path, nullptr, names)) return errno == ENOTSUP;
  std::string value(256, '\0');
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (*name == '\0') continue;
    value.resize(value.capacity());
    if (!get_attribute(path, name, value)) return false;
    into.emplace(name, value);
  }
  return true;
}

// Gives the open file the attributes. False when one of them cannot be set.
bool copy_attributes(const Attributes& attributes, int to) {
  for (const auto& [name, value] : attributes) {
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    // A label the system gave the new file itself may already be the right one.
    std::string own(value.size() + 1, '\0');
    const ssize_t n = fgetxattr(to, name.c_str(), own.data(), own.size());
    if (n < 0 || own.compare(0, static_cast<std::size_t>(n), value) != 0 || static_cast<std::size_t>(n) != value.size()) {
      return false;
    }
  }
  return true;
}

#if defined(__linux__)
// The inode flags (chattr) that a new file takes over from the page: they
// say how the file is to be kept, not who may use it.
constexpr int CARRIED_FLAGS = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_NOCOW_FL | FS_COMPR_FL | FS_NOCOMP_FL;

// The carried flags of the file open as `fd`, or else of the file at `path`;
// 0 where the file system keeps none.
int carried_flags(const std::string& path, int fd) {
  const int opened = fd >= 0 ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  int flags = 0;
  if (ioctl(fd >= 0 ? fd : opened, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  if (opened >= 0) ::close(opened);
  return flags & CARRIED_FLAGS;
}

// Gives the open new file the carried flags; false when they cannot be set.
bool carry_flags(int fd, int wanted) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return wanted == 0;
  const int set = (flags & ~CARRIED_FLAGS) | wanted;
  return set == flags || ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
}
#else
int carried_flags(const std::string&, int) { return 0; }
bool carry_flags(int, int wanted) { return wanted == 0; }
#endif

// Makes a new file, readable and writable by its creator only, in the folder
// of `beside`, named as `name` tells; `made` gets its path. -1 when none can
// be made there.
int create_beside(const std::string& beside, const NewFileName& name, std::string& made) {
  std::string path = beside.substr(0, beside.rfind('/') + 1) + name.head +
                     std::string(static_cast<std::size_t>(name.unique), 'X') + name.tail;
  const int fd = mkostemps(path.data(), static_cast<int>(name.tail.size()), O_CLOEXEC);
  if (fd >= 0) made = std::move(path);
  return fd;
}

}  // namespace

PosixPlatform::PosixPlatform() : real_user_(getuid()), user_is_effective_(getuid() == geteuid()) {}

FileHandle PosixPlatform::create_replacement(const std::string& path, const NewFileName& name, std::string& temp_path,
                                             std::string& target_path) {
  target_path = native(path);
  struct stat st;
  if (::lstat(target_path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    // The replacement goes beside the file itself, so that a link stays a link.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(target_path.c_str(), nullptr), &std::free);
    if (!resolved || ::stat(resolved.get(), &st) != 0) return {};
    target_path = resolved.get();
  }
  if (!S_ISREG(st.st_mode) || nobody_may_write(st)) return {};
  // Only a file this process may open for writing gets replaced.
  // The owner may write exactly when the owner's write bit is set (an access
  // list does not change that); only for anyone else is the system asked.
  const bool owner_may_write = user_is_effective_ && st.st_uid == real_user_ && (st.st_mode & S_IWUSR) != 0;
  if (!owner_may_write && access(target_path.c_str(), W_OK) != 0) return {};
  const int fd = create_beside(target_path, name, temp_path);
  if (fd < 0) return {};
  replaced_[fd] = st;
  replacing_[temp_path] = st.st_mode & 07777;
  // Writing clears the set-id bits unless we are privileged: put back
  // through the descriptor when the file is closed, never by its name,
  // which another user of the folder may have swapped meanwhile.
  if ((st.st_mode & 06000) != 0) new_set_id_modes_[fd] = st.st_mode & 07777;
  return handle(fd);
}

bool PosixPlatform::commit_replacement(const std::string& temp_path, const std::string& target_path) {
  if (const auto it = replacing_.find(temp_path); it != replacing_.end()) {
    // Made here: its set-id bits were put back through its descriptor.
    replacing_.erase(it);
  } else {
    struct stat st;
    if (::lstat(target_path.c_str(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    // Writing cleared the set-id bits of the new file unless we are privileged.
    if ((mode & 06000) != 0 && ::chmod(temp_path.c_str(), mode) != 0) return false;
  }
  return ::rename(temp_path.c_str(), target_path.c_str()) == 0;
}

bool PosixPlatform::remove_file(const std::string& path) {
  replacing_.erase(path);
  return ::unlink(native(path).c_str()) == 0;
}

bool PosixPlatform::carry_attributes(FileHandle& file, const std::string& target_path, FileHandle* page) {
  const int fd = number_of(file);
  const int page_fd = page != nullptr && page->is_open() ? number_of(*page) : -1;
  const auto it = replaced_.find(fd);
  struct stat want;
  if (it != replaced_.end()) {
    want = it->second;
    replaced_.erase(it);
  } else if (::stat(native(target_path).c_str(), &want) != 0) {
    return false;
  }
  struct stat got;
  if (fstat(fd, &got) != 0) return false;
  Carried carried{want.st_uid, want.st_gid, want.st_mode & 07777, {}, carried_flags(native(target_path), page_fd)};
  // Only what differs is set. A group member may hand the file to the group;
  // only root may hand it to another owner.
  if (got.st_uid != want.st_uid || got.st_gid != want.st_gid) {
    if (fchown(fd, got.st_uid != want.st_uid ? want.st_uid : static_cast<uid_t>(-1),
               got.st_gid != want.st_gid ? want.st_gid : static_cast<gid_t>(-1)) != 0) {
      return false;
    }
  }
  if (!read_attributes(native(target_path), carried.attributes) || !copy_attributes(carried.attributes, fd)) return false;
  if (!carry_flags(fd, carried.flags)) return false;
  // Last: a change of owner clears the set-id bits, and an access list sets the group bits.
  if ((got.st_mode & 07777) != (want.st_mode & 07777) || got.st_uid != want.st_uid || got.st_gid != want.st_gid) {
    if (fchmod(fd, want.st_mode & 07777) != 0) return false;
  }
  carried_[native(target_path)] = std::move(carried);
  return true;
}

bool PosixPlatform::attributes_unchanged(const std::string& target_path, FileHandle* page) {
  const int page_fd = page != nullptr && page->is_open() ? number_of(*page) : -1;
  const auto it = carried_.find(native(target_path));
  if (it == carried_.end()) return true;
  const Carried carried = std::move(it->second);
  carried_.erase(it);
  struct stat now;
  if (::stat(native(target_path).c_str(), &now) != 0) return false;
  Attributes attributes;
  return now.st_uid == carried.owner && now.st_gid == carried.group && (now.st_mode & 07777) == carried.mode &&
         read_attributes(native(target_path), attributes) && attributes == carried.attributes &&
         carried_flags(native(target_path), page_fd) == carried.flags;
}

FileHandle PosixPlatform::create_recovery(const std::string& path, const NewFileName& name,
                                          std::string& recovery_path) {
  const int fd = create_beside(real_file(native(path)), name, recovery_path);
  return fd < 0 ? FileHandle() : handle(fd);
}

bool PosixPlatform::rename_file(const std::string& from, const std::string& to) {
  return ::rename(native(from).c_str(), native(to).c_str()) == 0;
}

FileHandle PosixPlatform::open_private(const std::string& path) {
  const int fd = ::open(native(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
      (st.st_mode & 07777) != 0600) {
    ::close(fd);
    return {};
  }
  opened_[fd] = st;
  return handle(fd);
}

bool PosixPlatform::remove_leftover(const std::string& path) {
  struct stat st;
  if (::lstat(native(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return ::unlink(native(path).c_str()) == 0;
}

}  // namespace splyce
