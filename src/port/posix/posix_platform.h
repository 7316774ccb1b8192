// The platform on POSIX systems. A path that holds a '/' goes to the file
// system as it is; in one without a '/', each '\' is taken as a separator
// and becomes '/'.
//
// A file per concern: paths.cc (names, their status, the working
// directory), files.cc (open files, locks, limits), new_files.cc
// (replacements and the attributes they carry, recovery files, leftovers),
// listing.cc (listings, and folders reached through no link), console.cc,
// signals.cc (the hold on the requests to end the run, and the threads'
// signal masks), process.cc (prepare_process); helpers.h holds what they
// share.
#pragma once

#include <chrono>
#include <map>
#include <random>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "port/platform.h"
#include "port/posix/helpers.h"

namespace splyce {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();

  FileInfo inspect(const std::string& path) override;
  SysResult list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  SysResult change_directory(const std::string& path) override;
  SysResult remove(const std::string& path, bool only_own_file) override;
  SysResult rename_file(const std::string& from, const std::string& to) override;
  FileInfo inspect_real(const std::string& path, std::string& real) override;

  FileHandle open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) override;
  FileInfo inspect_open(FileHandle& file) override;
  SysResult read(FileHandle& file, char* dst, int64_t count, int64_t& got) override;
  SysResult write(FileHandle& file, const char* src, int64_t count) override;
  SysResult sync(FileHandle& file) override;
  SysResult sync_folder(const std::string& path) override;
  ProcessLimits limits() override;
  std::string reason_text(int reason) override;

  FileHandle create_beside(const std::string& real, const NewFileName& name, NewFilePurpose purpose,
                           const FileInfo* page, std::string& made, std::string& target) override;
  std::optional<Keeping> keeping_of(FileHandle& file, const std::string& path, const FileInfo* now) override;
  SysResult give_keeping(FileHandle& file, const Keeping& keeping) override;
  Lock try_lock(FileHandle& file, bool exclusive) override;

  void write_out(std::string_view text) override;
  void write_err(std::string_view text) override;
  int read_char() override;
  bool out_is_terminal() override;

  void hold_signals() override;
  void release_signals() override;
  bool end_requested() override;
  void pause(int milliseconds) override;

 private:
  FileHandle open_reading(const std::string& path);
  FileHandle open_rewriting(const std::string& path, const FileIdentity* only_if);
  FileHandle open_leftover(const std::string& path);
  SysResult remove_own_file(const std::string& path);
  SysResult close_file(int fd, uint32_t mode_at_close) override;
  // How the calls reach `path` (FileSystem::reach_folders). Through no
  // link, its folder is kept open for the calls after it (`keep`), unless
  // it is the one kept already; a call that needs two names at once keeps
  // only one of them.
  AtName at(const std::string& path, bool keep = true);

  int hold_depth_ = 0;
  sigset_t mask_before_hold_{};  // restored when the outermost hold ends
  // When end_requested last looked for a request, and how often it looks.
  static constexpr std::chrono::milliseconds LOOK_EVERY{1};
  std::chrono::steady_clock::time_point last_look_{};
  // Who runs the program, asked once.
  uid_t real_user_;
  bool user_is_effective_;
  // Draws the unique part of new files' names.
  std::mt19937_64 names_;
  // The folder reached last through no link, and its path as given.
  FolderDescriptor kept_folder_;
  std::string kept_folder_path_;
};

}  // namespace splyce
