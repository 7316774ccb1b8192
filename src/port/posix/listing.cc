// Folders on POSIX systems: listing one, and reaching one through no link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

// Lets a unique_ptr close a listing with closedir when it goes out of scope, on every return path.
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
    // Some file systems record no kind in the entry, so the code falls through to ask the entry
    // itself.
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

// Keeps errno so that a failed openat's reason survives the close of the folder before it.
void FolderDescriptor::reset(int fd) {
  const int error = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  errno = error;
}

FolderDescriptor open_folder_without_links(const std::string& path) {
  // An absolute path starts at the root, any other at the working directory. For "/usr/lib", "usr"
  // is opened within "/", then "lib" within "usr".
  FolderDescriptor folder(::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t start = 0;
  while (folder.get() >= 0 && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty names, from a leading, doubled or trailing '/', are skipped, so "a//b/" opens only "a"
    // and "b".
    if (end > start) {
      const std::string name = path.substr(start, end - start);
      const int inner = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A link refused says so, whatever it leads to (Linux says "not a
      // directory" for it).
      struct stat st;
      if (inner < 0 && errno == ENOTDIR && ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
      // A failed inner open leaves the descriptor at -1, which ends the loop with errno as the
      // open or the link check left it.
      folder.reset(inner);
    }
    start = end + 1;
  }
  return folder;
}

AtName PosixPlatform::at(const std::string& path, bool keep) {
  AtName at;
  std::string whole = native(path);
  // Here the whole path goes to the system as named, through the working directory.
  if (folder_reach() == Reach::as_named) {
    at.folder = AT_FDCWD;
    at.name = std::move(whole);
    return at;
  }
  const std::size_t slash = whole.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(whole) : std::string_view(whole).substr(slash + 1);
  // For "dir/" the last name is empty and becomes ".", the folder itself. For "/x" the folder is
  // "/", and for "x" it is ".".
  at.name = name.empty() ? std::string(".") : std::string(name);
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : std::string(std::string_view(whole).substr(0, slash));
  // The one kept folder is reused only for the same folder path. A new keep replaces it and closes
  // the old descriptor.
  if (kept_folder_.is_open() && folder == kept_folder_path_) {
    at.folder = kept_folder_.get();
    return at;
  }
  FolderDescriptor opened = open_folder_without_links(folder);
  if (!opened.is_open()) {
    at.reason = errno;
  } else if (keep) {
    kept_folder_ = std::move(opened);
    kept_folder_path_ = std::move(folder);
    at.folder = kept_folder_.get();
  } else {
    at.owned = std::move(opened);
    at.folder = at.owned.get();
  }
  return at;
}

SysResult PosixPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  const std::string name = path.empty() ? std::string(".") : native(path);
  std::unique_ptr<DIR, DirCloser> dir;
  if (folder_reach() == Reach::no_links) {
    FolderDescriptor folder = open_folder_without_links(name);
    if (folder.get() < 0) return SysResult::failed(errno);
    dir.reset(fdopendir(folder.get()));
    if (!dir) return SysResult::failed(errno);
    // The listing owns the descriptor from here. If fdopendir failed, the FolderDescriptor still
    // closes it.
    folder.release();  // the listing closes it
  } else {
    dir.reset(opendir(name.c_str()));
  }
  if (!dir) return SysResult::failed(errno);
  entries.clear();
  // readdir returns null both at the end and on an error, so only errno tells them apart.
  errno = 0;
  while (const struct dirent* entry = readdir(dir.get())) {
    const std::string_view entry_name(entry->d_name);
    if (entry_name != "." && entry_name != "..") {
      entries.push_back(DirectoryEntry{std::string(entry_name), kind_of_entry(dir.get(), *entry)});
    }
    // kind_of_entry's fstatat may set errno on a failure it handles itself. It is cleared so that
    // only readdir's own error counts.
    errno = 0;
  }
  // A listing cut short by an error would hide pages.
  return result_of(errno == 0);
}

}  // namespace splyce
