// A page taken for its update: opened, what killed runs left beside it
// settled, loaded whole and, once it is to change, locked against other runs
// of the tool. What keeps
// it from being loaded is a value for the caller to tell the user; where
// pages of this run still on their way may be in the way, the caller ends
// them first and asks again.
//
// Every member is called on the run's main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/file_system.h"
#include "port/signal_gate.h"
#include "save/crash_leftovers.h"
#include "save/page_lock.h"
#include "save/save_queue.h"
#include "text/text_buffer.h"
#include "text/text_file.h"

namespace splyce {

class OpenedPage {
 public:
  OpenedPage(FileSystem& files, SignalGate& gate)
      : files_(files), gate_(gate), lock_(files, gate), leftovers_(files, gate) {}

  enum class Step {
    loaded,            // text holds the page; loaded() tells what it was
    not_loaded,        // load_status() tells why
    busy,              // another run held the page all the time allowed
    recovery_blocked,  // recovery() is a recovery file of the page that cannot be used
    wait_for_own,      // this run's pages on their way may be in the way: end them, then ask again
    repair_waits,      // a cut page is to be repaired once this run's pages on their way have ended: then repair()
    reloaded,          // lock_for_save(): the page changed since it was loaded, and text holds it anew
    again,             // lock_for_save(): the page changed under a lock on it alone: open() it again
  };
  // Takes the page at `path` (as the platform reaches it) into `text`, with
  // `room` bytes to spare, for a run that is `writing` or only reads. The
  // page is read without a lock: a run takes one only once it knows it will
  // write (lock_for_save). A recovery file beside the page is met under the
  // page's lock by a run that writes; a run that only reads waits while
  // another run writes the page. `queue` holds this run's pages on their way.
  Step open(const std::string& path, bool writing, int32_t room, TextBuffer& text, const SaveQueue& queue);
  // After repair_waits: finishes the interrupted rewrite, then loads the page.
  Step repair(int32_t room, TextBuffer& text);
  // For a run that writes, once the page is known to change: takes the
  // page's lock (page_lock.h), then looks whether the page is still what was
  // loaded. loaded: it is, and it is locked for its save; reloaded: it
  // changed since (another run's save, or a repair under the lock), and
  // `text` holds it anew, locked: to be walked again. Else as for open().
  Step lock_for_save(int32_t room, TextBuffer& text, const SaveQueue& queue);

  // The folder of `page` was listed this run: CrashLeftovers::take_listing.
  void take_listing(const std::string& page, std::vector<std::string> leftover_names) {
    leftovers_.take_listing(page, std::move(leftover_names));
  }

  LoadStatus load_status() const { return status_; }
  // Why the page was not loaded or its repair failed, where the system said
  // (errno, GetLastError; 0 where it did not).
  int reason() const { return reason_; }
  const FileInfo& loaded() const { return loaded_; }
  const std::string& recovery() const { return recovery_; }
  // This run finished the page from a recovery file before loading it: it
  // wrote the page, whatever the load then finds.
  bool repaired() const { return repaired_; }
  // The page's real file, links followed, as learned when it was opened.
  const std::string& real_path() const { return real_; }
  // Gives the open page and its lock to its save.
  FileHandle hand_over_page() {
    page_locked_ = false;
    return std::move(file_);
  }
  std::unique_ptr<PendingFile> hand_over_lock() { return lock_.hand_over(); }
  // Closes the page and ends its lock, where they were not handed over.
  void release() {
    file_.close();
    page_locked_ = false;
    lock_.release();
  }

 private:
  // Opens the page, meets what killed runs left beside it and loads it.
  Step take(int32_t room, TextBuffer& text, const SaveQueue& queue);
  // `now`, where known, is what the open page is now.
  Step load(int32_t room, TextBuffer& text, const FileInfo* now);

  FileSystem& files_;
  SignalGate& gate_;
  PageLock lock_;
  CrashLeftovers leftovers_;
  FileHandle file_;
  bool page_locked_ = false;  // file_ holds the page's own lock
  bool writing_ = false;
  std::string path_;
  std::string real_;
  LoadStatus status_ = LoadStatus::loaded;
  int reason_ = 0;
  FileInfo loaded_;
  std::string recovery_;
  bool repaired_ = false;
};

}  // namespace splyce
