// The site's walk on the real disk never enters a folder through a link,
// also when a folder is swapped for one while the walk goes on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/directory_listing.h"
#include "job/site_pages.h"
#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

namespace fs = std::filesystem;

// The real disk, with something done to it after each listing.
class SwappingDisk : public PosixPlatform {
 public:
  SysResult list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) override {
    const SysResult listed = PosixPlatform::list_entries(path, entries);
    if (after_listing) after_listing(path);
    return listed;
  }
  std::function<void(const std::string&)> after_listing;
};

class SiteWalkLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/splyce-walk-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    before = fs::current_path();
    fs::create_directories(dir + "/site/news");
    fs::create_directories(dir + "/othersite/inner");
    for (const char* page : {"site/a.htm", "site/news/n.htm", "othersite/index.htm", "othersite/inner/i.htm"}) {
      std::ofstream(dir + "/" + page) << "x";
    }
    disk.reach_folders(FileSystem::Reach::no_links);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Swaps site/news for a link to the other site, as a member of the site's
  // group may, keeping the folder under another name.
  void swap_news() const {
    fs::rename(dir + "/site/news", dir + "/news-moved");
    fs::create_directory_symlink("../othersite", dir + "/site/news");
  }
  void TearDown() override {
    fs::current_path(before);
    fs::remove_all(dir);
  }
  std::vector<std::string> walk(SitePages& site) {
    fs::current_path(dir + "/site");
    int reason = 0;
    EXPECT_TRUE(find_site_pages(disk, PageNames(disk.path_style(), "menu.txt"), {}, site, reason));
    fs::current_path(before);
    std::vector<std::string> paths;
    for (const SitePage& page : site.pages) paths.push_back(page.path);
    return paths;
  }

  std::string dir;
  fs::path before;
  SwappingDisk disk;
};

// A member of the site's group swaps a listed folder for a link to a site
// she may not write, between the walk's listing of its parent and of it.
TEST_F(SiteWalkLinksTest, AFolderSwappedForALinkAfterItsParentWasListedIsNotEntered) {
  disk.after_listing = [&](const std::string& path) {
    if (path == ".") swap_news();
  };
  SitePages site;
  EXPECT_EQ(walk(site), (std::vector<std::string>{"./a.htm"}));
  ASSERT_EQ(site.findings.size(), 1u);
  EXPECT_EQ(site.findings[0].kind, WalkFinding::Kind::folder_not_listed);
  EXPECT_EQ(site.findings[0].name, "news");
  EXPECT_TRUE(site.findings[0].reason == ELOOP || site.findings[0].reason == ENOTDIR) << site.findings[0].reason;
}

// The same swap one level up: the folder being listed is reached through
// a parent that became a link.
TEST_F(SiteWalkLinksTest, AFolderReachedThroughAParentSwappedForALinkIsNotEntered) {
  fs::create_directories(dir + "/site/news/inner");
  disk.after_listing = [&](const std::string& path) {
    if (path == "./news") swap_news();
  };
  SitePages site;
  EXPECT_EQ(walk(site), (std::vector<std::string>{"./a.htm", "./news/n.htm"}));
  ASSERT_EQ(site.findings.size(), 1u);
  EXPECT_EQ(site.findings[0].name, "news/inner");
}

// Listing through no link refuses a link at any step; read as named, the
// same paths follow them.
TEST_F(SiteWalkLinksTest, ListingThroughNoLinkRefusesALinkAtEveryStep) {
  fs::create_directory_symlink("../othersite", dir + "/site/link");
  fs::current_path(dir + "/site");
  struct Case {
    const char* path;
    bool through_no_link;
  };
  for (const Case& c : {Case{".", true}, Case{"./news", true}, Case{"news/", true}, Case{"./link", false},
                        Case{"./link/inner", false}}) {
    std::vector<DirectoryEntry> entries;
    disk.reach_folders(FileSystem::Reach::no_links);
    EXPECT_EQ(static_cast<bool>(disk.list_entries(c.path, entries)), c.through_no_link) << c.path;
    disk.reach_folders(FileSystem::Reach::as_named);
    EXPECT_TRUE(disk.list_entries(c.path, entries)) << c.path;
  }
  // An absolute path starts at the root.
  disk.reach_folders(FileSystem::Reach::no_links);
  std::vector<DirectoryEntry> entries;
  EXPECT_TRUE(disk.list_entries(dir + "/site/news", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "n.htm");
}

// After the walk, a page's folder swapped for a link is never entered: a
// page opened, made, renamed or removed by its path is reached within its
// folder as first reached through no link, or not at all.
TEST_F(SiteWalkLinksTest, PagesOfAFolderSwappedAfterTheWalkAreReachedInTheFolderListedOrNotAtAll) {
  std::ofstream(dir + "/othersite/n.htm") << "other";
  fs::current_path(dir + "/site");
  // Reached once: the folder is kept, and the names in it are reached there.
  ASSERT_TRUE(disk.inspect("./news/n.htm").exists);
  swap_news();
  FileHandle page = disk.open_for_reading("./news/n.htm");
  ASSERT_TRUE(page.is_open());
  EXPECT_EQ(page.opened().size, 1) << "the other site's page was opened";
  std::string made;
  std::string target;
  FileHandle made_file =
      disk.create_beside("./news/n.htm", NewFileName{".new-", 0, ""}, NewFilePurpose::replacement, nullptr, made, target);
  ASSERT_TRUE(made_file.is_open());
  ASSERT_TRUE(disk.write(made_file, "new", 3));
  ASSERT_TRUE(disk.rename_file(made, "./news/n.htm"));
  made_file.close();
  page.close();
  EXPECT_EQ(read("news-moved/n.htm"), "new");
  EXPECT_EQ(read("othersite/n.htm"), "other");

  // Reached first after the swap: refused, whatever the call.
  ASSERT_TRUE(disk.inspect("./a.htm").exists);  // another folder is kept now
  const FileHandle refused = disk.open_for_reading("./news/n.htm");
  EXPECT_FALSE(refused.is_open());
  EXPECT_TRUE(refused.reason() == ELOOP || refused.reason() == ENOTDIR) << refused.reason();
  EXPECT_FALSE(disk.inspect("./news/n.htm").exists);
  EXPECT_FALSE(disk.remove_file("./news/n.htm"));
  EXPECT_EQ(read("othersite/n.htm"), "other");
  fs::current_path(before);
}

// The walk hands the save layer each folder's leftovers, so that no folder
// is listed twice in a run.
TEST_F(SiteWalkLinksTest, EachFolderWithPagesCarriesItsLeftoverNames) {
  std::ofstream(dir + "/site/news/.splyce-new-of-n.htm") << "";
  std::ofstream(dir + "/site/.other") << "";
  SitePages site;
  walk(site);
  ASSERT_EQ(site.pages.size(), 2u);
  ASSERT_EQ(site.leftovers.size(), 2u);
  EXPECT_TRUE(site.leftovers[site.pages[0].folder].empty());
  EXPECT_EQ(site.leftovers[site.pages[1].folder], (std::vector<std::string>{".splyce-new-of-n.htm"}));
}

}  // namespace
}  // namespace splyce
