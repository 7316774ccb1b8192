// The pages of a site: every .htm and .html file in the working directory
// and its subfolders, found through the platform's listing.
#pragma once

#include <string>
#include <vector>

#include "port/platform.h"

namespace splyce {

struct SitePage {
  std::string path;      // from the working directory, "." first, as shown
  std::string file;      // how the platform reaches it (FileSystem::listed_path)
  std::size_t folder = 0;  // its folder's entry in SitePages::leftovers
};

// Names a path from the working directory (the source's folder) as the user
// reaches it from the folder the check started in.
class PageNames {
 public:
  PageNames(const PathStyle& style, const std::string& source_path);
  std::string operator()(const std::string& path) const;

 private:
  PathStyle style_;
  std::string folder_;  // the source's folder as typed; empty for the current one
};

// What the walk met besides pages, in the order it met them, each named from
// the folder the check started in.
struct WalkFinding {
  enum class Kind {
    folder_not_listed,  // `reason` the system's
    stray_recovery,     // a recovery file that names no page
    unused_exclude,     // `name` is the pattern, as given: it left nothing out
  };
  Kind kind;
  std::string name;
  int reason = 0;
};

struct SitePages {
  std::vector<SitePage> pages;
  std::vector<WalkFinding> findings;
  // For each folder that holds pages, the names in it that a write-back
  // gives its files (LEFTOVER_PREFIX), as the walk listed them: the save
  // layer looks there for earlier runs' leftovers instead of listing again.
  std::vector<std::vector<std::string>> leftovers;
};

// Walks the working directory: pages of a folder first, then its subfolders,
// each in byte order of the names, which are used exactly as listed. Hidden
// files and folders are left out, and so are folders and pages whose name
// matches one of `excludes` or, for a pattern with a separator, whose path
// as `names` gives it (from the folder the check started in, as SOURCE is
// written); "*" stands for any run of characters within one name. Links to
// folders are not followed; links to pages are pages. A subfolder that
// cannot be listed is a finding, and the walk goes on. Names the system
// marks hidden (Windows: the hidden or system attribute) are hidden too.
// False, with
// `top_reason` set, when the working directory itself cannot be listed.
bool find_site_pages(Platform& platform, const PageNames& names, const std::vector<std::string>& excludes,
                     SitePages& site, int& top_reason);

// `*` stands for any run of characters but separators.
bool matches_exclude(const PathStyle& style, std::string_view pattern, std::string_view path);

}  // namespace splyce
