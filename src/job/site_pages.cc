#include "job/site_pages.h"

#include <algorithm>

#include "base/directory_listing.h"
#include "dest/destination_selection.h"
#include "save/leftover_names.h"
#include "base/path_text.h"

namespace splyce {
namespace {

bool is_pattern_separator(const PathStyle& style, char c) { return c == '/' || is_separator(style, c); }

// "./" before a path and separators after it say nothing in a pattern.
std::string_view trimmed(const PathStyle& style, std::string_view pattern) {
  while (pattern.size() >= 2 && pattern[0] == '.' && is_pattern_separator(style, pattern[1])) pattern.remove_prefix(2);
  while (pattern.size() > 1 && is_pattern_separator(style, pattern.back())) pattern.remove_suffix(1);
  return pattern;
}

class SiteWalk {
 public:
  SiteWalk(Platform& platform, const PageNames& names, const std::vector<std::string>& excludes, SitePages& site)
      : platform_(platform), style_(platform_.path_style()), names_(names), site_(site) {
    for (const std::string& exclude : excludes) {
      const std::string_view pattern = trimmed(style_, exclude);
      const bool is_path =
          std::any_of(pattern.begin(), pattern.end(), [&](char c) { return is_pattern_separator(style_, c); });
      excludes_.push_back(Exclude{exclude, std::string(pattern), is_path, false});
    }
  }

  // The pages of `folder` (reached as `file_folder`), then of its
  // subfolders. False when `folder` cannot be listed, with the system's
  // reason in `reason`.
  bool walk(const std::string& folder, const std::string& file_folder, int& reason);
  // A finding for each pattern that left nothing out.
  void tell_unused_excludes() {
    for (const Exclude& exclude : excludes_) {
      if (!exclude.used) site_.findings.push_back(WalkFinding{WalkFinding::Kind::unused_exclude, exclude.given, 0});
    }
  }

 private:
  struct Exclude {
    std::string given;
    std::string pattern;
    bool is_path;  // matched against the path from the starting folder, not the name
    bool used;
  };
  bool excluded(std::string_view name, const std::string& path) {
    bool found = false;
    std::string shown;
    for (Exclude& exclude : excludes_) {
      if (exclude.is_path && shown.empty()) shown = std::string(trimmed(style_, names_(path)));
      if (matches_exclude(style_, exclude.pattern, exclude.is_path ? std::string_view(shown) : name)) {
        exclude.used = true;
        found = true;
      }
    }
    return found;
  }
  // A recovery file that names no page is told; a page's own is looked for
  // under the page's lock when the page is checked.
  void note_stray_recovery(const std::string& folder, const std::string& name);
  void take_entry(const std::string& folder, const std::string& file_folder, const DirectoryEntry& entry,
                  std::size_t leftovers, std::vector<std::string>& subfolders);
  // The path that reaches the entry `name` of the folder reached as `file_folder`.
  std::string file_of(const std::string& file_folder, const std::string& name) const {
    return platform_.listed_path(join_path(style_, file_folder, name), name.size());
  }

  Platform& platform_;
  const PathStyle style_;
  const PageNames& names_;
  SitePages& site_;
  std::vector<Exclude> excludes_;
};

void SiteWalk::note_stray_recovery(const std::string& folder, const std::string& name) {
  const std::optional<std::string_view> page = recovery_file_page(name);
  // Named after no page: the page's name was too long to fit.
  if (page && page->empty()) {
    site_.findings.push_back(
        WalkFinding{WalkFinding::Kind::stray_recovery, names_(join_path(style_, folder, name)), 0});
  }
}

// A listed name is used as it stands: a '\\' in it is part of the name, since
// the path built from it holds a '/', and the platform reaches the very
// entry listed (FileSystem::listed_path).
void SiteWalk::take_entry(const std::string& folder, const std::string& file_folder, const DirectoryEntry& entry,
                          std::size_t leftovers, std::vector<std::string>& subfolders) {
  const std::string path = join_path(style_, folder, entry.name);
  if (excluded(entry.name, path)) return;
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
    site_.pages.push_back(SitePage{join_path(style_, folder, entry.name), file, leftovers});
  }
}

bool SiteWalk::walk(const std::string& folder, const std::string& file_folder, int& reason) {
  const std::optional<DirectoryListing> listing = open_listing(platform_, file_folder, &reason);
  if (!listing) return false;
  const std::vector<DirectoryEntry>& entries = listing->entries();
  std::vector<std::string> leftovers;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.name.starts_with(LEFTOVER_PREFIX)) continue;
    note_stray_recovery(folder, entry.name);
    leftovers.push_back(entry.name);
  }
  const std::size_t pages_before = site_.pages.size();
  std::vector<std::string> subfolders;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.name.starts_with(".") && !entry.hidden) {
      take_entry(folder, file_folder, entry, site_.leftovers.size(), subfolders);
    }
  }
  if (site_.pages.size() > pages_before) site_.leftovers.push_back(std::move(leftovers));
  for (const std::string& name : subfolders) {
    const std::string path = join_path(style_, folder, name);
    int why = 0;
    if (!walk(path, file_of(file_folder, name), why)) {
      site_.findings.push_back(WalkFinding{WalkFinding::Kind::folder_not_listed, names_(path), why});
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

PageNames::PageNames(const PathStyle& style, const std::string& source_path) : style_(style) {
  const PathStyle typed = argument_style(style, source_path);
  const std::size_t sep = last_separator(typed, source_path);
  if (sep != std::string::npos) folder_ = directory_part(typed, source_path, sep);
}

std::string PageNames::operator()(const std::string& path) const {
  const std::string_view shown = display_name(style_, path);
  return folder_.empty() ? std::string(shown) : join_path(style_, folder_, shown);
}

bool find_site_pages(Platform& platform, const PageNames& names, const std::vector<std::string>& excludes,
                     SitePages& site, int& top_reason) {
  SiteWalk walk(platform, names, excludes, site);
  if (!walk.walk(".", ".", top_reason)) return false;
  walk.tell_unused_excludes();
  return true;
}

}  // namespace splyce
