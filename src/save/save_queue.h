// The one way a changed page is saved. Each page's new file is written on the
// run's own thread and synced on the sync queue while the next pages are
// loaded; then, in page order, each page is checked again and its new file
// moved over it, its folder synced, and only then is it reported. A page
// that cannot be replaced by a new file (several hard links, a folder that
// refuses) is rewritten in place behind a recovery file, after every page
// before it. A queue of depth one saves each page before the next is taken.
//
// To the user a run is as if each page were written before the next was
// loaded: reports come in page order, a page that fails stops the run with
// nothing after it touched, and a request to end the run lets the page being
// moved finish and drops the pages behind it.
//
// Every member is called on the run's main thread only. A call that may
// write, move or drop a page is made with the requests to end the run held
// (SignalHold) until its reports are told: no page is changed without its
// line. Between calls the queue holds them itself while pages are on their
// way, so that none is cut off half-way.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sync_queue.h"
#include "port/signal_gate.h"
#include "save/page_write.h"
#include "save/pending_file.h"

namespace splyce {

// What became of a page handed to the queue; the caller tells the user.
struct SaveReport {
  enum class Kind {
    updated,  // the page holds its new text, on the disk itself
    failed,   // the page is as it was (or, past its move, holds its new text unsynced); the run stops
    dropped,  // left as it was, unreported: a request to end the run came first
  };
  Kind kind = Kind::updated;
  int64_t tag = 0;        // the caller's, as handed over with the page
  std::string full_path;  // as the caller handed it over
  // Where it failed: the system's reason (errno, GetLastError), or 0 where
  // the system refused nothing (the page changed since it was loaded, say).
  int reason = 0;
};

// A changed page on its way: everything its save needs, the lock included.
struct PageToSave {
  std::string full_path;  // for the caller's report
  std::string file_path;  // how the platform reaches it
  std::string real_path;  // its real file, links followed (FileSystem::real_path)
  FileInfo loaded;        // what it was when loaded
  FileHandle page;        // the page, open for reading since its load
  // The page's new file, made and held as its lock (page_lock.h); null
  // where the page itself is all that is locked.
  std::unique_ptr<PendingFile> lock;
  int64_t tag = 0;        // the caller's, given back in the page's report
};

class SaveQueue {
 public:
  // New files synced at once: no more than the sync queue takes, nor more
  // than the open-file limit allows (each page holds two files open), nor
  // more bytes of text than this (its line ends not counted: counting them
  // would cost a pass over every page).
  static constexpr int64_t MOST_BYTES = 64 << 20;
  // Pages moved over their pages whose folders are synced together, once
  // each, before they are reported (no more than may be in flight: a queue
  // of depth one syncs each page's folder at once).
  static constexpr std::size_t MOVED_AT_ONCE = 32;

  SaveQueue(FileSystem& files, SignalGate& gate, SyncQueue& syncs);
  // Nothing may be in flight: the caller drains or discards first.
  ~SaveQueue();
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // Saves the page, whose new bytes are `bytes`. The reports of the pages
  // that ended meanwhile, this one perhaps among them, are appended to
  // `reports` in page order. False when the run is to stop there.
  bool save(PageToSave page, const NewBytes& bytes, std::vector<SaveReport>& reports);
  // Ends the pages whose syncs are done, in order, and waits while more are
  // in flight than allowed. False as for save().
  bool end_ready(std::vector<SaveReport>& reports);
  // Ends every page in flight. False as for save().
  bool drain(std::vector<SaveReport>& reports);
  // Drops every page not yet moved: each stays as it was, its new file goes,
  // and it is reported dropped. The pages already moved are reported first.
  void discard(std::vector<SaveReport>& reports);

  // A page as loaded is rewritten in place rather than replaced by a new
  // file: several hard links, not writable, or on a volume that refused.
  bool rewrites_in_place(const FileInfo& loaded) const;
  // Some page is on its way.
  bool busy() const { return !staged_.empty() || !moved_.empty(); }
  // One of the pages on their way is the file with this device and inode.
  bool holds(const FileIdentity& file) const;

 private:
  struct StagedPage;
  // Moved over its page; its report waits for its folder's sync.
  struct MovedPage {
    int64_t tag;
    std::string full_path;
    std::string folder;
  };
  void stage(std::unique_ptr<StagedPage> page, int64_t bytes);
  bool end_first(std::vector<SaveReport>& reports);
  // Syncs the folders of the moved pages, then reports them. False when a
  // folder cannot be synced: that page failed, and the run stops there.
  bool report_moved(std::vector<SaveReport>& reports);
  // A request to end the run that came while a page was moved drops the
  // pages behind it; true then.
  bool ended_meanwhile(std::vector<SaveReport>& reports);
  bool save_in_turn(PageToSave& page, const NewBytes& bytes, std::vector<SaveReport>& reports);
  SysResult rewrite_in_place(StagedPage& page);
  // The volume refused to move a new file over a page, this run.
  bool refused_on(uint64_t volume) const;
  bool fail(const StagedPage& page, int reason, std::vector<SaveReport>& reports);
  void drop_staged(std::vector<SaveReport>* reports);
  // Holds the requests to end the run past this call while pages are on
  // their way, and lets them go once none is.
  void hold_while_busy();

  FileSystem& files_;
  SignalGate& gate_;
  SyncQueue& syncs_;
  const int capacity_;
  std::deque<std::unique_ptr<StagedPage>> staged_;
  std::vector<MovedPage> moved_;
  int64_t staged_bytes_ = 0;
  // The volumes (FileIdentity::device) that refused to move a new file over
  // a page (FileSystem::volume_refuses): their other pages go straight to
  // the rewrite in place, without a new file written first in vain.
  std::vector<uint64_t> volumes_refusing_;
  // Requests to end the run wait while any page is in flight; they are
  // looked for between pages (SignalGate::end_requested).
  std::optional<SignalHold> hold_;
};

}  // namespace splyce
