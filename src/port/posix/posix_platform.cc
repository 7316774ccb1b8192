#include "port/posix/posix_platform.h"

#include <dirent.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/vfs.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace splyce {
namespace {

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
  return info;
}

// Opens only regular files, and never waits on a FIFO or a device. Gives
// the file's status in *st.
int open_regular(const std::string& path, int flags, struct stat* st) {
  const int fd = ::open(native(path).c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || ((flags & O_ACCMODE) != O_RDONLY && nobody_may_write(*st))) {
    ::close(fd);
    return -1;
  }
  // O_NONBLOCK stays: it has no effect on a regular file.
  return fd;
}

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
int carried_flags(const std::string&, int) { return 0; }
bool carry_flags(int, int wanted) { return wanted == 0; }
bool copied_up(int, const struct stat&, const FileIdentity&) { return false; }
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

// The file a link leads to, where `path` names a link; otherwise `path`.
// A page's recovery file goes beside the page's real file: beside the link
// it could be on another file system.
std::string real_file(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// A standard stream that was closed when the program started gets
// /dev/null, so that no file the run opens can take its number and receive
// the console's lines.
void open_missing_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

// Every signal from outside whose default action ends the process: held
// through a write-back, so that none cuts a page half-way. Faults of the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are never held.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
    sigaddset(&set, number);
  }
#if defined(SIGIO)
  sigaddset(&set, SIGIO);
#endif
#if defined(SIGPWR)
  sigaddset(&set, SIGPWR);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
#endif
  return set;
}

// True when one of `set` waits to be delivered.
bool any_pending(const sigset_t& set) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&set, number) == 1 && sigismember(&pending, number) == 1) return true;
  }
  return false;
}

}  // namespace

PosixPlatform::PosixPlatform() : real_user_(getuid()), user_is_effective_(getuid() == geteuid()) {
  open_missing_standard_streams();
  // A reader that went away (as `| head -n 1` does) must not end the run
  // half-way: its lines fail to write and are dropped, every page is done.
  std::signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit (ulimit -f) must fail like any other
  // write, and take the failed write's way out, not end the run mid-page.
  std::signal(SIGXFSZ, SIG_IGN);
  // On a terminal, unbuffered output keeps both streams in order and shows
  // the wait prompt, which has no line end.
  if (isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IONBF, 0);
}

FileInfo PosixPlatform::inspect(const std::string& path) {
  struct stat st;
  if (::stat(native(path).c_str(), &st) != 0) return FileInfo{};
  return info_of(st);
}

FileHandle PosixPlatform::open_for_reading(const std::string& path) {
  struct stat st;
  const int fd = open_regular(path, O_RDONLY, &st);
  if (fd < 0) return {};
  // The status taken at the open answers the first inspect_open: a load
  // then costs one status query, not two.
  opened_[fd] = st;
  return handle(fd);
}

FileHandle PosixPlatform::open_for_rewriting(const std::string& path, const FileIdentity* only_if) {
  // Looked at before the open too: on an overlay file system the open for
  // writing copies the file up, and the copy has a new inode number.
  struct stat before;
  if (only_if != nullptr && (::stat(native(path).c_str(), &before) != 0 || !(info_of(before).identity == *only_if))) {
    return {};
  }
  struct stat st;
  const int fd = open_regular(path, O_WRONLY, &st);
  if (fd < 0) return {};
  // Checked on the open file itself: a file put in the page's place since
  // is never the one truncated.
  const bool same = only_if == nullptr || info_of(st).identity == *only_if || copied_up(fd, st, *only_if);
  if (!same || ftruncate(fd, 0) != 0) {
    ::close(fd);
    return {};
  }
  if ((st.st_mode & 06000) != 0) set_id_modes_[fd] = st.st_mode & 07777;
  return handle(fd);
}

std::optional<int64_t> PosixPlatform::read(FileHandle& file, char* dst, int64_t count) {
  const int fd = number_of(file);
  int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, dst + done, static_cast<size_t>(count - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool PosixPlatform::write(FileHandle& file, const char* src, int64_t count) {
  const int fd = number_of(file);
  int64_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd, src + done, static_cast<size_t>(count - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) break;
    done += put;
  }
  return done == count;
}

// The set-id bits of a new file, after its last write; false when they
// cannot be set.
bool PosixPlatform::restore_new_set_id_bits(int fd) {
  const auto it = new_set_id_modes_.find(fd);
  if (it == new_set_id_modes_.end()) return true;
  const bool restored = fchmod(fd, it->second) == 0;
  new_set_id_modes_.erase(it);
  return restored;
}

bool PosixPlatform::close_file(int fd) {
  const bool restored = restore_new_set_id_bits(fd);
  replaced_.erase(fd);
  opened_.erase(fd);
  if (const auto it = set_id_modes_.find(fd); it != set_id_modes_.end()) {
    fchmod(fd, it->second);
    set_id_modes_.erase(it);
  }
  return ::close(fd) == 0 && restored;
}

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

FileInfo PosixPlatform::inspect_open(FileHandle& file) {
  const int fd = number_of(file);
  if (const auto it = opened_.find(fd); it != opened_.end()) {
    const FileInfo info = info_of(it->second);
    opened_.erase(it);
    return info;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return FileInfo{};
  return info_of(st);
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

bool PosixPlatform::sync(FileHandle& file) {
#if defined(__linux__)
  // The data and the size, not the time stamps: enough to read the bytes back.
  return fdatasync(number_of(file)) == 0;
#else
  return fsync(number_of(file)) == 0;
#endif
}

bool PosixPlatform::sync_folder(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const FileHandle folder = handle(fd);
  // Some file systems cannot sync a folder (EINVAL), and a read-only one has
  // nothing to put on the disk: their names are as durable as they get.
  return fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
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

void PosixPlatform::pause(int milliseconds) {
  struct timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string PosixPlatform::real_path(const std::string& path) { return real_file(native(path)); }

int64_t PosixPlatform::open_file_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int32_t>::max()));
}

int64_t PosixPlatform::file_size_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(std::numeric_limits<int64_t>::max())));
}

bool PosixPlatform::change_directory(const std::string& path) { return ::chdir(native(path).c_str()) == 0; }

std::optional<std::vector<std::string>> PosixPlatform::list_directory(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.empty() ? "." : native(path).c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const struct dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

// The kind the directory records; where it records none, asked of the entry
// itself, without following a link.
EntryKind kind_of_entry(DIR* dir, const struct dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::regular;
    case DT_DIR:
      return EntryKind::directory;
    case DT_LNK:
      return EntryKind::link;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::other;
  }
  struct stat st;
  if (::fstatat(dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::other;
  return kind_of_mode(st.st_mode);
}

}  // namespace

bool PosixPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.empty() ? "." : native(path).c_str()));
  if (!dir) return false;
  entries.clear();
  errno = 0;
  while (const struct dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") entries.push_back(DirectoryEntry{std::string(name), kind_of_entry(dir.get(), *entry)});
    errno = 0;
  }
  // A listing cut short by an error would hide pages.
  return errno == 0;
}

void PosixPlatform::write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PosixPlatform::write_err(std::string_view text) {
  // Standard output is buffered and standard error is not: with both in one
  // pipe, the lines printed before an error come before it. Only errors pay.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

int PosixPlatform::read_char() {
  std::fflush(stdout);
  return std::getchar();
}

void PosixPlatform::hold_signals() {
  if (hold_depth_++ > 0) return;
  const sigset_t ending = ending_signals();
  sigprocmask(SIG_BLOCK, &ending, &mask_before_hold_);
}

bool PosixPlatform::end_requested() { return hold_depth_ > 0 && any_pending(ending_signals()); }

void PosixPlatform::release_signals() {
  if (hold_depth_ == 0 || --hold_depth_ > 0) return;
  if (any_pending(ending_signals())) {
    // The default action ends the process without flushing: keep the lines
    // that tell which pages were updated.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  sigprocmask(SIG_SETMASK, &mask_before_hold_, nullptr);
}

}  // namespace splyce
