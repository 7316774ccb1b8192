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
  std::vector<std::string> pages(const std::vector<std::string>& excludes = {}) {
    Console console(disk);
    site = SitePages{};
    EXPECT_TRUE(find_site_pages(console, excludes, site));
    std::vector<std::string> paths;
    for (const SitePage& page : site.pages) paths.push_back(page.recovery.empty() ? page.path : page.path + " <" + page.recovery);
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
  EXPECT_EQ(pages(), (std::vector<std::string>{"./a.htm", "./b.html", "./c/a.htm", "./c/d/e.html", "./z/y.htm"}));
  EXPECT_EQ(disk.out + disk.err, "");
}

TEST_F(SitePagesTest, ExcludesMatchNamesOrPathsFromTheTop) {
  for (const char* name : {"/site/a.htm", "/site/build/a.htm", "/site/news/build/b.htm", "/site/news/c.htm",
                           "/site/vendor.htm"}) {
    disk.add_file(name, "x");
  }
  EXPECT_EQ(pages({"build"}), (std::vector<std::string>{"./a.htm", "./vendor.htm", "./news/c.htm"}));
  EXPECT_EQ(pages({"news/build/"}), (std::vector<std::string>{"./a.htm", "./vendor.htm", "./build/a.htm", "./news/c.htm"}));
  EXPECT_EQ(pages({"./news", "vendor*"}), (std::vector<std::string>{"./a.htm", "./build/a.htm"}));
}

TEST_F(SitePagesTest, ARecoveryFileIsTiedToThePageItNames) {
  disk.add_file("/site/a.htm", "x");
  disk.add_file("/site/b.htm", "x");
  disk.add_file("/site/news/a.htm", "x");
  disk.add_file("/site/.splyce-recovery-Q1w2E3-a.htm", "new");
  disk.add_file("/site/.splyce-recovery-Q1w2E3-gone.htm", "new");  // its page is gone: nothing to check
  disk.add_file("/site/.splyce-XXXXXX", "temp");                    // a temporary file: no page of its own
  EXPECT_EQ(pages(), (std::vector<std::string>{"./a.htm <./.splyce-recovery-Q1w2E3-a.htm", "./b.htm", "./news/a.htm"}));
  EXPECT_EQ(disk.err, "");
}

TEST_F(SitePagesTest, ARecoveryFileThatNamesNoPageIsReported) {
  disk.add_file("/site/a.htm", "x");
  disk.add_file("/site/news/.splyce-recovery-Q1w2E3", "new");
  EXPECT_EQ(pages(), (std::vector<std::string>{"./a.htm"}));
  EXPECT_EQ(site.unknown_recoveries, 1);
  EXPECT_EQ(disk.err, "splyce-check: Recovery file news/.splyce-recovery-Q1w2E3 holds the new text of a page\n");
}

TEST_F(SitePagesTest, AFolderThatCannotBeListedIsReportedAndTheWalkGoesOn) {
  disk.add_file("/site/a/x.htm", "x");
  disk.add_file("/site/b/y.htm", "x");
  disk.faults.push_back({Op::list_directory, 2});  // the top folder is the first listing
  EXPECT_EQ(pages(), (std::vector<std::string>{"./b/y.htm"}));
  EXPECT_EQ(site.folders_not_listed, 1);
  EXPECT_EQ(disk.err, "splyce-check: Cannot list folder a\n");
}

TEST_F(SitePagesTest, TheTopFolderThatCannotBeListedFailsTheWalk) {
  disk.faults.push_back({Op::list_directory, 1});
  Console console(disk);
  EXPECT_FALSE(find_site_pages(console, {}, site));
  EXPECT_EQ(disk.err, "");
}

TEST_F(SitePagesTest, WindowsNamesAreJoinedWithBackslashes) {
  MemoryPlatform windows(PathStyle{false, '\\', true});
  windows.add_directory("/site");
  windows.change_directory("/site");
  windows.add_file("/site/news/a.htm", "x");
  windows.add_file("/site/news/.splyce-recovery-Q1w2E3-a.htm", "x");
  Console console(windows);
  SitePages found;
  ASSERT_TRUE(find_site_pages(console, {"news/old"}, found));
  ASSERT_EQ(found.pages.size(), 1u);
  EXPECT_EQ(found.pages[0].path, ".\\news\\a.htm");
  EXPECT_EQ(found.pages[0].recovery, ".\\news\\.splyce-recovery-Q1w2E3-a.htm");
}

}  // namespace
}  // namespace splyce
