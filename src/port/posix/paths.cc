// Names on POSIX systems: the path the system is given, what a name is, the
// working directory, and the real file behind a link.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "port/posix/helpers.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

// What the permission bits let `user` do to the file, as the system would
// judge it for a process of that user with all its groups (access lists
// aside). Root may write any file.
bool user_may_write(uid_t user, const struct stat& file) {
  if (user == 0) return true;
  if (file.st_uid == user) return (file.st_mode & S_IWUSR) != 0;
  if ((file.st_mode & S_IWOTH) != 0) return true;
  if ((file.st_mode & S_IWGRP) == 0) return false;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> text(16384);
  if (getpwuid_r(user, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) return false;
  if (entry.pw_gid == file.st_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), file.st_gid) != groups.end();
}

}  // namespace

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
  const AtName name = at(path);
  if (name.reason != 0) return not_found(name.reason);
  struct stat st;
  if (::fstatat(name.folder, name.name.c_str(), &st, 0) != 0) return not_found(errno);
  return info_of(st);
}

SysResult PosixPlatform::change_directory(const std::string& path) {
  // Folders kept are reached from the working directory.
  kept_folder_.reset(-1);
  kept_folder_path_.clear();
  return result_of(::chdir(native(path).c_str()) == 0);
}

// A page's recovery file goes beside the page's real file: beside the link
// it could be on another file system. The name is looked at without
// following it first: most pages are no link, and that one look is all.
FileInfo PosixPlatform::inspect_real(const std::string& path, std::string& real) {
  real = native(path);
  const AtName name = at(path);
  if (name.reason != 0) return not_found(name.reason);
  struct stat st;
  if (::fstatat(name.folder, name.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return not_found(errno);
  if (!S_ISLNK(st.st_mode)) return info_of(st);
  const uid_t link_owner = st.st_uid;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(real.c_str(), nullptr), &std::free);
  if (resolved) real = resolved.get();
  if (::stat(real.c_str(), &st) != 0) return not_found(errno);
  FileInfo info = info_of(st);
  if (link_owner != geteuid()) info.link_owner_may_write = user_may_write(link_owner, st);
  return info;
}

}  // namespace splyce
