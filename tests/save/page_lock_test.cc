// Locking a page against other runs, on the in-memory disk: the page's new
// file as the lock, the wait and its bound, a killed run's file, a reader's
// lock on the page (which nothing waits for), and the whole run's answer to
// a page held throughout.
#include "save/page_lock.h"

#include <gtest/gtest.h>

#include <algorithm>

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
const std::string NEW_FILE = "/.splyce-new-of-page.htm";

class PageLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.add_file("page.htm", OLD);
    loaded = disk.inspect_real("page.htm", real);
  }
  PageLock::Taking take(PageLock& lock, bool wait = true) {
    return lock.take("page.htm", real, NewFilePurpose::replacement, loaded, false, wait);
  }

  MemoryPlatform disk;
  std::string real;
  FileInfo loaded;
};

TEST_F(PageLockTest, MakesThePagesNewFileAndHoldsIt) {
  PageLock lock(disk, disk);
  ASSERT_EQ(take(lock), PageLock::Taking::taken);
  EXPECT_TRUE(lock.at_first_try());
  EXPECT_TRUE(lock.has_new_file());
  EXPECT_EQ(disk.locked_paths(), std::vector<std::string>{NEW_FILE});
  EXPECT_EQ(disk.paused_ms, 0);
  // A second run finds it held, and waits.
  PageLock second(disk, disk);
  EXPECT_EQ(take(second, false), PageLock::Taking::busy);
  lock.release();
  EXPECT_FALSE(disk.has_file(NEW_FILE)) << "the lock's file goes with it";
  EXPECT_EQ(take(second), PageLock::Taking::taken);
}

// Anyone who may read the page may lock it; runs never wait for that.
TEST_F(PageLockTest, AReadersLockOnThePageIsNotWaitedFor) {
  disk.lock_elsewhere("page.htm");
  PageLock lock(disk, disk);
  EXPECT_EQ(take(lock), PageLock::Taking::taken);
  EXPECT_EQ(disk.paused_ms, 0);
}

TEST_F(PageLockTest, WaitsForAnotherRunThenTakesTheLock) {
  disk.write_elsewhere("page.htm", 5);
  PageLock lock(disk, disk);
  ASSERT_EQ(take(lock), PageLock::Taking::taken);
  EXPECT_FALSE(lock.at_first_try()) << "the page is to be looked at again";
  EXPECT_EQ(disk.calls(Op::pause), 5);
  EXPECT_EQ(disk.paused_ms, 1 + 2 + 4 + 8 + 16) << "pauses grow";
}

TEST_F(PageLockTest, GivesUpAfterTheBound) {
  disk.write_elsewhere("page.htm");
  PageLock lock(disk, disk);
  EXPECT_EQ(take(lock), PageLock::Taking::busy);
  EXPECT_EQ(disk.paused_ms, PageLock::WAIT_MS);
  EXPECT_LT(disk.calls(Op::pause), 70) << "polled with back-off, not every millisecond";
  EXPECT_TRUE(disk.has_file(NEW_FILE)) << "the other run's file is its own";
}

TEST_F(PageLockTest, AKilledRunsNewFileIsClearedWithoutWaiting) {
  disk.add_file(NEW_FILE, "half");
  disk.node(NEW_FILE).mode = 0600;
  PageLock lock(disk, disk);
  ASSERT_EQ(take(lock), PageLock::Taking::taken);
  EXPECT_EQ(disk.paused_ms, 0);
  EXPECT_FALSE(lock.at_first_try());
  EXPECT_EQ(disk.locked_paths(), std::vector<std::string>{NEW_FILE});
}

// Not this user's to clear: held as another run's would be.
TEST_F(PageLockTest, AnotherUsersFileUnderTheNameIsWaitedForNotRemoved) {
  disk.add_file(NEW_FILE, "planted");
  disk.node(NEW_FILE).owner = disk.user + 1;
  PageLock lock(disk, disk);
  EXPECT_EQ(take(lock), PageLock::Taking::busy);
  EXPECT_EQ(disk.file(NEW_FILE), "planted");
}

TEST_F(PageLockTest, WhereNoFileCanBeMadeThePageItselfIsLocked) {
  disk.replacement_refused = true;
  PageLock lock(disk, disk);
  ASSERT_EQ(take(lock), PageLock::Taking::taken);
  EXPECT_FALSE(lock.has_new_file());
  FileHandle page = disk.open_for_reading("page.htm");
  disk.lock_elsewhere("page.htm", true, 2);
  EXPECT_EQ(lock.lock_page(page, false), PageLock::Taking::taken);
  EXPECT_EQ(disk.calls(Op::pause), 2);
}

TEST_F(PageLockTest, ARunThatOnlyReadsSeesAPageBeingWritten) {
  EXPECT_FALSE(PageLock::being_written(disk, real));
  disk.write_elsewhere("page.htm", 1);
  EXPECT_TRUE(PageLock::being_written(disk, real));
  disk.pause(1);
  EXPECT_FALSE(PageLock::being_written(disk, real)) << "a killed run's file is held by nobody";
}

// A whole run: a page another run writes throughout fails as a page that
// cannot be written, and stops the run; a run that only simulates takes no
// lock and goes on.
TEST(PageLockRunTest, APageHeldThroughoutStopsTheRunAsAWriteError) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  disk.add_file("a.htm", OLD);
  disk.add_file("b.htm", OLD);
  disk.add_file("c.htm", OLD);
  disk.write_elsewhere("b.htm");
  EXPECT_EQ(run_in_turn(disk, {"menu.txt"}), 1);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\n");
  EXPECT_EQ(disk.err, "splyce: Error writing file ./b.htm\n");
  EXPECT_EQ(disk.file("a.htm"), NEW_BYTES);
  EXPECT_EQ(disk.file("b.htm"), OLD);
  EXPECT_EQ(disk.file("c.htm"), OLD);
}

TEST(PageLockRunTest, ReadersLocksOnEveryPageDelayNothing) {
  for (const bool simulating : {false, true}) {
    MemoryPlatform disk;
    disk.add_file("menu.txt", SOURCE);
    for (const char* page : {"a.htm", "b.htm"}) {
      disk.add_file(page, OLD);
      disk.lock_elsewhere(page);
    }
    std::vector<std::string> args;
    if (simulating) args.push_back("--test");
    args.push_back("menu.txt");
    EXPECT_EQ(run_in_turn(disk, args), 0);
    EXPECT_EQ(disk.out, std::string(simulating ? "splyce: Simulation mode activated.\n" : "") +
                            "splyce: Updated a.htm\nsplyce: Updated b.htm\n");
    EXPECT_EQ(disk.err, "");
    EXPECT_EQ(disk.paused_ms, 0);
    EXPECT_EQ(disk.file("b.htm"), simulating ? OLD : NEW_BYTES);
  }
}

// Without any change made yet, the run still ends as after a write error:
// no "No file has been changed." line.
TEST(PageLockRunTest, AHeldFirstPageEndsTheRunWithItsLineOnly) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  disk.add_file("a.htm", OLD);
  disk.write_elsewhere("a.htm");
  EXPECT_EQ(run_in_turn(disk, {"menu.txt"}), 1);
  EXPECT_EQ(disk.out, "");
  EXPECT_EQ(disk.err, "splyce: Error writing file ./a.htm\n");
}

// The other run saved the page while this one waited: its text is loaded
// anew, and this run's change goes on top of it.
TEST(PageLockRunTest, APageSavedMeanwhileIsLoadedAgainUnderTheLock) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  disk.add_file("a.htm", OLD);
  disk.write_elsewhere("a.htm", 3);
  bool saved = false;
  disk.before = [&](Op op, const std::string&) {
    if (op == Op::pause && !saved) {
      saved = true;
      disk.add_file("a.htm", "theirs " + OLD);
    }
  };
  EXPECT_EQ(run_in_turn(disk, {"menu.txt"}), 0);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\n");
  EXPECT_EQ(disk.file("a.htm"), "theirs " + NEW_BYTES);
}

// A page with several names is locked itself too, through every write of
// its rewrite in place; a page named twice is simply taken twice.
TEST(PageLockRunTest, APageWithSeveralLinksIsLockedThroughItsRewrite) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  disk.add_file("a.htm", OLD);
  disk.set_links("a.htm", 2);
  int held_while_written = 0;
  int written = 0;
  disk.before = [&](Op op, const std::string& path) {
    if ((op != Op::write && op != Op::open_for_rewriting_if) || path != "/a.htm") return;
    ++written;
    const std::vector<std::string> locked = disk.locked_paths();
    held_while_written += std::count(locked.begin(), locked.end(), "/a.htm") == 1 &&
                          std::count(locked.begin(), locked.end(), "/.splyce-new-of-a.htm") == 1;
  };
  EXPECT_EQ(run_in_turn(disk, {"menu.txt", "a.htm", "./a.htm"}), 0);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\nsplyce: Identical a.htm\n");
  EXPECT_GT(written, 0);
  EXPECT_EQ(held_while_written, written) << "both locks held through every write";
  EXPECT_EQ(disk.paused_ms, 0);
  EXPECT_FALSE(disk.has_file("/.splyce-new-of-a.htm"));
}

}  // namespace
}  // namespace splyce
