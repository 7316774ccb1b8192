#include "save/save_queue.h"

#include <algorithm>
#include <cassert>

#include "save/pending_file.h"
#include "save/whole_file.h"

namespace splyce {
namespace {

// Files a run keeps open besides those of the pages in flight: the standard
// streams, a listing, the page being loaded, a recovery file.
constexpr int64_t OTHER_OPEN_FILES = 16;

int pages_at_once(FileSystem& files, const SyncQueue& syncs) {
  const int64_t by_files = (files.limits().open_files - OTHER_OPEN_FILES) / 2;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(syncs.capacity(), by_files)));
}

// A page reached through another user's link is written only where that
// user could write it.
bool writable(const FileInfo& loaded) {
  return loaded.exists && loaded.is_regular && !loaded.read_only && loaded.link_owner_may_write;
}

SaveReport report_of(SaveReport::Kind kind, int64_t tag, std::string full_path, int reason = 0) {
  return SaveReport{kind, tag, std::move(full_path), reason};
}

}  // namespace

struct SaveQueue::StagedPage {
  explicit StagedPage(PageToSave to_save) : page(std::move(to_save)), file(*page.lock) {}

  PageToSave page;
  PendingFile& file;  // the page's new file: its lock
  SyncTicket ticket;
  int64_t bytes = 0;
};

SaveQueue::SaveQueue(FileSystem& files, SignalGate& gate, SyncQueue& syncs)
    : files_(files), gate_(gate), syncs_(syncs), capacity_(pages_at_once(files, syncs)) {}

SaveQueue::~SaveQueue() {
  assert(!busy());
  // Should one be left all the same, its sync is ended before its file goes.
  drop_staged(nullptr);
}

bool SaveQueue::rewrites_in_place(const FileInfo& loaded) const {
  return !writable(loaded) || loaded.links != 1 || refused_on(loaded.identity.device);
}

bool SaveQueue::save(PageToSave page, const NewBytes& bytes, std::vector<SaveReport>& reports) {
  // A lock taken for a repair is no replacement: the page is written in place.
  if (rewrites_in_place(page.loaded) || page.lock == nullptr || page.lock->purpose() != NewFilePurpose::replacement) {
    return save_in_turn(page, bytes, reports);
  }
  auto staged = std::make_unique<StagedPage>(std::move(page));
  const ReplacementStep written = write_replacement(files_, staged->file, bytes, staged->page.page);
  switch (written.kind) {
    case Replacement::done:
      stage(std::move(staged), bytes.length());
      return end_ready(reports);
    case Replacement::failed: {
      SaveReport failed =
          report_of(SaveReport::Kind::failed, staged->page.tag, std::move(staged->page.full_path), written.reason);
      staged.reset();
      // The pages before it are reported first; one of them may fail instead.
      if (drain(reports)) reports.push_back(std::move(failed));
      hold_while_busy();
      return false;
    }
    case Replacement::refused:
      break;
  }
  PageToSave again = std::move(staged->page);
  staged.reset();
  return save_in_turn(again, bytes, reports);
}

void SaveQueue::stage(std::unique_ptr<StagedPage> page, int64_t bytes) {
  page->bytes = bytes;
  syncs_.start(files_, page->file.file(), page->ticket);
  staged_bytes_ += bytes;
  staged_.push_back(std::move(page));
}

// A page rewritten in place: after every page before it, as the only one in
// flight.
bool SaveQueue::save_in_turn(PageToSave& page, const NewBytes& bytes, std::vector<SaveReport>& reports) {
  if (!drain(reports)) return false;
  // A page nobody may write is not tried, as the system would refuse it to
  // anyone but root.
  const SysResult written = writable(page.loaded)
                                ? write_in_place(files_, page.file_path, page.real_path, bytes, page.loaded.identity)
                                : SysResult::failed(access_denied_reason());
  // The lock ends after the page is whole: its new file goes last.
  page.page.close();
  page.lock.reset();
  reports.push_back(report_of(written ? SaveReport::Kind::updated : SaveReport::Kind::failed, page.tag,
                              std::move(page.full_path), written.reason()));
  return static_cast<bool>(written);
}

bool SaveQueue::end_ready(std::vector<SaveReport>& reports) {
  while (!staged_.empty() && syncs_.ready(staged_.front()->ticket)) {
    if (!end_first(reports) || ended_meanwhile(reports)) return false;
  }
  while (!staged_.empty() && (static_cast<int>(staged_.size()) >= capacity_ || staged_bytes_ > MOST_BYTES)) {
    if (!end_first(reports) || ended_meanwhile(reports)) return false;
  }
  if (moved_.size() >= std::min<std::size_t>(MOVED_AT_ONCE, static_cast<std::size_t>(capacity_)) &&
      !report_moved(reports)) {
    return false;
  }
  hold_while_busy();
  return true;
}

bool SaveQueue::drain(std::vector<SaveReport>& reports) {
  while (!staged_.empty()) {
    if (!end_first(reports) || ended_meanwhile(reports)) return false;
  }
  if (!report_moved(reports)) return false;
  hold_while_busy();
  return true;
}

// A request to end the run that came while a page was moved (a page moved
// in place takes a while) leaves the pages behind it as they were.
bool SaveQueue::ended_meanwhile(std::vector<SaveReport>& reports) {
  if (staged_.empty() || !gate_.end_requested()) return false;
  discard(reports);
  return true;
}

void SaveQueue::hold_while_busy() {
  if (!busy()) {
    hold_.reset();
  } else if (!hold_) {
    hold_.emplace(gate_);
  }
}

bool SaveQueue::report_moved(std::vector<SaveReport>& reports) {
  std::vector<std::string> synced;
  // The folders that could not be synced, and why.
  std::vector<std::pair<std::string, int>> failed;
  const auto failure_of = [&failed](const std::string& folder) {
    return std::find_if(failed.begin(), failed.end(), [&folder](const auto& f) { return f.first == folder; });
  };
  for (const MovedPage& page : moved_) {
    if (std::find(synced.begin(), synced.end(), page.folder) != synced.end() || failure_of(page.folder) != failed.end()) {
      continue;
    }
    if (const SysResult done = files_.sync_folder(page.folder); done) {
      synced.push_back(page.folder);
    } else {
      failed.emplace_back(page.folder, done.reason());
    }
  }
  std::vector<MovedPage> moved;
  moved.swap(moved_);
  for (MovedPage& page : moved) {
    const auto failure = failure_of(page.folder);
    if (failure == failed.end()) {
      reports.push_back(report_of(SaveReport::Kind::updated, page.tag, std::move(page.full_path)));
      continue;
    }
    // The pages moved after it hold their new bytes, but are not reported.
    drop_staged(nullptr);
    reports.push_back(report_of(SaveReport::Kind::failed, page.tag, std::move(page.full_path), failure->second));
    hold_while_busy();
    return false;
  }
  return true;
}

bool SaveQueue::end_first(std::vector<SaveReport>& reports) {
  StagedPage& page = *staged_.front();
  const SysResult synced = syncs_.finish(page.ticket);
  ReplacementStep result = put_replacement_in_place(files_, page.file, synced, page.page.loaded.identity, page.page.page);
  const bool moved = result.kind == Replacement::done;
  if (result.kind == Replacement::refused) {
    const uint64_t volume = page.page.loaded.identity.device;
    if (files_.volume_refuses(result.reason) && !refused_on(volume)) volumes_refusing_.push_back(volume);
    const SysResult rewritten = rewrite_in_place(page);
    result = {rewritten ? Replacement::done : Replacement::failed, rewritten.reason()};
  }
  page.page.page.close();
  if (!moved && result.kind != Replacement::done) return fail(page, result.reason, reports);
  std::unique_ptr<StagedPage> ended = std::move(staged_.front());
  staged_.pop_front();
  staged_bytes_ -= ended->bytes;
  if (moved) {
    moved_.push_back(MovedPage{ended->page.tag, std::move(ended->page.full_path), folder_of(files_, ended->file.target())});
    return true;
  }
  reports.push_back(report_of(SaveReport::Kind::updated, ended->page.tag, std::move(ended->page.full_path)));
  return true;
}

// Nothing after a page that fails is written or reported; the pages moved
// before it are reported first.
bool SaveQueue::fail(const StagedPage& page, int reason, std::vector<SaveReport>& reports) {
  SaveReport failed = report_of(SaveReport::Kind::failed, page.page.tag, page.page.full_path, reason);
  if (!report_moved(reports)) return false;
  drop_staged(nullptr);
  reports.push_back(std::move(failed));
  hold_while_busy();
  return false;
}

// The page's folder would not let its new file take its place (a sticky
// folder and another user's page, say): the page is rewritten in place with
// the bytes its new file holds. The page is still the file that was loaded,
// under the lock this run holds.
SysResult SaveQueue::rewrite_in_place(StagedPage& page) {
  FileHandle reader = files_.open_for_reading(page.file.name());
  if (!reader.is_open()) return SysResult::failed(reader.reason());
  SysResult failure = SysResult::failed(0);
  std::optional<WholeFile> bytes = read_whole_file(files_, reader, {}, &failure);
  if (!bytes) return failure;
  reader.close();
  return write_in_place(files_, page.page.file_path, page.page.real_path, NewBytes(bytes->bytes.get(), bytes->size),
                        page.page.loaded.identity);
}

bool SaveQueue::refused_on(uint64_t volume) const {
  return std::find(volumes_refusing_.begin(), volumes_refusing_.end(), volume) != volumes_refusing_.end();
}

bool SaveQueue::holds(const FileIdentity& file) const {
  return std::any_of(staged_.begin(), staged_.end(), [&file](const std::unique_ptr<StagedPage>& page) {
    return page->page.loaded.identity.device == file.device && page->page.loaded.identity.inode == file.inode;
  });
}

void SaveQueue::drop_staged(std::vector<SaveReport>* reports) {
  for (const std::unique_ptr<StagedPage>& page : staged_) {
    syncs_.cancel(page->ticket);
    if (reports != nullptr) reports->push_back(report_of(SaveReport::Kind::dropped, page->page.tag, page->page.full_path));
  }
  staged_.clear();
  staged_bytes_ = 0;
}

void SaveQueue::discard(std::vector<SaveReport>& reports) {
  // The pages already moved are new: they are reported.
  if (!report_moved(reports)) return;
  drop_staged(&reports);
  hold_while_busy();
}

}  // namespace splyce
