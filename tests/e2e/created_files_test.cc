// A file the run created is reached through its descriptor, never again by
// its name (but for its rename and removal): another user of the folder who
// swaps the name for a symbolic link meanwhile cannot lead the run to change
// the mode of the link's target. And splyce-check reaches its folders
// through no link: a folder swapped for one meanwhile is never entered.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

const std::string M = "SPLYCE_BLOCK";

class CreatedFilesTest : public SiteTest {
 protected:
  struct Variable {
    const char* name;
    Variable(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    ~Variable() { unsetenv(name); }
  };
  mode_t mode_of(const std::string& name) const {
    struct stat st {};
    lstat(path(name).c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(CreatedFilesTest, ASetgidPagesModeIsSetThroughTheDescriptor) {
#if SPLYCE_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's own";
#endif
  if (!target().runner.empty()) GTEST_SKIP() << "preloads into the POSIX program";
  write("site/menu.txt", M + "_a new " + M + "_a");
  write("site/page.htm", M + "_a old " + M + "_a");
  write("victim.txt", "not yours\n");
  ASSERT_EQ(chmod(path("site/page.htm").c_str(), 02775), 0);
  ASSERT_EQ(chmod(path("victim.txt").c_str(), 0600), 0);
  ASSERT_EQ(mode_of("site/page.htm"), mode_t{02775}) << "this file system keeps no setgid bit";
  const Variable preload("LD_PRELOAD", SPLYCE_SWAP_HOOK);
  const Variable target_of_link("SPLYCE_SWAP_TARGET", path("victim.txt"));
  run({"menu.txt", "page.htm"}, "site");
  EXPECT_EQ(mode_of("victim.txt"), mode_t{0600}) << "the mode of the link's target was changed";
  EXPECT_EQ(read("victim.txt"), "not yours\n");
}

// A member of the site's group swaps a folder the check has listed for a
// link to a site she may not write, while `splyce-check --fix` saves the
// page before it: the other site is never entered.
TEST_F(CreatedFilesTest, AFolderSwappedForALinkDuringAFixIsNeverEntered) {
#if SPLYCE_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's own";
#endif
  if (!target().runner.empty()) GTEST_SKIP() << "preloads into the POSIX program";
  write("site/menu.txt", M + "_a new " + M + "_a");
  write("site/a.htm", M + "_a old " + M + "_a");
  write("site/news/n.htm", M + "_a old " + M + "_a");
  write("othersite/n.htm", M + "_a other " + M + "_a");
  const Variable preload("LD_PRELOAD", SPLYCE_SWAP_HOOK);
  const Variable folder("SPLYCE_SWAP_FOLDER", path("site/news"));
  const Variable moved("SPLYCE_SWAP_FOLDER_MOVED", path("news-moved"));
  const Variable target_of_link("SPLYCE_SWAP_FOLDER_TARGET", path("othersite"));
  const RunResult got = run_check({"--fix", "menu.txt"}, "site");
  EXPECT_EQ(got.out, "splyce-check: a.htm: updated\n"
                     "splyce-check: 2 of 2 pages need attention (1 updated, 1 unreadable); 0 pages hold no block\n");
  EXPECT_EQ(got.err, "splyce-check: news/n.htm: cannot read it: Too many levels of symbolic links\n");
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(read("othersite/n.htm"), M + "_a other " + M + "_a");
  EXPECT_EQ(read("news-moved/n.htm"), M + "_a old " + M + "_a");
  EXPECT_EQ(read("site/a.htm"), M + "_a new " + M + "_a");
}

}  // namespace
}  // namespace splyce::e2e
