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

MemoryPlatform::MemoryPlatform(PathStyle style) : Platform(style, {{NO_FILE_REASON}, {VOLUME_REFUSAL}}) {}

std::string MemoryPlatform::absolute(const std::string& path) const {
  std::string p = path;
  // As on POSIX, a path that holds a '/' keeps its '\\' as parts of names.
  if (!path_style().slash_separates || p.find('/') == std::string::npos) std::replace(p.begin(), p.end(), '\\', '/');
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

FileHandle MemoryPlatform::open_inode(const std::string& path, uint64_t inode) {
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
  info.changed_ns = static_cast<int64_t>(changed | 1);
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

FileHandle MemoryPlatform::open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) {
  switch (purpose) {
    case OpenFor::reading:
      return open_reading(path);
    case OpenFor::rewriting:
      return open_rewriting(path, only_if);
    case OpenFor::leftover:
      return open_leftover(path);
  }
  return {};
}

FileHandle MemoryPlatform::open_reading(const std::string& path) {
  if (fails(Op::open_for_reading, path) || path.empty()) return unopened(FAKE_REASON);
  const auto it = names_.find(absolute(path));
  return it == names_.end() ? FileHandle() : open_inode(path, it->second);
}

FileHandle MemoryPlatform::open_rewriting(const std::string& path, const FileIdentity* only_if) {
  if (fails(only_if != nullptr ? Op::open_for_rewriting_if : Op::open_for_rewriting, path) || path.empty()) {
    return unopened(FAKE_REASON);
  }
  const auto it = names_.find(absolute(path));
  if (it == names_.end() || (only_if != nullptr && !(info_of(it->second).identity == *only_if))) return {};
  MemoryFile& f = files_.at(it->second);
  if (f.read_only) return {};
  f.bytes.clear();
  ++f.version;
  f.synced = false;
  record({DiskChange::Kind::truncated, "", "", it->second, 0, ""});
  return open_inode(path, it->second);
}

SysResult MemoryPlatform::read(FileHandle& file, char* dst, int64_t count, int64_t& got) {
  int64_t keep = -1;
  got = 0;
  OpenFile* o = open_file(file);
  const bool failed = fails(Op::read, o == nullptr ? "" : o->path, &keep);
  if (o == nullptr) return SysResult::failed(FAKE_REASON);
  if (failed && keep < 0) return SysResult::failed(FAKE_REASON);
  const std::string& bytes = files_.at(o->inode).bytes;
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - o->position));
  if (failed) n = std::min(n, keep);
  if (n > 0) std::memcpy(dst, bytes.data() + o->position, static_cast<std::size_t>(n));
  o->position += n;
  got = n;
  return {};
}

SysResult MemoryPlatform::write(FileHandle& file, const char* src, int64_t count) {
  int64_t keep = -1;
  OpenFile* o = open_file(file);
  const bool failed = fails(Op::write, o == nullptr ? "" : o->path, &keep);
  if (o == nullptr) return SysResult::failed(FAKE_REASON);
  const int64_t n = failed ? std::min(keep, count) : count;
  if (n < 0) return SysResult::failed(FAKE_REASON);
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
  return failed ? SysResult::failed(FAKE_REASON) : SysResult();
}

SysResult MemoryPlatform::close_file(int fd, uint32_t) {
  locks_.erase(fd);
  const auto o = open_.find(fd);
  const bool failed = fails(Op::close, o == open_.end() ? "" : o->second.path);
  if (o == open_.end()) return SysResult::failed(FAKE_REASON);
  open_.erase(o);
  return failed ? SysResult::failed(FAKE_REASON) : SysResult();
}

// A new file beside `page`, as `name` tells with a count for its unique part.
std::string MemoryPlatform::new_name(const std::string& page, const NewFileName& name) {
  if (name.unique == 0) return beside(page, name.head + name.tail);
  std::string unique = std::to_string(++temp_counter_);
  if (unique.size() < static_cast<std::size_t>(name.unique)) {
    unique.insert(0, static_cast<std::size_t>(name.unique) - unique.size(), '0');
  }
  return beside(page, name.head + unique + name.tail);
}

FileHandle MemoryPlatform::create_beside(const std::string& path, const NewFileName& name, NewFilePurpose purpose,
                                         const FileInfo* known, std::string& made, std::string& target) {
  const bool replacement = purpose == NewFilePurpose::replacement;
  if (fails(replacement ? Op::create_replacement : Op::create_recovery, path) || replacement_refused || path.empty()) {
    return unopened(FAKE_REASON);
  }
  target = absolute(path);
  if (replacement) {
    // As a real platform does: what the run knows of the page is not asked again.
    const MemoryFile* page = find(target);
    if (known != nullptr && known->exists ? known->read_only : page == nullptr || page->read_only) return {};
  }
  made = new_name(target, name);
  if (find(made) != nullptr) {
    made.clear();
    return unopened(EXISTS_REASON);
  }
  MemoryFile file;
  file.owner = user;
  file.group = group;
  file.mode = 0600;
  const uint64_t inode = new_file(made, std::move(file));
  record({DiskChange::Kind::named, made, "", inode, 0, ""});
  return open_inode(made, inode);
}

SysResult MemoryPlatform::remove(const std::string& path, bool only_own_file) {
  if (only_own_file) return remove_own_file(path);
  if (fails(Op::remove, path)) return SysResult::failed(FAKE_REASON);
  if (names_.erase(absolute(path)) == 0) return SysResult::failed(FAKE_REASON);
  record({DiskChange::Kind::unnamed, absolute(path), "", 0, 0, ""});
  return {};
}

FileInfo MemoryPlatform::inspect_open(FileHandle& file) {
  const OpenFile* o = open_file(file);
  if (fails(Op::inspect_open, o == nullptr ? "" : o->path) || o == nullptr) return FileInfo{};
  return info_of(o->inode);
}

std::optional<Keeping> MemoryPlatform::keeping_of(FileHandle& file, const std::string& path, const FileInfo* now) {
  const OpenFile* o = open_file(file);
  if (fails(Op::keeping_of, path)) return std::nullopt;
  const MemoryFile* f = nullptr;
  if (o != nullptr) {
    f = &files_.at(o->inode);
  } else {
    f = find(absolute(path));
  }
  if (f == nullptr) return std::nullopt;
  Keeping keeping;
  keeping.owner = static_cast<uint32_t>(f->owner);
  keeping.group = static_cast<uint32_t>(f->group);
  keeping.mode = static_cast<uint32_t>(f->mode);
  if (now != nullptr && now->exists) {
    keeping.owner = now->owner;
    keeping.group = now->group;
    keeping.mode = now->mode;
  }
  keeping.attributes = f->attributes;
  keeping.flags = f->read_only ? 1 : 0;
  return keeping;
}

SysResult MemoryPlatform::give_keeping(FileHandle& file, const Keeping& keeping) {
  const OpenFile* o = open_file(file);
  if (fails(Op::give_keeping, o == nullptr ? "" : o->path) || o == nullptr) return SysResult::failed(FAKE_REASON);
  MemoryFile& made = files_.at(o->inode);
  if (!privileged) {
    if (static_cast<int>(keeping.owner) != made.owner) return SysResult::failed(FAKE_REASON);
    const int wanted = static_cast<int>(keeping.group);
    if (wanted != made.group && wanted != group && !other_groups.count(wanted)) return SysResult::failed(FAKE_REASON);
    for (const auto& [name, value] : keeping.attributes) {
      if (privileged_attributes.count(name)) return SysResult::failed(FAKE_REASON);
    }
  }
  made.owner = static_cast<int>(keeping.owner);
  made.group = static_cast<int>(keeping.group);
  made.mode = static_cast<int>(keeping.mode);
  made.read_only = (keeping.flags & 1) != 0;
  made.attributes = keeping.attributes;
  return {};
}

SysResult MemoryPlatform::rename_file(const std::string& from, const std::string& to) {
  // Told apart as the disk sees them: a new file moved over a page, or a
  // file of the run's given its final name.
  const std::string to_name = to.substr(to.find_last_of('/') == std::string::npos ? 0 : to.find_last_of('/') + 1);
  const bool over_page = !to_name.starts_with(".splyce-");
  if (over_page ? fails(Op::commit_replacement, to) || rename_refused : fails(Op::rename_file, from)) return SysResult::failed(FAKE_REASON);
  const auto source = names_.find(absolute(from));
  if (source == names_.end()) return SysResult::failed(FAKE_REASON);
  const auto page = names_.find(absolute(to));
  if (over_page && page == names_.end()) return SysResult::failed(FAKE_REASON);
  if (over_page && volumes_refusing_renames.count(files_.at(page->second).device) != 0) {
    return SysResult::failed(VOLUME_REFUSAL);
  }
  const uint64_t inode = source->second;
  record({DiskChange::Kind::renamed, absolute(to), source->first, inode, 0, ""});
  names_.erase(source);
  names_[absolute(to)] = inode;
  return {};
}

FileHandle MemoryPlatform::open_leftover(const std::string& path) {
  if (fails(Op::open_private, path) || path.empty()) return {};
  const auto it = names_.find(absolute(path));
  if (it == names_.end()) return unopened(NO_FILE_REASON);
  const MemoryFile& f = files_.at(it->second);
  if (f.owner != user || f.links != 1) return {};
  return open_inode(path, it->second);
}

SysResult MemoryPlatform::remove_own_file(const std::string& path) {
  if (fails(Op::remove_leftover, path)) return SysResult::failed(FAKE_REASON);
  const auto it = names_.find(absolute(path));
  if (it == names_.end() || files_.at(it->second).owner != user) return SysResult::failed(FAKE_REASON);
  record({DiskChange::Kind::unnamed, it->first, "", 0, 0, ""});
  names_.erase(it);
  return {};
}

void MemoryPlatform::lock_elsewhere(const std::string& path, bool exclusive, int pauses) {
  held_elsewhere_[names_.at(absolute(path))] = Holder{exclusive, pauses};
}

void MemoryPlatform::write_elsewhere(const std::string& path, int pauses) {
  const std::string page = absolute(path);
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

SysResult MemoryPlatform::sync(FileHandle& file) {
  const OpenFile* o = open_file(file);
  if (fails(Op::sync, o == nullptr ? "" : o->path) || o == nullptr) return SysResult::failed(FAKE_REASON);
  files_.at(o->inode).synced = true;
  if (!file_syncs_ignored) record({DiskChange::Kind::file_synced, "", "", o->inode, 0, ""});
  return {};
}

SysResult MemoryPlatform::sync_folder(const std::string& path) {
  if (fails(Op::sync_folder, path)) return SysResult::failed(FAKE_REASON);
  const std::string folder = absolute(path);
  if (!directories_.count(folder)) return SysResult::failed(FAKE_REASON);
  if (!folder_syncs_ignored) record({DiskChange::Kind::folder_synced, folder, "", 0, 0, ""});
  return {};
}

SysResult MemoryPlatform::change_directory(const std::string& path) {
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
  return static_cast<unsigned char>(input[input_pos_++]);
}

}  // namespace splyce::testing
