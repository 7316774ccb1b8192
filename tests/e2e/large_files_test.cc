// The real binary on files too large to load, on memory that cannot be had,
// and on a page with a million marks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "e2e/real_disk_fixture.h"

namespace splyce::e2e::real_disk {
namespace {

// --- Files too large to load ----------------------------------------------------

class SparseTest : public RealDiskTest {
 protected:
  void sparse(const std::string& name, off_t size) const {
    const int fd = open(path(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  struct stat info(const std::string& name) const {
    struct stat st {};
    stat(path(name).c_str(), &st);
    return st;
  }
};

constexpr off_t THREE_GIB = off_t{3} << 30;

TEST_F(SparseTest, A3GiBSourceIsRefused) {
  sparse("big.txt", THREE_GIB);
  write("a.htm", M + "_a x " + M + "_a");
  expect_run(run({"big.txt"}), "", console("splyce: File size too large.\n"), 1);
  EXPECT_EQ(read("a.htm"), M + "_a x " + M + "_a");
}

TEST_F(SparseTest, A3GiBPageIsPassedOverUntouched) {
  sparse("big.htm", THREE_GIB);
  write("menu.txt", M + "_a new " + M + "_a");
  write("a.htm", M + "_a old " + M + "_a");
  const struct stat before = info("big.htm");
  expect_run(run({"menu.txt", "big.htm", "a.htm"}), console("splyce: Updated a.htm\n"),
             console("splyce: Cannot access file big.htm\n"), 0);
  const struct stat after = info("big.htm");
  EXPECT_EQ(after.st_size, THREE_GIB);
  EXPECT_EQ(after.st_blocks, 0) << "nothing was written into it";
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Memory that cannot be had: a 1 GiB file under a 512 MiB address-space cap.
// A sanitizer's own shadow memory does not fit under such a cap, so this runs
// only against a plain build.
TEST_F(SparseTest, MemoryThatCannotBeHadIsReportedAsTooLarge) {
#if SPLYCE_SANITIZED
  GTEST_SKIP() << "the sanitized binary cannot run under an address-space cap";
#endif
  if (target().windows) GTEST_SKIP() << "wine itself cannot start under an address-space cap";
  sparse("big.htm", off_t{1} << 30);
  sparse("big.txt", off_t{1} << 30);
  write("menu.txt", M + "_a new " + M + "_a");
  write("a.htm", M + "_a old " + M + "_a");
  StartedProcess capped = start(dir, {"big.txt", "a.htm"}, rlim_t{512} << 20);
  const std::optional<Ending> ending = capped.wait_for(RUN_LIMIT);
  EXPECT_TRUE(ending.has_value() && ending->exit_status == 1) << "source: File size too large.";
  EXPECT_EQ(read("a.htm"), M + "_a old " + M + "_a");

  // The lines themselves, through a shell that sets the cap.
  const RunResult r = run_program("/bin/sh", "-c",
                                  {"ulimit -v 524288 && exec \"$0\" menu.txt big.htm a.htm", Target::get().binary},
                                  dir);
  expect_run(r, "splyce: Updated a.htm\n", "splyce: File too large: big.htm\n", 0);
  EXPECT_EQ(info("big.htm").st_blocks, 0);
}

// --- A million marks --------------------------------------------------------------

// A million marks (a hundred thousand sanitized), all in pairs to replace.
TEST_F(RealDiskTest, AMillionMarksInOnePageTakeLinearTime) {
  write("menu.txt", M + "_a<b>new</b>" + M + "_a");
  std::string page;
  std::string expected;
  for (int i = 0; i < 500'000 / SCALE; ++i) {
    page += M + "_a old " + M + "_a\n";
    expected += M + "_a<b>new</b>" + M + "_a\r\n";
  }
  write("page.htm", page);
  const Clock::time_point began = Clock::now();
  expect_run(run({"menu.txt", "page.htm"}), console("splyce: Updated page.htm\n"), "", 0);
  if (!SPLYCE_SANITIZED) {
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
  }
  EXPECT_TRUE(slurp("page.htm") == expected) << "the rewritten page differs";
}

}  // namespace
}  // namespace splyce::e2e::real_disk
