/*
 * Tests for PendingFile, a file made beside a page that is removed when it goes out of scope
 * unless it was committed over the page or kept. Each case builds one on the in-memory disk and
 * checks made(). It writes through file() and closes it before commit() or rename_to(). The disk's
 * call counts and file list then show what the destructor removed. The named cases check how the
 * file's name is built from the page's name.
 */
#include "save/pending_file.h"

#include <gtest/gtest.h>

#include "support/memory_platform.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::Op;
using Purpose = PendingFile::Purpose;

class PendingFileTest : public ::testing::Test {
 protected:
  void SetUp() override { disk.add_file("site/page.htm", "old"); }

  MemoryPlatform disk;
};

// The inner block ends pending's life, so the checks after it see what its destructor left: one
// close, then one remove, and only the page in the folder.
TEST_F(PendingFileTest, GoesUnlessCommitted) {
  {
    PendingFile pending(disk, "site/page.htm", Purpose::replacement);
    ASSERT_TRUE(pending.made());
    EXPECT_TRUE(disk.has_file(pending.name()));
    EXPECT_TRUE(disk.write(pending.file(), "x", 1));
  }
  EXPECT_EQ(disk.all_files(), std::vector<std::string>{"/site/page.htm"});
  EXPECT_EQ(disk.calls(Op::close), 1) << "closed before it is removed";
  EXPECT_EQ(disk.calls(Op::remove), 1);
}

TEST_F(PendingFileTest, CommitTakesThePagesPlace) {
  {
    PendingFile pending(disk, "site/page.htm", Purpose::replacement);
    ASSERT_TRUE(pending.made());
    EXPECT_EQ(pending.target(), "/site/page.htm");
    EXPECT_TRUE(disk.write(pending.file(), "new", 3));
    EXPECT_TRUE(pending.file().close());
    // Commit comes after the close and renames the file over the page, so the destructor has
    // nothing left to remove.
    EXPECT_TRUE(pending.commit());
  }
  EXPECT_EQ(disk.all_files(), std::vector<std::string>{"/site/page.htm"});
  EXPECT_EQ(disk.file("site/page.htm"), "new");
  EXPECT_EQ(disk.calls(Op::remove), 0);
}

// With the rename refused, commit fails but the destructor still removes the file, and the page
// keeps "old".
TEST_F(PendingFileTest, AFailedCommitStillRemovesIt) {
  disk.rename_refused = true;
  {
    PendingFile pending(disk, "site/page.htm", Purpose::replacement);
    pending.file().close();
    EXPECT_FALSE(pending.commit());
  }
  EXPECT_EQ(disk.all_files(), std::vector<std::string>{"/site/page.htm"});
  EXPECT_EQ(disk.file("site/page.htm"), "old");
}

TEST_F(PendingFileTest, AKeptFileStays) {
  std::string name;
  {
    PendingFile pending(disk, "site/page.htm", Purpose::recovery);
    EXPECT_TRUE(disk.write(pending.file(), "new", 3));
    // The name is copied out first because pending is gone after the block, and keep() stops the
    // destructor's removal.
    name = pending.name();
    pending.keep();
  }
  EXPECT_EQ(disk.file(name), "new");
  EXPECT_EQ(disk.calls(Op::remove), 0);
}

TEST_F(PendingFileTest, ARenamedFileGoesUnderItsNewName) {
  {
    PendingFile pending(disk, "site/page.htm", Purpose::recovery);
    EXPECT_TRUE(disk.write(pending.file(), "new", 3));
    EXPECT_TRUE(pending.file().close());
    // rename_to takes a bare name in the page's folder, and the destructor then removes the file
    // under that new name.
    EXPECT_TRUE(pending.rename_to(".splyce-recovery-whole"));
    EXPECT_EQ(pending.name(), "/site/.splyce-recovery-whole");
    EXPECT_EQ(disk.file("site/.splyce-recovery-whole"), "new");
  }
  EXPECT_EQ(disk.all_files(), std::vector<std::string>{"/site/page.htm"});
}

TEST_F(PendingFileTest, NothingMadeNothingRemoved) {
  // When no replacement can be made, made() is false and file() is not open, so the destructor
  // removes nothing.
  disk.replacement_refused = true;
  {
    PendingFile pending(disk, "site/page.htm", Purpose::replacement);
    EXPECT_FALSE(pending.made());
    EXPECT_FALSE(pending.file().is_open());
  }
  EXPECT_EQ(disk.calls(Op::remove), 0);
}

// The names, as the in-memory disk fills the unique part with a count.
struct NameCase {
  const char* name;
  PathStyle style;
  std::string page;
  Purpose purpose;
  std::string made;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const std::string E_ACUTE = "\xC3\xA9";  // two bytes, one UTF-16 unit
std::string times(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const PathStyle POSIX{true, '/'};
const PathStyle WINDOWS{false, '\\', true, true, true};

// Both kinds carry the page's name while they are written, so that what a
// killed run left can be told to be the page's; a recovery file takes its
// final name (leftover_names.h) once whole.
const NameCase NAME_CASES[] = {
    {"replacement", POSIX, "site/page.htm", Purpose::replacement, "/site/.splyce-000001-page.htm"},
    {"recovery", POSIX, "site/page.htm", Purpose::recovery, "/site/.splyce-000001-page.htm"},
    {"recovery_after_backslash", POSIX, "site\\page.htm", Purpose::recovery, "/site/.splyce-000001-page.htm"},
    {"recovery_of_200_bytes", POSIX, "site/" + times("a", 200), Purpose::recovery,
     "/site/.splyce-000001-" + times("a", 200)},
    {"recovery_of_201_bytes", POSIX, "site/" + times("a", 201), Purpose::recovery, "/site/.splyce-000001"},
    {"replacement_of_201_bytes", POSIX, "site/" + times("a", 201), Purpose::replacement, "/site/.splyce-000001"},
    {"recovery_of_200_wide_units", WINDOWS, "site\\" + times(E_ACUTE, 200), Purpose::recovery,
     "/site/.splyce-000001-" + times(E_ACUTE, 200)},
    {"recovery_of_200_units_in_400_bytes", POSIX, "site/" + times(E_ACUTE, 200), Purpose::recovery,
     "/site/.splyce-000001"},
};

class PendingFileNames : public ::testing::TestWithParam<NameCase> {};

// The page's name is appended only if it fits: 200 'a' bytes are kept, while 201 leave just
// "/site/.splyce-000001". On WINDOWS, 200 é count as 200 units and fit; on POSIX the same 400
// bytes do not. A backslash splits the folder even in the POSIX style.
TEST_P(PendingFileNames, FollowTheOneRule) {
  const NameCase& c = GetParam();
  // The disk takes the case's path style, so a name's length is counted in that style's units.
  MemoryPlatform disk(c.style);
  disk.add_file(c.page, "old");
  PendingFile pending(disk, c.page, c.purpose);
  EXPECT_EQ(pending.name(), c.made);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingFileNames, ::testing::ValuesIn(NAME_CASES),
                         [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace splyce
