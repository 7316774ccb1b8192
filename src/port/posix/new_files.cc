// New files on POSIX systems: a file made beside a page, what a file holds
// besides its bytes (owner, group, mode, extended attributes, inode flags)
// read and given through descriptors, renames, and the files killed runs
// left behind.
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
#include <string_view>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

// One extended attribute's value, or the list of names when `name` is null,
// of the open file. False when the file system refuses.
bool get_attribute(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t n = name == nullptr ? flistxattr(fd, value.data(), value.size())
                                      : fgetxattr(fd, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
    // Grown between two calls, or larger than the first guess.
    const ssize_t needed = name == nullptr ? flistxattr(fd, nullptr, 0) : fgetxattr(fd, name, nullptr, 0);
    if (needed < 0) return false;
    value.assign(static_cast<std::size_t>(needed) + 64, '\0');
  }
}

// Every extended attribute of the open file, by name: the access list and
// security labels are attributes too. False when one of them cannot be had;
// a file system without any gives none.
bool read_attributes(int fd, std::map<std::string, std::string>& into) {
  into.clear();
  std::string names(1024, '\0');
  if (!get_attribute(fd, nullptr, names)) return errno == ENOTSUP;
  std::string value(256, '\0');
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (*name == '\0') continue;
    value.resize(value.capacity());
    if (!get_attribute(fd, name, value)) return false;
    into.emplace(name, value);
  }
  return true;
}

// Gives the open file the attributes. False when one of them cannot be set.
bool give_attributes(const std::map<std::string, std::string>& attributes, int to) {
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
constexpr int KEPT_FLAGS = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_NOCOW_FL | FS_COMPR_FL | FS_NOCOMP_FL;

// The kept flags of the open file; 0 where the file system keeps none.
int kept_flags(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags & KEPT_FLAGS;
}

// Gives the open file the page's kept flags; false when they cannot be set.
// A page with none leaves the new file the flags its folder gives new files.
bool give_flags(int fd, int wanted) {
  if (wanted == 0) return true;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  const int set = (flags & ~KEPT_FLAGS) | wanted;
  return set == flags || ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
}
#else
int kept_flags(int) { return 0; }
bool give_flags(int, int wanted) { return wanted == 0; }
#endif

// Makes a new file with permission bits `mode` (before the umask) in the
// folder of `beside`, reached as `folder` tells (AT_FDCWD: by its path),
// named as `name` tells; `made` gets its path. -1 when none can be made
// there. Made with the page's own bits, a replacement rarely needs a chmod
// afterwards.
int make_beside(int folder, const std::string& beside, const NewFileName& name, mode_t mode,
                std::mt19937_64& random, std::string& made) {
  static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t own = beside.rfind('/') + 1;
  // A name taken (by a file of another run, or planted) is drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = beside.substr(0, own) + name.head;
    for (int i = 0; i < name.unique; ++i) path += LETTERS[random() % LETTERS.size()];
    path += name.tail;
    const char* within = folder == AT_FDCWD ? path.c_str() : path.c_str() + own;
    const int fd = ::openat(folder, within, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      made = std::move(path);
      return fd;
    }
    if (errno != EEXIST || name.unique == 0) return -1;
  }
  return -1;  // errno: EEXIST
}

}  // namespace

PosixPlatform::PosixPlatform()
    : Platform(PathStyle{true, '/'}, {{ENOENT, ENOTDIR}, {}}),
      real_user_(getuid()),
      user_is_effective_(getuid() == geteuid()),
      names_(std::random_device{}()) {}

FileHandle PosixPlatform::create_beside(const std::string& real, const NewFileName& name, NewFilePurpose purpose,
                                        const FileInfo* page, std::string& made, std::string& target) {
  // Beside the file itself, so that a link stays a link and the new file is
  // on the page's own file system.
  target = real;
  const AtName name_of_page = at(target);
  if (name_of_page.reason != 0) return unopened(name_of_page.reason);
  mode_t mode = 0600;
  if (purpose == NewFilePurpose::replacement) {
    struct stat st;
    FileInfo now = page != nullptr ? *page : FileInfo{};
    if (!now.exists) {
      if (::fstatat(name_of_page.folder, name_of_page.name.c_str(), &st, 0) != 0) return unopened(errno);
      now = info_of(st);
    }
    if (!now.is_regular) return unopened(EINVAL);
    if (now.read_only) return unopened(EACCES);
    // Only a file this process may open for writing gets replaced. The owner
    // may write exactly when the owner's write bit is set (an access list
    // does not change that); only for anyone else is the system asked.
    const bool owner_may_write = user_is_effective_ && now.owner == real_user_ && (now.mode & S_IWUSR) != 0;
    if (!owner_may_write && faccessat(name_of_page.folder, name_of_page.name.c_str(), W_OK, 0) != 0) {
      return unopened(errno);
    }
    mode = static_cast<mode_t>(now.mode & 0777);
  }
  const int fd = make_beside(name_of_page.folder, target, name, mode, names_, made);
  return fd < 0 ? unopened(errno) : handle(fd);
}

std::optional<Keeping> PosixPlatform::keeping_of(FileHandle& file, const std::string& path, const FileInfo* now) {
  int fd = file.is_open() ? number_of(file) : -1;
  FileHandle opened;
  if (fd < 0) {
    opened = open_for_reading(path);
    if (!opened.is_open()) return std::nullopt;
    fd = number_of(opened);
  }
  FileInfo status = now != nullptr ? *now : FileInfo{};
  struct stat st;
  if (!status.exists) {
    if (fstat(fd, &st) != 0) return std::nullopt;
    status = info_of(st);
  }
  Keeping keeping;
  keeping.owner = status.owner;
  keeping.group = status.group;
  keeping.mode = status.mode;
  keeping.flags = kept_flags(fd);
  if (!read_attributes(fd, keeping.attributes)) return std::nullopt;
  return keeping;
}

SysResult PosixPlatform::give_keeping(FileHandle& file, const Keeping& keeping) {
  const int fd = number_of(file);
  struct stat got;
  if (fstat(fd, &got) != 0) return SysResult::failed(errno);
  // Only what differs is set. A group member may hand the file to the group;
  // only root may hand it to another owner.
  const bool owner_differs = got.st_uid != keeping.owner || got.st_gid != keeping.group;
  if (owner_differs && fchown(fd, got.st_uid != keeping.owner ? keeping.owner : static_cast<uid_t>(-1),
                              got.st_gid != keeping.group ? keeping.group : static_cast<gid_t>(-1)) != 0) {
    return SysResult::failed(errno);
  }
  if (!give_attributes(keeping.attributes, fd) || !give_flags(fd, keeping.flags)) return SysResult::failed(errno);
  // Last: a change of owner clears the set-id bits, and an access list sets the group bits.
  if ((got.st_mode & 07777) != keeping.mode || owner_differs || !keeping.attributes.empty()) {
    if (fchmod(fd, keeping.mode) != 0) return SysResult::failed(errno);
  }
  // Writing clears the set-id bits unless we are privileged: put back
  // through the descriptor when the file is closed, never by its name,
  // which another user of the folder may have swapped meanwhile.
  if ((keeping.mode & 06000) != 0) keep_mode_at_close(file, keeping.mode);
  return {};
}

SysResult PosixPlatform::remove(const std::string& path, bool only_own_file) {
  if (only_own_file) return remove_own_file(path);
  const AtName name = at(path);
  if (name.reason != 0) return SysResult::failed(name.reason);
  return result_of(::unlinkat(name.folder, name.name.c_str(), 0) == 0);
}

SysResult PosixPlatform::rename_file(const std::string& from, const std::string& to) {
  const AtName target = at(to);
  const AtName moved = at(from, false);
  if (target.reason != 0) return SysResult::failed(target.reason);
  if (moved.reason != 0) return SysResult::failed(moved.reason);
  return result_of(::renameat(moved.folder, moved.name.c_str(), target.folder, target.name.c_str()) == 0);
}

FileHandle PosixPlatform::open_leftover(const std::string& path) {
  const AtName name = at(path);
  if (name.reason != 0) return unopened(name.reason);
  const int fd = ::openat(name.folder, name.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return unopened(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    ::close(fd);
    // Not a file this user's run left: the program's finding.
    return unopened(0);
  }
  return handle(fd, info_of(st));
}

SysResult PosixPlatform::remove_own_file(const std::string& path) {
  const AtName name = at(path);
  if (name.reason != 0) return SysResult::failed(name.reason);
  struct stat st;
  if (::fstatat(name.folder, name.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return SysResult::failed(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return SysResult::failed(0);
  return result_of(::unlinkat(name.folder, name.name.c_str(), 0) == 0);
}

}  // namespace splyce
