// The platform on POSIX systems. A '\' in a path is taken as a separator and
// becomes '/' before the file system sees it.
#pragma once

#include <map>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "os/platform.h"

namespace splyce {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();

  PathStyle path_style() const override { return PathStyle{true, '/'}; }

  FileInfo inspect(const std::string& path) override;
  int open_for_reading(const std::string& path) override;
  int open_for_rewriting(const std::string& path) override;
  int64_t read(int fd, char* dst, int64_t count) override;
  int64_t write(int fd, const char* src, int64_t count) override;
  int close_file(int fd) override;

  int create_replacement(const std::string& path, std::string& temp_path, std::string& target_path) override;
  bool commit_replacement(const std::string& temp_path, const std::string& target_path) override;
  bool remove_file(const std::string& path) override;

  FileInfo inspect_open(int fd) override;
  bool carry_attributes(int fd, const std::string& target_path) override;
  int open_for_rewriting_if(const std::string& path, const FileIdentity& loaded) override;
  int create_recovery(const std::string& path, std::string& recovery_path) override;
  bool sync_file(int fd) override;

  int change_directory(const std::string& path) override;
  bool list_directory(const std::string& path, std::vector<std::string>& names) override;
  bool list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override;

  void write_out(std::string_view text) override;
  void write_err(std::string_view text) override;
  int read_char() override;

  void hold_signals() override;
  void release_signals() override;

 private:
  int hold_depth_ = 0;
  sigset_t mask_before_hold_{};  // restored when the outermost hold ends
  // Set-id bits of files being rewritten in place: an unprivileged write
  // clears them, so they are put back when the file is closed.
  std::map<int, mode_t> set_id_modes_;
  // The status of the file each open replacement is to replace, for
  // carry_attributes.
  std::map<int, struct stat> replaced_;
  // The mode of the file each replacement, by its name, is to replace.
  std::map<std::string, mode_t> replacing_;
  // The status of each file opened for reading, as it was opened.
  std::map<int, struct stat> opened_;
  // Who runs the program, asked once.
  uid_t real_user_;
  bool user_is_effective_;
};

}  // namespace splyce
