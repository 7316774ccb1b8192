// The disk as the program sees it: names, open files, and the files that
// stand in for a page while it is replaced or rewritten. Real runs use the
// POSIX or Windows implementation; tests use an in-memory fake that can fail
// on request.
//
// The calls are primitives: how a page is saved (which checks, in which
// order, what a new file takes over from the page) is the save layer's, so
// that the in-memory fake runs the same policy as a real disk.
//
// Errors: a call that can fail says so in its result and only there, with
// the system's reason where it gave one: a failed SysResult, a handle that is
// not open (FileHandle::reason), a FileInfo whose `exists` is false
// (FileInfo::reason), or an empty optional (no reason: the callers need none).
//
// Threads: sync(FileHandle&) may run on the sync queue's threads, several
// at once, for files that are open and that nothing else writes, closes or
// looks at meanwhile. Every other call, and the opening and closing of
// handles, runs only on the run's main thread. An implementation therefore
// guards only what sync reads against what the main thread changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/file_handle.h"
#include "port/file_info.h"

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
  // A name's length counts in UTF-16 units (Windows) rather than bytes.
  bool names_in_utf16 = false;
  // Windows: a page's real file is its own name (inspect_real gives the
  // name back); a link is followed only where a file is made beside it.
  bool real_file_is_name = false;
};

// The reasons (errno, GetLastError) of a platform that tell more than that a
// call failed.
struct ReasonKinds {
  std::vector<int> no_file;          // the name leads to no file at all
  std::vector<int> volume_refusals;  // rename_file fails alike over every page of the volume
};

// What a directory entry is, as the directory itself tells it: a symbolic
// link is a link, whatever it leads to.
enum class EntryKind { regular, directory, link, other };

struct DirectoryEntry {
  std::string name;  // exactly as listed
  EntryKind kind = EntryKind::other;
  // Marked hidden by the system itself (Windows: the hidden or system
  // attribute); a name that starts with a dot says nothing here.
  bool hidden = false;
};

// The name of a new file in a given folder: `head`, then `unique` characters
// that make it a name no file there has, then `tail`. With no unique
// characters, the file is made only where no file has that very name.
struct NewFileName {
  std::string head;
  int unique = 6;
  std::string tail;
};

// What a file holds besides its bytes, as far as a new file can be given
// it: who owns it and who may do what with it. Which of it a platform keeps
// is the platform's (see each one).
struct Keeping {
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;  // permission bits, set-id bits included
  // Extended attributes by name; the access list and security labels are
  // among them.
  std::map<std::string, std::string> attributes;
  int flags = 0;         // flags that say how the file is kept (chattr)
  std::string security;  // Windows: the owner and access list, as text
  // False where a new file could not hold it all (Windows: named streams,
  // encryption, compression): the page is then rewritten in place.
  bool movable = true;
  bool operator==(const Keeping&) const = default;
};

// What a new file beside a page is for.
enum class NewFilePurpose {
  replacement,  // to take the page's place: only for a page this process may write
  recovery,     // to hold the page's new text meanwhile: readable by its creator only
};

// What the process may use, as its resource limits tell.
struct ProcessLimits {
  // The largest size a file written by this process may reach (ulimit -f);
  // a write beyond it fails.
  int64_t file_size = std::numeric_limits<int64_t>::max();
  // How many files this process may hold open at once.
  int64_t open_files = std::numeric_limits<int32_t>::max();
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  PathStyle path_style() const { return style_; }

  // --- Names.
  virtual FileInfo inspect(const std::string& path) = 0;
  // How the folders on the way to a name are reached.
  enum class Reach {
    as_named,  // as the system reads the path: links on the way followed
    // Through no link at all: from the working directory (or the root), each
    // folder on the way is opened within the one before it and refused
    // where it is a link, and names are then reached within the folder so
    // opened, so a folder swapped for a link after it was listed is never
    // entered. Where a name's folder is the one the last call reached, the
    // folder is reached again by the descriptor kept of it.
    no_links,
  };
  // How every call from now on reaches the folders on the way to the names
  // it is given (as_named until set). Windows: list_entries refuses a folder
  // that is itself a link or a junction, and holds it while it is listed;
  // other calls read names as named.
  void reach_folders(Reach reach) { reach_ = reach; }
  Reach folder_reach() const { return reach_; }
  virtual SysResult list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;
  // The path that reaches a listed entry as that very entry: `joined` is the
  // folder, as list_entries was given it, with the entry's name (its last
  // `name_size` bytes, exactly as listed) joined to it. Where the system
  // would read such a name otherwise (Windows: a trailing dot or space, a
  // device's name), a form it takes as it stands; elsewhere `joined` itself.
  virtual std::string listed_path(std::string joined, std::size_t name_size) {
    static_cast<void>(name_size);
    return joined;
  }
  // How long a name is, as the file system counts it against the most a
  // name may hold (255 on every platform the program runs on): bytes, or
  // UTF-16 units where the style says so.
  std::size_t name_units(std::string_view name) const {
    if (!style_.names_in_utf16) return name.size();
    std::size_t units = 0;
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      units += (byte & 0xC0) != 0x80 ? 1 : 0;  // a character starts
      units += byte >= 0xF0 ? 1 : 0;           // one of four bytes takes two units
    }
    return units;
  }
  virtual SysResult change_directory(const std::string& path) = 0;
  // Removes the name; with `only_own_file`, only when the name itself (not
  // followed) is a regular file of the user the program runs as, as a file
  // a killed run left behind is.
  virtual SysResult remove(const std::string& path, bool only_own_file) = 0;
  SysResult remove_file(const std::string& path) { return remove(path, false); }
  SysResult remove_leftover(const std::string& path) { return remove(path, true); }
  // Gives the file `from` the name `to` in one step, in place of any file
  // that has it (on Windows also of one that this process holds open, where
  // the volume allows).
  virtual SysResult rename_file(const std::string& from, const std::string& to) = 0;
  // A rename_file that failed for `reason` would fail alike over any page on
  // the same volume: the volume itself refuses (Windows: no file is moved
  // over one held open, as on FAT, exFAT and network drives).
  bool volume_refuses(int reason) const { return reason != 0 && among(reasons_.volume_refusals, reason); }
  // What `path` names now, as inspect tells it, and in `real` the page's
  // real file where `path` names a symbolic link (otherwise `path`): the
  // files a save makes go beside it, and are looked for there. One look at
  // the name where it is no link.
  virtual FileInfo inspect_real(const std::string& path, std::string& real) {
    real = path;
    return inspect(path);
  }
  std::string real_path(const std::string& path) {
    std::string real;
    inspect_real(path, real);
    return real;
  }

  // --- Open files. A handle tells what its file was when it was opened
  // (FileHandle::opened).
  enum class OpenFor {
    // An existing regular file, for raw reading; never creates one.
    reading,
    // An existing, writable regular file, truncated; never creates one. With
    // `only_if`, only while the open file still is in that state: otherwise
    // it is left untouched. The file keeps its mode, set-id bits included,
    // whatever is written to it.
    rewriting,
    // A file a killed run left, for reading: without following a link, and
    // only when it is a regular file of the user the program runs as, with
    // one link.
    leftover,
  };
  virtual FileHandle open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) = 0;
  FileHandle open_for_reading(const std::string& path) { return open(path, OpenFor::reading, nullptr); }
  FileHandle open_for_rewriting(const std::string& path, const FileIdentity* only_if) {
    return open(path, OpenFor::rewriting, only_if);
  }
  FileHandle open_private(const std::string& path) { return open(path, OpenFor::leftover, nullptr); }
  // What the open file is now, as inspect tells it for a name.
  virtual FileInfo inspect_open(FileHandle& file) = 0;
  // What `path` names now, as inspect tells it, where `expected` is the file
  // the run holds open and expects there: a platform may tell that the name
  // still leads to it more cheaply than it tells which file a name is.
  virtual FileInfo inspect_expecting(const std::string& path, FileHandle&) { return inspect(path); }
  // Closes `expected`, then tells what `path` names, as inspect_expecting
  // would have: the look comes after the close.
  virtual FileInfo let_go_and_inspect(FileHandle& expected, const std::string& path) {
    expected.close();
    return inspect(path);
  }
  // Raw bytes: fills up to count, fewer only at the end of the file; `got`
  // tells how many.
  virtual SysResult read(FileHandle& file, char* dst, int64_t count, int64_t& got) = 0;
  // Raw bytes; done when every one was taken.
  virtual SysResult write(FileHandle& file, const char* src, int64_t count) = 0;
  // Puts what was written to the file on the disk itself. The one call made
  // on the sync queue's threads (see the top of this file).
  virtual SysResult sync(FileHandle& file) = 0;
  // Puts the folder's names on the disk itself: every file made, renamed or
  // removed in it so far keeps its name after a power loss. `path` is the
  // folder ("" the working directory). Done too where the file system cannot
  // sync a folder, or where renames are on the disk when they return.
  virtual SysResult sync_folder(const std::string& path) = 0;
  virtual ProcessLimits limits() { return {}; }
  // The reason (as a handle or a look gives it) says the name leads to no
  // file at all, not that a file there could not be used.
  bool names_no_file(int reason) const { return reason != 0 && among(reasons_.no_file, reason); }
  // The system's own words for a reason it gave (errno, GetLastError), as
  // one line without a final full stop; empty for 0.
  virtual std::string reason_text(int reason) = 0;

  // --- New files beside a page.
  // A new, empty file named as `name` tells, beside the page's real file
  // `real` (as inspect_real gives it), for `purpose`: gives its name in `made`
  // and, in `target`, the file it stands beside. `page`, where given, is what
  // the page is now, as the run last looked (it is not asked again). Not
  // open when no file can be made there, or, for a replacement, when the
  // page is not one this process may write.
  virtual FileHandle create_beside(const std::string& real, const NewFileName& name, NewFilePurpose purpose,
                                   const FileInfo* page, std::string& made, std::string& target) = 0;
  // What the file holds besides its bytes: through `file` where it is open,
  // else by `path`. `now`, where given, is what the file is now, as the run
  // last looked: its owner, group and mode are taken from it. Nothing when
  // it cannot all be read.
  virtual std::optional<Keeping> keeping_of(FileHandle& file, const std::string& path, const FileInfo* now) = 0;
  // Gives the open file what `keeping` tells, setting only what differs; the
  // mode stays through later writes. Failed when any of it cannot be given.
  virtual SysResult give_keeping(FileHandle& file, const Keeping& keeping) = 0;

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
  explicit FileSystem(PathStyle style, ReasonKinds reasons) : style_(style), reasons_(std::move(reasons)) {}
  // A handle for the file the system knows by `number`, as it was when opened.
  FileHandle handle(int number, const FileInfo& opened = {}) { return FileHandle(*this, number, opened); }
  // A handle that is not open, for the system's `reason`.
  static FileHandle unopened(int reason) {
    FileHandle none;
    none.reason_ = reason;
    return none;
  }
  static FileInfo not_found(int reason) {
    FileInfo none;
    none.reason = reason;
    return none;
  }
  static int number_of(const FileHandle& file) { return file.number_; }
  // The mode the file is to be given again as it is closed (0: none): a
  // write by an unprivileged process clears the set-id bits.
  static void keep_mode_at_close(FileHandle& file, uint32_t mode) { file.mode_at_close_ = mode; }

 private:
  friend class FileHandle;
  // Closes what a handle stands for, giving it `mode_at_close` first where
  // that is not 0; failed when the system reports a failure.
  virtual SysResult close_file(int number, uint32_t mode_at_close) = 0;

  PathStyle style_;
  Reach reach_ = Reach::as_named;
  static bool among(const std::vector<int>& reasons, int reason) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
  }

  ReasonKinds reasons_;
};

// The system's reason for a file this process may not write (EACCES,
// ERROR_ACCESS_DENIED), for a refusal the run makes before asking.
int access_denied_reason();

}  // namespace splyce
