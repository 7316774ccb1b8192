// The in-memory disk itself: its names and folders, setting it up and
// looking at it, the faults and counts of its calls, what a name tells, the
// listing of a folder, locks, pauses and the console's input. The calls on
// files are in memory_platform_files.cc.
#include "support/memory_platform.h"

#include <algorithm>
#include <stdexcept>

namespace splyce::testing {
namespace {

// Expects an absolute path: "/x/y" gives "/x" and "/x" gives "/".
std::string parent_of(const std::string& absolute_path) {
  const std::size_t slash = absolute_path.rfind('/');
  return slash == 0 ? "/" : absolute_path.substr(0, slash);
}

}  // namespace

MemoryPlatform::MemoryPlatform(PathStyle style) : Platform(style, {{NO_FILE_REASON}, {VOLUME_REFUSAL}}) {}

// Joins a relative path to cwd_, then splits it on '/', dropping empty and "." parts. ".." removes
// the previous part but never climbs above the root. With cwd "/w", "a/./../b" gives "/w/b" and
// "../../x" gives "/x".
std::string MemoryPlatform::absolute(const std::string& path) const {
  std::string p = path;
  // As on POSIX, a path that holds a '/' keeps its '\\' as parts of names.
  if (!path_style().slash_separates || p.find('/') == std::string::npos) std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty() || p[0] != '/') p = cwd_ + "/" + p;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs to start == size so the part after the last slash is taken; a trailing slash yields an
  // empty part, which is dropped.
  while (start <= p.size()) {
    const std::size_t slash = std::min(p.find('/', start), p.size());
    const std::string part = p.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string MemoryPlatform::beside(const std::string& absolute_path, const std::string& name) const {
  const std::string folder = parent_of(absolute_path);
  // Avoids a double slash when the folder is the root.
  return folder + (folder == "/" ? "" : "/") + name;
}

MemoryFile* MemoryPlatform::find(const std::string& absolute_path) {
  const auto it = names_.find(absolute_path);
  return it == names_.end() ? nullptr : &files_.at(it->second);
}

uint64_t MemoryPlatform::new_file(const std::string& absolute_path, MemoryFile file) {
  // The counter only rises, and restore lifts it above every kept inode, so a new file never takes
  // an inode already in use.
  const uint64_t inode = next_inode_++;
  files_[inode] = std::move(file);
  names_[absolute_path] = inode;
  return inode;
}

FileHandle MemoryPlatform::open_inode(const std::string& path, uint64_t inode) {
  // The entry holds the inode, not just the name, so a later rename over that name does not change
  // which file the handle reads or writes.
  open_[next_fd_] = OpenFile{absolute(path), inode, 0};
  return handle(next_fd_++);
}

MemoryPlatform::OpenFile* MemoryPlatform::open_file(const FileHandle& file) {
  const auto o = open_.find(number_of(file));
  return o == open_.end() ? nullptr : &o->second;
}

void MemoryPlatform::add_file(const std::string& path, std::string bytes, bool read_only) {
  const std::string a = absolute(path);
  // Makes every parent folder first, so listing the folder shows the file.
  add_directory(parent_of(a));
  MemoryFile file;
  file.bytes = std::move(bytes);
  file.read_only = read_only;
  file.owner = user;
  file.group = group;
  new_file(a, std::move(file));
}

void MemoryPlatform::add_directory(const std::string& path) {
  // Inserts each ancestor until one is already there. "/" is present from the start, so the walk
  // stops there at the latest.
  for (std::string a = absolute(path); directories_.insert(a).second; a = parent_of(a)) {
  }
}

bool MemoryPlatform::has_file(const std::string& path) const { return names_.count(absolute(path)) != 0; }

const std::string& MemoryPlatform::file(const std::string& path) const {
  const auto it = names_.find(absolute(path));
  // Throws out_of_range when no name leads to a file.
  if (it == names_.end()) throw std::out_of_range("no file " + path);
  return files_.at(it->second).bytes;
}

MemoryFile& MemoryPlatform::node(const std::string& path) { return files_.at(names_.at(absolute(path))); }

void MemoryPlatform::change_file(const std::string& path, std::string bytes) {
  MemoryFile& f = node(path);
  f.bytes = std::move(bytes);
  // The version bump changes the file's identity and changed_ns, as a modification time would.
  ++f.version;
}

FileIdentity MemoryPlatform::identity(const std::string& path) const {
  const auto it = names_.find(absolute(path));
  return it == names_.end() ? FileIdentity{} : info_of(it->second).identity;
}

// Only the name goes; the file stays in files_, so an open handle still reaches it and info_of
// reports zero links.
void MemoryPlatform::remove(const std::string& path) { names_.erase(absolute(path)); }

void MemoryPlatform::set_links(const std::string& path, int links) { node(path).links = links; }

void MemoryPlatform::link(const std::string& existing, const std::string& path) {
  const uint64_t inode = names_.at(absolute(existing));
  add_directory(parent_of(absolute(path)));
  names_[absolute(path)] = inode;
  ++files_.at(inode).links;
}

std::vector<std::string> MemoryPlatform::all_files() const {
  std::vector<std::string> names;
  // Names only, in the sorted order of the map.
  for (const auto& [name, inode] : names_) names.push_back(name);
  return names;
}

// Open files, locks, counts and the working directory are not part of the image.
DiskImage MemoryPlatform::image() const { return DiskImage{names_, files_, directories_}; }

void MemoryPlatform::restore(const DiskImage& image) {
  names_ = image.names;
  files_ = image.files;
  directories_ = image.directories;
  // next_inode_ is only raised, never lowered.
  for (const auto& [inode, file] : files_) next_inode_ = std::max(next_inode_, inode + 1);
}

void MemoryPlatform::record(DiskChange change) {
  if (journal != nullptr) journal->push_back(std::move(change));
}

std::string MemoryPlatform::path_of(const FileHandle& file) const {
  const auto o = open_.find(number_of(file));
  return o == open_.end() ? "" : o->second.path;
}

int MemoryPlatform::calls(Op op) const {
  const auto it = op_calls_.find(op);
  return it == op_calls_.end() ? 0 : it->second;
}

int MemoryPlatform::calls(Op op, const std::string& path) const {
  // The path is made absolute first, so counts match whichever spelling of the name the program
  // used.
  const auto it = path_calls_.find({op, absolute(path)});
  return it == path_calls_.end() ? 0 : it->second;
}

bool MemoryPlatform::fails(Op op, const std::string& path, int64_t* keep) {
  // Every call is counted before the hook and the faults, so Fault::nth counts all calls of that
  // op, whatever the path. Fault{write, 2, 10} fails the second write of any file after it moves
  // 10 bytes. The first matching fault wins.
  const int n = ++op_calls_[op];
  if (!path.empty()) ++path_calls_[{op, absolute(path)}];
  if (before) before(op, path);
  for (const Fault& fault : faults) {
    if (fault.op == op && fault.nth == n) {
      if (keep != nullptr) *keep = fault.keep;
      return true;
    }
  }
  return false;
}

FileInfo MemoryPlatform::info_of(uint64_t inode) const {
  const MemoryFile& f = files_.at(inode);
  FileInfo info;
  info.exists = true;
  info.is_regular = true;
  info.read_only = f.read_only;
  info.size = static_cast<int64_t>(f.bytes.size());
  // A file open after its last name went has no link left, as on a disk.
  const bool named = std::any_of(names_.begin(), names_.end(), [inode](const auto& n) { return n.second == inode; });
  info.links = named ? f.links : 0;
  info.identity = FileIdentity{f.device, inode, info.size, f.version};
  info.owner = static_cast<uint32_t>(f.owner);
  info.group = static_cast<uint32_t>(f.group);
  info.mode = static_cast<uint32_t>(f.mode);
  // Whatever changes about the file changes this, as a status-change time
  // does; tests change files through node() as well as through the calls.
  std::size_t changed = std::hash<std::string>{}(f.bytes);
  const auto mix = [&changed](std::size_t more) { changed = changed * 1'000'003 ^ more; };
  for (const int64_t part : {static_cast<int64_t>(f.read_only), static_cast<int64_t>(f.links),
                             static_cast<int64_t>(f.owner), static_cast<int64_t>(f.group), static_cast<int64_t>(f.mode),
                             f.version}) {
    mix(std::hash<int64_t>{}(part));
  }
  for (const auto& [name, value] : f.attributes) mix(std::hash<std::string>{}(name + '\0' + value));
  // Setting the low bit keeps the value from ever being zero.
  info.changed_ns = static_cast<int64_t>(changed | 1);
  return info;
}

FileInfo MemoryPlatform::inspect(const std::string& path) {
  FileInfo info;
  // The call is counted even for an empty path; a fault or an empty path gives the default
  // FileInfo.
  if (fails(Op::inspect, path) || path.empty()) return info;
  const std::string a = absolute(path);
  // Directories are looked up before names.
  if (directories_.count(a)) {
    info.exists = true;
    info.is_directory = true;
    return info;
  }
  const auto it = names_.find(a);
  return it == names_.end() ? info : info_of(it->second);
}

void MemoryPlatform::lock_elsewhere(const std::string& path, bool exclusive, int pauses) {
  // Held by inode, so the hold follows the file and not its name; names_.at throws when the path
  // has no name.
  held_elsewhere_[names_.at(absolute(path))] = Holder{exclusive, pauses};
}

void MemoryPlatform::write_elsewhere(const std::string& path, int pauses) {
  const std::string page = absolute(path);
  // Uses the page's folder and last part, so "/w/a.html" gets "/w/.splyce-new-of-a.html".
  const std::string new_file = beside(page, ".splyce-new-of-" + page.substr(page.rfind('/') + 1));
  add_file(new_file, "");
  node(new_file).mode = 0600;
  node(new_file).owner = user;
  lock_elsewhere(new_file, true, pauses);
}

std::vector<std::string> MemoryPlatform::locked_paths() const {
  std::vector<std::string> paths;
  for (const auto& [fd, exclusive] : locks_) paths.push_back(open_.at(fd).path);
  return paths;
}

FileSystem::Lock MemoryPlatform::try_lock(FileHandle& file, bool exclusive) {
  const OpenFile* o = open_file(file);
  // A failing call is a file system that keeps no locks.
  if (fails(Op::try_lock, o == nullptr ? "" : o->path) || o == nullptr || locks_unsupported) return Lock::unsupported;
  const uint64_t inode = o->inode;
  // A hold elsewhere blocks an exclusive request, and blocks any request while it is itself
  // exclusive; two shared holds coexist.
  if (const auto h = held_elsewhere_.find(inode); h != held_elsewhere_.end() && (exclusive || h->second.exclusive)) {
    return Lock::busy;
  }
  const int fd = number_of(file);
  // Other open handles of the same inode conflict by the same rule; locking the same handle again
  // only overwrites its mode.
  for (const auto& [other, other_exclusive] : locks_) {
    if (other != fd && open_.at(other).inode == inode && (exclusive || other_exclusive)) return Lock::busy;
  }
  locks_[fd] = exclusive;
  return Lock::taken;
}

void MemoryPlatform::pause(int milliseconds) {
  // Counted and passed to the hook; a fault asked for here has no effect.
  fails(Op::pause, "");
  paused_ms += milliseconds;
  for (auto it = held_elsewhere_.begin(); it != held_elsewhere_.end();) {
    // A hold with a positive count is released on the pause that brings it to zero, so pauses 2
    // frees it on the second pause. A count of -1 never changes.
    if (it->second.pauses > 0 && --it->second.pauses == 0) {
      it = held_elsewhere_.erase(it);
    } else {
      ++it;
    }
  }
}

SysResult MemoryPlatform::change_directory(const std::string& path) {
  // A fault and a missing directory both fail with FAKE_REASON.
  if (fails(Op::change_directory, path) || path.empty()) return SysResult::failed(FAKE_REASON);
  const std::string a = absolute(path);
  if (!directories_.count(a)) return SysResult::failed(FAKE_REASON);
  cwd_ = a;
  return {};
}

SysResult MemoryPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  if (fails(Op::list_directory, path)) return SysResult::failed(FAKE_REASON);
  const std::string dir = absolute(path);
  if (!directories_.count(dir)) return SysResult::failed(FAKE_REASON);
  entries.clear();
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  auto add_child = [&](const std::string& p, EntryKind kind) {
    // Keeps only direct children: in "/w", "/w/a" is listed as "a", while "/w/s/b" and "/w" itself
    // are not.
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
        p.find('/', prefix.size()) == std::string::npos) {
      entries.push_back(DirectoryEntry{p.substr(prefix.size()), kind});
    }
  };
  for (const auto& [p, inode] : names_) add_child(p, EntryKind::regular);
  for (const std::string& d : directories_) add_child(d, EntryKind::directory);
  // Unsorted on purpose: the program sorts, as it must on every platform.
  std::reverse(entries.begin(), entries.end());
  return {};
}

int MemoryPlatform::read_char() {
  if (input_pos_ >= input.size()) return -1;
  // Returns -1 once the input is used up; bytes are read as unsigned so 0xFF cannot be mistaken
  // for that end.
  return static_cast<unsigned char>(input[input_pos_++]);
}

}  // namespace splyce::testing
