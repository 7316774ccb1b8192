/*
 * Builds unified-diff hunks without line-comparing the shared start and end of two texts. The
 * first unified_hunks cuts the common byte prefix and suffix back to whole lines. It splits the
 * rest, plus up to `context` lines on either side, into DiffLines, and has mark_line_changes flag
 * the middle. It then slides each flagged run down, pairs the runs into Changes and groups Changes
 * within twice the context into hunks through HunkMaker. The second overload widens caller-given
 * spans to lines with context, joins regions that meet, diffs each region with the first overload
 * and shifts its line numbers.
 */
#include "text/diff_hunks.h"

#include <algorithm>
#include <cstring>

namespace splyce {
namespace {

// Where the texts start to differ, and stop: both on line starts.
struct Region {
  // A line start. The texts are equal before it, so the offset holds in both.
  std::size_t start = 0;   // the same in both
  int64_t lines_before = 0;
  // From old_end in before and new_end in after, the texts are equal to their ends.
  std::size_t old_end = 0;
  std::size_t new_end = 0;
};

// At the floor it returns true without reading, so an end that has met the region start counts as
// a line start.
bool line_start(std::string_view text, std::size_t at, std::size_t floor) {
  return at == floor || text[at - 1] == '\n';
}

// Compared a block at a time: most of a page is passed over here.
constexpr std::size_t BLOCK = 64;

// Whole 64-byte blocks go through memcmp first, then single bytes, up to `most`.
std::size_t same_start(std::string_view a, std::string_view b, std::size_t most) {
  std::size_t same = 0;
  while (same + BLOCK <= most && std::memcmp(a.data() + same, b.data() + same, BLOCK) == 0) same += BLOCK;
  while (same < most && a[same] == b[same]) ++same;
  return same;
}

std::size_t same_end(std::string_view a, std::string_view b, std::size_t most) {
  std::size_t same = 0;
  while (same + BLOCK <= most &&
         std::memcmp(a.data() + a.size() - same - BLOCK, b.data() + b.size() - same - BLOCK, BLOCK) == 0) {
    same += BLOCK;
  }
  while (same < most && a[a.size() - 1 - same] == b[b.size() - 1 - same]) ++same;
  return same;
}

// memchr from one line end to the next: far fewer steps than a byte at a time.
int64_t line_ends_in(std::string_view text) {
  int64_t count = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) ++count;
  return count;
}

// Example: before "ab\ncd\n" and after "ab\nce\n" share 4 bytes, so start is 3 after the LF, and
// lines_before is 1. The tail is 1 byte ("\n"), which ends inside a line, so both ends move on to
// 6. The region is "cd\n" against "ce\n".
Region differing_region(std::string_view before, std::string_view after) {
  Region region;
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t same = same_start(before, after, shorter);
  const std::size_t line = before.substr(0, same).rfind('\n');
  region.start = line == std::string_view::npos ? 0 : line + 1;
  region.lines_before = line_ends_in(before.substr(0, region.start));
  // The suffix is limited so it never reaches back before start. For example, with "a\n" against
  // "a\na\n", start is 2 and the limit is 0, giving ends 2 and 4. Without the limit, old_end would
  // be 0.
  const std::size_t tail = same_end(before, after, shorter - region.start);
  std::size_t old_end = before.size() - tail;
  std::size_t new_end = after.size() - tail;
  if (!line_start(before, old_end, region.start) || !line_start(after, new_end, region.start)) {
    // The common end begins inside a line: it starts after that line.
    const std::size_t next = before.find('\n', old_end);
    const std::size_t skip = next == std::string_view::npos ? before.size() - old_end : next + 1 - old_end;
    old_end += skip;
    new_end += skip;
  }
  region.old_end = old_end;
  region.new_end = new_end;
  return region;
}

// Up to `count` lines before `at` (a line start): where they start.
std::size_t lines_back(std::string_view text, std::size_t at, int64_t count) {
  for (; count > 0 && at > 0; --count) {
    const std::size_t line = text.substr(0, at - 1).rfind('\n');
    at = line == std::string_view::npos ? 0 : line + 1;
  }
  return at;
}

// Up to `count` lines from `at` on: where they end.
std::size_t lines_on(std::string_view text, std::size_t at, int64_t count) {
  for (; count > 0 && at < text.size(); --count) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  return at;
}

// Text that ends in LF gives no empty last line. A CR is cut only before an LF.
void split_lines(std::string_view text, std::vector<DiffLine>& lines) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    DiffLine line;
    line.ended = end != std::string_view::npos;
    line.text = text.substr(at, (line.ended ? end : text.size()) - at);
    if (line.ended && !line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    lines.push_back(line);
    at = line.ended ? end + 1 : text.size();
  }
}

// Moves each run of changed lines as far down as lines alike allow, as diff
// and git do: of equally short edits, theirs.
void slide_down(const std::vector<DiffLine>& lines, std::size_t lead, std::vector<bool>& marks) {
  // marks[k] belongs to lines[lead + k]. For example, a run [T,F] over lines "a","a" becomes
  // [F,T], because the line after the run equals the run's first line.
  const std::size_t size = marks.size();
  std::size_t i = 0;
  while (i < size) {
    if (!marks[i]) {
      ++i;
      continue;
    }
    std::size_t start = i;
    std::size_t end = i;
    while (end < size && marks[end]) ++end;
    while (end < size && !marks[end] && lines[lead + start] == lines[lead + end]) {
      marks[start++] = false;
      marks[end++] = true;
    }
    // Joined to the run below, it slides on with it.
    i = end < size && marks[end] ? start : end;
  }
}

// One run of removed lines followed by one of added lines.
struct Change {
  int64_t old_at;
  int64_t old_length;
  int64_t new_at;
  int64_t new_length;
};

// Unmarked lines are paired one to one, so each Change's old_at and new_at name the same place.
// Both are indices into old_lines and new_lines, lead lines included.
std::vector<Change> changes_of(const std::vector<bool>& removed, const std::vector<bool>& added, int64_t lead) {
  std::vector<Change> changes;
  const auto old_size = static_cast<int64_t>(removed.size());
  const auto new_size = static_cast<int64_t>(added.size());
  int64_t i = 0;
  int64_t j = 0;
  auto at = [](const std::vector<bool>& marks, int64_t k) { return marks[static_cast<std::size_t>(k)]; };
  while (i < old_size || j < new_size) {
    if ((i < old_size && at(removed, i)) || (j < new_size && at(added, j))) {
      Change change{i + lead, 0, j + lead, 0};
      while (i < old_size && at(removed, i)) ++i, ++change.old_length;
      while (j < new_size && at(added, j)) ++j, ++change.new_length;
      changes.push_back(change);
    } else {
      ++i;
      ++j;
    }
  }
  return changes;
}

class HunkMaker {
 public:
  HunkMaker(const std::vector<DiffLine>& old_lines, const std::vector<DiffLine>& new_lines, int64_t first_line,
            int64_t context)
      : old_(old_lines), new_(new_lines), first_line_(first_line), context_(context) {}

  // The hunk of changes [first, last].
  DiffHunk make(const Change* first, const Change* last) const {
    DiffHunk hunk;
    // The leading context stops at the first line held. Before the first change i and j advance
    // together, so its old_at equals its new_at.
    const int64_t lead = std::min(context_, first->old_at);
    int64_t i = first->old_at - lead;
    int64_t j = first->new_at - lead;
    const int64_t old_begin = i;
    const int64_t new_begin = j;
    for (const Change* change = first; change <= last; ++change) {
      for (; i < change->old_at; ++i, ++j) add(hunk, HunkLine::Kind::context, old_, i);
      for (int64_t k = 0; k < change->old_length; ++k) add(hunk, HunkLine::Kind::removed, old_, i++);
      for (int64_t k = 0; k < change->new_length; ++k) add(hunk, HunkLine::Kind::added, new_, j++);
    }
    // The trailing context is read from old_ alone; those lines belong to the shared trail, so
    // new_ holds them too.
    const int64_t old_stop = std::min(static_cast<int64_t>(old_.size()), i + context_);
    for (; i < old_stop; ++i, ++j) add(hunk, HunkLine::Kind::context, old_, i);
    hunk.old_count = i - old_begin;
    hunk.new_count = j - new_begin;
    // Lines count from 1, but a hunk with count 0 names the line before it. For example,
    // first_line_ 7 and begin 0 with lines give start 8.
    hunk.old_start = first_line_ + old_begin + (hunk.old_count > 0 ? 1 : 0);
    hunk.new_start = first_line_ + new_begin + (hunk.new_count > 0 ? 1 : 0);
    return hunk;
  }

 private:
  static void add(DiffHunk& hunk, HunkLine::Kind kind, const std::vector<DiffLine>& lines, int64_t at) {
    hunk.lines.push_back(HunkLine{kind, lines[static_cast<std::size_t>(at)]});
  }

  const std::vector<DiffLine>& old_;
  const std::vector<DiffLine>& new_;
  int64_t first_line_;
  int64_t context_;
};

}  // namespace

std::vector<DiffHunk> unified_hunks(std::string_view before, std::string_view after, int64_t context) {
  // CRs before LF are cut by split_lines, so texts that differ only there may still give no hunks.
  if (before == after) return {};
  const Region region = differing_region(before, after);
  // The lines of the differing region, with the context around it.
  const std::size_t from = lines_back(before, region.start, context);
  const int64_t lead = line_ends_in(before.substr(from, region.start - from));
  std::vector<DiffLine> old_lines;
  std::vector<DiffLine> new_lines;
  split_lines(before.substr(from, region.old_end - from), old_lines);
  split_lines(after.substr(from, region.new_end - from), new_lines);
  const std::size_t old_middle = old_lines.size() - static_cast<std::size_t>(lead);
  const std::size_t new_middle = new_lines.size() - static_cast<std::size_t>(lead);
  std::vector<DiffLine> trail;
  // The trail lies in the shared tail, so it is read from before only and appended to both sides.
  split_lines(before.substr(region.old_end, lines_on(before, region.old_end, context) - region.old_end), trail);
  const auto old_changing = std::span<const DiffLine>(old_lines).subspan(static_cast<std::size_t>(lead));
  const auto new_changing = std::span<const DiffLine>(new_lines).subspan(static_cast<std::size_t>(lead));
  std::vector<bool> removed;
  std::vector<bool> added;
  // Only the middle lines are compared. The flags are then padded with false over the trail, so
  // slide_down can move a run into it.
  mark_line_changes(old_changing, new_changing, removed, added);
  removed.resize(old_middle + trail.size(), false);
  added.resize(new_middle + trail.size(), false);
  old_lines.insert(old_lines.end(), trail.begin(), trail.end());
  new_lines.insert(new_lines.end(), trail.begin(), trail.end());
  slide_down(old_lines, static_cast<std::size_t>(lead), removed);
  slide_down(new_lines, static_cast<std::size_t>(lead), added);

  const std::vector<Change> changes = changes_of(removed, added, lead);
  const HunkMaker maker(old_lines, new_lines, region.lines_before - lead, context);
  std::vector<DiffHunk> hunks;
  std::size_t first = 0;
  for (std::size_t k = 1; k <= changes.size(); ++k) {
    if (k < changes.size() &&
        changes[k].old_at - (changes[k - 1].old_at + changes[k - 1].old_length) <= 2 * context) {
      continue;
    }
    // k runs to one past the last change, so the last group is emitted too.
    if (first < changes.size()) hunks.push_back(maker.make(&changes[first], &changes[k - 1]));
    first = k;
  }
  return hunks;
}

namespace {

// Lines around a changed span, the same in both texts but for the span.
struct LineRegion {
  std::size_t old_start;
  std::size_t old_end;
  std::size_t new_start;
  std::size_t new_end;
};

// The span widened to whole lines and `context` lines more on either side.
LineRegion widened(std::string_view before, const ChangedSpan& span, int64_t context) {
  const std::size_t line = span.old_start == 0 ? std::string_view::npos : before.rfind('\n', span.old_start - 1);
  const std::size_t start = lines_back(before, line == std::string_view::npos ? 0 : line + 1, context);
  // The first of the context + 1 steps finishes the line in which the span ends.
  const std::size_t end = lines_on(before, span.old_end, context + 1);
  // Outside the span the texts are equal, so the new side moves by the same byte distances.
  return LineRegion{start, end, span.new_start - (span.old_start - start), span.new_end + (end - span.old_end)};
}

}  // namespace

std::vector<DiffHunk> unified_hunks(std::string_view before, std::string_view after,
                                    const std::vector<ChangedSpan>& spans, int64_t context) {
  // Regions that meet are one: their changes may share a hunk.
  std::vector<LineRegion> regions;
  for (const ChangedSpan& span : spans) {
    const LineRegion region = widened(before, span, context);
    if (!regions.empty() && region.old_start <= regions.back().old_end) {
      // Past this span, the texts differ by its shift.
      LineRegion& joined = regions.back();
      joined.old_end = std::max(joined.old_end, region.old_end);
      // span.new_end - span.old_end is the whole shift of after against before past this span. For
      // example, old_end 100 after a span ending at old 90 and new 95 gives new_end 105.
      joined.new_end = joined.old_end + span.new_end - span.old_end;
    } else {
      regions.push_back(region);
    }
  }
  std::vector<DiffHunk> hunks;
  int64_t old_lines = 0;
  int64_t new_lines = 0;
  std::size_t old_counted = 0;
  std::size_t new_counted = 0;
  for (const LineRegion& region : regions) {
    // Counting resumes where the previous region started, so each text is passed over once.
    old_lines += line_ends_in(before.substr(old_counted, region.old_start - old_counted));
    new_lines += line_ends_in(after.substr(new_counted, region.new_start - new_counted));
    old_counted = region.old_start;
    new_counted = region.new_start;
    for (DiffHunk& hunk : unified_hunks(before.substr(region.old_start, region.old_end - region.old_start),
                                        after.substr(region.new_start, region.new_end - region.new_start), context)) {
      // The sub-diff numbers lines from the region's first line, so adding the lines before the
      // region gives whole-text numbers.
      hunk.old_start += old_lines;
      hunk.new_start += new_lines;
      hunks.push_back(std::move(hunk));
    }
  }
  return hunks;
}

}  // namespace splyce
