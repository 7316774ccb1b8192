#include "job/check_site.h"

#include "dest/destination_selection.h"
#include "dest/section_replacement.h"
#include "job/site_pages.h"
#include "marks/section_table.h"
#include "base/path_text.h"
#include "source/source_extraction.h"

namespace splyce {
namespace {

class PageCheck {
 public:
  PageCheck(const CheckOptions& options, Console& console, const SectionTable& table, CheckCounts& counts)
      : options_(options), console_(console), table_(table), counts_(counts), single_(options.run) {
    single_.pattern_mode = false;
    single_.dest_args.assign(1, std::string());
  }

  // Checks one page; false when a write failed and no further page may be taken.
  bool check(const SitePage& page);

 private:
  bool check_loaded(DestinationSelection& page);

  const CheckOptions& options_;
  Console& console_;
  const SectionTable& table_;
  CheckCounts& counts_;
  Options single_;  // the run's options, naming one page at a time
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
  single_.dest_args.front() = page.path;
  DestinationSelection selection(single_, console_, table_.total_section_size());
  const int64_t before = console_.messages();
  if (!selection.next_destination()) {
    // A load that failed says so; an empty page holds no block.
    ++(console_.messages() > before ? counts_.unreadable : counts_.no_block);
    return true;
  }
  return check_loaded(selection);
}

bool PageCheck::check_loaded(DestinationSelection& page) {
  const int64_t before = console_.messages();
  switch (replace_sections(single_, console_, table_, page.text(),
                           page.full_path(), rewrite_.text)) {
    case UpdateResult::identical:
      return true;
    case UpdateResult::unchanged:
      // The walk reports every mark problem; a page it left alone in silence
      // holds no pair of the source's marks.
      ++(console_.messages() > before ? counts_.mark_problems : counts_.no_block);
      return true;
    case UpdateResult::changed:
      break;
  }
  if (!write_changed_destination(single_, console_, page.full_path(), page.file_path(), page.loaded(), rewrite_)) {
    ++counts_.out_of_date;
    return false;
  }
  ++(options_.fix ? counts_.updated : counts_.out_of_date);
  return true;
}

}  // namespace

Outcome check_site(const CheckOptions& options, Console& console, CheckCounts& counts) {
  TextBuffer source;
  SectionTable table;
  const Outcome outcome = extract_sections(options.run, console, source, table);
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
