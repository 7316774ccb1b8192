/*
 * Turns the steps of an OpenedPage into a DestinationOpening, and prints why a page was not
 * loaded. take_destination starts with page.open and hands the step to follow. follow loops while
 * this run's own pages on their way stand in the way: it calls drain, then opens or repairs again.
 * A failed drain releases the page and gives stopped. lock_destination does the same starting from
 * lock_for_save. tell_opening prints the lines for a held or unreadable result, and
 * open_destination joins taking and telling, with every drain reported through PageReports.
 */
#include "job/destination_page.h"

#include "save/leftover_names.h"

namespace splyce {
namespace {

// Loaded and empty pass through with nothing printed. Each failing status prints one error line
// and gives unreadable, with over_2_gib shown the same way as cannot_access.
DestinationOpening tell_load_failure(LoadStatus status, const char* path, Console& console) {
  switch (status) {
    case LoadStatus::loaded:
      return DestinationOpening::loaded;
    case LoadStatus::empty:
      return DestinationOpening::empty;
    case LoadStatus::cannot_access:
    case LoadStatus::over_2_gib:
      console.err("splyce: Cannot access file %s\n", path);
      break;
    case LoadStatus::too_large:
      console.err("splyce: File too large: %s\n", path);
      break;
    case LoadStatus::cannot_open:
      console.err("splyce: Cannot open %s\n", path);
      break;
    case LoadStatus::cannot_read:
      console.err("splyce: Cannot read %s\n", path);
      break;
  }
  return DestinationOpening::unreadable;
}

}  // namespace

std::string shown_beside(const PathStyle& style, const DestinationPage& names, const std::string& beside) {
  const std::string_view own = page_own_name(style, names.file_path);
  const std::string_view folder = std::string_view(names.file_path).substr(0, names.file_path.size() - own.size());
  // Example: with file_path "a/b/p", full_path "x/p" and beside "a/b/q", own is "p" and folder is
  // "a/b/", giving "x/q". If full_path does not end with the page's own name, or beside lies
  // outside the folder, beside is shown as the platform reaches it.
  if (!names.full_path.ends_with(own) || !beside.starts_with(folder)) return beside;
  return names.full_path.substr(0, names.full_path.size() - own.size()) + beside.substr(folder.size());
}

namespace {

// Where a step of the page leads, ending this run's pages on their way
// first where it has to.
DestinationOpening follow(OpenedPage& page, OpenedPage::Step step, const std::string& file_path, bool writing,
                          int32_t room, TextBuffer& text, SaveQueue& queue, const std::function<bool()>& drain) {
  // Only steps that name an outcome leave the loop. wait_for_own, again and repair_waits each
  // drain first and then take a fresh step from the page.
  for (;;) {
    switch (step) {
      case OpenedPage::Step::wait_for_own:
      case OpenedPage::Step::again:
        // False from drain means a page of this run on its way failed first, so the page is
        // released and no further step is taken.
        if (!drain()) {
          page.release();
          return DestinationOpening::stopped;
        }
        step = page.open(file_path, writing, room, text, queue);
        continue;
      case OpenedPage::Step::repair_waits:
        if (!drain()) {
          page.release();
          return DestinationOpening::stopped;
        }
        step = page.repair(room, text);
        continue;
      case OpenedPage::Step::busy:
      case OpenedPage::Step::recovery_blocked:
        return DestinationOpening::held;
      case OpenedPage::Step::not_loaded:
        // A page that was not loaded counts as empty only when its load status says so. Any other
        // cause is unreadable, and the caller reads its reason from the page.
        return page.load_status() == LoadStatus::empty ? DestinationOpening::empty : DestinationOpening::unreadable;
      case OpenedPage::Step::loaded:
      case OpenedPage::Step::reloaded:
        return DestinationOpening::loaded;
    }
  }
}

}  // namespace

DestinationOpening take_destination(OpenedPage& page, const std::string& file_path, bool writing, int32_t room,
                                    TextBuffer& text, SaveQueue& queue, const std::function<bool()>& drain) {
  return follow(page, page.open(file_path, writing, room, text, queue), file_path, writing, room, text, queue, drain);
}

DestinationOpening lock_destination(OpenedPage& page, const std::string& file_path, int32_t room, TextBuffer& text,
                                    SaveQueue& queue, const std::function<bool()>& drain, bool& reloaded) {
  for (;;) {
    const OpenedPage::Step step = page.lock_for_save(room, text, queue);
    // Any step but loaded sets reloaded, so a page that comes back as reloaded is walked again by
    // the caller under the lock.
    reloaded = step != OpenedPage::Step::loaded;
    // Only wait_for_own keeps this loop going. Every other step, again included, goes through
    // follow with writing true.
    if (step != OpenedPage::Step::wait_for_own) return follow(page, step, file_path, true, room, text, queue, drain);
    // This run's own new file of the page may be what holds it.
    if (!drain()) {
      page.release();
      return DestinationOpening::stopped;
    }
  }
}

DestinationOpening tell_opening(OpenedPage& page, const DestinationPage& names, DestinationOpening opening,
                                PageReports& reports, Console& console) {
  if (opening == DestinationOpening::held) {
    if (page.recovery().empty()) {
      // Another run held the page throughout: as for a page that cannot be written.
      std::vector<SaveReport> failed{SaveReport{SaveReport::Kind::failed, reports.place(), names.full_path}};
      reports.print(failed);
    } else {
      const std::string recovery = shown_beside(console.platform().path_style(), names, page.recovery());
      console.err("splyce: Recovery file %s holds the new text of %s\n", recovery.c_str(), names.full_path.c_str());
    }
  } else if (opening == DestinationOpening::unreadable) {
    // The line comes from the page's load status, and the opening given back is the one that
    // status maps to.
    return tell_load_failure(page.load_status(), names.full_path.c_str(), console);
  }
  return opening;
}

DestinationOpening open_destination(OpenedPage& page, const DestinationPage& names, bool writing, int32_t room,
                                    TextBuffer& text, SaveQueue& queue, PageReports& reports, Console& console) {
  // Each drain step goes through reports.run, so pages finished while waiting get their lines
  // printed in order, with end requests held meanwhile.
  const auto drain = [&queue, &reports] {
    return reports.run([&queue](std::vector<SaveReport>& done) { return queue.drain(done); });
  };
  return tell_opening(page, names, take_destination(page, names.file_path, writing, room, text, queue, drain), reports,
                      console);
}

}  // namespace splyce
