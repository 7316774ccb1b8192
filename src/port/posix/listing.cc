// Listing a folder on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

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

// A folder's descriptor, closed with it, until handed to a listing.
class FolderDescriptor {
 public:
  explicit FolderDescriptor(int fd) : fd_(fd) {}
  ~FolderDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderDescriptor(FolderDescriptor&& other) noexcept : fd_(other.release()) {}
  FolderDescriptor& operator=(FolderDescriptor&&) = delete;
  int get() const { return fd_; }
  // Holds `fd` instead, closing what it held; errno stays as it was.
  void reset(int fd) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    errno = error;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A folder opened through no link: from the working directory (or the root,
// for an absolute path), each name on the way opened within the folder
// before it, never following a link. Not open, with errno set, where it
// cannot be.
FolderDescriptor open_folder_without_links(const std::string& path) {
  FolderDescriptor folder(::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t start = 0;
  while (folder.get() >= 0 && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      const std::string name = path.substr(start, end - start);
      folder.reset(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    start = end + 1;
  }
  return folder;
}

}  // namespace

SysResult PosixPlatform::list_entries(const std::string& path, Reach reach, std::vector<DirectoryEntry>& entries) {
  const std::string name = path.empty() ? std::string(".") : native(path);
  std::unique_ptr<DIR, DirCloser> dir;
  if (reach == Reach::no_links) {
    FolderDescriptor folder = open_folder_without_links(name);
    if (folder.get() < 0) return SysResult::failed(errno);
    dir.reset(fdopendir(folder.get()));
    if (!dir) return SysResult::failed(errno);
    folder.release();  // the listing closes it
  } else {
    dir.reset(opendir(name.c_str()));
  }
  if (!dir) return SysResult::failed(errno);
  entries.clear();
  errno = 0;
  while (const struct dirent* entry = readdir(dir.get())) {
    const std::string_view entry_name(entry->d_name);
    if (entry_name != "." && entry_name != "..") {
      entries.push_back(DirectoryEntry{std::string(entry_name), kind_of_entry(dir.get(), *entry)});
    }
    errno = 0;
  }
  // A listing cut short by an error would hide pages.
  return result_of(errno == 0);
}

}  // namespace splyce
