// Where the POSIX platform puts a page's recovery file: beside the page's
// real file, also when the page is reached through a symbolic link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

namespace fs = std::filesystem;

class PosixRecoveryPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/splyce-recovery-place-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    fs::create_directories(dir + "/site");
    fs::create_directories(dir + "/store");
    std::ofstream(dir + "/store/page.htm") << "page\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  // The folder the recovery file for `page` lands in, relative to dir.
  std::string recovery_folder(const std::string& page) {
    std::string recovery;
    std::string beside;
    FileHandle file =
        platform.create_beside(platform.real_path(page), NewFileName{".splyce-recovery-", 6, ""},
                               NewFilePurpose::recovery, nullptr, recovery, beside);
    EXPECT_TRUE(file.is_open());
    if (!file.is_open()) return {};
    file.close();
    platform.remove_file(recovery);
    return fs::weakly_canonical(fs::path(recovery).parent_path()).lexically_relative(fs::canonical(dir)).string();
  }

  std::string dir;
  PosixPlatform platform;
};

TEST_F(PosixRecoveryPlaceTest, BesideAPlainPage) {
  EXPECT_EQ(recovery_folder(dir + "/store/page.htm"), "store");
}

TEST_F(PosixRecoveryPlaceTest, BesideTheTargetOfALinkIntoAnotherFolder) {
  fs::create_symlink("../store/page.htm", dir + "/site/page.htm");
  EXPECT_EQ(recovery_folder(dir + "/site/page.htm"), "store");
  // Through a chain of links, to the last one's target.
  fs::create_symlink("page.htm", dir + "/site/again.htm");
  EXPECT_EQ(recovery_folder(dir + "/site/again.htm"), "store");
}

// The recovery file is named as it was asked, in the real file's folder.
TEST_F(PosixRecoveryPlaceTest, NamedAsAsked) {
  fs::create_symlink("../store/page.htm", dir + "/site/link.htm");
  std::string recovery;
  std::string beside;
  FileHandle file = platform.create_beside(platform.real_path(dir + "/site/link.htm"),
                                           NewFileName{".splyce-recovery-", 6, "-link.htm"}, NewFilePurpose::recovery,
                                           nullptr, recovery, beside);
  ASSERT_TRUE(file.is_open());
  file.close();
  platform.remove_file(recovery);
  EXPECT_TRUE(recovery.ends_with("-link.htm")) << recovery;
}

}  // namespace
}  // namespace splyce
