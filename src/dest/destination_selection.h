// Which files are destinations, in which order, and loading each one.
#pragma once

#include <optional>
#include <string>

#include "dest/crash_leftovers.h"
#include "dest/page_lock.h"
#include "base/console.h"
#include "base/directory_listing.h"
#include "port/platform.h"
#include "text/text_buffer.h"
#include "settings/options.h"
#include "settings/outcome.h"

namespace splyce {

// A name ending in ".htm" or ".html" (case-sensitive), with something before it.
bool has_html_extension(std::string_view name);
// The name begins with prefix and ends with suffix, each tested on its own.
bool matches_pattern(std::string_view name, std::string_view prefix, std::string_view suffix);

class DestinationSelection {
 public:
  DestinationSelection(const Options& options, Console& console, int32_t total_section_size);

  // Pattern mode: opens the listing. OUTCOME_DIRECTORY_INACCESSIBLE when it cannot.
  Outcome open_destinations();

  // Loads the next destination into text(), in place of the previous one,
  // and keeps it locked against other runs until release_destination(). False
  // at the end of the loop: no destination left, the program's own name met,
  // or a page that stops the run (stopped()).
  bool next_destination();
  // Ends the lock on the page loaded last, once its write-back is done.
  void release_destination() { page_.release(); }
  // The page loaded last, open and locked: a caller that takes the handle
  // holds the lock until it closes it.
  FileHandle& page_file() { return page_.file(); }
  // Pages of this run still being written when the next is taken: a page
  // waits for them before it waits for another run, before it is repaired,
  // and when it proves to be one of them.
  void set_earlier_writes(EarlierWrites* earlier) { earlier_ = earlier; }
  // A page could not be had from another run in time, or a recovery file of
  // it could not be used: its line is printed, and the run takes no further
  // destination.
  bool stopped() const { return stopped_; }

  // The page's path as shown in messages.
  const std::string& full_path() const { return full_path_; }
  // The path that reaches the page on the platform: the listed name exactly
  // as listed, a typed argument split as typed.
  const std::string& file_path() const { return file_path_; }
  TextBuffer& text() { return text_; }
  // What the destination was when it was loaded, for its write-back.
  const FileInfo& loaded() const { return loaded_; }

 private:
  std::optional<std::string> next_candidate();
  bool is_own_executable() const;
  bool load_destination();
  bool load_page();
  // Locks the page and settles what killed runs left of it; false, with the
  // line printed, when the run is to stop there.
  bool take_page();

  const Options& options_;
  Console& console_;
  const PathStyle style_;
  const int32_t total_section_size_;
  std::string directory_;       // as typed, for messages
  std::string file_directory_;  // as the platform is to reach it
  std::string prefix_;
  std::string suffix_;
  bool html_filter_ = false;
  std::optional<DirectoryListing> listing_;
  std::size_t next_argument_ = 0;
  std::string full_path_;
  std::string file_path_;
  TextBuffer text_;
  FileInfo loaded_;
  LockedPage page_;
  CrashLeftovers leftovers_;
  EarlierWrites* earlier_ = nullptr;
  bool stopped_ = false;
};

}  // namespace splyce
