#include "save/opened_page.h"

namespace splyce {

OpenedPage::Step OpenedPage::open(const std::string& path, bool writing, int32_t room, TextBuffer& text,
                                  const SaveQueue& queue) {
  path_ = path;
  real_ = path;
  recovery_.clear();
  repaired_ = false;
  // A run that writes nothing shares the lock, so it never reads a page that
  // another run is writing.
  switch (lock_.open(path, writing, queue.busy())) {
    case LockedPage::Opening::busy_here:
      return Step::wait_for_own;
    case LockedPage::Opening::busy:
      return Step::busy;
    case LockedPage::Opening::unopened:
      return load(room, text, nullptr);
    case LockedPage::Opening::opened:
      break;
  }
  // Learned once, with the lock: the page's leftovers and the files its save
  // makes are beside its real file.
  if (!lock_.real_path().empty()) real_ = lock_.real_path();
  switch (leftovers_.settle(path, real_, lock_.file(), lock_.locked(), writing, recovery_)) {
    case CrashLeftovers::Settled::blocked:
      // Its new text may be the only copy there is: the page waits for a person.
      lock_.release();
      return Step::recovery_blocked;
    case CrashLeftovers::Settled::repair:
      // Nothing after a page that fails is touched.
      if (queue.busy()) return Step::repair_waits;
      return repair(room, text);
    case CrashLeftovers::Settled::clear:
      break;
  }
  const Step step = load(room, text, lock_.now().exists ? &lock_.now() : nullptr);
  if (step != Step::loaded || !queue.busy() || !queue.holds(loaded_.identity)) return step;
  // Another name of a page this run is still writing, on a file system that
  // keeps no locks: its new text is what this name is to be loaded with.
  lock_.release();
  return Step::wait_for_own;
}

OpenedPage::Step OpenedPage::repair(int32_t room, TextBuffer& text) {
  if (const SysResult repaired = leftovers_.repair(); !repaired) {
    reason_ = repaired.reason();
    lock_.release();
    return Step::recovery_blocked;
  }
  repaired_ = true;
  // Rewritten since the lock: looked at afresh.
  return load(room, text, nullptr);
}

OpenedPage::Step OpenedPage::load(int32_t room, TextBuffer& text, const FileInfo* now) {
  const LoadResult result = load_open_text_file(files_, lock_.file(), path_, room, text, &loaded_, now);
  status_ = result.status;
  reason_ = result.reason;
  if (status_ == LoadStatus::loaded) return Step::loaded;
  lock_.release();
  return Step::not_loaded;
}

}  // namespace splyce
