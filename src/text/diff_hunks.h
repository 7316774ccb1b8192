// A unified diff of two texts, as hunks of lines: what a reader or `patch`
// needs to turn one text into the other.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/line_diff.h"

namespace splyce {

struct HunkLine {
  enum class Kind { context, removed, added };
  Kind kind = Kind::context;
  DiffLine line;
};

struct DiffHunk {
  // As a unified diff's "@@ -old_start,old_count +new_start,new_count @@"
  // gives them: the first line, counted from 1, or the line before where the
  // count is 0.
  int64_t old_start = 0;
  int64_t old_count = 0;
  int64_t new_start = 0;
  int64_t new_count = 0;
  std::vector<HunkLine> lines;
};

// The hunks that turn `before` into `after`, with `context` unchanged lines
// around each change; changes closer than twice that share a hunk. Lines
// end at LF; a CR before it is a line end, not a change. Empty when both
// hold the same lines. Only the lines between the first and the last that
// differ are compared, so the time goes with the changed part, and the rest
// is passed over once. The hunks point into both texts.
std::vector<DiffHunk> unified_hunks(std::string_view before, std::string_view after, int64_t context);

// Bytes [old_start, old_end) of the first text became [new_start, new_end)
// of the second.
struct ChangedSpan {
  std::size_t old_start;
  std::size_t old_end;
  std::size_t new_start;
  std::size_t new_end;
};

// As unified_hunks, where the caller knows what changed: the texts are the
// same but for `spans`, in order and apart, so only the lines around each
// are compared. The rest of the texts is passed over once to count lines.
std::vector<DiffHunk> unified_hunks(std::string_view before, std::string_view after,
                                    const std::vector<ChangedSpan>& spans, int64_t context);

}  // namespace splyce
