#include "job/check_site.h"

#include <limits>
#include <optional>
#include <vector>

#include "base/path_text.h"
#include "job/destination_page.h"
#include "job/site_pages.h"
#include "job/source_folder.h"
#include "marks/section_table.h"
#include "save/opened_page.h"
#include "save/save_queue.h"
#include "source/source_extraction.h"

namespace splyce {
namespace {

class PageCheck {
 public:
  PageCheck(const CheckOptions& options, Console& console, const SectionTable& table, const FindingSink& tell,
            CheckCounts& counts)
      : options_(options),
        platform_(console.platform()),
        console_(console),
        table_(table),
        tell_(tell),
        counts_(counts),
        names_(platform_.path_style(), options.run.source_path),
        queue_(platform_, platform_, in_turn_),
        page_(platform_, platform_) {}

  // Checks (and with --fix, saves) a page of `site`, in the walk's order.
  void check(const SitePage& page, const SitePages& site);

 private:
  void check_loaded(const SitePage& page);
  // Tells what became of a page that was to be loaded or locked.
  void met(const SitePage& page, DestinationOpening opening);
  // Gives the finding the page's text and its new text.
  void with_texts(PageFinding& finding) {
    new_text_.clear();
    rewrite_.text.each_piece([this](const char* bytes, int64_t count) {
      new_text_.append(bytes, static_cast<std::size_t>(count));
    });
    finding.before = std::string_view(text_.bytes(), static_cast<std::size_t>(text_.length()));
    finding.after = new_text_;
    // Only the sections replaced differ: the diff looks there alone.
    changed_.clear();
    int64_t shift = 0;
    for (const SectionEdit& edit : rewrite_.text.edits()) {
      const int64_t length = table_.entry(edit.section).length;
      changed_.push_back(ChangedSpan{static_cast<std::size_t>(edit.start), static_cast<std::size_t>(edit.end),
                                     static_cast<std::size_t>(edit.start + shift),
                                     static_cast<std::size_t>(edit.start + shift + length)});
      shift += length - (edit.end - edit.start);
    }
    finding.changed = &changed_;
  }
  // Saves the changed page, with the requests to end the check held; gives
  // what became of it, with the reason in `finding` where it failed.
  SaveReport::Kind save(const SitePage& page, PageFinding& finding);
  // Ends the pages on their way; false where one of them failed.
  bool drain();
  // A page that holds no block, with --list.
  void no_block(const SitePage& page) {
    ++counts_.no_block;
    if (!options_.list) return;
    PageFinding finding;
    finding.kind = PageFinding::Kind::no_block;
    finding.page = names_(page.path);
    tell_(finding);
  }
  void unknown_ids(const SitePage& page) {
    for (const std::string& id : problem_.unknown_ids) {
      PageFinding finding;
      finding.kind = PageFinding::Kind::unknown_id;
      finding.page = names_(page.path);
      finding.other = id;
      tell_(finding);
    }
  }
  void found(PageFinding& finding, int64_t& count) {
    ++count;
    finding.fixing = options_.fix;
    tell_(finding);
  }

  const CheckOptions& options_;
  Platform& platform_;
  Console& console_;
  const SectionTable& table_;
  const FindingSink& tell_;
  CheckCounts& counts_;
  PageNames names_;
  // Each page is saved before the next is checked: a page that fails is
  // told at once, and the next is taken as if nothing had happened.
  SyncInTurn in_turn_{1};
  SaveQueue queue_;
  OpenedPage page_;
  TextBuffer text_;
  PageRewrite rewrite_;
  std::string new_text_;             // with --diff
  std::vector<ChangedSpan> changed_;  // with --diff
  MarkProblem problem_;
  std::vector<SaveReport> reports_;
  // The folder whose listing page_ was given last.
  std::size_t folder_ = std::numeric_limits<std::size_t>::max();
};

bool PageCheck::drain() {
  const SignalHold hold(platform_);
  reports_.clear();
  return queue_.drain(reports_);
}

void PageCheck::check(const SitePage& page, const SitePages& site) {
  // The walk listed the page's folder: the save layer needs no listing of
  // its own.
  if (page.folder != folder_) {
    folder_ = page.folder;
    page_.take_listing(page.file, site.leftovers[page.folder]);
  }
  // A page's recovery file is looked up by name as the page is taken: a
  // live run's goes once the run is done, and is waited for; a dead run's
  // is used under the page's lock (with --fix) or named.
  met(page, take_destination(page_, page.file, options_.fix, table_.total_section_size(), text_, queue_,
                             [this] { return drain(); }));
}

void PageCheck::met(const SitePage& page, DestinationOpening opening) {
  switch (opening) {
    case DestinationOpening::loaded:
      check_loaded(page);
      return;
    case DestinationOpening::empty:
      no_block(page);
      return;
    case DestinationOpening::held: {
      PageFinding finding;
      finding.page = names_(page.path);
      if (page_.recovery().empty()) {
        finding.kind = PageFinding::Kind::out_of_date;
        finding.held = true;
        found(finding, counts_.out_of_date);
      } else {
        finding.kind = PageFinding::Kind::recovery;
        finding.other = names_(shown_beside(platform_.path_style(), {page.path, page.file}, page_.recovery()));
        finding.reason = page_.reason();
        found(finding, counts_.recovery);
      }
      return;
    }
    case DestinationOpening::unreadable:
    case DestinationOpening::stopped: {
      PageFinding finding;
      finding.kind = PageFinding::Kind::unreadable;
      finding.page = names_(page.path);
      finding.reason = page_.reason();
      found(finding, counts_.unreadable);
      return;
    }
  }
}

void PageCheck::check_loaded(const SitePage& page) {
  problem_.want_unknown_ids = options_.list;
  problem_.unknown_ids.clear();
  const UpdateResult result = replace_sections(options_.run, console_, table_, text_, page.path, rewrite_.text, &problem_);
  unknown_ids(page);
  switch (result) {
    case UpdateResult::identical:
      page_.release();
      // Finished from a recovery file: this check wrote it.
      if (page_.repaired()) {
        PageFinding finding;
        finding.kind = PageFinding::Kind::updated;
        finding.page = names_(page.path);
        found(finding, counts_.updated);
      }
      return;
    case UpdateResult::mark_problem: {
      page_.release();
      PageFinding finding;
      finding.kind = PageFinding::Kind::mark_problem;
      finding.page = names_(page.path);
      finding.mark = problem_;
      found(finding, counts_.mark_problems);
      return;
    }
    case UpdateResult::unchanged:
      // A page left alone in silence holds no pair of the source's marks.
      page_.release();
      no_block(page);
      return;
    case UpdateResult::changed:
      break;
  }
  // No request to end the check comes between the page's lock, its write
  // and its line.
  std::optional<SignalHold> hold;
  if (options_.fix) {
    hold.emplace(platform_);
    bool reloaded = false;
    const DestinationOpening locked = lock_destination(page_, page.file, table_.total_section_size(), text_, queue_,
                                                       [this] { return drain(); }, reloaded);
    // Changed since it was read: checked again, under the lock.
    if (locked != DestinationOpening::loaded || reloaded) {
      met(page, locked);
      return;
    }
  }
  PageFinding finding;
  finding.page = names_(page.path);
  if (options_.diff) with_texts(finding);
  if (!options_.fix) {
    page_.release();
    finding.kind = PageFinding::Kind::out_of_date;
    found(finding, counts_.out_of_date);
    return;
  }
  switch (save(page, finding)) {
    case SaveReport::Kind::updated:
      finding.kind = PageFinding::Kind::updated;
      found(finding, counts_.updated);
      break;
    case SaveReport::Kind::failed:
      finding.kind = PageFinding::Kind::out_of_date;
      found(finding, counts_.out_of_date);
      break;
    case SaveReport::Kind::dropped:
      // Left as it was, unsaid: the check ends as the hold does.
      break;
  }
}

SaveReport::Kind PageCheck::save(const SitePage& page, PageFinding& finding) {
  finding.read_only = page_.loaded().read_only;
  // A page whose file holds no byte more than its text had no CR: it stays
  // LF. Any other (CR LF, both, or a text cut at 0x1A) is written as splyce
  // writes it.
  rewrite_.writer.keep_line_feeds(!options_.crlf && page_.loaded().size == text_.length());
  PageToSave to_save{page.path, page.file, page_.real_path(), page_.loaded(), page_.hand_over_page(),
                     page_.hand_over_lock(), 0};
  reports_.clear();
  if (queue_.save(std::move(to_save), NewBytes(rewrite_.text, rewrite_.writer), reports_)) queue_.drain(reports_);
  // Saved in turn, the page is the only one reported.
  SaveReport::Kind kind = SaveReport::Kind::failed;
  for (const SaveReport& report : reports_) {
    kind = report.kind;
    finding.reason = report.reason;
  }
  return kind;
}

void tell_walk_finding(const WalkFinding& met, const FindingSink& tell, CheckCounts& counts) {
  PageFinding finding;
  finding.page = met.name;
  finding.reason = met.reason;
  switch (met.kind) {
    case WalkFinding::Kind::folder_not_listed:
      finding.kind = PageFinding::Kind::folder_not_listed;
      ++counts.folders_not_listed;
      break;
    case WalkFinding::Kind::stray_recovery:
      finding.kind = PageFinding::Kind::stray_recovery;
      ++counts.recovery;
      break;
    case WalkFinding::Kind::unused_exclude:
      finding.kind = PageFinding::Kind::unused_exclude;
      break;
  }
  tell(finding);
}

// Tells why the source could not be read, asking the system once more.
int source_reason(Platform& platform, const std::string& name) {
  const FileInfo info = platform.inspect(name);
  if (!info.exists) return info.reason;
  const FileHandle file = platform.open(name, FileSystem::OpenFor::reading, nullptr);
  return file.is_open() ? 0 : file.reason();
}

}  // namespace

Outcome check_site(const CheckOptions& options, Console& console, const FindingSink& tell, CheckCounts& counts,
                   SourceTrouble& trouble) {
  TextBuffer source;
  SectionTable table;
  Platform& platform = console.platform();
  trouble.name = options.run.source_path;
  const std::string source_name = enter_source_folder(platform, options.run.source_path);
  const Outcome outcome = extract_sections(options.run, console, source_name, source, table);
  if (outcome != OUTCOME_SUCCESS) {
    if (outcome == OUTCOME_SOURCE_INACCESSIBLE) trouble.reason = source_reason(platform, source_name);
    return outcome;
  }
  // From here on every name is the walk's: reached through no link, so a
  // folder swapped for one while the check goes on is never entered.
  platform.reach_folders(FileSystem::Reach::no_links);
  SitePages site;
  const PageNames names(platform.path_style(), options.run.source_path);
  if (!find_site_pages(platform, names, options.excludes, site, trouble.reason)) return OUTCOME_DIRECTORY_INACCESSIBLE;
  counts.pages = static_cast<int64_t>(site.pages.size());
  for (const WalkFinding& met : site.findings) tell_walk_finding(met, tell, counts);
  PageCheck check(options, console, table, tell, counts);
  for (const SitePage& page : site.pages) check.check(page, site);
  return OUTCOME_SUCCESS;
}

}  // namespace splyce
