// Locking a page against other runs, on the in-memory disk: the wait, its
// bound, a file that takes the page's name meanwhile, and the whole run's
// answer to a page held throughout.
#include "save/page_lock.h"

#include <gtest/gtest.h>

#include "cli/run_splyce.h"
#include "support/memory_platform.h"
#include "support/run_in_turn.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::run_in_turn;
using testing::Op;

const std::string SOURCE = "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a";
const std::string OLD = "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a";
const std::string NEW_BYTES = "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a";

TEST(PageLockTest, TakesTheLockAtOnceWhenNobodyHoldsIt) {
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  LockedPage page(disk, disk);
  ASSERT_EQ(page.open("page.htm", true), LockedPage::Opening::opened);
  EXPECT_TRUE(page.locked());
  EXPECT_EQ(disk.locked_paths(), std::vector<std::string>{"/page.htm"});
  EXPECT_EQ(disk.paused_ms, 0);
  // Another opening of the same file, exclusive or shared, is busy; one in
  // the same run never happens while the first is held.
  FileHandle other = disk.open_for_reading("page.htm");
  EXPECT_EQ(disk.try_lock(other, false), MemoryPlatform::Lock::busy);
  page.release();
  EXPECT_EQ(disk.try_lock(other, false), MemoryPlatform::Lock::taken);
}

TEST(PageLockTest, WaitsForAnotherRunThenTakesTheLock) {
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  disk.lock_elsewhere("page.htm", true, 5);
  LockedPage page(disk, disk);
  ASSERT_EQ(page.open("page.htm", true), LockedPage::Opening::opened);
  EXPECT_EQ(disk.calls(Op::pause), 5);
  EXPECT_EQ(disk.paused_ms, 1 + 2 + 4 + 8 + 16) << "pauses grow";
}

TEST(PageLockTest, GivesUpAfterTheBound) {
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  disk.lock_elsewhere("page.htm");
  LockedPage page(disk, disk);
  EXPECT_EQ(page.open("page.htm", true), LockedPage::Opening::busy);
  EXPECT_EQ(disk.paused_ms, LockedPage::WAIT_MS);
  EXPECT_LT(disk.calls(Op::pause), 70) << "polled with back-off, not every millisecond";
  EXPECT_FALSE(page.file().is_open());
}

TEST(PageLockTest, SharedLocksMeetOnlyExclusiveOnes) {
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  disk.lock_elsewhere("page.htm", false);
  LockedPage reader(disk, disk);
  EXPECT_EQ(reader.open("page.htm", false), LockedPage::Opening::opened);
  EXPECT_EQ(disk.paused_ms, 0);
  reader.release();
  LockedPage writer(disk, disk);
  EXPECT_EQ(writer.open("page.htm", true), LockedPage::Opening::busy);
}

TEST(PageLockTest, AFileSystemWithoutLocksIsUsedUnlocked) {
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  disk.locks_unsupported = true;
  LockedPage page(disk, disk);
  ASSERT_EQ(page.open("page.htm", true), LockedPage::Opening::opened);
  EXPECT_FALSE(page.locked());
  EXPECT_TRUE(page.file().is_open());
}

// The run that held the page replaced it: once the lock is had, the name
// leads to the new file, which is opened and locked instead.
TEST(PageLockTest, OpensTheNameAgainWhenAnotherFileTookIt) {
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  disk.lock_elsewhere("page.htm", true, 3);
  bool replaced = false;
  disk.before = [&](Op op, const std::string&) {
    if (op == Op::pause && !replaced && disk.calls(Op::pause) == 2) {
      replaced = true;
      disk.add_file("page.htm", "theirs");
    }
  };
  LockedPage page(disk, disk);
  ASSERT_EQ(page.open("page.htm", true), LockedPage::Opening::opened);
  EXPECT_EQ(disk.calls(Op::open_for_reading), 3) << "opened again after each pause";
  char bytes[16] = {};
  int64_t got = 0;
  EXPECT_TRUE(disk.read(page.file(), bytes, sizeof bytes, got));
  EXPECT_EQ(got, 6);
  EXPECT_EQ(std::string(bytes, 6), "theirs");
}

// A whole run: a page another run holds throughout fails as a page that
// cannot be written, and stops the run.
TEST(PageLockTest, APageHeldThroughoutStopsTheRunAsAWriteError) {
  for (const bool simulating : {false, true}) {
    MemoryPlatform disk;
    disk.add_file("menu.txt", SOURCE);
    disk.add_file("a.htm", OLD);
    disk.add_file("b.htm", OLD);
    disk.add_file("c.htm", OLD);
    disk.lock_elsewhere("b.htm");
    std::vector<std::string> args;
    if (simulating) args.push_back("--test");
    args.push_back("menu.txt");
    EXPECT_EQ(run_in_turn(disk, args), 1);
    EXPECT_EQ(disk.out, std::string(simulating ? "splyce: Simulation mode activated.\n" : "") + "splyce: Updated a.htm\n");
    EXPECT_EQ(disk.err, "splyce: Error writing file ./b.htm\n");
    EXPECT_EQ(disk.file("a.htm"), simulating ? OLD : NEW_BYTES);
    EXPECT_EQ(disk.file("b.htm"), OLD);
    EXPECT_EQ(disk.file("c.htm"), OLD);
  }
}

// Without any change made yet, the run still ends as after a write error:
// no "No file has been changed." line.
TEST(PageLockTest, AHeldFirstPageEndsTheRunWithItsLineOnly) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  disk.add_file("a.htm", OLD);
  disk.lock_elsewhere("a.htm");
  EXPECT_EQ(run_in_turn(disk, {"menu.txt"}), 1);
  EXPECT_EQ(disk.out, "");
  EXPECT_EQ(disk.err, "splyce: Error writing file ./a.htm\n");
}

// Every page is held from before its load until after its write-back, and
// only one at a time; a page named twice is simply taken twice.
TEST(PageLockTest, EachPageIsLockedFromItsLoadToItsWriteBack) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  disk.add_file("a.htm", OLD);
  disk.set_links("a.htm", 2);
  int held_while_written = 0;
  int written = 0;
  disk.before = [&](Op op, const std::string& path) {
    if ((op != Op::read && op != Op::write && op != Op::open_for_rewriting_if) || path.find("a.htm") == std::string::npos) {
      return;
    }
    ++written;
    for (const std::string& locked : disk.locked_paths()) held_while_written += locked.find("a.htm") != std::string::npos;
  };
  EXPECT_EQ(run_in_turn(disk, {"menu.txt", "a.htm", "./a.htm"}), 0);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\nsplyce: Identical a.htm\n");
  EXPECT_GT(written, 0);
  EXPECT_EQ(held_while_written, written) << "exactly one lock, held through every read and write";
  EXPECT_EQ(disk.paused_ms, 0);
}

}  // namespace
}  // namespace splyce
