#include "job/run.h"

#include <vector>

#include "dest/destination_selection.h"
#include "dest/section_replacement.h"
#include "job/destination_page.h"
#include "job/page_reports.h"
#include "marks/section_table.h"
#include "save/opened_page.h"
#include "save/save_queue.h"
#include "job/source_folder.h"
#include "source/source_extraction.h"

namespace splyce {
namespace {

class DestinationLoop {
 public:
  DestinationLoop(const Options& options, Console& console, const SectionTable& table, SyncQueue& syncs)
      : options_(options),
        console_(console),
        table_(table),
        reports_(console),
        queue_(console.platform(), console.platform(), syncs),
        page_(console.platform(), console.platform()) {}

  // Updates every destination in turn. False when the run stopped at a page
  // (its line printed) or was asked to end.
  bool run(DestinationSelection& destinations);
  bool any_file_changed() const { return any_file_changed_; }

 private:
  // False when the run is to stop after this page.
  bool update(DestinationSelection& destinations);
  // A page finished from a recovery file that needs no other change: this
  // run wrote it all the same.
  bool report_repaired(const std::string& full_path);
  // Pages in flight hold back a request to end the run: it takes effect
  // between pages, with the pages not yet moved left as they were. True
  // when it came.
  bool ended_between_pages();
  bool end_ready() {
    return reports_.run([this](std::vector<SaveReport>& done) { return queue_.end_ready(done); });
  }
  bool drain() {
    return !queue_.busy() || reports_.run([this](std::vector<SaveReport>& done) { return queue_.drain(done); });
  }

  const Options& options_;
  Console& console_;
  const SectionTable& table_;
  PageReports reports_;
  SaveQueue queue_;
  OpenedPage page_;
  TextBuffer text_;
  PageRewrite rewrite_;
  bool any_file_changed_ = false;
};

bool DestinationLoop::ended_between_pages() {
  if (!queue_.busy() || !console_.platform().end_requested()) return false;
  reports_.run([this](std::vector<SaveReport>& done) {
    queue_.discard(done);
    return true;
  });
  return true;
}

bool DestinationLoop::report_repaired(const std::string& full_path) {
  any_file_changed_ = true;
  const Console::Place place = reports_.place();
  return reports_.run([&](std::vector<SaveReport>& done) {
    done.push_back(SaveReport{SaveReport::Kind::updated, place, full_path});
    return true;
  });
}

bool DestinationLoop::update(DestinationSelection& destinations) {
  const std::string& full_path = destinations.full_path();
  const int32_t room = table_.total_section_size();
  for (;;) {
    const bool repaired = page_.repaired();
    if (walk_destination(options_, console_, table_, text_, full_path, rewrite_.text, repaired) !=
        UpdateResult::changed) {
      page_.release();
      if (repaired && !report_repaired(full_path)) return false;
      return !queue_.busy() || (end_ready() && !ended_between_pages());
    }
    if (ended_between_pages()) return false;
    if (options_.test_mode) {
      any_file_changed_ = true;
      page_.release();
      const Console::Place place = reports_.place();
      return reports_.run([&](std::vector<SaveReport>& done) {
        done.push_back(SaveReport{SaveReport::Kind::updated, place, full_path});
        return true;
      });
    }
    // The lock is the page's new file: from its making to its save, a
    // request to end the run waits, so that none is left behind.
    const SignalHold hold(console_.platform());
    bool reloaded = false;
    const DestinationPage names{full_path, destinations.file_path()};
    switch (tell_opening(page_, names, lock_destination(page_, names.file_path, room, text_, queue_, [this] { return drain(); }, reloaded),
                         reports_, console_)) {
      case DestinationOpening::loaded:
        break;
      case DestinationOpening::empty:
      case DestinationOpening::unreadable:
        return true;
      case DestinationOpening::held:
        if (!ended_between_pages()) drain();
        return false;
      case DestinationOpening::stopped:
        return false;
    }
    // Changed since it was read: walked again, under the lock.
    if (reloaded) continue;
    any_file_changed_ = true;
    const Console::Place place = reports_.place();
    PageToSave save{full_path, destinations.file_path(), page_.real_path(), page_.loaded(),
                    page_.hand_over_page(), page_.hand_over_lock(), place};
    return reports_.run([&](std::vector<SaveReport>& done) {
      return queue_.save(std::move(save), NewBytes(rewrite_.text, rewrite_.writer), done);
    });
  }
}

bool DestinationLoop::run(DestinationSelection& destinations) {
  const int32_t room = table_.total_section_size();
  while (destinations.next_destination()) {
    const DestinationPage names{destinations.full_path(), destinations.file_path()};
    switch (open_destination(page_, names, !options_.test_mode, room, text_, queue_, reports_, console_)) {
      case DestinationOpening::loaded:
        if (!update(destinations)) return false;
        continue;
      case DestinationOpening::empty:
      case DestinationOpening::unreadable:
        continue;
      case DestinationOpening::held: {
        // A page another run kept stops the run as a page that cannot be
        // written does; the pages before it are still saved.
        if (!ended_between_pages()) drain();
        return false;
      }
      case DestinationOpening::stopped:
        return false;
    }
  }
  return !ended_between_pages() && drain();
}

}  // namespace

Outcome run_job(const Options& options, Console& console, SyncQueue& syncs) {
  // The source text stays loaded while its sections are copied into pages.
  TextBuffer source;
  SectionTable table;
  const std::string source_name = enter_source_folder(console.platform(), options.source_path);
  Outcome outcome = extract_sections(options, console, source_name, source, table);
  if (outcome != OUTCOME_SUCCESS) return outcome;
  DestinationSelection destinations(options, console);
  outcome = destinations.open_destinations();
  if (outcome != OUTCOME_SUCCESS) return outcome;
  DestinationLoop loop(options, console, table, syncs);
  if (!loop.run(destinations)) return OUTCOME_REPORTED;
  if (!loop.any_file_changed()) console.out("splyce: No file has been changed.\n");
  return OUTCOME_SUCCESS;
}

}  // namespace splyce
