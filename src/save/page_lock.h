// Keeping two runs of the tool off one page at once, with a lock that only
// those who may change the page can take.
//
// The lock is the page's new file itself: made beside the page's real file
// under the one name the page has for it (".splyce-new-of-<page>"), only
// where no file has that name, and held locked (FileSystem::try_lock) for as
// long as the run has it. Making a file there takes the right to write the
// folder, which a new file or a recovery file needs anyway; a user who may
// only read the page cannot make the name, and a lock on the page itself,
// which any reader could hold, is not what runs wait for. The file's own
// lock tells a live run's file from a killed run's: a file nobody holds is
// a leftover, and is removed and made again.
//
// The new file leaves its name only when it takes the page's place or is
// removed, so a run that waited then finds the page as the other run left
// it. Where the folder lets no file be made, the page itself is locked, as
// the only lock there can be. A page with several hard links is locked
// itself too: its other names have other new files.
//
// Every member is called on the run's main thread only.
#pragma once

#include <memory>
#include <string>

#include "port/file_system.h"
#include "port/signal_gate.h"
#include "save/pending_file.h"

namespace splyce {

class PageLock {
 public:
  // The longest a run waits for another's lock on a page, in all.
  static constexpr int WAIT_MS = 10'000;

  PageLock(FileSystem& files, SignalGate& gate) : files_(files), gate_(gate) {}
  PageLock(const PageLock&) = delete;
  PageLock& operator=(const PageLock&) = delete;

  enum class Taking {
    taken,
    busy,       // another run held it all the time allowed
    busy_here,  // held at the first try while this run has pages on their way:
                // it may be this run's own; end them, then take it again
  };
  // Takes the lock of the page at `path`, whose real file is `real` and
  // which was `loaded`: makes the page's new file for `purpose`; where
  // another run holds it, waits with growing pauses if `wait`, else gives
  // busy at once. With `pages_on_their_way`, a lock found held gives
  // busy_here at once. Where no file can be made beside the page, the lock
  // is taken without one (has_new_file() false): lock_page() is then all
  // there is.
  Taking take(const std::string& path, const std::string& real, NewFilePurpose purpose, const FileInfo& loaded,
              bool pages_on_their_way, bool wait);
  // Locks the page itself, `page` open for reading, waiting as take() does;
  // busy ends the whole lock.
  Taking lock_page(FileHandle& page, bool pages_on_their_way);
  bool has_new_file() const { return file_ != nullptr; }
  // The lock was taken at the first try, without waiting for another run or
  // clearing what a killed one left: the page can have changed since it was
  // loaded only by a program that takes no lock.
  bool at_first_try() const { return at_first_try_; }
  bool held() const { return held_; }
  // Held, and other runs kept out by it: false where the file system keeps
  // no locks, so that a live run's file cannot be told from a killed one's.
  bool keeps_others_out() const { return held_ && exclusive_; }
  // The page's new file, where the lock is one; null where only the page
  // itself is locked. Given to the page's save, which ends the lock as the
  // file takes the page's place or goes.
  std::unique_ptr<PendingFile> hand_over() {
    held_ = false;
    exclusive_ = false;
    return std::move(file_);
  }
  // Ends the lock: the new file goes, unless it was handed over.
  void release() {
    file_.reset();
    held_ = false;
    exclusive_ = false;
  }

  // Another run writes the page whose real file is `real` now: its new file
  // is held. For a run that writes nothing, which takes no lock.
  static bool being_written(FileSystem& files, const std::string& real);

 private:
  enum class Try { taken, held, cleared, no_file };
  // One try at making the new file; `reason` where none could be made.
  Try try_once(const std::string& path, const std::string& real, NewFilePurpose purpose, const FileInfo& loaded,
               bool pages_on_their_way, int& reason);
  // Waits a pause before the next try; false once the time allowed is up.
  bool pause();

  FileSystem& files_;
  SignalGate& gate_;
  std::unique_ptr<PendingFile> file_;
  bool held_ = false;
  bool exclusive_ = false;
  bool at_first_try_ = true;
  int waited_ms_ = 0;
  int pause_ms_ = 0;
};

}  // namespace splyce
