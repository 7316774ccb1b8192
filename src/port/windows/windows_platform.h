// The platform on Windows. Only '\' separates directories in the program's
// own path handling; files are opened in binary mode and the program's shared
// text-mode code does the translation; the console streams are text streams.
// Names are UTF-8 inside the program and go to the system through its wide
// (UTF-16) functions; paths too long for the plain form take the long form.
//
// A file per concern: paths.cc (the names given to the system), files.cc
// (open files and locks), new_files.cc (replacements, their security and
// streams, renames by handle, recovery files, leftovers), listing.cc,
// console.cc, signals.cc (Ctrl+C and its kin), process.cc
// (prepare_process); helpers.h holds what they share.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/platform.h"

namespace splyce {

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform();
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  PathStyle path_style() const override { return PathStyle{false, '\\', true}; }

  FileInfo inspect(const std::string& path) override;
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override;
  bool change_directory(const std::string& path) override;
  bool remove_file(const std::string& path) override;

  FileHandle open_for_reading(const std::string& path) override;
  FileHandle open_for_rewriting(const std::string& path, const FileIdentity* only_if) override;
  std::optional<int64_t> read(FileHandle& file, char* dst, int64_t count) override;
  bool write(FileHandle& file, const char* src, int64_t count) override;

  FileHandle create_replacement(const std::string& path, const NewFileName& name, std::string& temp_path,
                                std::string& target_path) override;
  bool commit_replacement(const std::string& temp_path, const std::string& target_path) override;
  bool attributes_unchanged(const std::string& target_path, FileHandle* page = nullptr) override;
  bool rename_file(const std::string& from, const std::string& to) override;
  FileHandle open_private(const std::string& path) override;
  bool remove_leftover(const std::string& path) override;
  Lock try_lock(FileHandle& file, bool exclusive) override;

  // Keeping a page safe while it is replaced or rewritten.
  FileInfo inspect_open(FileHandle& file) override;
  bool carry_attributes(FileHandle& file, const std::string& target_path, FileHandle* page = nullptr) override;
  FileHandle create_recovery(const std::string& path, const NewFileName& name, std::string& recovery_path) override;
  bool sync(FileHandle& file) override;
  bool sync_folder(const std::string& path) override;
  bool list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override;

  void write_out(std::string_view text) override;
  void write_err(std::string_view text) override;
  int read_char() override;

  // Ctrl+C, Ctrl+Break and the console window closed, as on POSIX systems,
  // once prepare_process has taken them over.
  void hold_signals() override;
  void release_signals() override;
  bool end_requested() override;
  void pause(int milliseconds) override;

 private:
  bool close_file(int number) override;

  // A FileHandle's number stands for a system handle: number n is
  // handles_[n], and a closed slot holds nullptr.
  FileHandle adopt(void* system_handle);
  void* handle_of(const FileHandle& file) const;
  // The name to give the system for a path of the program.
  std::optional<std::wstring> system_path(const std::string& path) const;
  std::wstring against_long_directory(const std::wstring& name) const;
  std::optional<std::wstring> file_named_as_device(const std::wstring& path) const;

  std::vector<void*> handles_;
  // Syncs run on threads of their own while the run opens and closes files.
  mutable std::mutex handles_mutex_;
  // The names create_beside has tried: two files made in one tick differ.
  unsigned names_tried_ = 0;
  // The working directory, when it is too long for the system to hold as
  // one: an absolute path against which relative names are then resolved.
  std::wstring long_directory_;
};

}  // namespace splyce
