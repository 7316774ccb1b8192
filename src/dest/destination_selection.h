// Which files are destinations, in which order, and loading each one.
#pragma once

#include <optional>
#include <string>

#include "base/console.h"
#include "base/directory_listing.h"
#include "port/platform.h"
#include "settings/options.h"
#include "settings/outcome.h"

namespace splyce {

// A name ending in ".htm" or ".html" (case-sensitive), with something before it.
bool has_html_extension(std::string_view name);
// The name begins with prefix and ends with suffix, each tested on its own.
bool matches_pattern(std::string_view name, std::string_view prefix, std::string_view suffix);

// Which pages a run takes, in order: the entries of one folder that pass a
// filter, or the names given. Loading and saving each page is the run's.
class DestinationSelection {
 public:
  DestinationSelection(const Options& options, Console& console);

  // Pattern mode: opens the listing. OUTCOME_DIRECTORY_INACCESSIBLE when it cannot.
  Outcome open_destinations();

  // Moves to the next destination. False at the end: no destination left,
  // or the program's own name met.
  bool next_destination();

  // The page's path as shown in messages.
  const std::string& full_path() const { return full_path_; }
  // The path that reaches the page on the platform: the listed name exactly
  // as listed, a typed argument split as typed.
  const std::string& file_path() const { return file_path_; }

 private:
  std::optional<std::string> next_candidate();
  bool is_own_executable() const;

  const Options& options_;
  Console& console_;
  const PathStyle style_;
  std::string directory_;       // as typed, for messages
  std::string file_directory_;  // as the platform is to reach it
  std::string prefix_;
  std::string suffix_;
  bool html_filter_ = false;
  std::optional<DirectoryListing> listing_;
  std::size_t next_argument_ = 0;
  std::string full_path_;
  std::string file_path_;
};

}  // namespace splyce
