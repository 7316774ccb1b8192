// The shortest edit between two runs of lines: which lines of each are not
// in the other, found in linear space (Myers' middle snake, divide and
// conquer).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace splyce {

// A line as compared: its text without the line end, and whether it had one
// (only a file's last line may lack it).
struct DiffLine {
  std::string_view text;
  bool ended = true;

  bool operator==(const DiffLine&) const = default;
};

// Marks in `removed` the lines of `before` that are left out and in `added`
// the lines of `after` that are new, so that the lines left unmarked are a
// longest run common to both. Time in proportion to the lines times the
// marked lines; space in proportion to the lines.
void mark_line_changes(std::span<const DiffLine> before, std::span<const DiffLine> after, std::vector<bool>& removed,
                       std::vector<bool>& added);

}  // namespace splyce
