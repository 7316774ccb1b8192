// The one door through which the program reaches the disk and the console.
// Real runs use the POSIX or Windows implementation; tests use an in-memory
// fake that can fail on request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace splyce {

// How paths are split and built on a platform.
struct PathStyle {
  // POSIX: both '/' and '\' separate directories. Windows: only '\'.
  bool slash_separates = true;
  // The separator the program puts between a directory and a name.
  char joiner = '/';
  // Windows: "C:" names a drive, and "C:\" its root.
  bool drive_letters = false;
};

// Tells one state of one file from any other: a file put in its place, or
// the same file written since, gives a different identity. All zero where
// the platform cannot tell.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // time of the last change of the bytes
  // Time of the last change of anything about the file: its mode, owner or
  // attributes, changed since the load, are not to be undone by a write-back
  // that carries what the load saw.
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the program needs to know about a name on disk. Links are followed.
struct FileInfo {
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;
  bool read_only = false;  // nobody may write it, whoever runs the program
  int64_t size = 0;
  int64_t links = 1;       // hard links to the file
  FileIdentity identity;
};

// What a directory entry is, as the directory itself tells it: a symbolic
// link is a link, whatever it leads to.
enum class EntryKind { regular, directory, link, other };

struct DirectoryEntry {
  std::string name;  // exactly as listed
  EntryKind kind = EntryKind::other;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual PathStyle path_style() const = 0;

  // --- Files. A descriptor is open when it is greater than 0.
  virtual FileInfo inspect(const std::string& path) = 0;
  // Opens an existing regular file for raw reading; never creates one.
  virtual int open_for_reading(const std::string& path) = 0;
  // Opens an existing, writable regular file and truncates it; never creates one.
  virtual int open_for_rewriting(const std::string& path) = 0;
  // Raw bytes: fills up to count, fewer only at the end of the file; -1 on error.
  virtual int64_t read(int fd, char* dst, int64_t count) = 0;
  // Raw bytes: the number taken, which is count unless the platform refused; -1 on error.
  virtual int64_t write(int fd, const char* src, int64_t count) = 0;
  virtual int close_file(int fd) = 0;

  // --- Whole-file replacement.
  // Creates a new, empty file beside the file that `path` names (through
  // links), with that file's permissions, and opens it for writing. Gives the
  // new file's name and the name it is to replace. <= 0 when no file can be
  // made there.
  virtual int create_replacement(const std::string& path, std::string& temp_path,
                                 std::string& target_path) = 0;
  // Moves the written replacement over its target. A destination is never
  // created: callers find the target still in place just before the move
  // (a replacement this platform did not make has its target looked at here).
  virtual bool commit_replacement(const std::string& temp_path, const std::string& target_path) = 0;
  virtual bool remove_file(const std::string& path) = 0;

  // --- Keeping a page safe while it is replaced or rewritten.
  // What the open file is, as inspect tells it for a name; `exists` is false
  // when the platform cannot tell. Right after open_for_reading this may be
  // the file as it was opened.
  virtual FileInfo inspect_open(int fd) = 0;
  // Gives the new file from create_replacement everything the file at
  // `target_path` has besides its bytes: owner, group, mode bits, access
  // list and extended attributes. False when any of it cannot be carried
  // over; the new file is then of no use.
  virtual bool carry_attributes(int fd, const std::string& target_path) = 0;
  // As open_for_rewriting, but truncates the file only while it still is
  // `loaded`; <= 0, with the file untouched, when it is not.
  virtual int open_for_rewriting_if(const std::string& path, const FileIdentity& loaded) = 0;
  // Creates a new, empty file beside the file that `path` names, readable by
  // its creator only, and opens it for writing: it holds a page's new text
  // while the page itself is rewritten. <= 0 when no file can be made there.
  virtual int create_recovery(const std::string& path, std::string& recovery_path) = 0;
  // Puts what was written to the file on the disk itself. False on failure.
  virtual bool sync_file(int fd) = 0;

  // --- Directories.
  virtual int change_directory(const std::string& path) = 0;
  // Every entry of the directory, "." and ".." included, sorted by name in
  // byte order. An empty name lists the working directory.
  virtual bool list_directory(const std::string& path, std::vector<std::string>& names) = 0;
  // Every entry of the directory but "." and "..", in the platform's order,
  // each with its kind known without following links. False when the
  // directory cannot be listed.
  virtual bool list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;

  // --- Console.
  virtual void write_out(std::string_view text) = 0;
  virtual void write_err(std::string_view text) = 0;
  // Flushes pending output, then reads one character; returns at once at the
  // end of the input.
  virtual int read_char() = 0;

  // --- Requests from outside to end the run (interrupt, terminate, hang-up).
  // While held they wait; one that came meanwhile ends the run as soon as the
  // hold is released, with the status it would have had, after the output
  // printed so far has been flushed. Holds may nest. Use SignalHold.
  virtual void hold_signals() = 0;
  virtual void release_signals() = 0;
};

// Holds the requests to end the run for as long as it lives, so that the work
// in its scope is never cut half-way.
class SignalHold {
 public:
  explicit SignalHold(Platform& platform) : platform_(platform) { platform_.hold_signals(); }
  ~SignalHold() { platform_.release_signals(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  Platform& platform_;
};

}  // namespace splyce
