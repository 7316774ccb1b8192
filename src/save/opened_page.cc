#include "save/opened_page.h"

namespace splyce {
namespace {

// How long a run that only reads waits between looks at a page another run
// is writing.
constexpr int READER_PAUSE_MS = 20;

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.identity.device == b.identity.device && a.identity.inode == b.identity.inode;
}

}  // namespace

OpenedPage::Step OpenedPage::open(const std::string& path, bool writing, int32_t room, TextBuffer& text,
                                  const SaveQueue& queue) {
  release();
  path_ = path;
  real_ = path;
  writing_ = writing;
  repaired_ = false;
  return take(room, text, queue);
}

OpenedPage::Step OpenedPage::take(int32_t room, TextBuffer& text, const SaveQueue& queue) {
  int waited_ms = 0;
  for (;;) {
    recovery_.clear();
    page_locked_ = false;
    file_ = files_.open_for_reading(path_);
    if (!file_.is_open()) return load(room, text, nullptr);
    // Learned once: the page's leftovers and the files its save makes are
    // beside its real file. Where the name led elsewhere by the time it was
    // looked at, or where the real file is the name itself, the load asks
    // the open file.
    FileInfo now;
    if (files_.path_style().real_file_is_name) {
      real_ = path_;
    } else {
      now = files_.inspect_real(path_, real_);
      const FileInfo opened = file_.opened().exists ? file_.opened() : files_.inspect_open(file_);
      if (!same_file(now, opened)) now = FileInfo{};
    }
    const CrashLeftovers::Settled settled = leftovers_.settle(path_, real_, file_, lock_.keeps_others_out(), writing_, recovery_);
    // Files half written for the page by a killed run are cleared under the
    // page's lock, whether or not the page then changes; a live run's go
    // with its save.
    const bool half_written = writing_ && !lock_.held() && leftovers_.half_written_listed(real_) &&
                              !PageLock::being_written(files_, real_);
    if ((settled == CrashLeftovers::Settled::blocked || half_written) && !lock_.held()) {
      file_.close();
      if (writing_) {
        // What a killed run left is met only under the page's lock.
        switch (lock_.take(path_, real_, NewFilePurpose::recovery, FileInfo{}, queue.busy(), true)) {
          case PageLock::Taking::busy_here:
            return Step::wait_for_own;
          case PageLock::Taking::busy:
            return Step::busy;
          case PageLock::Taking::taken:
            continue;
        }
      }
      // A live run's recovery file goes once its page is written.
      if (PageLock::being_written(files_, real_)) {
        if (waited_ms >= PageLock::WAIT_MS) return Step::busy;
        gate_.pause(READER_PAUSE_MS);
        waited_ms += READER_PAUSE_MS;
        continue;
      }
      return Step::recovery_blocked;
    }
    switch (settled) {
      case CrashLeftovers::Settled::blocked:
        // Its new text may be the only copy there is: the page waits for a person.
        release();
        return Step::recovery_blocked;
      case CrashLeftovers::Settled::repair:
        // Nothing after a page that fails is touched.
        if (queue.busy()) return Step::repair_waits;
        return repair(room, text);
      case CrashLeftovers::Settled::clear:
        break;
    }
    const Step step = load(room, text, now.exists ? &now : nullptr);
    if (step != Step::loaded || !queue.busy() || !queue.holds(loaded_.identity)) return step;
    // A page this run is still writing, met again: its new text is what it
    // is to be loaded with.
    release();
    return Step::wait_for_own;
  }
}

OpenedPage::Step OpenedPage::repair(int32_t room, TextBuffer& text) {
  if (const SysResult repaired = leftovers_.repair(); !repaired) {
    reason_ = repaired.reason();
    release();
    return Step::recovery_blocked;
  }
  repaired_ = true;
  // Rewritten since it was opened: looked at afresh.
  return load(room, text, nullptr);
}

OpenedPage::Step OpenedPage::lock_for_save(int32_t room, TextBuffer& text, const SaveQueue& queue) {
  bool changed = !file_.is_open();
  if (!lock_.held()) {
    const NewFilePurpose purpose =
        queue.rewrites_in_place(loaded_) ? NewFilePurpose::recovery : NewFilePurpose::replacement;
    PageLock::Taking taking = lock_.take(path_, real_, purpose, loaded_, queue.busy(), false);
    if (taking == PageLock::Taking::busy) {
      // Not held open while another run's save is waited for: on Windows
      // an open page stands in the way of the rename that replaces it.
      file_.close();
      changed = true;
      taking = lock_.take(path_, real_, purpose, loaded_, false, true);
    }
    if (taking == PageLock::Taking::busy_here) return Step::wait_for_own;
    if (taking == PageLock::Taking::busy) {
      release();
      return Step::busy;
    }
    changed = changed || !lock_.at_first_try();
  }
  // A save by another run or program since the load is loaded anew, under
  // the lock, so that this run's change goes on top of it. Where the page
  // cannot be looked at, the last look before its save decides.
  if (!changed) {
    const FileInfo now = files_.inspect_expecting(path_, file_);
    changed = now.exists && now.identity != loaded_.identity;
  }
  if (changed) {
    if (const Step step = take(room, text, queue); step != Step::loaded) return step;
  } else if (lock_.keeps_others_out()) {
    // Files half written by a run that is gone: no live run writes a page
    // whose lock this run holds.
    leftovers_.remove_half_written(real_);
  }
  if ((loaded_.links > 1 || !lock_.has_new_file()) && !page_locked_) {
    switch (lock_.lock_page(file_, queue.busy())) {
      case PageLock::Taking::busy_here:
        return Step::wait_for_own;
      case PageLock::Taking::busy:
        release();
        return Step::busy;
      case PageLock::Taking::taken:
        // Once per open page: a lock taken again on the same handle is
        // refused on Windows.
        page_locked_ = true;
        break;
    }
    // Rewritten meanwhile through another of its names.
    if (const FileInfo now = files_.inspect_open(file_); now.exists && now.identity != loaded_.identity) {
      release();
      return Step::again;
    }
  }
  return changed ? Step::reloaded : Step::loaded;
}

OpenedPage::Step OpenedPage::load(int32_t room, TextBuffer& text, const FileInfo* now) {
  const LoadResult result = load_open_text_file(files_, file_, path_, room, text, &loaded_, now);
  status_ = result.status;
  reason_ = result.reason;
  if (status_ == LoadStatus::loaded) return Step::loaded;
  release();
  return Step::not_loaded;
}

}  // namespace splyce
