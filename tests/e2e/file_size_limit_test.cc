// A file size limit (ulimit -f) below a page's new size: the write that
// would pass it fails like any failed write. The page stays as it was, the
// run says so and stops with status 1, and no file is left beside the page,
// whether the page is replaced through a new file or rewritten in place.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;

const std::string M = "SPLYCE_BLOCK";
const std::string PAGE_OLD = "<p>" + M + "_a old " + M + "_a</p>\n";
// The limit is 100 blocks: 51,200 or 102,400 bytes, as the shell counts them.
const std::string LIMITED = "ulimit -f 100 && exec \"$0\" menu.txt page.htm";
const RunAs NOBODY{65534, 65534, {65534}};

class FileSizeLimitTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    if (target().windows) GTEST_SKIP() << "a POSIX resource limit";
    write("site/menu.txt", M + "_a " + std::string(300'000, 'x') + " " + M + "_a\n");
    write("site/page.htm", PAGE_OLD);
  }
  RunResult run_limited(const std::string& binary) const {
    return run_program("/bin/sh", "-c", {LIMITED, binary}, path("site"));
  }
  void expect_page_kept(const RunResult& got, const std::vector<std::string>& names) const {
    expect_run(got, "", "splyce: Error writing file page.htm\n", 1);
    EXPECT_EQ(read("site/page.htm"), PAGE_OLD);
    EXPECT_EQ(listing(), names);
  }
};

TEST_F(FileSizeLimitTest, ReplacedPageStaysOld) {
  expect_page_kept(run_limited(target().binary), {"site", "site/menu.txt", "site/page.htm"});
}

// A page with a second hard link is rewritten in place, its new text first
// in a recovery file beside it.
TEST_F(FileSizeLimitTest, PageRewrittenInPlaceStaysOld) {
  fs::create_hard_link(path("site/page.htm"), path("site/other.htm"));
  expect_page_kept(run_limited(target().binary), {"site", "site/menu.txt", "site/other.htm", "site/page.htm"});
  EXPECT_EQ(read("site/other.htm"), PAGE_OLD);
}

// In a folder the run cannot write, the page is rewritten in place with no
// recovery file: the limit is checked before the page is truncated. Root
// may write any folder, so root runs the program as nobody.
TEST_F(FileSizeLimitTest, PageInAFolderClosedForNewFilesStaysOld) {
  std::string binary = target().binary;
  RunResult got;
  if (geteuid() == 0) {
    // The program and the site where nobody can reach them.
    binary = path("splyce");
    fs::copy_file(target().binary, binary);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(path("site/page.htm").c_str(), NOBODY.uid, NOBODY.gid), 0);
    ASSERT_EQ(chmod(path("site").c_str(), 0755), 0);
    got = run_program_as(NOBODY, "/bin/sh", {"-c", LIMITED, binary}, path("site"));
  } else {
    ASSERT_EQ(chmod(path("site").c_str(), 0555), 0);
    got = run_limited(binary);
    chmod(path("site").c_str(), 0755);
  }
  std::vector<std::string> names = {"site", "site/menu.txt", "site/page.htm"};
  if (geteuid() == 0) names.insert(names.begin() + 3, "splyce");
  expect_page_kept(got, names);
}

}  // namespace
}  // namespace splyce::e2e
