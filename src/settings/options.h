// The run's settings, as the command line gave them. Filled once by the
// command line; the source and destination walks only read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace splyce {

constexpr const char* DEFAULT_MARK = "SPLYCE_BLOCK";

// What the run does once its last line is printed: nothing, or wait for Enter
// after a prompt in the language of the option that asked for it.
enum class WaitPrompt { none, english, german };

struct Options {
  bool test_mode = false;
  bool need_border_marks = false;
  WaitPrompt wait_prompt = WaitPrompt::none;
  std::optional<std::string> start_mark;
  std::optional<std::string> end_mark;
  std::optional<std::string> shared_mark;  // present exactly in shared-mark mode after validation
  std::string source_path;
  std::vector<std::string> dest_args;
  bool pattern_mode = false;
  std::string dest_pattern;
};

}  // namespace splyce
