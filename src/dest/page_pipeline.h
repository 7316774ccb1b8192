// The changed pages of a run on their way to the disk. Each page's new file
// is written on the run's own thread and synced on the sync queue while the
// next pages are loaded; then, in page order, each page is checked again and
// its new file moved over it, and only then is its line printed. The file
// system takes syncs issued together at about the cost of one.
//
// To the user the run is as if each page were written before the next was
// loaded: every line comes out in page order, a page that fails stops the
// run with nothing after it touched or printed, and a request to end the run
// lets the page being moved finish and drops the pages behind it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dest/earlier_writes.h"
#include "dest/section_replacement.h"
#include "base/sync_queue.h"

namespace splyce {

class PagePipeline : public EarlierWrites {
 public:
  // New files synced at once: no more than the queue takes, nor more than
  // the open-file limit allows (each page holds two files open), nor more
  // bytes of text than this (its line ends not counted: counting them would
  // cost a pass over every page).
  static constexpr int64_t MOST_BYTES = 64 << 20;
  // Pages moved over their pages whose folders are synced together, once
  // each, before their lines are printed (no more than may be in flight:
  // a run of one page at a time syncs each page's folder at once).
  static constexpr std::size_t MOVED_AT_ONCE = 32;

  PagePipeline(const Options& options, Console& console, const SectionTable& table, SyncQueue& syncs);
  // Drops what is still in flight, as discard().
  ~PagePipeline() override;
  PagePipeline(const PagePipeline&) = delete;
  PagePipeline& operator=(const PagePipeline&) = delete;

  // Writes back a page whose walk changed it (`rewrite.text`), loaded from
  // `file_path` as `loaded`, open and locked through `lock`; a page on its
  // way takes the lock over and holds it until it is moved. False when the
  // run is to stop there: this page or an earlier one could not be written
  // (its line is printed, none after it).
  bool write(const std::string& full_path, const std::string& file_path, const FileInfo& loaded, FileHandle& lock,
             PageRewrite& rewrite);
  // Ends the pages whose syncs are done, in order, and waits while more are
  // in flight than allowed. False when one failed, or when a request to end
  // the run came meanwhile (the pages behind are then dropped).
  bool finish_ready();

  // EarlierWrites.
  bool pending() const override { return !staged_.empty() || !moved_.empty(); }
  bool holds(const FileIdentity& file) const override;
  bool finish() override;

  // Drops every page still in flight: each stays as it was, its new file
  // goes, and neither its line nor any line after it is printed.
  void discard();

 private:
  struct StagedPage;
  // Moved over its page; its line waits for its folder's sync.
  struct MovedPage {
    Console::Place place;
    std::string full_path;
    std::string folder;
  };
  void stage(std::unique_ptr<StagedPage> page, FileHandle& lock, int64_t bytes);
  bool finish_first();
  // Syncs the folders of the moved pages, then prints their lines. False
  // when a folder cannot be synced: that page's line is an error, and the
  // run stops there.
  bool report_moved();
  void release_if_idle();
  // Drops the pages still in flight when a request to end the run came
  // while the one before them was moved; true then.
  bool ended_meanwhile();
  bool write_in_turn(const std::string& full_path, const std::string& file_path, const FileInfo& loaded,
                     PageRewrite& rewrite);
  bool rewrite_again(const StagedPage& page);
  void drop_all();

  const Options& options_;
  Console& console_;
  const SectionTable& table_;
  SyncQueue& syncs_;
  const int capacity_;
  std::deque<std::unique_ptr<StagedPage>> staged_;
  std::vector<MovedPage> moved_;
  int64_t staged_bytes_ = 0;
  // Requests to end the run wait while any page is in flight; they are
  // looked for between pages (SignalGate::end_requested).
  std::optional<SignalHold> hold_;
};

}  // namespace splyce
