// The pages of a site: every .htm and .html file in the working directory
// and its subfolders, found through the platform's listing.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "port/platform.h"

namespace splyce {

struct SitePage {
  std::string path;      // from the working directory, "." first, as shown
  std::string file;      // how the platform reaches it (FileSystem::listed_path)
  std::string recovery;  // a recovery file beside it, left by a rewrite cut short, as shown; empty if none
};

struct SitePages {
  std::vector<SitePage> pages;
  int64_t folders_not_listed = 0;  // each reported where it was met
  int64_t unknown_recoveries = 0;  // recovery files that name no page; reported
};

// Walks the working directory: pages of a folder first, then its subfolders,
// each in byte order of the names, which are used exactly as listed. Hidden
// files and folders are left out, and so are folders and pages whose name
// (or, for a pattern with a separator, path) matches one of `excludes`, in
// which "*" stands for any run of characters within one name. Links to
// folders are not followed; links to pages are pages. A subfolder that cannot
// be listed is reported and counted. Names the system marks hidden (Windows:
// the hidden or system attribute) are hidden too. False, with nothing reported, when the
// working directory itself cannot be listed.
bool find_site_pages(Console& console, const std::vector<std::string>& excludes, SitePages& site);

// `*` stands for any run of characters but separators.
bool matches_exclude(const PathStyle& style, std::string_view pattern, std::string_view path);

}  // namespace splyce
