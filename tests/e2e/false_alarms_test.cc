// What must not stop a run: an access-time change while a page is written
// back, and the copy-up of a hard-linked page on an overlay file system. And
// what still must: a change of mode meanwhile. Also the inode flags (chattr)
// of a replaced page.
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/fs.h>
#include <fcntl.h>

#include <optional>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;

const std::string M = "SPLYCE_BLOCK";

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string s;
  for (const std::string_view p : pieces) s.append(p);
  return s;
}

class FalseAlarmTest : public SiteTest {
 protected:
  struct Variable {
    const char* name;
    Variable(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    ~Variable() { unsetenv(name); }
  };
  void site(bool linked) {
    write("menu.txt", cat({M, "_a new ", M, "_a"}));
    write("page.htm", cat({M, "_a old ", M, "_a\r\n"}));
    if (linked) fs::create_hard_link(path("page.htm"), path("twin.htm"));
  }
  const std::string updated = cat({M, "_a new ", M, "_a\r\n"});
};

// The hook acts right after the run synced its new text (the new file, or
// the recovery file before an in-place rewrite), before the last check.
TEST_F(FalseAlarmTest, AnAccessTimeChangeDuringTheWriteBackIsNoSave) {
#if SPLYCE_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's own";
#endif
  if (!target().runner.empty()) GTEST_SKIP() << "preloads into the POSIX program";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "rewritten in place" : "replaced");
    site(linked);
    const Variable preload("LD_PRELOAD", SPLYCE_SAVE_HOOK);
    const Variable page("SPLYCE_SAVE_PAGE", "page.htm");
    const Variable bytes("SPLYCE_SAVE_BYTES", "-");
    const Variable action("SPLYCE_SAVE_ACTION", "atime");
    expect_run(run({"menu.txt", "page.htm"}), "splyce: Updated page.htm\n", "", 0);
    EXPECT_EQ(read("page.htm"), updated);
    fs::remove(path("twin.htm"));
  }
}

TEST_F(FalseAlarmTest, AChangeOfModeDuringTheWriteBackStillFailsIt) {
#if SPLYCE_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's own";
#endif
  if (!target().runner.empty()) GTEST_SKIP() << "preloads into the POSIX program";
  site(false);
  fs::permissions(path("page.htm"), fs::perms(0644));
  const Variable preload("LD_PRELOAD", SPLYCE_SAVE_HOOK);
  const Variable page("SPLYCE_SAVE_PAGE", "page.htm");
  const Variable bytes("SPLYCE_SAVE_BYTES", "-");
  const Variable action("SPLYCE_SAVE_ACTION", "chmod");
  expect_run(run({"menu.txt", "page.htm"}), "", "splyce: Error writing file page.htm\n", 1);
  EXPECT_EQ(read("page.htm"), cat({M, "_a old ", M, "_a\r\n"}));
  EXPECT_EQ(fs::status(path("page.htm")).permissions(), fs::perms(0600)) << "the new mode is not undone";
  EXPECT_EQ(listing(), (std::vector<std::string>{"menu.txt", "page.htm"}));
}

// Inode flags that say how a file is kept go with the page to its new file.
TEST_F(FalseAlarmTest, InodeFlagsAreCarriedToTheNewFile) {
  if (target().windows) GTEST_SKIP() << "inode flags are a Linux file system's";
  site(false);
  const int fd = open(path("page.htm").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool supported = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_NODUMP_FL | FS_NOATIME_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!supported) GTEST_SKIP() << "the file system keeps no nodump or noatime flag here";
  const ino_t before = fs::exists(path("page.htm")) ? [&] {
    struct stat st {};
    stat(path("page.htm").c_str(), &st);
    return st.st_ino;
  }() : 0;
  expect_run(run({"menu.txt", "page.htm"}), "splyce: Updated page.htm\n", "", 0);
  EXPECT_EQ(read("page.htm"), updated);
  const int after = open(path("page.htm").c_str(), O_RDONLY);
  int now = 0;
  ASSERT_EQ(ioctl(after, FS_IOC_GETFLAGS, &now), 0);
  struct stat st {};
  fstat(after, &st);
  close(after);
  EXPECT_EQ(now & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
  RecordProperty("replaced", st.st_ino != before ? 1 : 0);
}

// On an overlay file system (as in containers), opening a page of the lower
// layer for writing copies it up: a new inode number, a new status-change
// time. That is the page still, not another program's save.
TEST_F(FalseAlarmTest, AHardLinkedPageOnAnOverlayIsRewritten) {
  if (target().windows) GTEST_SKIP() << "an overlay file system is Linux's";
  if (geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
  for (const char* d : {"lower", "upper", "work", "merged"}) fs::create_directory(path(d));
  write("lower/menu.txt", cat({M, "_a new ", M, "_a"}));
  write("lower/page.htm", cat({M, "_a old ", M, "_a\r\n"}));
  fs::create_hard_link(path("lower/page.htm"), path("lower/twin.htm"));
  const std::string options = "lowerdir=" + path("lower") + ",upperdir=" + path("upper") + ",workdir=" + path("work");
  if (mount("overlay", path("merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "an overlay cannot be mounted here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{path("merged")};
  for (int round = 0; round < 2; ++round) {
    const RunResult r = run({"menu.txt", "page.htm"}, "merged");
    expect_run(r, round == 0 ? "splyce: Updated page.htm\n" : "splyce: Identical page.htm\nsplyce: No file has been changed.\n", "", 0);
    EXPECT_EQ(read("merged/page.htm"), updated);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path("merged"))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"menu.txt", "page.htm", "twin.htm"}));
}

}  // namespace
}  // namespace splyce::e2e
