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

#include <optional>
#include <string>
#include <vector>

#include "port/platform.h"

namespace splyce {

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform();
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  FileInfo inspect(const std::string& path) override;
  SysResult list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  // The long form of the folder's full path, then the name as listed.
  std::string listed_path(std::string joined, std::size_t name_size) override;
  SysResult change_directory(const std::string& path) override;
  SysResult remove(const std::string& path, bool only_own_file) override;
  SysResult rename_file(const std::string& from, const std::string& to) override;

  FileHandle open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) override;
  FileInfo inspect_open(FileHandle& file) override;
  FileInfo inspect_expecting(const std::string& path, FileHandle& expected) override;
  FileInfo let_go_and_inspect(FileHandle& expected, const std::string& path) override;
  SysResult read(FileHandle& file, char* dst, int64_t count, int64_t& got) override;
  SysResult write(FileHandle& file, const char* src, int64_t count) override;
  SysResult sync(FileHandle& file) override;
  SysResult sync_folder(const std::string& path) override;
  std::string reason_text(int reason) override;

  // Keeping a page safe while it is replaced or rewritten. What a file keeps
  // here is its owner and access list, and whether it holds what a new file
  // could not (named streams, encryption, compression).
  FileHandle create_beside(const std::string& real, const NewFileName& name, NewFilePurpose purpose,
                           const FileInfo* page, std::string& made, std::string& target) override;
  std::optional<Keeping> keeping_of(FileHandle& file, const std::string& path, const FileInfo* now) override;
  SysResult give_keeping(FileHandle& file, const Keeping& keeping) override;
  Lock try_lock(FileHandle& file, bool exclusive) override;

  void write_out(std::string_view text) override;
  void write_err(std::string_view text) override;
  int read_char() override;
  bool out_is_terminal() override;

  // Ctrl+C, Ctrl+Break and the console window closed, as on POSIX systems,
  // once prepare_process has taken them over.
  void hold_signals() override;
  void release_signals() override;
  bool end_requested() override;
  void pause(int milliseconds) override;

 private:
  FileHandle open_reading(const std::string& path);
  FileHandle open_rewriting(const std::string& path, const FileIdentity* only_if);
  FileHandle open_leftover(const std::string& path);
  SysResult remove_own_file(const std::string& path);
  SysResult close_file(int number, uint32_t mode_at_close) override;
  // What `path` names now, told against the file that was `opened` and
  // then had the full system name `held_name` (paths.cc).
  FileInfo look_expecting(const std::string& path, const FileInfo& opened, const std::wstring& held_name);

  // A FileHandle's number is the system handle itself, in the 32 bits that
  // Windows keeps significant in every handle.
  FileHandle adopt(void* system_handle, const FileInfo& opened = {});
  static void* handle_of(const FileHandle& file);
  // A new file beside `path` for a page's new text, readable by its creator only.
  FileHandle create_recovery_file(const std::string& path, const NewFileName& pattern, std::string& recovery_path);
  // The name to give the system for a path of the program.
  std::optional<std::wstring> system_path(const std::string& path) const;
  std::wstring against_long_directory(const std::wstring& name) const;
  std::optional<std::wstring> file_named_as_device(const std::wstring& path) const;

  // Wine, whose disk is a POSIX system's whatever the volume says of itself.
  static bool on_posix_host();
  // The names create_beside has tried: two files made in one tick differ.
  unsigned names_tried_ = 0;
  // The working directory, when it is too long for the system to hold as
  // one: an absolute path against which relative names are then resolved.
  std::wstring long_directory_;
};

}  // namespace splyce
