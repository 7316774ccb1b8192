// An in-memory disk and console for tests. Every operation is counted and
// can be made to fail on request: refuse outright, or take only part of a
// read or write first. Names lead to files as on a real disk: an open file
// stays the file it was when another takes its name.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "port/platform.h"

namespace splyce::testing {

// The reason the fake gives for each failure it is asked for: an I/O error,
// as Linux numbers it (EIO).
constexpr int FAKE_REASON = 5;
// Why a volume refuses every rename over a page alike, as Windows numbers
// it (ERROR_INVALID_PARAMETER).
constexpr int VOLUME_REFUSAL = 87;
// What the fake gives for a name that leads to no file, where it gives a reason.
constexpr int NO_FILE_REASON = 2;
// The reason given for a new file whose name another file has (EEXIST).
constexpr int EXISTS_REASON = 17;

enum class Op {
  inspect,
  open_for_reading,
  open_for_rewriting,     // without a condition: putting a page's old bytes back
  read,
  write,
  close,
  create_replacement,  // create_beside for a replacement
  commit_replacement,  // rename_file over a page
  remove,
  change_directory,
  list_directory,  // list_entries
  inspect_open,
  give_keeping,
  open_for_rewriting_if,  // only while the page is still what was loaded
  create_recovery,  // create_beside for a recovery file
  sync,
  try_lock,
  pause,
  keeping_of,
  rename_file,  // rename_file of any other file
  open_private,
  remove_leftover,
  sync_folder,
};
constexpr int OP_COUNT = static_cast<int>(Op::sync_folder) + 1;

// A file, whatever names lead to it.
struct MemoryFile {
  std::string bytes;
  bool read_only = false;
  int links = 1;
  // Who owns it and what it carries besides its bytes.
  int owner = 0;
  int group = 0;
  int mode = 0644;
  std::map<std::string, std::string> attributes;
  int64_t version = 0;  // counts the changes of its bytes, as a modification time would
  uint64_t device = 1;  // the volume it lies on
  bool synced = true;   // every byte written is on the disk itself
};

// One change the program made to the disk, as a power loss sees it: what
// may or may not have reached the disk itself. Names are absolute.
struct DiskChange {
  enum class Kind {
    named,         // `name` made, leading to `inode` (a new, empty file)
    renamed,       // `from` now `name`, in one step: `from` gone, `name` leads to `inode`
    unnamed,       // `name` removed
    written,       // `bytes` at `offset` in `inode`
    truncated,     // `inode` cut to `offset` bytes
    file_synced,   // every change of `inode`'s bytes so far is on the disk
    folder_synced, // every name made, renamed or removed in `name` so far is on the disk
  };
  Kind kind;
  std::string name;
  std::string from;
  uint64_t inode = 0;
  int64_t offset = 0;
  std::string bytes;
};

// Every name and file of the disk, by inode, as it stands at one moment.
struct DiskImage {
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, MemoryFile> files;
  std::set<std::string> directories;
};

class MemoryPlatform : public Platform {
 public:
  explicit MemoryPlatform(PathStyle style = PathStyle{true, '/'});

  // --- Setting up the disk. Paths are relative to the working directory.
  // A new file under the name, owned by `user`, as a save that replaces the
  // file would leave it.
  void add_file(const std::string& path, std::string bytes, bool read_only = false);
  void add_directory(const std::string& path);
  bool has_file(const std::string& path) const;
  const std::string& file(const std::string& path) const;
  // The file itself, to set its owner or attributes.
  MemoryFile& node(const std::string& path);
  // New bytes in the same file, as a program that saves in place leaves it.
  void change_file(const std::string& path, std::string bytes);
  // What inspect would tell, without counting a call.
  FileIdentity identity(const std::string& path) const;
  void remove(const std::string& path);
  void set_links(const std::string& path, int links);
  // A second name for the file, as a hard link gives it.
  void link(const std::string& existing, const std::string& path);
  // Every file and directory, as absolute paths.
  std::vector<std::string> all_files() const;
  // The whole disk, and a disk put back as an image tells (inodes kept).
  DiskImage image() const;
  void restore(const DiskImage& image);
  // Where set, every change to the disk made through the FileSystem calls
  // is appended here, in the order made.
  std::vector<DiskChange>* journal = nullptr;
  // A disk whose cache claims syncs it never makes: the journal shows none.
  bool file_syncs_ignored = false;
  bool folder_syncs_ignored = false;
  const std::string& cwd() const { return cwd_; }
  // The name an open file was opened by.
  std::string path_of(const FileHandle& file) const;

  // --- Faults. The nth call (1-based) of op fails; for read and write,
  // `keep` bytes are moved first (-1: nothing happens, the call fails).
  struct Fault {
    Op op;
    int nth = 1;
    int64_t keep = -1;
  };
  std::vector<Fault> faults;
  // Runs before every operation, with its path (empty where there is none);
  // may change the disk, for instance make a file vanish.
  std::function<void(Op, const std::string&)> before;
  // Where no new file can be made beside a page, as in a directory that cannot be written.
  bool replacement_refused = false;
  // Where a new file cannot take a page's place, as in a sticky directory.
  bool rename_refused = false;
  // Volumes (MemoryFile::device) that move no file over a page, as a FAT
  // volume on Windows does while the run holds the page open: the rename
  // fails for VOLUME_REFUSAL, which volume_refuses tells apart.
  std::set<uint64_t> volumes_refusing_renames;
  // What file_size_limit tells (the disk itself does not enforce it).
  int64_t size_limit = std::numeric_limits<int64_t>::max();

  // --- The user the program runs as. New files are theirs; a file of
  // another owner, or of a group they are not in, cannot be handed over
  // unless they are privileged.
  int user = 0;
  int group = 0;
  std::set<int> other_groups;
  bool privileged = false;
  // Attributes that only the privileged may set on a file.
  std::set<std::string> privileged_attributes;

  // --- Locks. Another run holds the file's lock, exclusive or shared, until
  // the program has paused `pauses` times (-1: for ever).
  void lock_elsewhere(const std::string& path, bool exclusive = true, int pauses = -1);
  // Another run writes the page at `path`: its new file is there, held (for
  // `pauses` pauses, or throughout), as such a run holds it.
  void write_elsewhere(const std::string& path, int pauses = -1);
  // Where the file system keeps no locks.
  bool locks_unsupported = false;
  // The names the program's locked open files were opened by.
  std::vector<std::string> locked_paths() const;
  int64_t paused_ms = 0;  // time the program asked to wait, in all

  int calls(Op op) const;
  int calls(Op op, const std::string& path) const;

  // --- Console.
  std::string out;
  std::string err;
  // Both streams in the order written, each piece of standard error after a "!".
  std::string both;
  std::string input;  // what read_char reads

  // --- FileSystem. What a file keeps besides its bytes is as on POSIX:
  // owner, group, mode and attributes; a read-only file is one with the
  // flag 1 among its kept flags.
  FileInfo inspect(const std::string& path) override;
  SysResult list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override;
  SysResult change_directory(const std::string& path) override;
  SysResult remove(const std::string& path, bool only_own_file) override;
  SysResult rename_file(const std::string& from, const std::string& to) override;
  FileHandle open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) override;
  FileInfo inspect_open(FileHandle& file) override;
  SysResult read(FileHandle& file, char* dst, int64_t count, int64_t& got) override;
  SysResult write(FileHandle& file, const char* src, int64_t count) override;
  SysResult sync(FileHandle& file) override;
  SysResult sync_folder(const std::string& path) override;
  // Enough to tell the fake's reasons apart in a message.
  std::string reason_text(int reason) override { return reason == 0 ? "" : "system reason " + std::to_string(reason); }
  ProcessLimits limits() override { return ProcessLimits{size_limit, std::numeric_limits<int32_t>::max()}; }
  FileHandle create_beside(const std::string& real, const NewFileName& name, NewFilePurpose purpose,
                           const FileInfo* page, std::string& made, std::string& target) override;
  std::optional<Keeping> keeping_of(FileHandle& file, const std::string& path, const FileInfo* now) override;
  SysResult give_keeping(FileHandle& file, const Keeping& keeping) override;
  Lock try_lock(FileHandle& file, bool exclusive) override;

  // --- ConsoleStreams.
  void write_out(std::string_view text) override {
    out.append(text);
    both.append(text);
  }
  void write_err(std::string_view text) override {
    err.append(text);
    both.append("!").append(text);
  }
  int read_char() override;
  bool out_is_terminal() override { return terminal; }
  bool terminal = false;                          // what out_is_terminal says

  // --- SignalGate. Signals never come here; the holds are only counted.
  void hold_signals() override {
    ++signals_held;
    ++signal_holds_taken;
  }
  void release_signals() override { --signals_held; }
  // A request to end the run that came while held, as end_requested() tells.
  bool end_requested() override { return signals_held > 0 && request_to_end; }
  bool request_to_end = false;
  void pause(int milliseconds) override;
  int signals_held = 0;        // holds in force now
  int signal_holds_taken = 0;  // holds taken so far

 protected:
  SysResult close_file(int fd, uint32_t mode_at_close) override;

 private:
  struct OpenFile {
    std::string path;
    uint64_t inode = 0;
    int64_t position = 0;
  };

  std::string absolute(const std::string& path) const;
  // Counts the call; true when it is to fail, with the bytes it may still move in *keep.
  bool fails(Op op, const std::string& path, int64_t* keep = nullptr);
  MemoryFile* find(const std::string& absolute_path);
  FileInfo info_of(uint64_t inode) const;
  uint64_t new_file(const std::string& absolute_path, MemoryFile file);
  FileHandle open_inode(const std::string& path, uint64_t inode);
  FileHandle open_reading(const std::string& path);
  FileHandle open_rewriting(const std::string& path, const FileIdentity* only_if);
  FileHandle open_leftover(const std::string& path);
  SysResult remove_own_file(const std::string& path);
  // The open file's entry, or null for a handle of no file of this disk.
  OpenFile* open_file(const FileHandle& file);
  std::string beside(const std::string& absolute_path, const std::string& name) const;
  std::string new_name(const std::string& page, const NewFileName& name);
  void record(DiskChange change);

  std::string cwd_ = "/";
  std::map<std::string, uint64_t> names_;  // name -> file
  std::map<uint64_t, MemoryFile> files_;   // by inode; a file without a name stays while open
  std::set<std::string> directories_{"/"};
  std::map<int, OpenFile> open_;
  struct Holder {
    bool exclusive = true;
    int pauses = -1;
  };
  std::map<int, bool> locks_;                  // open file -> exclusive
  std::map<uint64_t, Holder> held_elsewhere_;  // by inode
  int next_fd_ = 3;
  uint64_t next_inode_ = 1;
  int temp_counter_ = 0;
  std::map<Op, int> op_calls_;
  std::map<std::pair<Op, std::string>, int> path_calls_;
  std::size_t input_pos_ = 0;
};

}  // namespace splyce::testing
