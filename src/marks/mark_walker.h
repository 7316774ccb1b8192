// Pairs the marks of a loaded text, from its start to its end, for both the
// source walk and the destination walk. The walker prints nothing: it hands
// every mark it meets and every region it resolves to a callback, and the
// walk turns them into sections and messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "marks/mark_text.h"

namespace splyce {

constexpr int64_t NO_MARK = -1;

// Where the closing mark is searched for.
enum class ClosingSearch {
  from_opening_id,  // from the first byte of the opening id: the closing mark may begin inside it (source)
  after_opening_id,  // from directly after the opening id (destination)
};

// Where the next opening mark is searched for after a pair.
enum class ResumeAfterPair {
  after_closing_id,  // the closing id is skipped (source)
  at_closing_id,     // directly after the closing mark: its id is searched again (destination)
};

// How a walk pairs marks. The marks, `ids` and `unique_borders` follow the
// marking mode and options; `closing_search` and `resume` are where the
// source walk and the destination walk differ.
struct MarkPairing {
  std::string_view opening_mark;
  std::string_view closing_mark;
  // Ids follow the marks and two marks pair only when their ids are equal
  // (shared-mark mode); without ids any closing mark closes the pair.
  bool ids = true;
  // A first mark without a partner ends a region from the start of the text,
  // and a later one without a closing mark begins a region to its end
  // (shared-mark mode without --need-border-marks).
  bool unique_borders = true;
  ClosingSearch closing_search = ClosingSearch::after_opening_id;
  ResumeAfterPair resume = ResumeAfterPair::at_closing_id;
};

enum class MarkFinding {
  found,         // a search met a mark at `mark`; the text after it at `id`
  no_mark,       // the text holds no opening mark at all
  pair,          // an opening and a closing mark that pair
  first_unique,  // the first opening mark has no partner: the region runs from the start of the text to it
  last_unique,   // a later opening mark has no closing mark: the region runs from its content to the end
  unpaired,      // an opening mark that the rules cannot pair; the walk ends after it
};

// Offsets from the start of the text.
struct MarkEvent {
  MarkFinding finding = MarkFinding::found;
  int64_t mark = NO_MARK;        // found: the mark met; otherwise the opening mark
  int64_t id = NO_MARK;          // directly after `mark`, where its id begins
  int64_t closing = NO_MARK;     // the closing mark, or NO_MARK
  int64_t closing_id = NO_MARK;  // directly after the closing mark, or NO_MARK
  // The region the section takes (pair, first_unique, last_unique). A pair
  // whose closing mark begins inside the opening id (ClosingSearch::
  // from_opening_id) has region_end < region_start.
  int64_t region_start = 0;
  int64_t region_end = 0;
};

// Decides what an opening mark and its closing mark (or none) stand for: sets
// the event's finding and region, and returns where the next opening mark is
// searched for, or NO_MARK when the walk ends.
inline int64_t resolve_marks(const char* text, int64_t length, const MarkPairing& how, bool first_pass,
                             int64_t content_start, MarkEvent& event) {
  const bool found = event.closing != NO_MARK;
  const bool pair = found && (!how.ids || ids_equal(text + event.id, text + event.closing_id));
  event.region_start = content_start;
  event.region_end = event.closing;
  if (first_pass && how.unique_borders && !pair) {
    event.finding = MarkFinding::first_unique;
    event.region_start = 0;
    event.region_end = event.mark;
    return content_start;
  }
  if (!first_pass && how.unique_borders && !found) {
    event.finding = MarkFinding::last_unique;
    event.region_end = length;
    return NO_MARK;
  }
  if (!pair) {
    event.finding = MarkFinding::unpaired;
    return NO_MARK;
  }
  event.finding = MarkFinding::pair;
  if (how.resume == ResumeAfterPair::at_closing_id || !how.ids) return event.closing_id;
  return event.closing_id + id_length(text + event.closing_id);
}

// Walks the `length` bytes at `text`, which the text's NUL follows. Calls
// on_event(const MarkEvent&) for every mark met and every region resolved, in
// the order of the text; the walk ends when it returns false, after an
// unpaired or last unique mark, and at the end of the text.
template <class OnEvent>
void walk_mark_pairs(const char* text, int64_t length, const MarkPairing& how, OnEvent&& on_event) {
  const auto search = [&](int64_t from, std::string_view mark) -> int64_t {
    const char* found = find_in_buffer(text + from, mark, length - from);
    return found == nullptr ? NO_MARK : found - text;
  };
  bool first_pass = true;
  int64_t cursor = 0;
  while (cursor != NO_MARK) {
    MarkEvent event;
    event.mark = search(cursor, how.opening_mark);
    if (event.mark == NO_MARK) {
      if (first_pass) on_event(MarkEvent{MarkFinding::no_mark});
      return;
    }
    event.id = event.mark + static_cast<int64_t>(how.opening_mark.size());
    if (!on_event(event)) return;
    const int64_t content_start = event.id + (how.ids ? id_length(text + event.id) : 0);
    const bool from_id = how.closing_search == ClosingSearch::from_opening_id;
    event.closing = search(from_id ? event.id : content_start, how.closing_mark);
    if (event.closing != NO_MARK) {
      event.closing_id = event.closing + static_cast<int64_t>(how.closing_mark.size());
      if (!on_event(MarkEvent{MarkFinding::found, event.closing, event.closing_id})) return;
    }
    cursor = resolve_marks(text, length, how, first_pass, content_start, event);
    if (!on_event(event)) return;
    first_pass = false;
  }
}

}  // namespace splyce
