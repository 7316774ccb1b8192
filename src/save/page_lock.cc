#include "save/page_lock.h"

#include <algorithm>

#include "save/leftover_names.h"
#include "save/page_write.h"

namespace splyce {
namespace {

// The first pause, and the longest: short at first, since most runs hold a
// page for a few milliseconds.
constexpr int FIRST_PAUSE_MS = 1;
constexpr int LONGEST_PAUSE_MS = 200;
// A new file that keeps coming and going under the name is given up after
// this many tries, as one held too long.
constexpr int TRIES = 100;

std::string new_file_path(FileSystem& files, const std::string& real) {
  return folder_of(files, real) + new_file_name_of(files, page_own_name(files.path_style(), real));
}

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.identity.device == b.identity.device && a.identity.inode == b.identity.inode;
}

}  // namespace

PageLock::Taking PageLock::take(const std::string& path, const std::string& real, NewFilePurpose purpose,
                                const FileInfo& loaded, bool pages_on_their_way, bool wait) {
  release();
  at_first_try_ = true;
  waited_ms_ = 0;
  pause_ms_ = FIRST_PAUSE_MS;
  bool none_there = false;
  for (int tries = 0; tries < TRIES; ++tries) {
    int reason = 0;
    switch (try_once(path, real, purpose, loaded, pages_on_their_way, reason)) {
      case Try::taken:
        held_ = true;
        return Taking::taken;
      case Try::cleared:
        at_first_try_ = false;
        continue;
      case Try::no_file:
        // No file can be made beside the page (the folder is not writable,
        // say), twice in a row: the page itself is all there is to lock.
        if (none_there) {
          held_ = true;
          exclusive_ = false;
          return Taking::taken;
        }
        none_there = true;
        continue;
      case Try::held:
        none_there = false;
        if (pages_on_their_way) return Taking::busy_here;
        at_first_try_ = false;
        if (!wait || !pause()) return Taking::busy;
        continue;
    }
  }
  return Taking::busy;
}

PageLock::Try PageLock::try_once(const std::string& path, const std::string& real, NewFilePurpose purpose,
                                 const FileInfo& loaded, bool pages_on_their_way, int& reason) {
  file_ = std::make_unique<PendingFile>(files_, path, purpose, &real, &loaded, PendingFile::Naming::page_new_file);
  if (file_->made()) {
    const FileSystem::Lock lock = files_.try_lock(file_->file(), true);
    exclusive_ = lock == FileSystem::Lock::taken;
    // Made, then locked: a run that met it in between, unlocked, took it for
    // a killed run's and may have removed it, and made its own. The file
    // then has no name left, and whatever is under the name is that run's,
    // not this one's to remove. Only a run holding the lock removes it.
    bool still_ours = lock == FileSystem::Lock::unsupported;
    if (lock == FileSystem::Lock::taken) {
      const FileInfo made = files_.inspect_open(file_->file());
      still_ours = made.exists && made.links > 0;
    }
    if (still_ours) return Try::taken;
    file_->keep();
    file_.reset();
    exclusive_ = false;
    return Try::held;
  }
  reason = file_->file().reason();
  file_.reset();
  const std::string name = new_file_path(files_, real);
  FileHandle other = files_.open_private(name);
  if (!other.is_open()) {
    // Another user's, or no regular file: not this user's to clear.
    return files_.names_no_file(other.reason()) ? Try::no_file : Try::held;
  }
  // Where the file system keeps no locks, a live run cannot be told from a
  // killed one: the run goes on without, as it would with no lock at all,
  // once it knows the file is none of its own pages on their way.
  const FileSystem::Lock lock = files_.try_lock(other, true);
  if (lock == FileSystem::Lock::busy) return Try::held;
  if (lock == FileSystem::Lock::unsupported && pages_on_their_way) return Try::held;
  // A killed run's: removed while the name still leads to the file locked,
  // so a run that waited on it meanwhile finds it gone, not this run's.
  const FileInfo opened = other.opened().exists ? other.opened() : files_.inspect_open(other);
  if (same_file(files_.inspect(name), opened)) files_.remove_leftover(name);
  return Try::cleared;
}

PageLock::Taking PageLock::lock_page(FileHandle& page, bool pages_on_their_way) {
  // A time of its own: the run that held the new file may still be letting
  // go of the page (on Windows a closed handle's lock may end a moment later).
  waited_ms_ = 0;
  pause_ms_ = FIRST_PAUSE_MS;
  for (;;) {
    switch (files_.try_lock(page, true)) {
      case FileSystem::Lock::taken:
        exclusive_ = true;
        held_ = true;
        return Taking::taken;
      case FileSystem::Lock::unsupported:
        held_ = true;
        return Taking::taken;
      case FileSystem::Lock::busy:
        if (pages_on_their_way) {
          release();
          return Taking::busy_here;
        }
        at_first_try_ = false;
        if (pause()) continue;
        release();
        return Taking::busy;
    }
  }
}

bool PageLock::pause() {
  if (waited_ms_ >= WAIT_MS) return false;
  const int step = std::min(pause_ms_, WAIT_MS - waited_ms_);
  gate_.pause(step);
  waited_ms_ += step;
  pause_ms_ = std::min(pause_ms_ * 2, LONGEST_PAUSE_MS);
  return true;
}

bool PageLock::being_written(FileSystem& files, const std::string& real) {
  FileHandle other = files.open_private(new_file_path(files, real));
  return other.is_open() && files.try_lock(other, false) == FileSystem::Lock::busy;
}

}  // namespace splyce
