/*
 * Gives a test running as root a copy of the program that another user can run: the constructor
 * makes a fresh /tmp folder and copies the program in, the destructor removes it all, run starts
 * that copy as the user, and cannot_reach and hand_over prepare the folders the run works in.
 */
#include "e2e/other_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace splyce::e2e {

namespace fs = std::filesystem;

OtherUser::OtherUser(RunAs who, const std::string& program) : who_(std::move(who)) {
  char name[] = "/tmp/splyce-other-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
  folder_ = name;
  // Anyone may pass through to the program; nobody but root may list or change the folder.
  fs::permissions(folder_, fs::perms(0711));
  program_ = (fs::path(folder_) / fs::path(program).filename()).string();
  fs::copy_file(program, program_);
  fs::permissions(program_, fs::perms(0755));
}

OtherUser::~OtherUser() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string OtherUser::cannot_reach(const std::string& folder) const {
  const fs::path whole = fs::absolute(folder).lexically_normal();
  fs::path on_the_way;
  for (const fs::path& part : whole) {
    on_the_way /= part;
    struct stat st {};
    if (stat(on_the_way.c_str(), &st) != 0) return on_the_way.string() + " cannot be inspected";
    const bool in_group = st.st_gid == who_.gid ||
                          std::find(who_.groups.begin(), who_.groups.end(), st.st_gid) != who_.groups.end();
    // Only one class of bits counts: the owner's if the uids match, else the group's, else the
    // others'. So mode 0705 with a matching group is refused, though others may enter.
    const mode_t search = st.st_uid == who_.uid ? S_IXUSR : in_group ? S_IXGRP : S_IXOTH;
    if ((st.st_mode & search) == 0) {
      return "user " + std::to_string(who_.uid) + " cannot enter " + on_the_way.string();
    }
  }
  return "";
}

void OtherUser::hand_over(const std::string& path) const {
  if (lchown(path.c_str(), who_.uid, who_.gid) != 0) throw std::runtime_error("cannot hand over " + path);
  // lchown hands over a symbolic link itself, and a link to a folder is not followed into.
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    const std::string name = entry.path().string();
    if (lchown(name.c_str(), who_.uid, who_.gid) != 0) throw std::runtime_error("cannot hand over " + name);
  }
}

RunResult OtherUser::run(const std::vector<std::string>& args, const std::string& directory) const {
  return run_program_as(who_, program_, args, directory);
}

}  // namespace splyce::e2e
