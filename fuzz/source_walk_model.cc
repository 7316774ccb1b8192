/*
 * Walks a source text in shared-mark mode and records each section in a SectionTable, printing
 * progress and error lines where they arise. walk finds an opening mark and searches for its
 * partner from the opening id. Unless border marks are required, an unpaired first mark falls back
 * to the file's start and an unpaired later mark to its end. store hands each pair to the table
 * and turns its status into messages and an outcome, and the first failure ends the walk.
 */
#include "fuzz/source_walk_model.h"

#include "marks/mark_text.h"

namespace splyce::fuzz {
namespace {

class PlainSourceWalk {
 public:
  // end_ points one past the last byte of the text.
  PlainSourceWalk(Console& console, const TextBuffer& source, SectionTable& table)
      : console_(console), table_(table), text_(source.bytes()), end_(source.bytes() + source.length()) {}

  // Searches from `from` to the end of the text, and reports a match.
  const char* search(const char* from, const std::string& mark) {
    // From end_ the length is zero, which finds nothing and so ends a walk whose cursor reached
    // the end.
    const char* found = find_in_buffer(from, mark, end_ - from);
    if (found != nullptr) {
      // The reported position is the match's offset from the start of the text, and the id shown
      // is the one after the mark.
      console_.progress("splyce: Found mark \"%s\" at position %i.\n", id_for_display(found + mark.size()).c_str(),
                        static_cast<int>(found - text_));
    }
    return found;
  }

  Outcome store(const char* start_id, const char* end_id, const char* content_start, const char* content_end) {
    const StoreResult result = table_.store_section(start_id, end_id, content_start, content_end);
    // Every status but stored prints an error line and yields OUTCOME_REPORTED; table_full and
    // inconsistent also print the progress line first.
    switch (result.status) {
      case StoreStatus::stored: {
        const SectionEntry& entry = table_.entry(table_.count() - 1);
        console_.progress("splyce: Storing section %i with id \"%s\" and size %li.\n", table_.count() - 1,
                          entry.id.data(), static_cast<long>(entry.length));
        return OUTCOME_SUCCESS;
      }
      case StoreStatus::table_full:
        console_.progress("splyce: Unable to store the position of this mark.\n");
        console_.err("splyce: Too many sections in source file.\n");
        break;
      case StoreStatus::inconsistent:
        console_.progress("splyce: Unable to store the position of this mark.\n");
        console_.err("splyce: Unknown error.\n");
        break;
      case StoreStatus::refused:
        console_.err("splyce: Mark \"%s\" in source file not in pairs.\n", result.refused_id.c_str());
        break;
    }
    return OUTCOME_REPORTED;
  }

  Outcome walk(const std::string& mark, bool need_border_marks) {
    const char* cursor = text_;
    bool first_pass = true;
    while (cursor != nullptr) {
      const char* opening = search(cursor, mark);
      if (opening == nullptr) break;
      const char* start_id = opening + mark.size();
      const char* content_start = nullptr;
      const char* end_id = nullptr;
      // The closing mark is searched from the opening id, and the closing id is skipped.
      const char* content_end = search(start_id, mark);
      if (content_end != nullptr) {
        end_id = content_end + mark.size();
        // The next search starts after the closing mark and its id, so that id is never taken as
        // part of a new opening.
        cursor = end_id + id_length(end_id);
      } else {
        cursor = nullptr;
      }
      // Pairing fails when no closing mark follows or its id differs. On the first pass without
      // border marks, the section runs from the text start to this mark, and end_id is set to
      // start_id so the ids match. The walk then resumes after this mark's id.
      if (first_pass && !need_border_marks && (content_end == nullptr || !ids_equal(start_id, end_id))) {
        console_.progress("splyce: First mark is unique, assuming start of file as start of section.\n");
        end_id = start_id;
        content_start = text_;
        content_end = opening;
        cursor = start_id + id_length(start_id);
      } else if (content_end == nullptr && !first_pass && !need_border_marks) {
        console_.progress("splyce: Last mark is unique, assuming end of file as end of section.\n");
        end_id = start_id;
        content_end = end_;
        cursor = end_;
      }
      // A failed store stops the walk with that outcome; the sections stored before it stay in the
      // table.
      if (const Outcome outcome = store(start_id, end_id, content_start, content_end); outcome != OUTCOME_SUCCESS) {
        return outcome;
      }
      first_pass = false;
    }
    return OUTCOME_SUCCESS;
  }

 private:
  Console& console_;
  SectionTable& table_;
  const char* text_;
  const char* end_;
};

}  // namespace

Outcome walk_source_plainly(const std::string& mark, bool need_border_marks, Console& console,
                            const TextBuffer& source, SectionTable& table) {
  return PlainSourceWalk(console, source, table).walk(mark, need_border_marks);
}

}  // namespace splyce::fuzz
