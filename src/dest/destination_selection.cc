/*
 * Picks a run's destination pages in order: the typed arguments one by one, or, in pattern mode,
 * the entries of one listed folder. The filter is either the HTML extensions, when the pattern has
 * no name part, or a prefix and suffix split at the name part's first '*'. Each page keeps two
 * paths: one for messages and one the platform opens. In pattern mode, open_destinations must
 * succeed before next_destination, since next_candidate reads listing_ directly.
 */
#include "dest/destination_selection.h"

#include "base/path_text.h"

namespace splyce {

bool has_html_extension(std::string_view name) {
  // "a.htm" (5 characters) passes, while a bare ".htm" (4) or ".html" (5) has nothing before the
  // dot and fails.
  return (name.size() > 4 && name.ends_with(".htm")) || (name.size() > 5 && name.ends_with(".html"));
}

bool matches_pattern(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.starts_with(prefix) && name.ends_with(suffix);
}

DestinationSelection::DestinationSelection(const Options& options, Console& console)
    : options_(options), console_(console), style_(console.platform().path_style()) {}

Outcome DestinationSelection::open_destinations() {
  if (!options_.pattern_mode) return OUTCOME_SUCCESS;
  const std::string& pattern = options_.dest_pattern;
  const PathStyle typed = argument_style(style_, pattern);
  const std::size_t sep = last_separator(typed, pattern);
  std::string name_pattern;
  if (sep == std::string::npos) {
    directory_.assign(1, '.');
    name_pattern = pattern;
  } else {
    directory_ = directory_part(typed, pattern, sep);
    name_pattern = pattern.substr(sep + 1);
  }
  file_directory_ = file_system_path(typed, directory_);
  // A pattern ending in a separator, like "pages/", has an empty name part and selects HTML files.
  html_filter_ = name_pattern.empty();
  const std::size_t star = name_pattern.find('*');
  // With no '*', prefix_ and suffix_ stay empty and every name passes. A later '*' stays literal
  // in suffix_. Because matches_pattern tests each part on its own, "a*a" matches a name that is
  // just "a".
  if (star != std::string::npos) {
    prefix_ = name_pattern.substr(0, star);
    suffix_ = name_pattern.substr(star + 1);
  }
  listing_ = open_listing(console_.platform(), file_directory_);
  if (!listing_) return OUTCOME_DIRECTORY_INACCESSIBLE;
  console_.progress("splyce: Opened directory %s\n", directory_.c_str());
  return OUTCOME_SUCCESS;
}

std::optional<std::string> DestinationSelection::next_candidate() {
  if (!options_.pattern_mode) {
    if (next_argument_ >= options_.dest_args.size()) return std::nullopt;
    const std::string& argument = options_.dest_args[next_argument_++];
    file_path_ = file_system_path(argument_style(style_, argument), argument);
    return argument;
  }
  while (const DirectoryEntry* entry = listing_->next_entry()) {
    const std::string& name = entry->name;
    // Skips hidden entries, along with "." and "..".
    if (name.starts_with(".")) continue;
    if (html_filter_ ? !has_html_extension(name) : !matches_pattern(name, prefix_, suffix_)) continue;
    // The name is used as listed, never split: a "\\" in it is no separator,
    // nor does the system read a trailing dot or space away.
    file_path_ = console_.platform().listed_path(join_path(style_, file_directory_, name), name.size());
    return join_path(style_, directory_, name);
  }
  return std::nullopt;
}

bool DestinationSelection::is_own_executable() const {
  return last_component(argument_style(style_, file_path_), file_path_) == "splyce";
}

bool DestinationSelection::next_destination() {
  std::optional<std::string> candidate = next_candidate();
  if (!candidate) return false;
  full_path_ = std::move(*candidate);
  // Meeting the program's own name ends the whole selection, not just that entry.
  if (is_own_executable()) {
    console_.progress("splyce: Do not want to open own executable file.\n");
    return false;
  }
  return true;
}

}  // namespace splyce
