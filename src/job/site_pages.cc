#include "job/site_pages.h"

#include <algorithm>
#include <map>

#include "base/directory_listing.h"
#include "dest/destination_selection.h"
#include "save/leftover_names.h"
#include "base/path_text.h"

namespace splyce {
namespace {

bool is_pattern_separator(const PathStyle& style, char c) { return c == '/' || is_separator(style, c); }

class SiteWalk {
 public:
  SiteWalk(Console& console, const std::vector<std::string>& excludes, SitePages& site)
      : console_(console), platform_(console.platform()), style_(platform_.path_style()), site_(site) {
    for (const std::string& exclude : excludes) excludes_.push_back(trimmed(exclude));
  }

  // The pages of `folder` (reached as `file_folder`, named `relative` from
  // the top, empty there), then of its subfolders. False when `folder`
  // cannot be listed.
  bool walk(const std::string& folder, const std::string& file_folder, const std::string& relative);

 private:
  std::string trimmed(std::string_view pattern) const {
    if (pattern.size() >= 2 && pattern[0] == '.' && is_pattern_separator(style_, pattern[1])) pattern.remove_prefix(2);
    while (pattern.size() > 1 && is_pattern_separator(style_, pattern.back())) pattern.remove_suffix(1);
    return std::string(pattern);
  }
  bool excluded(std::string_view name, std::string_view relative) const {
    for (const std::string& pattern : excludes_) {
      const bool has_separator =
          std::any_of(pattern.begin(), pattern.end(), [&](char c) { return is_pattern_separator(style_, c); });
      if (matches_exclude(style_, pattern, has_separator ? relative : name)) return true;
    }
    return false;
  }
  void note_recovery(const std::string& folder, const std::string& name, std::map<std::string, std::string>& found);
  void take_entry(const std::string& folder, const std::string& file_folder, const std::string& relative,
                  const DirectoryEntry& entry, const std::map<std::string, std::string>& recoveries,
                  std::vector<std::string>& subfolders);
  // The path that reaches the entry `name` of the folder reached as `file_folder`.
  std::string file_of(const std::string& file_folder, const std::string& name) const {
    return platform_.listed_path(join_path(style_, file_folder, name), name.size());
  }

  Console& console_;
  Platform& platform_;
  const PathStyle style_;
  SitePages& site_;
  std::vector<std::string> excludes_;
};

void SiteWalk::note_recovery(const std::string& folder, const std::string& name,
                             std::map<std::string, std::string>& found) {
  const std::optional<std::string_view> page = recovery_file_page(name);
  if (!page) return;
  if (page->empty()) {
    // Named after no page: the page's name was too long to fit.
    const std::string path = join_path(style_, folder, name);
    console_.err("splyce-check: Recovery file %s holds the new text of a page\n",
                 std::string(display_name(style_, path)).c_str());
    ++site_.unknown_recoveries;
  } else {
    found.emplace(std::string(*page), join_path(style_, folder, name));
  }
}

// A listed name is used as it stands: a '\\' in it is part of the name, since
// the path built from it holds a '/', and the platform reaches the very
// entry listed (FileSystem::listed_path).
void SiteWalk::take_entry(const std::string& folder, const std::string& file_folder, const std::string& relative,
                          const DirectoryEntry& entry, const std::map<std::string, std::string>& recoveries,
                          std::vector<std::string>& subfolders) {
  const std::string from_top = relative.empty() ? entry.name : relative + style_.joiner + entry.name;
  if (excluded(entry.name, from_top)) return;
  const std::string file = file_of(file_folder, entry.name);
  EntryKind kind = entry.kind;
  if (kind == EntryKind::link) {
    // A link to a page is a page (a broken one fails its load); a link to a
    // folder is not followed.
    if (platform_.inspect(file).is_directory) return;
    kind = EntryKind::regular;
  }
  if (kind == EntryKind::directory) {
    subfolders.push_back(entry.name);
  } else if (kind == EntryKind::regular && has_html_extension(entry.name)) {
    const auto recovery = recoveries.find(entry.name);
    site_.pages.push_back(SitePage{join_path(style_, folder, entry.name), file,
                                   recovery == recoveries.end() ? std::string() : recovery->second});
  }
}

bool SiteWalk::walk(const std::string& folder, const std::string& file_folder, const std::string& relative) {
  const std::optional<DirectoryListing> listing = open_listing(platform_, file_folder);
  if (!listing) return false;
  const std::vector<DirectoryEntry>& entries = listing->entries();
  std::map<std::string, std::string> recoveries;
  for (const DirectoryEntry& entry : entries) {
    if (entry.name.starts_with(".")) note_recovery(folder, entry.name, recoveries);
  }
  std::vector<std::string> subfolders;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.name.starts_with(".") && !entry.hidden) {
      take_entry(folder, file_folder, relative, entry, recoveries, subfolders);
    }
  }
  for (const std::string& name : subfolders) {
    const std::string path = join_path(style_, folder, name);
    if (!walk(path, file_of(file_folder, name), relative.empty() ? name : relative + style_.joiner + name)) {
      console_.err("splyce-check: Cannot list folder %s\n", std::string(display_name(style_, path)).c_str());
      ++site_.folders_not_listed;
    }
  }
  return true;
}

}  // namespace

bool matches_exclude(const PathStyle& style, std::string_view pattern, std::string_view path) {
  const std::size_t none = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = none;
  std::size_t resume = 0;
  auto same = [&](char a, char b) {
    return a == b || (is_pattern_separator(style, a) && is_pattern_separator(style, b));
  };
  while (t < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && same(pattern[p], path[t])) {
      ++p;
      ++t;
    } else if (star != none && !is_pattern_separator(style, path[resume])) {
      // The last "*" takes one more character, never a separator.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool find_site_pages(Console& console, const std::vector<std::string>& excludes, SitePages& site) {
  SiteWalk walk(console, excludes, site);
  return walk.walk(".", ".", "");
}

}  // namespace splyce
