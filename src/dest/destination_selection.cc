#include "dest/destination_selection.h"

#include "base/path_text.h"
#include "text/text_file.h"

namespace splyce {

bool has_html_extension(std::string_view name) {
  return (name.size() > 4 && name.ends_with(".htm")) || (name.size() > 5 && name.ends_with(".html"));
}

bool matches_pattern(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.starts_with(prefix) && name.ends_with(suffix);
}

DestinationSelection::DestinationSelection(const Options& options, Console& console, int32_t total_section_size)
    : options_(options),
      console_(console),
      style_(console.platform().path_style()),
      total_section_size_(total_section_size),
      page_(console.platform(), console.platform()),
      leftovers_(console.platform(), console.platform()) {}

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
  html_filter_ = name_pattern.empty();
  const std::size_t star = name_pattern.find('*');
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
  while (const std::string* name = listing_->next_entry()) {
    if (name->starts_with(".")) continue;
    if (html_filter_ ? !has_html_extension(*name) : !matches_pattern(*name, prefix_, suffix_)) continue;
    // The name is used as listed, never split: a "\\" in it is no separator.
    file_path_ = join_path(style_, file_directory_, *name);
    return join_path(style_, directory_, *name);
  }
  return std::nullopt;
}

bool DestinationSelection::is_own_executable() const {
  return last_component(argument_style(style_, file_path_), file_path_) == "splyce";
}

bool DestinationSelection::next_destination() {
  for (;;) {
    // The previous page's storage is kept: the next load reuses it.
    std::optional<std::string> candidate = next_candidate();
    if (!candidate) return false;
    full_path_ = std::move(*candidate);
    if (is_own_executable()) {
      console_.progress("splyce: Do not want to open own executable file.\n");
      return false;
    }
    if (load_destination()) return true;
    if (stopped_) return false;
  }
}

bool DestinationSelection::take_page() {
  const char* path = full_path_.c_str();
  // A run that writes nothing shares the lock, so it never reads a page that
  // another run is writing.
  const LockedPage::Opening opening = page_.open(file_path_, !options_.test_mode, earlier_);
  if (opening == LockedPage::Opening::stopped) return false;
  if (opening == LockedPage::Opening::busy) {
    // Another run held the page throughout: as for a page that cannot be written.
    console_.err("splyce: Error writing file %s\n", path);
    return false;
  }
  if (opening == LockedPage::Opening::unopened) return true;
  std::string recovery;
  const CrashLeftovers::Settled settled =
      leftovers_.settle(file_path_, page_.file(), page_.locked(), !options_.test_mode, recovery, earlier_);
  if (settled == CrashLeftovers::Settled::stopped) {
    page_.release();
    return false;
  }
  if (settled == CrashLeftovers::Settled::blocked) {
    // Its new text may be the only copy there is: the page waits for a person.
    console_.err("splyce: Recovery file %s holds the new text of %s\n", recovery.c_str(), path);
    page_.release();
    return false;
  }
  return true;
}

bool DestinationSelection::load_destination() {
  if (!load_page()) return false;
  if (earlier_ == nullptr || !earlier_->pending() || !earlier_->holds(loaded_.identity)) return true;
  // Another name of a page this run is still writing, on a file system that
  // keeps no locks: its new text is what this name is to be loaded with.
  page_.release();
  if (!earlier_->finish()) {
    stopped_ = true;
    return false;
  }
  return load_page();
}

bool DestinationSelection::load_page() {
  const char* path = full_path_.c_str();
  if (!take_page()) {
    stopped_ = true;
    return false;
  }
  const LoadStatus status =
      load_open_text_file(console_.platform(), page_.file(), file_path_, total_section_size_, text_, &loaded_);
  if (status != LoadStatus::loaded) page_.release();
  switch (status) {
    case LoadStatus::loaded:
      return true;
    case LoadStatus::cannot_access:
    case LoadStatus::over_2_gib:
      console_.err("splyce: Cannot access file %s\n", path);
      return false;
    case LoadStatus::empty:
      return false;
    case LoadStatus::too_large:
      console_.err("splyce: File too large: %s\n", path);
      return false;
    case LoadStatus::cannot_open:
      console_.err("splyce: Cannot open %s\n", path);
      return false;
    case LoadStatus::cannot_read:
      console_.err("splyce: Cannot read %s\n", path);
      return false;
  }
  return false;
}

}  // namespace splyce
