#include "save/page_lock.h"

#include <algorithm>

namespace splyce {
namespace {

// The first pause, and the longest: short at first, since most runs hold a
// page for a few milliseconds.
constexpr int FIRST_PAUSE_MS = 1;
constexpr int LONGEST_PAUSE_MS = 200;
// A name that leads to another file each time it is looked at is given up
// after this many tries.
constexpr int REOPENINGS = 100;

}  // namespace

LockedPage::Opening LockedPage::open(const std::string& path, bool exclusive, bool pages_on_their_way) {
  int waited_ms = 0;
  int pause = FIRST_PAUSE_MS;
  int reopenings = 0;
  for (;;) {
    release();
    file_ = files_.open_for_reading(path);
    if (!file_.is_open()) return Opening::unopened;
    switch (files_.try_lock(file_, exclusive)) {
      case FileSystem::Lock::unsupported:
        // Nothing to wait for: the name is looked at for the real file only.
        still_named(path);
        return Opening::opened;
      case FileSystem::Lock::taken:
        locked_ = true;
        if (still_named(path)) return Opening::opened;
        // A file that leads to another file each time it is looked at is
        // given up, as one held too long.
        if (++reopenings >= REOPENINGS) break;
        continue;
      case FileSystem::Lock::busy: {
        // Not held open while waiting: on Windows an open file may stand in
        // the way of the rename that replaces it, the holder's result.
        release();
        if (pages_on_their_way) return Opening::busy_here;
        if (waited_ms >= WAIT_MS) break;
        const int step = std::min(pause, WAIT_MS - waited_ms);
        gate_.pause(step);
        waited_ms += step;
        pause = std::min(pause * 2, LONGEST_PAUSE_MS);
        continue;
      }
    }
    release();
    return Opening::busy;
  }
}

bool LockedPage::still_named(const std::string& path) {
  now_ = files_.inspect_real(path, real_);
  // Which file was opened is known from the open, where the platform tells.
  const FileInfo opened = file_.opened().exists ? file_.opened() : files_.inspect_open(file_);
  // Where either cannot be told, the load finds out what it can.
  if (!now_.exists || !opened.exists) {
    now_ = FileInfo{};
    return true;
  }
  // The look by name came after the lock: of the same file, it tells what
  // the file is now, and the load need not ask again.
  if (now_.identity.device == opened.identity.device && now_.identity.inode == opened.identity.inode) return true;
  now_ = FileInfo{};
  return false;
}

void LockedPage::release() {
  file_.close();
  locked_ = false;
  now_ = FileInfo{};
  real_.clear();
}

}  // namespace splyce
