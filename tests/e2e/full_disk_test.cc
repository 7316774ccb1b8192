// The real binary on a full file system: a page that cannot be written is
// left as it was, with no trace beside it.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "e2e/real_disk_fixture.h"

namespace splyce::e2e::real_disk {
namespace {

// --- A full file system -----------------------------------------------------

class FullDiskTest : public RealDiskTest {
 protected:
  void SetUp() override {
    RealDiskTest::SetUp();
    mounted = path("small");
    fs::create_directory(mounted);
    if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      const int error = errno;
      mounted.clear();
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(error)
                   << "); the full file system is not tried";
    }
  }
  void TearDown() override {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    RealDiskTest::TearDown();
  }
  // Takes every free block, so that no file there can grow.
  void fill_up() {
    std::ofstream filler(path("small/filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      filler.flush();
    }
    filler.close();
    // A stream may keep its last block; make sure the disk is full to the byte.
    const int fd = open(path("small/filler").c_str(), O_WRONLY | O_APPEND);
    while (::write(fd, "f", 1) == 1) {
    }
    close(fd);
  }
  std::string mounted;
};

const std::string OLD_PAGE = M + "_nav old " + M + "_nav\n" + std::string(3000, 'p') + "\n";

TEST_F(FullDiskTest, ANewFileThatCannotBeWrittenLeavesThePageAndNoTrace) {
  write("small/menu.txt", M + "_nav\n" + std::string(6000, 'n') + "\n" + M + "_nav");
  write("small/a.htm", OLD_PAGE);
  write("small/b.htm", OLD_PAGE);
  fill_up();
  const RunResult r = run({"menu.txt", "a.htm", "b.htm"}, "small");
  expect_run(r, "", console("splyce: Error writing file a.htm\n"), 1);
  EXPECT_EQ(read("small/a.htm"), OLD_PAGE);
  EXPECT_EQ(read("small/b.htm"), OLD_PAGE) << "no page after a failed write is taken";
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(FullDiskTest, APageRewrittenInPlaceGetsItsOldBytesBack) {
  write("small/menu.txt", M + "_nav\n" + std::string(6000, 'n') + "\n" + M + "_nav");
  write("small/a.htm", OLD_PAGE);
  ASSERT_EQ(link(path("small/a.htm").c_str(), path("small/a-link.htm").c_str()), 0);
  fill_up();
  const RunResult r = run({"menu.txt", "a.htm"}, "small");
  expect_run(r, "", console("splyce: Error writing file a.htm\n"), 1);
  EXPECT_EQ(read("small/a.htm"), OLD_PAGE);
  EXPECT_EQ(read("small/a-link.htm"), OLD_PAGE);
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace splyce::e2e::real_disk
