/*
 * Loads the source text and fills the section table from its marks, in one of two modes.
 * extract_sections loads the file, prints its size, hands the text to walk_source and prints the
 * table's total at the end. walk_source takes the shared-mark walk when options.shared_mark is
 * set, and the start/end pair otherwise. In shared-mark mode the mark walker finds and pairs the
 * marks, and SourceWalk::take turns each event into a progress line or a table store. In pair mode
 * two_marks searches the text itself. Every store goes through report_store, so a refusal is
 * printed where it happens and comes back as OUTCOME_REPORTED.
 */
#include "source/source_extraction.h"

#include "marks/mark_walker.h"
#include "text/text_file.h"

namespace splyce {

namespace {

// Keeps the text as a begin pointer and a one-past-end pointer. Walker offsets are relative to
// text_, so they and search pointers convert into each other. The source buffer must outlive the
// walk.
class SourceWalk {
 public:
  SourceWalk(Console& console, const TextBuffer& source, SectionTable& table)
      : console_(console), table_(table), text_(source.bytes()), end_(source.bytes() + source.length()) {}

  Outcome shared_marks(const std::string& mark, bool need_border_marks);
  Outcome two_marks(const std::string& start_mark, const std::string& end_mark);

 private:
  // Turns what the mark walker met into messages and sections.
  Outcome take(const MarkEvent& event);
  // Searches from `from` to the end of the text, and reports a match.
  const char* search(const char* from, const std::string& mark);
  // A mark met at offset `at`, its id at offset `id`.
  void report_found(int64_t at, int64_t id);
  Outcome store(const char* start_id, const char* end_id, const char* content_start, const char* content_end);

  Console& console_;
  SectionTable& table_;
  const char* text_;
  const char* end_;
};

const char* SourceWalk::search(const char* from, const std::string& mark) {
  const char* found = find_in_buffer(from, mark, end_ - from);
  // The id follows its mark at once, so its offset is the match offset plus the mark length. For
  // example, a 12-byte mark found at 40 has its id at 52.
  if (found != nullptr) report_found(found - text_, found - text_ + static_cast<int64_t>(mark.size()));
  return found;
}

void SourceWalk::report_found(int64_t at, int64_t id) {
  console_.progress("splyce: Found mark \"%s\" at position %i.\n", id_for_display(text_ + id).c_str(),
                    static_cast<int>(at));
}

Outcome SourceWalk::store(const char* start_id, const char* end_id, const char* content_start,
                          const char* content_end) {
  return report_store(console_, table_, table_.store_section(start_id, end_id, content_start, content_end));
}

Outcome SourceWalk::shared_marks(const std::string& mark, bool need_border_marks) {
  MarkPairing how;
  how.opening_mark = mark;
  how.closing_mark = mark;
  // Without the need for border marks, the walker may report a lone first or last mark
  // (first_unique, last_unique) instead of pairing it.
  how.unique_borders = !need_border_marks;
  how.closing_search = ClosingSearch::from_opening_id;
  how.resume = ResumeAfterPair::after_closing_id;
  Outcome outcome = OUTCOME_SUCCESS;
  // The callback's return tells the walker whether to go on. The first outcome other than success
  // stops the walk, and shared_marks returns it.
  walk_mark_pairs(text_, end_ - text_, how, [&](const MarkEvent& event) {
    outcome = take(event);
    return outcome == OUTCOME_SUCCESS;
  });
  return outcome;
}

Outcome SourceWalk::take(const MarkEvent& event) {
  switch (event.finding) {
    case MarkFinding::found:
      report_found(event.mark, event.id);
      return OUTCOME_SUCCESS;
    case MarkFinding::no_mark:
      return OUTCOME_SUCCESS;
    case MarkFinding::first_unique:
      console_.progress("splyce: First mark is unique, assuming start of file as start of section.\n");
      // A lone first mark serves as both ids of its section, and its content is the region the
      // walker gives.
      return store(text_ + event.id, text_ + event.id, text_ + event.region_start, text_ + event.region_end);
    case MarkFinding::last_unique:
      console_.progress("splyce: Last mark is unique, assuming end of file as end of section.\n");
      // For a lone last mark the content start stays null, unlike the first case; only the
      // region's end is passed.
      return store(text_ + event.id, text_ + event.id, nullptr, text_ + event.region_end);
    case MarkFinding::pair:
    case MarkFinding::unpaired:
      // The table judges the pair too: a refused id, a full table and
      // positions it cannot take each have their own message, in the order
      // of its checks.
      break;
  }
  // A mark with no partner still goes to the table, with only its start id, so the table's own
  // checks pick the message.
  if (event.closing == NO_MARK) return store(text_ + event.id, nullptr, nullptr, nullptr);
  // For a pair the content start is null, and the content ends where the closing mark begins.
  return store(text_ + event.id, text_ + event.closing_id, nullptr, text_ + event.closing);
}

Outcome SourceWalk::two_marks(const std::string& start_mark, const std::string& end_mark) {
  const char* start = search(text_, start_mark);
  if (start == nullptr) {
    console_.progress("splyce: Assuming start of file as start of section.\n");
    start = text_;
  } else {
    // Both the start id and the content begin right after the start mark.
    start += start_mark.size();
  }
  // The end mark is searched only from the start on, so an end mark that comes before the start
  // mark is never taken.
  const char* end = search(start, end_mark);
  const char* end_id = nullptr;
  if (end == nullptr) {
    console_.progress("splyce: Assuming end of file as end of section.\n");
    end = end_;
    // With no end mark the section runs to the end of the text, and the end id points at that end,
    // where no id bytes follow.
    end_id = end_;
  } else {
    end_id = end + end_mark.size();
  }
  return store(start, end_id, start, end);
}

}  // namespace

Outcome report_store(Console& console, const SectionTable& table, const StoreResult& result) {
  static constexpr const char* UNABLE = "splyce: Unable to store the position of this mark.\n";
  switch (result.status) {
    case StoreStatus::stored: {
      const SectionEntry& entry = table.entry(result.index);
      console.progress("splyce: Storing section %i with id \"%s\" and size %li.\n", result.index, entry.id.data(),
                       static_cast<long>(entry.length));
      return OUTCOME_SUCCESS;
    }
    case StoreStatus::table_full:
      // Table full and inconsistent each print the generic progress line before their error. A
      // refusal prints only its error.
      console.progress("%s", UNABLE);
      console.err("splyce: Too many sections in source file.\n");
      break;
    case StoreStatus::inconsistent:
      console.progress("%s", UNABLE);
      console.err("splyce: Unknown error.\n");
      break;
    case StoreStatus::refused:
      console.err("splyce: Mark \"%s\" in source file not in pairs.\n", result.refused_id.c_str());
      break;
  }
  return OUTCOME_REPORTED;
}

Outcome walk_source(const Options& options, Console& console, const TextBuffer& source, SectionTable& table) {
  SourceWalk walk(console, source, table);
  // Outside shared-mark mode both start_mark and end_mark are dereferenced unchecked, so both must
  // be set.
  if (options.shared_mark) return walk.shared_marks(*options.shared_mark, options.need_border_marks);
  return walk.two_marks(*options.start_mark, *options.end_mark);
}

Outcome extract_sections(const Options& options, Console& console, const std::string& source_name, TextBuffer& source,
                         SectionTable& table) {
  // Both size failures share one outcome, and any other load status counts as an inaccessible
  // source.
  switch (load_text_file(console.platform(), source_name, 0, source)) {
    case LoadStatus::loaded:
      break;
    case LoadStatus::over_2_gib:
    case LoadStatus::too_large:
      return OUTCOME_SOURCE_TOO_LARGE;
    default:
      return OUTCOME_SOURCE_INACCESSIBLE;
  }
  console.progress("splyce: Entering source file %s (%li bytes).\n", options.source_path.c_str(),
                   static_cast<long>(source.length()));
  // A failed walk is returned as it is, so the total is printed only after a complete walk.
  if (const Outcome outcome = walk_source(options, console, source, table); outcome != OUTCOME_SUCCESS) {
    return outcome;
  }
  console.progress("splyce: Total size of all sections is %li bytes.\n", static_cast<long>(table.total_section_size()));
  return OUTCOME_SUCCESS;
}

}  // namespace splyce
