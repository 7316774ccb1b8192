// The disk as the program sees it: names, open files, and the files that
// stand in for a page while it is replaced or rewritten. Real runs use the
// POSIX or Windows implementation; tests use an in-memory fake that can fail
// on request.
//
// Errors: a call that can fail says so in its result and only there: false,
// a handle that is not open, a FileInfo whose `exists` is false, or an empty
// optional. No call tells why; where a user must be told why, the program
// looks at the name with inspect.
//
// Threads: sync(FileHandle&) may run on the sync queue's threads, several
// at once, for files that are open and that nothing else writes, closes or
// looks at meanwhile. Every other call, and the opening and closing of
// handles, runs only on the run's main thread. An implementation therefore
// guards only what sync reads against what the main thread changes.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "port/file_handle.h"

namespace splyce {

// How paths are split and built on a platform.
struct PathStyle {
  // POSIX: both '/' and '\' separate directories. Windows: only '\'.
  bool slash_separates = true;
  // The separator the program puts between a directory and a name.
  char joiner = '/';
  // Windows: "C:" names a drive, and "C:\" its root.
  bool drive_letters = false;
  // False for a POSIX path typed with a '/': its '\' are ordinary characters.
  bool backslash_separates = true;
};

// Tells one state of one file from any other: a file put in its place, or
// the same file written since, gives a different identity. All zero where
// the platform cannot tell.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  // Time of the last change of the bytes. Not the status-change time: a
  // change of the access time, or a copy-up on an overlay file system, would
  // move it without anyone saving. A change of mode, owner or attributes is
  // caught by attributes_unchanged instead.
  int64_t modified_ns = 0;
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

// The name of a new file in a given folder: `head`, then `unique` characters
// that make it a name no file there has, then `tail`.
struct NewFileName {
  std::string head;
  int unique = 6;
  std::string tail;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual PathStyle path_style() const = 0;

  // --- Names.
  virtual FileInfo inspect(const std::string& path) = 0;
  // Every entry of the directory, "." and ".." included, in the order the
  // system gives them. An empty name lists the working directory.
  virtual std::optional<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // Every entry of the directory but "." and "..", in the platform's order,
  // each with its kind known without following links. False when the
  // directory cannot be listed.
  virtual bool list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;
  virtual bool change_directory(const std::string& path) = 0;
  virtual bool remove_file(const std::string& path) = 0;

  // --- Open files.
  // An existing regular file, for raw reading; never creates one.
  virtual FileHandle open_for_reading(const std::string& path) = 0;
  // An existing, writable regular file, truncated; never creates one. With
  // `only_if`, only while the open file still is in that state: otherwise it
  // is left untouched.
  virtual FileHandle open_for_rewriting(const std::string& path, const FileIdentity* only_if) = 0;
  // What the open file is, as inspect tells it for a name. Right after
  // open_for_reading this may be the file as it was opened.
  virtual FileInfo inspect_open(FileHandle& file) = 0;
  // Raw bytes: fills up to count, fewer only at the end of the file.
  virtual std::optional<int64_t> read(FileHandle& file, char* dst, int64_t count) = 0;
  // Raw bytes; true when every one was taken.
  virtual bool write(FileHandle& file, const char* src, int64_t count) = 0;
  // Puts what was written to the file on the disk itself. The one call made
  // on the sync queue's threads (see the top of this file).
  virtual bool sync(FileHandle& file) = 0;
  // Puts the folder's names on the disk itself: every file made, renamed or
  // removed in it so far keeps its name after a power loss. `path` is the
  // folder ("" the working directory). True too where the file system cannot
  // sync a folder, or where renames are on the disk when they return.
  virtual bool sync_folder(const std::string& path) = 0;
  // The largest size a file written by this process may reach (a resource
  // limit such as `ulimit -f`); a write beyond it fails.
  virtual int64_t file_size_limit() { return std::numeric_limits<int64_t>::max(); }
  // How many files this process may hold open at once.
  virtual int64_t open_file_limit() { return std::numeric_limits<int32_t>::max(); }

  // --- Files that stand in for a page for a while.
  // A new, empty file named as `name` tells, beside the file that `path`
  // names (through links), to replace it: gives the new file's name and the
  // name it is to replace. Not open when no file can be made there.
  virtual FileHandle create_replacement(const std::string& path, const NewFileName& name, std::string& temp_path,
                                        std::string& target_path) = 0;
  // Gives the new file from create_replacement everything the file at
  // `target_path` has besides its bytes: owner, group, mode bits, access
  // list and extended attributes. False when any of it cannot be carried
  // over; the new file is then of no use. `page`, where given, is the page
  // as it was loaded, still open: what can be read through it is.
  virtual bool carry_attributes(FileHandle& file, const std::string& target_path, FileHandle* page = nullptr) = 0;
  // True when the file at `target_path` still has every attribute that the
  // last carry_attributes for it carried: a chmod, chown or attribute set
  // since must not be undone by the new file taking the page's place.
  virtual bool attributes_unchanged(const std::string& target_path, FileHandle* page = nullptr) = 0;
  // Moves the written replacement over its target. A destination is never
  // created: callers find the target still in place just before the move
  // (a replacement this platform did not make has its target looked at here).
  virtual bool commit_replacement(const std::string& temp_path, const std::string& target_path) = 0;
  // A new, empty file named as `name` tells, beside the file that `path`
  // names, readable by its creator only: it holds a page's new text while
  // the page itself is rewritten. Not open when no file can be made there.
  virtual FileHandle create_recovery(const std::string& path, const NewFileName& name,
                                     std::string& recovery_path) = 0;
  // Gives a file the run made (a recovery file, once whole) its final name.
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;
  // The page's real file, where `path` names a symbolic link: the files the
  // write-back makes go beside it, and are looked for there. Otherwise `path`.
  virtual std::string real_path(const std::string& path) { return path; }

  // --- Files that runs killed before they ended left beside a page.
  // Opens one for reading without following a link, and only when it is a
  // regular file of the user the program runs as, with one link, readable
  // and writable by that user alone (mode 0600).
  virtual FileHandle open_private(const std::string& path) = 0;
  // Removes one, only when the name itself (not followed) is a regular file
  // of the user the program runs as.
  virtual bool remove_leftover(const std::string& path) = 0;

  // --- Locks that keep two runs of the tool off one page at once. Other
  // programs never meet them: they read and write the page as ever.
  enum class Lock {
    taken,
    busy,         // another run holds it
    unsupported,  // the file system keeps no locks: go on without
  };
  // Locks the open file, shared or exclusive, without waiting. The lock ends
  // when the file is closed.
  virtual Lock try_lock(FileHandle& file, bool exclusive) = 0;

 protected:
  FileHandle handle(int number) { return FileHandle(*this, number); }
  static int number_of(const FileHandle& file) { return file.number_; }

 private:
  friend class FileHandle;
  // Closes what a handle stands for; false when the system reports a failure.
  virtual bool close_file(int number) = 0;
};

}  // namespace splyce
