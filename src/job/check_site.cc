#include "job/check_site.h"

#include <vector>

#include "dest/section_replacement.h"
#include "job/destination_page.h"
#include "job/page_reports.h"
#include "job/site_pages.h"
#include "marks/section_table.h"
#include "base/path_text.h"
#include "save/opened_page.h"
#include "save/save_queue.h"
#include "job/source_folder.h"
#include "source/source_extraction.h"

namespace splyce {
namespace {

class PageCheck {
 public:
  PageCheck(const CheckOptions& options, Console& console, const SectionTable& table, CheckCounts& counts)
      : options_(options),
        console_(console),
        table_(table),
        counts_(counts),
        reports_(console),
        queue_(console.platform(), console.platform(), in_turn_),
        page_(console.platform(), console.platform()) {}

  // Checks one page; false when a write failed and no further page may be taken.
  bool check(const SitePage& page);

 private:
  bool check_loaded(const SitePage& page);
  bool fix(const SitePage& page);

  const CheckOptions& options_;
  Console& console_;
  const SectionTable& table_;
  CheckCounts& counts_;
  PageReports reports_;
  // Each page is saved before the next is checked.
  SyncInTurn in_turn_{1};
  SaveQueue queue_;
  OpenedPage page_;
  TextBuffer text_;
  PageRewrite rewrite_;
};

bool PageCheck::check(const SitePage& page) {
  if (!page.recovery.empty()) {
    // Its new text waits in the recovery file: no run may take the page as it is.
    const PathStyle style = console_.platform().path_style();
    console_.err("splyce-check: Recovery file %s holds the new text of %s\n",
                 std::string(display_name(style, page.recovery)).c_str(),
                 std::string(display_name(style, page.path)).c_str());
    ++counts_.recovery;
    return true;
  }
  const DestinationPage names{page.path, page.path};
  switch (open_destination(page_, names, options_.fix, table_.total_section_size(), text_, queue_, reports_,
                           console_)) {
    case DestinationOpening::loaded:
      return check_loaded(page);
    case DestinationOpening::empty:
      ++counts_.no_block;
      return true;
    case DestinationOpening::unreadable:
    case DestinationOpening::held:
      ++counts_.unreadable;
      return true;
    case DestinationOpening::stopped:
      return false;
  }
  return true;
}

bool PageCheck::check_loaded(const SitePage& page) {
  switch (replace_sections(options_.run, console_, table_, text_, page.path, rewrite_.text)) {
    case UpdateResult::identical:
      page_.release();
      return true;
    case UpdateResult::mark_problem:
      page_.release();
      ++counts_.mark_problems;
      return true;
    case UpdateResult::unchanged:
      // A page left alone in silence holds no pair of the source's marks.
      page_.release();
      ++counts_.no_block;
      return true;
    case UpdateResult::changed:
      break;
  }
  if (!fix(page)) {
    ++counts_.out_of_date;
    return false;
  }
  ++(options_.fix ? counts_.updated : counts_.out_of_date);
  return true;
}

// Saves the changed page with --fix; without, only says it would.
bool PageCheck::fix(const SitePage& page) {
  const Console::Place place = reports_.place();
  if (!options_.fix) {
    page_.release();
    return reports_.run([&](std::vector<SaveReport>& done) {
      done.push_back(SaveReport{SaveReport::Kind::updated, place, page.path});
      return true;
    });
  }
  PageToSave save{page.path, page.path, page_.real_path(), page_.loaded(), page_.hand_over(), place};
  return reports_.run([&](std::vector<SaveReport>& done) {
    return queue_.save(std::move(save), NewBytes(rewrite_.text, rewrite_.writer), done) && queue_.drain(done);
  });
}

}  // namespace

Outcome check_site(const CheckOptions& options, Console& console, CheckCounts& counts) {
  TextBuffer source;
  SectionTable table;
  const std::string source_name = enter_source_folder(console.platform(), options.run.source_path);
  const Outcome outcome = extract_sections(options.run, console, source_name, source, table);
  if (outcome != OUTCOME_SUCCESS) return outcome;
  SitePages site;
  if (!find_site_pages(console, options.excludes, site)) return OUTCOME_DIRECTORY_INACCESSIBLE;
  counts.pages = static_cast<int64_t>(site.pages.size());
  counts.recovery = site.unknown_recoveries;
  counts.folders_not_listed = site.folders_not_listed;
  PageCheck check(options, console, table, counts);
  for (const SitePage& page : site.pages) {
    if (!check.check(page)) break;
  }
  return OUTCOME_SUCCESS;
}

}  // namespace splyce
