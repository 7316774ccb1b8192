// Listing a folder on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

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

}  // namespace

SysResult PosixPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.empty() ? "." : native(path).c_str()));
  if (!dir) return SysResult::failed(errno);
  entries.clear();
  errno = 0;
  while (const struct dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") entries.push_back(DirectoryEntry{std::string(name), kind_of_entry(dir.get(), *entry)});
    errno = 0;
  }
  // A listing cut short by an error would hide pages.
  return result_of(errno == 0);
}

}  // namespace splyce
