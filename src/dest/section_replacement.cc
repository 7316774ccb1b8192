/*
 * Walks one page's mark pairs and records, in a NewText, each section whose bytes differ from the
 * source's section of the same id. DestinationWalk sets up walk_mark_pairs either for one shared
 * mark carrying ids or for separate start and end marks. take then turns each event into a
 * message, a problem record or a call to replace. replace_sections throws the edits away unless
 * the walk ends as changed, and walk_destination adds the entering and identical lines around it.
 */
#include "dest/section_replacement.h"

#include <cstring>

#include "base/path_text.h"
#include "marks/mark_text.h"
#include "marks/mark_walker.h"

namespace splyce {
namespace {

class DestinationWalk {
 public:
  DestinationWalk(const Options& options, Console& console, const SectionTable& table, const TextBuffer& text,
                  const std::string& full_path, NewText& edit, MarkProblem* problem)
      : options_(options),
        console_(console),
        table_(table),
        text_(text),
        full_path_(full_path),
        display_(display_name(console.platform().path_style(), full_path)),
        shared_(options.shared_mark.has_value()),
        edit_(edit),
        problem_(problem) {
    // Restarts the edit from the loaded text, so a NewText reused across pages carries nothing
    // from the last one.
    edit_.start(text, &table);
  }

  UpdateResult run();

 private:
  // Turns what the mark walker met into messages and replacements; false
  // ends the walk.
  bool take(const MarkEvent& event);
  // Replaces the region by the source's section with the pair's id, when it differs.
  bool replace(const MarkEvent& event);
  void report_found(const MarkEvent& event) const {
    // Skips building the id's text on quiet runs: a page may hold millions of marks.
    if (!console_.verbose()) return;
    // Positions are shown as they stand in the text edited so far.
    console_.progress("splyce: Found mark \"%s\" at position %i.\n", id_for_display(text_.bytes() + event.id).c_str(),
                      static_cast<int>(event.mark + edit_.length() - text_.length()));
  }

  const Options& options_;
  Console& console_;
  const SectionTable& table_;
  const TextBuffer& text_;
  const std::string& full_path_;
  const std::string display_;
  const bool shared_;
  NewText& edit_;
  MarkProblem* const problem_;
  UpdateResult result_ = UpdateResult::unchanged;
};

UpdateResult DestinationWalk::run() {
  MarkPairing how;
  // Without a shared mark, start_mark and end_mark are dereferenced unchecked, so the options must
  // hold both.
  how.opening_mark = shared_ ? *options_.shared_mark : *options_.start_mark;
  how.closing_mark = shared_ ? *options_.shared_mark : *options_.end_mark;
  how.ids = shared_;
  // Lone border marks are allowed only with a shared mark, and only when border marks are not
  // required. This is what lets the first_unique and last_unique events below occur.
  how.unique_borders = shared_ && !options_.need_border_marks;
  how.closing_search = ClosingSearch::after_opening_id;
  how.resume = ResumeAfterPair::at_closing_id;
  // The walk's own return is ignored: result_ carries the outcome, and take returning false stops
  // the walk.
  walk_mark_pairs(text_.bytes(), text_.length(), how, [this](const MarkEvent& event) { return take(event); });
  return result_;
}

bool DestinationWalk::take(const MarkEvent& event) {
  switch (event.finding) {
    case MarkFinding::found:
      report_found(event);
      return true;
    case MarkFinding::no_mark:
      console_.progress("splyce: No mark found in this file.\n");
      return true;
    case MarkFinding::first_unique:
      console_.progress("splyce: First mark is unique, assuming start of file as start of section.\n");
      // These cases fall through to replace, so a region reaching the file's start or end is
      // replaced like a pair.
      break;
    case MarkFinding::last_unique:
      console_.progress("splyce: Last mark is unique, assuming end of file as end of section.\n");
      break;
    case MarkFinding::pair:
      break;
    case MarkFinding::unpaired:
      if (problem_ != nullptr) {
        problem_->kind = shared_ ? MarkProblem::Kind::unpaired : MarkProblem::Kind::no_end_mark;
        // Only shared marks carry ids, so the id is left empty for a missing end mark.
        problem_->id = shared_ ? id_for_display(text_.bytes() + event.id) : std::string();
      } else if (shared_) {
        console_.out("splyce: Mark \"%s\" not in pairs in %s\n", id_for_display(text_.bytes() + event.id).c_str(),
                     display_.c_str());
      } else {
        console_.out("splyce: No end mark in %s\n", display_.c_str());
      }
      // This overrides an earlier changed, so replace_sections drops every replacement already
      // made.
      result_ = UpdateResult::mark_problem;
      return false;
  }
  return replace(event);
}

bool DestinationWalk::replace(const MarkEvent& event) {
  const char* bytes = text_.bytes();
  // Without a shared mark, every pair takes the table's section under the empty id.
  const int32_t section = table_.find_index(shared_ ? bytes + event.id : "");
  if (section < 0) {
    if (shared_ && problem_ != nullptr && problem_->want_unknown_ids) {
      problem_->unknown_ids.push_back(id_for_display(bytes + event.id));
    }
    console_.progress("splyce: No mark with this id in source file.\n");
    // The pair is left as it stands, and the walk goes on.
    return true;
  }
  const char* content = table_.entry(section).content;
  const int32_t size = table_.entry(section).length;
  const int64_t old_size = event.region_end - event.region_start;
  if (size == old_size &&
      (size == 0 || std::memcmp(bytes + event.region_start, content, static_cast<std::size_t>(size)) == 0)) {
    console_.progress("splyce: Section is up-to-date.\n");
    // Identical only replaces unchanged: once some section is changed, the result stays changed.
    if (result_ == UpdateResult::unchanged) result_ = UpdateResult::identical;
    return true;
  }
  result_ = UpdateResult::changed;
  // Offsets are narrowed to int32_t. A false return means the grown text would be too large, and
  // the walk ends with mark_problem.
  if (!edit_.replace(static_cast<int32_t>(event.region_start), static_cast<int32_t>(event.region_end), section)) {
    if (problem_ != nullptr) {
      problem_->kind = MarkProblem::Kind::too_large;
    } else {
      console_.err("splyce: File grows too large: %s\n", full_path_.c_str());
    }
    result_ = UpdateResult::mark_problem;
    return false;
  }
  if (size != old_size) {
    // Example: a 30-byte section replacing 50 bytes prints "-20 bytes"; %+li forces the sign.
    console_.progress("splyce: Changing the section's size by %+li bytes and replacing the content.\n",
                      static_cast<long>(size - old_size));
  } else {
    console_.progress("splyce: Need not to change section's size. Replacing the content directly.\n");
  }
  return true;
}

}  // namespace

UpdateResult replace_sections(const Options& options, Console& console, const SectionTable& table,
                              const TextBuffer& text, const std::string& full_path, NewText& new_text,
                              MarkProblem* problem) {
  DestinationWalk walk(options, console, table, text, full_path, new_text, problem);
  const UpdateResult result = walk.run();
  // A walk that gave up drops what it had replaced.
  if (result != UpdateResult::changed) new_text.start(text, &table);
  return result;
}

UpdateResult walk_destination(const Options& options, Console& console, const SectionTable& table,
                              const TextBuffer& text, const std::string& full_path, NewText& new_text,
                              bool wrote) {
  console.progress("splyce: Entering file %s (%li bytes).\n", full_path.c_str(), static_cast<long>(text.length()));
  const UpdateResult result = replace_sections(options, console, table, text, full_path, new_text);
  // A walk with no usable pair (unchanged) prints nothing. A page that was finished from a
  // recovery file (wrote) is reported by the caller as updated instead.
  if (result == UpdateResult::identical && !wrote) {
    console.out("splyce: Identical %s\n", std::string(display_name(console.platform().path_style(), full_path)).c_str());
  }
  return result;
}

}  // namespace splyce
