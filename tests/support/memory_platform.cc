#include "support/memory_platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace splyce::testing {
namespace {

std::string parent_of(const std::string& absolute_path) {
  const std::size_t slash = absolute_path.rfind('/');
  return slash == 0 ? "/" : absolute_path.substr(0, slash);
}

}  // namespace

MemoryPlatform::MemoryPlatform(PathStyle style) : style_(style) {}

std::string MemoryPlatform::absolute(const std::string& path) const {
  std::string p = path;
  // As on POSIX, a path that holds a '/' keeps its '\\' as parts of names.
  if (!style_.slash_separates || p.find('/') == std::string::npos) std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty() || p[0] != '/') p = cwd_ + "/" + p;
  std::vector<std::string> parts;
  std::size_t start = 0;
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
  return folder + (folder == "/" ? "" : "/") + name;
}

MemoryFile* MemoryPlatform::find(const std::string& absolute_path) {
  const auto it = names_.find(absolute_path);
  return it == names_.end() ? nullptr : &files_.at(it->second);
}

uint64_t MemoryPlatform::new_file(const std::string& absolute_path, MemoryFile file) {
  const uint64_t inode = next_inode_++;
  files_[inode] = std::move(file);
  names_[absolute_path] = inode;
  return inode;
}

FileHandle MemoryPlatform::open(const std::string& path, uint64_t inode) {
  open_[next_fd_] = OpenFile{absolute(path), inode, 0};
  return handle(next_fd_++);
}

MemoryPlatform::OpenFile* MemoryPlatform::open_file(const FileHandle& file) {
  const auto o = open_.find(number_of(file));
  return o == open_.end() ? nullptr : &o->second;
}

void MemoryPlatform::add_file(const std::string& path, std::string bytes, bool read_only) {
  const std::string a = absolute(path);
  add_directory(parent_of(a));
  MemoryFile file;
  file.bytes = std::move(bytes);
  file.read_only = read_only;
  file.owner = user;
  file.group = group;
  new_file(a, std::move(file));
}

void MemoryPlatform::add_directory(const std::string& path) {
  for (std::string a = absolute(path); directories_.insert(a).second; a = parent_of(a)) {
  }
}

bool MemoryPlatform::has_file(const std::string& path) const { return names_.count(absolute(path)) != 0; }

const std::string& MemoryPlatform::file(const std::string& path) const {
  const auto it = names_.find(absolute(path));
  if (it == names_.end()) throw std::out_of_range("no file " + path);
  return files_.at(it->second).bytes;
}

MemoryFile& MemoryPlatform::node(const std::string& path) { return files_.at(names_.at(absolute(path))); }

void MemoryPlatform::change_file(const std::string& path, std::string bytes) {
  MemoryFile& f = node(path);
  f.bytes = std::move(bytes);
  ++f.version;
}

FileIdentity MemoryPlatform::identity(const std::string& path) const {
  const auto it = names_.find(absolute(path));
  return it == names_.end() ? FileIdentity{} : info_of(it->second).identity;
}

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
  for (const auto& [name, inode] : names_) names.push_back(name);
  return names;
}

DiskImage MemoryPlatform::image() const { return DiskImage{names_, files_, directories_}; }

void MemoryPlatform::restore(const DiskImage& image) {
  names_ = image.names;
  files_ = image.files;
  directories_ = image.directories;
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
  const auto it = path_calls_.find({op, absolute(path)});
  return it == path_calls_.end() ? 0 : it->second;
}

bool MemoryPlatform::fails(Op op, const std::string& path, int64_t* keep) {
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
  info.links = f.links;
  info.identity = FileIdentity{1, inode, info.size, f.version};
  return info;
}

FileInfo MemoryPlatform::inspect(const std::string& path) {
  FileInfo info;
  if (fails(Op::inspect, path) || path.empty()) return info;
  const std::string a = absolute(path);
  if (directories_.count(a)) {
    info.exists = true;
    info.is_directory = true;
    return info;
  }
  const auto it = names_.find(a);
  return it == names_.end() ? info : info_of(it->second);
}

FileHandle MemoryPlatform::open_for_reading(const std::string& path) {
  if (fails(Op::open_for_reading, path) || path.empty()) return {};
  const auto it = names_.find(absolute(path));
  return it == names_.end() ? FileHandle() : open(path, it->second);
}

FileHandle MemoryPlatform::open_for_rewriting(const std::string& path, const FileIdentity* only_if) {
  if (fails(only_if != nullptr ? Op::open_for_rewriting_if : Op::open_for_rewriting, path) || path.empty()) return {};
  const auto it = names_.find(absolute(path));
  if (it == names_.end() || (only_if != nullptr && !(info_of(it->second).identity == *only_if))) return {};
  MemoryFile& f = files_.at(it->second);
  if (f.read_only) return {};
  f.bytes.clear();
  ++f.version;
  f.synced = false;
  record({DiskChange::Kind::truncated, "", "", it->second, 0, ""});
  return open(path, it->second);
}

std::optional<int64_t> MemoryPlatform::read(FileHandle& file, char* dst, int64_t count) {
  int64_t keep = -1;
  OpenFile* o = open_file(file);
  const bool failed = fails(Op::read, o == nullptr ? "" : o->path, &keep);
  if (o == nullptr) return std::nullopt;
  if (failed && keep < 0) return std::nullopt;
  const std::string& bytes = files_.at(o->inode).bytes;
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - o->position));
  if (failed) n = std::min(n, keep);
  if (n > 0) std::memcpy(dst, bytes.data() + o->position, static_cast<std::size_t>(n));
  o->position += n;
  return n;
}

bool MemoryPlatform::write(FileHandle& file, const char* src, int64_t count) {
  int64_t keep = -1;
  OpenFile* o = open_file(file);
  const bool failed = fails(Op::write, o == nullptr ? "" : o->path, &keep);
  if (o == nullptr) return false;
  const int64_t n = failed ? std::min(keep, count) : count;
  if (n < 0) return false;
  MemoryFile& f = files_.at(o->inode);
  std::string& bytes = f.bytes;
  const std::size_t at = static_cast<std::size_t>(o->position);
  if (bytes.size() < at + static_cast<std::size_t>(n)) bytes.resize(at + static_cast<std::size_t>(n));
  bytes.replace(at, static_cast<std::size_t>(n), src, static_cast<std::size_t>(n));
  if (n > 0) {
    record({DiskChange::Kind::written, "", "", o->inode, o->position, std::string(src, static_cast<std::size_t>(n))});
  }
  ++f.version;
  f.synced = false;
  o->position += n;
  return !failed;
}

bool MemoryPlatform::close_file(int fd) {
  locks_.erase(fd);
  const auto o = open_.find(fd);
  const bool failed = fails(Op::close, o == open_.end() ? "" : o->second.path);
  if (o == open_.end()) return false;
  open_.erase(o);
  return !failed;
}

// A new file beside `page`, as `name` tells with a count for its unique part.
std::string MemoryPlatform::new_name(const std::string& page, const NewFileName& name) {
  std::string unique = std::to_string(++temp_counter_);
  if (unique.size() < static_cast<std::size_t>(name.unique)) {
    unique.insert(0, static_cast<std::size_t>(name.unique) - unique.size(), '0');
  }
  return beside(page, name.head + unique + name.tail);
}

FileHandle MemoryPlatform::create_replacement(const std::string& path, const NewFileName& name,
                                              std::string& temp_path, std::string& target_path) {
  if (fails(Op::create_replacement, path) || replacement_refused || path.empty()) return {};
  const std::string target = absolute(path);
  const MemoryFile* page = find(target);
  if (page == nullptr || page->read_only) return {};
  temp_path = new_name(target, name);
  target_path = target;
  MemoryFile temp;
  temp.owner = user;
  temp.group = group;
  temp.mode = 0600;
  const uint64_t inode = new_file(temp_path, std::move(temp));
  record({DiskChange::Kind::named, temp_path, "", inode, 0, ""});
  return open(temp_path, inode);
}

bool MemoryPlatform::commit_replacement(const std::string& temp_path, const std::string& target_path) {
  if (fails(Op::commit_replacement, target_path) || rename_refused) return false;
  const auto temp = names_.find(absolute(temp_path));
  const auto target = names_.find(absolute(target_path));
  if (temp == names_.end() || target == names_.end()) return false;
  target->second = temp->second;
  record({DiskChange::Kind::renamed, target->first, temp->first, temp->second, 0, ""});
  names_.erase(temp);
  return true;
}

bool MemoryPlatform::remove_file(const std::string& path) {
  if (fails(Op::remove, path)) return false;
  if (names_.erase(absolute(path)) == 0) return false;
  record({DiskChange::Kind::unnamed, absolute(path), "", 0, 0, ""});
  return true;
}

FileInfo MemoryPlatform::inspect_open(FileHandle& file) {
  const OpenFile* o = open_file(file);
  if (fails(Op::inspect_open, o == nullptr ? "" : o->path) || o == nullptr) return FileInfo{};
  return info_of(o->inode);
}

bool MemoryPlatform::carry_attributes(FileHandle& file, const std::string& target_path, FileHandle*) {
  const OpenFile* o = open_file(file);
  if (fails(Op::carry_attributes, target_path) || o == nullptr) return false;
  const MemoryFile* page = find(absolute(target_path));
  if (page == nullptr) return false;
  MemoryFile& made = files_.at(o->inode);
  if (!privileged) {
    if (page->owner != made.owner) return false;
    if (page->group != made.group && page->group != group && !other_groups.count(page->group)) return false;
    for (const auto& [name, value] : page->attributes) {
      if (privileged_attributes.count(name)) return false;
    }
  }
  made.owner = page->owner;
  made.group = page->group;
  made.mode = page->mode;
  made.read_only = page->read_only;
  made.attributes = page->attributes;
  carried_[absolute(target_path)] = made;
  return true;
}

bool MemoryPlatform::attributes_unchanged(const std::string& target_path, FileHandle*) {
  if (fails(Op::attributes_unchanged, target_path)) return false;
  const auto it = carried_.find(absolute(target_path));
  if (it == carried_.end()) return true;
  const MemoryFile carried = it->second;
  carried_.erase(it);
  const MemoryFile* page = find(absolute(target_path));
  return page != nullptr && page->owner == carried.owner && page->group == carried.group &&
         page->mode == carried.mode && page->attributes == carried.attributes;
}

bool MemoryPlatform::rename_file(const std::string& from, const std::string& to) {
  if (fails(Op::rename_file, from)) return false;
  const auto source = names_.find(absolute(from));
  if (source == names_.end()) return false;
  const uint64_t inode = source->second;
  record({DiskChange::Kind::renamed, absolute(to), source->first, inode, 0, ""});
  names_.erase(source);
  names_[absolute(to)] = inode;
  return true;
}

FileHandle MemoryPlatform::open_private(const std::string& path) {
  if (fails(Op::open_private, path) || path.empty()) return {};
  const auto it = names_.find(absolute(path));
  if (it == names_.end()) return {};
  const MemoryFile& f = files_.at(it->second);
  if (f.owner != user || f.links != 1 || f.mode != 0600) return {};
  return open(path, it->second);
}

bool MemoryPlatform::remove_leftover(const std::string& path) {
  if (fails(Op::remove_leftover, path)) return false;
  const auto it = names_.find(absolute(path));
  if (it == names_.end() || files_.at(it->second).owner != user) return false;
  record({DiskChange::Kind::unnamed, it->first, "", 0, 0, ""});
  names_.erase(it);
  return true;
}

void MemoryPlatform::lock_elsewhere(const std::string& path, bool exclusive, int pauses) {
  held_elsewhere_[names_.at(absolute(path))] = Holder{exclusive, pauses};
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
  if (const auto h = held_elsewhere_.find(inode); h != held_elsewhere_.end() && (exclusive || h->second.exclusive)) {
    return Lock::busy;
  }
  const int fd = number_of(file);
  for (const auto& [other, other_exclusive] : locks_) {
    if (other != fd && open_.at(other).inode == inode && (exclusive || other_exclusive)) return Lock::busy;
  }
  locks_[fd] = exclusive;
  return Lock::taken;
}

void MemoryPlatform::pause(int milliseconds) {
  fails(Op::pause, "");
  paused_ms += milliseconds;
  for (auto it = held_elsewhere_.begin(); it != held_elsewhere_.end();) {
    if (it->second.pauses > 0 && --it->second.pauses == 0) {
      it = held_elsewhere_.erase(it);
    } else {
      ++it;
    }
  }
}

FileHandle MemoryPlatform::create_recovery(const std::string& path, const NewFileName& name,
                                           std::string& recovery_path) {
  if (fails(Op::create_recovery, path) || replacement_refused || path.empty()) return {};
  recovery_path = new_name(absolute(path), name);
  MemoryFile recovery;
  recovery.owner = user;
  recovery.group = group;
  recovery.mode = 0600;
  const uint64_t inode = new_file(recovery_path, std::move(recovery));
  record({DiskChange::Kind::named, recovery_path, "", inode, 0, ""});
  return open(recovery_path, inode);
}

bool MemoryPlatform::sync(FileHandle& file) {
  const OpenFile* o = open_file(file);
  if (fails(Op::sync, o == nullptr ? "" : o->path) || o == nullptr) return false;
  files_.at(o->inode).synced = true;
  if (!file_syncs_ignored) record({DiskChange::Kind::file_synced, "", "", o->inode, 0, ""});
  return true;
}

bool MemoryPlatform::sync_folder(const std::string& path) {
  if (fails(Op::sync_folder, path)) return false;
  const std::string folder = absolute(path);
  if (!directories_.count(folder)) return false;
  if (!folder_syncs_ignored) record({DiskChange::Kind::folder_synced, folder, "", 0, 0, ""});
  return true;
}

bool MemoryPlatform::change_directory(const std::string& path) {
  if (fails(Op::change_directory, path) || path.empty()) return false;
  const std::string a = absolute(path);
  if (!directories_.count(a)) return false;
  cwd_ = a;
  return true;
}

std::optional<std::vector<std::string>> MemoryPlatform::list_directory(const std::string& path) {
  if (fails(Op::list_directory, path)) return std::nullopt;
  const std::string dir = absolute(path);
  if (!directories_.count(dir)) return std::nullopt;
  std::vector<std::string> names = {".", ".."};
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  auto add_child = [&](const std::string& p) {
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
        p.find('/', prefix.size()) == std::string::npos) {
      names.push_back(p.substr(prefix.size()));
    }
  };
  for (const auto& [p, inode] : names_) add_child(p);
  for (const std::string& d : directories_) add_child(d);
  // Unsorted on purpose: the program sorts, as it must on every platform.
  std::reverse(names.begin(), names.end());
  return names;
}

bool MemoryPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  const std::optional<std::vector<std::string>> names = list_directory(path);
  if (!names) return false;
  entries.clear();
  const std::string dir = absolute(path);
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  for (const std::string& name : *names) {
    if (name == "." || name == "..") continue;
    const EntryKind kind = directories_.count(prefix + name) ? EntryKind::directory : EntryKind::regular;
    entries.push_back(DirectoryEntry{name, kind});
  }
  return true;
}

int MemoryPlatform::read_char() {
  if (input_pos_ >= input.size()) return -1;
  return static_cast<unsigned char>(input[input_pos_++]);
}

}  // namespace splyce::testing
