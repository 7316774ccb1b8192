// The in-memory disk's calls on files: opening, reading and writing,
// closing, new files beside a page, what a file keeps besides its bytes,
// renames, removals and syncs.
#include "support/memory_platform.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace splyce::testing {

// Each purpose is passed to its own opener. A purpose outside the three cases falls through to an
// empty handle.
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
  // Failures are reported through unopened with FAKE_REASON. This covers an injected
  // open_for_reading failure and an empty path. A name that is not in names_ gives a plain empty
  // handle, so callers can tell a failed open from a missing file.
  if (fails(Op::open_for_reading, path) || path.empty()) return unopened(FAKE_REASON);
  const auto it = names_.find(absolute(path));
  return it == names_.end() ? FileHandle() : open_inode(path, it->second);
}

FileHandle MemoryPlatform::open_rewriting(const std::string& path, const FileIdentity* only_if) {
  // With an identity to match, the open_for_rewriting_if failure point is asked instead of
  // open_for_rewriting, so a test can fail one kind of open without the other.
  if (fails(only_if != nullptr ? Op::open_for_rewriting_if : Op::open_for_rewriting, path) || path.empty()) {
    return unopened(FAKE_REASON);
  }
  const auto it = names_.find(absolute(path));
  // A missing name, or a file whose identity differs from only_if, gives an empty handle and
  // leaves the bytes alone.
  if (it == names_.end() || (only_if != nullptr && !(info_of(it->second).identity == *only_if))) return {};
  MemoryFile& f = files_.at(it->second);
  // The read-only check comes before truncation, so a refused open never loses the file's bytes.
  if (f.read_only) return {};
  // Truncation counts as a change to the file: its version goes up, it is no longer synced, and a
  // truncated change naming the inode is recorded.
  f.bytes.clear();
  ++f.version;
  f.synced = false;
  record({DiskChange::Kind::truncated, "", "", it->second, 0, ""});
  return open_inode(path, it->second);
}

// An injected read failure with keep left at -1 fails outright. With keep set, the read succeeds
// but is cut short. For example, with 10 bytes, position 4, count 100 and keep 2: n is min(100, 6)
// = 6, then min(6, 2) = 2, so got is 2 and position moves to 6.
SysResult MemoryPlatform::read(FileHandle& file, char* dst, int64_t count, int64_t& got) {
  int64_t keep = -1;
  got = 0;
  OpenFile* o = open_file(file);
  const bool failed = fails(Op::read, o == nullptr ? "" : o->path, &keep);
  if (o == nullptr) return SysResult::failed(FAKE_REASON);
  if (failed && keep < 0) return SysResult::failed(FAKE_REASON);
  const std::string& bytes = files_.at(o->inode).bytes;
  // The outer max keeps n at 0 when the position is at or past the end, so a read there gets
  // nothing and no copy is made.
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - o->position));
  if (failed) n = std::min(n, keep);
  if (n > 0) std::memcpy(dst, bytes.data() + o->position, static_cast<std::size_t>(n));
  o->position += n;
  got = n;
  return {};
}

// When an injected write failure leaves keep at -1, n is negative and nothing is written. With
// keep set, the first min(keep, count) bytes land and the call still reports failure.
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
  // Writing past the end grows the string first, and std::string::resize fills the gap with zero
  // bytes. For example, writing 3 bytes at position 8 of a 5-byte file leaves 11 bytes, and bytes
  // 5 to 7 are zero.
  if (bytes.size() < at + static_cast<std::size_t>(n)) bytes.resize(at + static_cast<std::size_t>(n));
  bytes.replace(at, static_cast<std::size_t>(n), src, static_cast<std::size_t>(n));
  if (n > 0) {
    record({DiskChange::Kind::written, "", "", o->inode, o->position, std::string(src, static_cast<std::size_t>(n))});
  }
  // The version goes up and synced is cleared even for a zero-byte write. Only writes of at least
  // one byte are recorded as changes.
  ++f.version;
  f.synced = false;
  o->position += n;
  return failed ? SysResult::failed(FAKE_REASON) : SysResult();
}

// The fd's lock is dropped first, even for an fd that is not open. An injected close failure still
// removes the open entry, so the fd is gone either way.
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
  // With unique at 0, head and tail are joined with no counter. Otherwise the counter is
  // zero-padded to at least unique digits: head "x", tail ".tmp", unique 4 and a counter that
  // becomes 7 give "x0007.tmp". The counter moves on at every call, even when the name then turns
  // out to be taken.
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
    // This parses as: if known says the page exists, known->read_only decides; otherwise the page
    // must be found on the disk and not be read-only. A refusal here gives an empty handle, not
    // unopened.
    if (known != nullptr && known->exists ? known->read_only : page == nullptr || page->read_only) return {};
  }
  made = new_name(target, name);
  // On a name clash made is cleared, so the caller is not left holding a name it did not create,
  // and EXISTS_REASON is returned.
  if (find(made) != nullptr) {
    made.clear();
    return unopened(EXISTS_REASON);
  }
  MemoryFile file;
  file.owner = user;
  file.group = group;
  // A new file belongs to the platform's current user and group, with mode 0600.
  file.mode = 0600;
  const uint64_t inode = new_file(made, std::move(file));
  record({DiskChange::Kind::named, made, "", inode, 0, ""});
  return open_inode(made, inode);
}

SysResult MemoryPlatform::remove(const std::string& path, bool only_own_file) {
  // Only the name is dropped from names_. The file stays in files_, so handles already open on it
  // can still read it.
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

// The failure point is asked with the path argument. An open handle wins over that path when
// choosing which file to describe. A given now that exists replaces owner, group and mode, but
// attributes and the read-only flag still come from the file.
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
  // Without privilege, a request is refused if it changes the owner, sets a group that is not the
  // file's own group, the user's group or one of other_groups, or carries any name in
  // privileged_attributes. All checks run before any field is set, so a refusal changes nothing.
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
  // Moving over a page needs the page's name to exist already. Its device is then checked against
  // the volumes that refuse renames.
  if (over_page && page == names_.end()) return SysResult::failed(FAKE_REASON);
  if (over_page && volumes_refusing_renames.count(files_.at(page->second).device) != 0) {
    return SysResult::failed(VOLUME_REFUSAL);
  }
  const uint64_t inode = source->second;
  // The change is recorded before the erase because it reads source->first, and the iterator is
  // gone after the erase. The assignment then takes the target name over, while the old page's
  // inode stays in files_.
  record({DiskChange::Kind::renamed, absolute(to), source->first, inode, 0, ""});
  names_.erase(source);
  names_[absolute(to)] = inode;
  return {};
}

FileHandle MemoryPlatform::open_leftover(const std::string& path) {
  // Unlike the other openers, an injected failure here gives an empty handle, and a missing name
  // gives NO_FILE_REASON. The file is only opened when the user owns it and it has exactly one
  // link.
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
  // Names owned by another user are refused, just like missing names. The change is recorded
  // before the erase, which invalidates it.
  if (it == names_.end() || files_.at(it->second).owner != user) return SysResult::failed(FAKE_REASON);
  record({DiskChange::Kind::unnamed, it->first, "", 0, 0, ""});
  names_.erase(it);
  return {};
}

SysResult MemoryPlatform::sync(FileHandle& file) {
  const OpenFile* o = open_file(file);
  if (fails(Op::sync, o == nullptr ? "" : o->path) || o == nullptr) return SysResult::failed(FAKE_REASON);
  files_.at(o->inode).synced = true;
  // synced is set even when file syncs are ignored. Ignoring them only stops the change from being
  // recorded.
  if (!file_syncs_ignored) record({DiskChange::Kind::file_synced, "", "", o->inode, 0, ""});
  return {};
}

SysResult MemoryPlatform::sync_folder(const std::string& path) {
  if (fails(Op::sync_folder, path)) return SysResult::failed(FAKE_REASON);
  const std::string folder = absolute(path);
  // Only folders listed in directories_ can be synced.
  if (!directories_.count(folder)) return SysResult::failed(FAKE_REASON);
  if (!folder_syncs_ignored) record({DiskChange::Kind::folder_synced, folder, "", 0, 0, ""});
  return {};
}

}  // namespace splyce::testing
