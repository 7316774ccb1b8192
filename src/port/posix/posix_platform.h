// The platform on POSIX systems. A path that holds a '/' goes to the file
// system as it is; in one without a '/', each '\' is taken as a separator
// and becomes '/'.
//
// A file per concern: paths.cc (names, their status, the working
// directory), files.cc (open files, locks, limits), new_files.cc
// (replacements and the attributes they carry, recovery files, leftovers),
// listing.cc, console.cc, signals.cc (the hold on the requests to end the
// run, and the threads' signal masks), process.cc (prepare_process);
// helpers.h holds what they share.
#pragma once

#include <map>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "port/platform.h"

namespace splyce {

// A file's extended attributes, by name.
using Attributes = std::map<std::string, std::string>;

class PosixPlatform : public Platform {
 public:
  PosixPlatform();

  PathStyle path_style() const override { return PathStyle{true, '/'}; }

  FileInfo inspect(const std::string& path) override;
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override;
  bool change_directory(const std::string& path) override;
  bool remove_file(const std::string& path) override;

  FileHandle open_for_reading(const std::string& path) override;
  FileHandle open_for_rewriting(const std::string& path, const FileIdentity* only_if) override;
  FileInfo inspect_open(FileHandle& file) override;
  std::optional<int64_t> read(FileHandle& file, char* dst, int64_t count) override;
  bool write(FileHandle& file, const char* src, int64_t count) override;
  bool sync(FileHandle& file) override;
  bool sync_folder(const std::string& path) override;
  int64_t file_size_limit() override;
  int64_t open_file_limit() override;
  std::string real_path(const std::string& path) override;

  FileHandle create_replacement(const std::string& path, const NewFileName& name, std::string& temp_path,
                                std::string& target_path) override;
  bool carry_attributes(FileHandle& file, const std::string& target_path, FileHandle* page = nullptr) override;
  bool attributes_unchanged(const std::string& target_path, FileHandle* page = nullptr) override;
  bool commit_replacement(const std::string& temp_path, const std::string& target_path) override;
  FileHandle create_recovery(const std::string& path, const NewFileName& name, std::string& recovery_path) override;
  bool rename_file(const std::string& from, const std::string& to) override;
  FileHandle open_private(const std::string& path) override;
  bool remove_leftover(const std::string& path) override;
  Lock try_lock(FileHandle& file, bool exclusive) override;
  bool list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override;

  void write_out(std::string_view text) override;
  void write_err(std::string_view text) override;
  int read_char() override;

  void hold_signals() override;
  void release_signals() override;
  bool end_requested() override;
  void pause(int milliseconds) override;

 private:
  bool close_file(int fd) override;

  int hold_depth_ = 0;
  sigset_t mask_before_hold_{};  // restored when the outermost hold ends
  // Set-id bits of files being rewritten in place: an unprivileged write
  // clears them, so they are put back when the file is closed.
  std::map<int, mode_t> set_id_modes_;
  // The status of the file each open replacement is to replace, for
  // carry_attributes.
  std::map<int, struct stat> replaced_;
  // What carry_attributes gave each new file, by the name of the file it is
  // to replace, to be checked again just before the rename.
  struct Carried {
    uid_t owner;
    gid_t group;
    mode_t mode;
    Attributes attributes;
    int flags;
  };
  std::map<std::string, Carried> carried_;
  // The replacements this platform made, by name.
  std::map<std::string, mode_t> replacing_;
  // The mode, set-id bits included, of each open replacement whose target
  // has them: set through the descriptor when it is closed.
  std::map<int, mode_t> new_set_id_modes_;
  bool restore_new_set_id_bits(int fd);
  // The status of each file opened for reading, as it was opened.
  std::map<int, struct stat> opened_;
  // Who runs the program, asked once.
  uid_t real_user_;
  bool user_is_effective_;
};

}  // namespace splyce
