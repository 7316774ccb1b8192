// The run's settings, as the command line gave them. Filled once by the
// command line; the source and destination walks only read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace splyce {

constexpr const char* DEFAULT_MARK = "SPLYCE_BLOCK";

struct Options {
  bool test_mode = false;
  bool need_border_marks = false;
  int wait_language = 0;  // 0: no wait; 1: English prompt; 2: German prompt
  std::optional<std::string> start_mark;
  std::optional<std::string> end_mark;
  std::optional<std::string> shared_mark;  // present exactly in shared-mark mode after validation
  std::string source_path;
  std::vector<std::string> dest_args;
  bool pattern_mode = false;
  std::string dest_pattern;
};

}  // namespace splyce
