// A file the run created is reached through its descriptor, never again by
// its name (but for its rename and removal): another user of the folder who
// swaps the name for a symbolic link meanwhile cannot lead the run to change
// the mode of the link's target.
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

}  // namespace
}  // namespace splyce::e2e
