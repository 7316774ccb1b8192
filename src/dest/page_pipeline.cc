#include "dest/page_pipeline.h"

#include <algorithm>

#include "dest/pending_file.h"
#include "dest/write_back.h"
#include "base/path_text.h"
#include "text/text_file.h"

namespace splyce {
namespace {

// Files a run keeps open besides those of the pages in flight: the standard
// streams, a listing, the page being loaded, a recovery file.
constexpr int64_t OTHER_OPEN_FILES = 16;

int pages_at_once(FileSystem& files, const SyncQueue& syncs) {
  const int64_t by_files = (files.open_file_limit() - OTHER_OPEN_FILES) / 2;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(syncs.capacity(), by_files)));
}

bool writable(const FileInfo& loaded) { return loaded.exists && loaded.is_regular && !loaded.read_only; }

}  // namespace

struct PagePipeline::StagedPage {
  StagedPage(FileSystem& files, const std::string& full, const std::string& path, const FileInfo& info)
      : full_path(full), file_path(path), loaded(info), file(files, path, PendingFile::Purpose::replacement) {}

  std::string full_path;
  std::string file_path;
  FileInfo loaded;
  PendingFile file;
  FileHandle lock;
  SyncTicket ticket;
  Console::Place place = 0;
  int64_t bytes = 0;
};

PagePipeline::PagePipeline(const Options& options, Console& console, const SectionTable& table, SyncQueue& syncs)
    : options_(options),
      console_(console),
      table_(table),
      syncs_(syncs),
      capacity_(pages_at_once(console.platform(), syncs)) {}

PagePipeline::~PagePipeline() { discard(); }

bool PagePipeline::write(const std::string& full_path, const std::string& file_path, const FileInfo& loaded,
                         FileHandle& lock, PageRewrite& rewrite) {
  if (options_.test_mode || !writable(loaded) || loaded.links != 1) {
    return write_in_turn(full_path, file_path, loaded, rewrite);
  }
  // Held from before the new file is made until the last page in flight is
  // moved: a request to end the run never leaves a file behind.
  if (!hold_) hold_.emplace(console_.platform());
  FileSystem& files = console_.platform();
  auto page = std::make_unique<StagedPage>(files, full_path, file_path, loaded);
  switch (write_replacement(files, page->file, rewrite.text, rewrite.writer, &lock)) {
    case Replacement::done:
      stage(std::move(page), lock, rewrite.text.length());
      return finish_ready();
    case Replacement::failed:
      page.reset();
      if (finish()) console_.err("splyce: Error writing file %s\n", full_path.c_str());
      return false;
    case Replacement::refused:
      break;
  }
  page.reset();
  return write_in_turn(full_path, file_path, loaded, rewrite);
}

void PagePipeline::stage(std::unique_ptr<StagedPage> page, FileHandle& lock, int64_t bytes) {
  page->lock = std::move(lock);
  page->bytes = bytes;
  page->place = console_.place();
  syncs_.start(console_.platform(), page->file.file(), page->ticket);
  staged_bytes_ += bytes;
  staged_.push_back(std::move(page));
}

// A page rewritten in place, one not to be written, and every page of a run
// that writes nothing: after every page before it, as the only one in flight.
bool PagePipeline::write_in_turn(const std::string& full_path, const std::string& file_path,
                                 const FileInfo& loaded, PageRewrite& rewrite) {
  if (!finish()) return false;
  const SignalHold hold(console_.platform());
  if (!options_.test_mode &&
      !(writable(loaded) && write_in_place(console_.platform(), file_path, rewrite.text, rewrite.writer,
                                           loaded.identity))) {
    console_.err("splyce: Error writing file %s\n", full_path.c_str());
    return false;
  }
  console_.out("splyce: Updated %s\n", std::string(display_name(console_.platform().path_style(), full_path)).c_str());
  return true;
}

bool PagePipeline::finish_ready() {
  while (!staged_.empty() && syncs_.ready(staged_.front()->ticket)) {
    if (!finish_first() || ended_meanwhile()) return false;
  }
  while (!staged_.empty() &&
         (static_cast<int>(staged_.size()) >= capacity_ || staged_bytes_ > MOST_BYTES)) {
    if (!finish_first() || ended_meanwhile()) return false;
  }
  if (moved_.size() >= std::min<std::size_t>(MOVED_AT_ONCE, static_cast<std::size_t>(capacity_)) && !report_moved()) {
    return false;
  }
  release_if_idle();
  return true;
}

bool PagePipeline::finish() {
  while (!staged_.empty()) {
    if (!finish_first() || ended_meanwhile()) return false;
  }
  if (!report_moved()) return false;
  release_if_idle();
  return true;
}

// A request to end the run that came while a page was moved (a page moved
// in place takes a while) leaves the pages behind it as they were.
bool PagePipeline::ended_meanwhile() {
  if (staged_.empty() || !console_.platform().end_requested()) return false;
  discard();
  return true;
}

void PagePipeline::release_if_idle() {
  if (staged_.empty() && moved_.empty()) hold_.reset();
}

bool PagePipeline::report_moved() {
  FileSystem& files = console_.platform();
  std::vector<std::string> synced;
  std::vector<std::string> failed;
  for (const MovedPage& page : moved_) {
    if (std::find(synced.begin(), synced.end(), page.folder) != synced.end() ||
        std::find(failed.begin(), failed.end(), page.folder) != failed.end()) {
      continue;
    }
    (files.sync_folder(page.folder) ? synced : failed).push_back(page.folder);
  }
  std::vector<MovedPage> moved;
  moved.swap(moved_);
  for (const MovedPage& page : moved) {
    if (std::find(failed.begin(), failed.end(), page.folder) == failed.end()) {
      console_.fill_out(page.place, "splyce: Updated %s\n",
                        std::string(display_name(files.path_style(), page.full_path)).c_str());
      continue;
    }
    // The pages moved after it hold their new bytes, but are not reported.
    drop_all();
    console_.drop_from(page.place + 1);
    console_.fill_err(page.place, "splyce: Error writing file %s\n", page.full_path.c_str());
    hold_.reset();
    return false;
  }
  return true;
}

bool PagePipeline::finish_first() {
  StagedPage& page = *staged_.front();
  FileSystem& files = console_.platform();
  const bool synced = syncs_.finish(page.ticket);
  Replacement result = put_replacement_in_place(files, page.file, synced, page.loaded.identity, &page.lock);
  const bool moved = result == Replacement::done;
  if (result == Replacement::refused) result = rewrite_again(page) ? Replacement::done : Replacement::failed;
  page.lock.close();
  const Console::Place place = page.place;
  const std::string full_path = std::move(page.full_path);
  const std::string folder = moved ? folder_of(files, page.file.target()) : std::string();
  staged_bytes_ -= page.bytes;
  staged_.pop_front();
  if (moved) {
    moved_.push_back(MovedPage{place, full_path, folder});
    return true;
  }
  if (result == Replacement::done) {
    console_.fill_out(place, "splyce: Updated %s\n",
                      std::string(display_name(files.path_style(), full_path)).c_str());
    return true;
  }
  // Nothing after a page that fails is written or printed; the pages moved
  // before it are reported first.
  if (!report_moved()) return false;
  drop_all();
  console_.drop_from(place + 1);
  console_.fill_err(place, "splyce: Error writing file %s\n", full_path.c_str());
  hold_.reset();
  return false;
}

// The page's folder would not let its new file take its place (a sticky
// folder and another user's page, say): the page is rewritten in place. Its
// new text is no longer in memory, so it is made again from the page, which
// is still the file that was loaded, under the lock this run holds.
bool PagePipeline::rewrite_again(const StagedPage& page) {
  FileSystem& files = console_.platform();
  TextBuffer text;
  FileInfo again;
  if (load_text_file(files, page.file_path, table_.total_section_size(), text, &again) != LoadStatus::loaded ||
      again.identity != page.loaded.identity) {
    return false;
  }
  // Its messages were printed with the page's first walk.
  Console quiet(console_.platform());
  PageRewrite rewrite;
  if (replace_sections(options_, quiet, table_, text, page.full_path, rewrite.text) != UpdateResult::changed) {
    return false;
  }
  return write_in_place(files, page.file_path, rewrite.text, rewrite.writer, page.loaded.identity);
}

bool PagePipeline::holds(const FileIdentity& file) const {
  return std::any_of(staged_.begin(), staged_.end(), [&file](const std::unique_ptr<StagedPage>& page) {
    return page->loaded.identity.device == file.device && page->loaded.identity.inode == file.inode;
  });
}

void PagePipeline::drop_all() {
  for (const std::unique_ptr<StagedPage>& page : staged_) syncs_.cancel(page->ticket);
  staged_.clear();
  staged_bytes_ = 0;
}

void PagePipeline::discard() {
  // The pages already moved are new: their lines are printed.
  if (!report_moved()) return;
  if (!staged_.empty()) console_.drop_from(staged_.front()->place);
  drop_all();
  hold_.reset();
}

}  // namespace splyce
