/*
 * Tests the walk that gathers a site's pages and its findings. matches_exclude is checked on its
 * own against a table of patterns. The fixture sets up an in-memory platform started in /site,
 * runs find_site_pages with the source as named there and the given excludes, and returns the page
 * paths found. Each test compares those paths, and also site.findings: folders not listed, stray
 * recovery files and unused excludes.
 */
#include "job/site_pages.h"

#include <gtest/gtest.h>

#include "support/memory_platform.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::Op;

TEST(ExcludePatterns, StarStaysWithinOneName) {
  const PathStyle posix{true, '/'};
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"build", "build", true},         {"build", "builds", false},       {"bui*", "build", true},
      {"*", "anything", true},          {"*.bak", "a.bak", true},         {"*.bak", "a.bak.htm", false},
      {"news/*", "news/archive", true}, {"news/*", "news/a/b", false},    {"*/archive", "news/archive", true},
      {"n*s/a*", "news/archive", true}, {"news\\archive", "news/archive", true}, {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},         {"", "", true},                   {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matches_exclude(posix, c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

class SitePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.add_directory("/site");
    disk.change_directory("/site");
  }
  // The pages found, the source named as `source` from the starting folder.
  std::vector<std::string> pages(const std::vector<std::string>& excludes = {},
                                 const std::string& source = "menu.txt") {
    // Resetting first keeps pages and findings from an earlier call in the same test from piling
    // up.
    site = SitePages{};
    int reason = 0;
    EXPECT_TRUE(find_site_pages(disk, PageNames(disk.path_style(), source), excludes, site, reason));
    std::vector<std::string> paths;
    for (const SitePage& page : site.pages) paths.push_back(page.path);
    return paths;
  }

  MemoryPlatform disk;
  SitePages site;
};

TEST_F(SitePagesTest, PagesOfAFolderComeBeforeItsSubfoldersInByteOrder) {
  for (const char* name : {"/site/b.html", "/site/a.htm", "/site/z/y.htm", "/site/c/d/e.html", "/site/c/a.htm",
                           "/site/notes.txt", "/site/INDEX.HTM", "/site/.hidden.htm", "/site/.git/x.htm",
                           "/site/menu.txt"}) {
    disk.add_file(name, "x");
  }
  // Only .htm and .html names are taken, and the upper-case INDEX.HTM is not. Names starting with
  // a dot, whether files or folders, are skipped. A folder's own pages come before its subfolders,
  // each group in byte order.
  EXPECT_EQ(pages(), (std::vector<std::string>{"./a.htm", "./b.html", "./c/a.htm", "./c/d/e.html", "./z/y.htm"}));
  EXPECT_EQ(disk.out + disk.err, "");
}

TEST_F(SitePagesTest, ExcludesMatchNamesOrPathsFromTheTop) {
  for (const char* name : {"/site/a.htm", "/site/build/a.htm", "/site/news/build/b.htm", "/site/news/c.htm",
                           "/site/vendor.htm"}) {
    disk.add_file(name, "x");
  }
  // A bare name leaves out entries of that name at any depth. A path with a slash starts from the
  // top, so news/build/ drops only that folder and build/a.htm comes back.
  EXPECT_EQ(pages({"build"}), (std::vector<std::string>{"./a.htm", "./vendor.htm", "./news/c.htm"}));
  EXPECT_EQ(pages({"news/build/"}), (std::vector<std::string>{"./a.htm", "./vendor.htm", "./build/a.htm", "./news/c.htm"}));
  EXPECT_EQ(pages({"./news", "vendor*"}), (std::vector<std::string>{"./a.htm", "./build/a.htm"}));
  EXPECT_TRUE(site.findings.empty());
}

// A path is written from the folder the check started in, as SOURCE is; a
// pattern that leaves nothing out is told.
TEST_F(SitePagesTest, ExcludePathsAreWrittenAsTheSourceIs) {
  for (const char* name : {"/site/a.htm", "/site/news/b.htm", "/site/news/old/c.htm", "/site/blog/d.htm"}) {
    disk.add_file(name, "x");
  }
  struct Case {
    std::vector<std::string> excludes;
    std::string source;
    std::vector<std::string> pages;
    std::vector<std::string> unused;
  };
  // With site/menu.txt, news/old lacks the site/ prefix, names nothing and is reported as unused.
  // The bare name news still matches at any depth, and with menu.txt the same news/old applies.
  // Unused patterns are reported in the order given.
  const Case cases[] = {
      {{"site/news"}, "site/menu.txt", {"./a.htm", "./blog/d.htm"}, {}},
      {{"./site/news/old/", "blog"}, "./site/menu.txt", {"./a.htm", "./news/b.htm"}, {}},
      {{"site/*/old"}, "site/menu.txt", {"./a.htm", "./blog/d.htm", "./news/b.htm"}, {}},
      {{"news"}, "site/menu.txt", {"./a.htm", "./blog/d.htm"}, {}},
      {{"news/old"}, "site/menu.txt", {"./a.htm", "./blog/d.htm", "./news/b.htm", "./news/old/c.htm"}, {"news/old"}},
      {{"news/old"}, "menu.txt", {"./a.htm", "./blog/d.htm", "./news/b.htm"}, {}},
      {{"site/blgo", "x*", "blog"}, "site/menu.txt", {"./a.htm", "./news/b.htm", "./news/old/c.htm"},
       {"site/blgo", "x*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.excludes.front() + " with " + c.source);
    EXPECT_EQ(pages(c.excludes, c.source), c.pages);
    std::vector<std::string> unused;
    // Every finding in these cases must be an unused exclude; no stray file or unlisted folder is
    // expected.
    for (const WalkFinding& finding : site.findings) {
      EXPECT_EQ(finding.kind, WalkFinding::Kind::unused_exclude);
      unused.push_back(finding.name);
    }
    EXPECT_EQ(unused, c.unused);
  }
}

// A page's recovery file is looked for under the page's lock when the page
// is checked, not taken from the walk's listing; the walk tells only one
// that names no page.
TEST_F(SitePagesTest, OnlyARecoveryFileThatNamesNoPageIsAFinding) {
  disk.add_file("/site/a.htm", "x");
  disk.add_file("/site/b.htm", "x");
  disk.add_file("/site/news/a.htm", "x");
  disk.add_file("/site/.splyce-recovery-of-a.htm", "new");
  disk.add_file("/site/.splyce-recovery-Q1w2E3-gone.htm", "new");  // its page is gone: nothing to check
  disk.add_file("/site/.splyce-XXXXXX", "temp");                    // a temporary file: no page of its own
  disk.add_file("/site/news/.splyce-recovery-Q1w2E3", "new");       // its page's name did not fit
  EXPECT_EQ(pages(), (std::vector<std::string>{"./a.htm", "./b.htm", "./news/a.htm"}));
  // The recovery file of a.htm, the one whose page is gone and the temporary file all go
  // unreported, and none of them becomes a page.
  ASSERT_EQ(site.findings.size(), 1u);
  EXPECT_EQ(site.findings[0].kind, WalkFinding::Kind::stray_recovery);
  EXPECT_EQ(site.findings[0].name, "news/.splyce-recovery-Q1w2E3");
  EXPECT_EQ(disk.err, "");
}

TEST_F(SitePagesTest, ARecoveryFileThatNamesNoPageIsReported) {
  disk.add_file("/site/a.htm", "x");
  disk.add_file("/site/news/.splyce-recovery-Q1w2E3", "new");
  EXPECT_EQ(pages({}, "site/menu.txt"), (std::vector<std::string>{"./a.htm"}));
  ASSERT_EQ(site.findings.size(), 1u);
  EXPECT_EQ(site.findings[0].kind, WalkFinding::Kind::stray_recovery);
  // The finding's name is written from the starting folder, so with site/menu.txt it carries the
  // site/ prefix, unlike the test above.
  EXPECT_EQ(site.findings[0].name, "site/news/.splyce-recovery-Q1w2E3");
}

TEST_F(SitePagesTest, AFolderThatCannotBeListedIsReportedAndTheWalkGoesOn) {
  disk.add_file("/site/a/x.htm", "x");
  disk.add_file("/site/b/y.htm", "x");
  disk.faults.push_back({Op::list_directory, 2});  // the top folder is the first listing
  // Listing a fails, so x.htm is not found, but b is still listed, y.htm is found and the walk as
  // a whole succeeds.
  EXPECT_EQ(pages({}, "site/menu.txt"), (std::vector<std::string>{"./b/y.htm"}));
  ASSERT_EQ(site.findings.size(), 1u);
  EXPECT_EQ(site.findings[0].kind, WalkFinding::Kind::folder_not_listed);
  EXPECT_EQ(site.findings[0].name, "site/a");
  EXPECT_NE(site.findings[0].reason, 0);
}

TEST_F(SitePagesTest, TheTopFolderThatCannotBeListedFailsTheWalk) {
  disk.faults.push_back({Op::list_directory, 1});
  int reason = 0;
  // Unlike a subfolder, a failure at the top makes find_site_pages return false with the reason
  // set, and the walk prints nothing itself.
  EXPECT_FALSE(find_site_pages(disk, PageNames(disk.path_style(), "menu.txt"), {}, site, reason));
  EXPECT_NE(reason, 0);
  EXPECT_EQ(disk.out + disk.err, "");
}

TEST_F(SitePagesTest, WindowsNamesAreJoinedWithBackslashes) {
  // This platform is given backslash as its separator, and page paths and finding names are joined
  // with it.
  MemoryPlatform windows(PathStyle{false, '\\', true});
  windows.add_directory("/site");
  windows.change_directory("/site");
  windows.add_file("/site/news/a.htm", "x");
  windows.add_file("/site/news/.splyce-recovery-Q1w2E3", "x");  // names no page
  SitePages found;
  int reason = 0;
  ASSERT_TRUE(find_site_pages(windows, PageNames(windows.path_style(), "menu.txt"), {}, found, reason));
  ASSERT_EQ(found.pages.size(), 1u);
  EXPECT_EQ(found.pages[0].path, ".\\news\\a.htm");
  ASSERT_EQ(found.findings.size(), 1u);
  EXPECT_EQ(found.findings[0].kind, WalkFinding::Kind::stray_recovery);
  EXPECT_TRUE(found.findings[0].name.ends_with("news\\.splyce-recovery-Q1w2E3")) << found.findings[0].name;
}

}  // namespace
}  // namespace splyce
