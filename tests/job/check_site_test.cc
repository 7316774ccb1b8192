/*
 * Runs whole checks on an in-memory site under /site and compares what is printed to out and err,
 * the exit status, the platform's call counts and the files left behind. Each test seeds pages
 * that either match the source's block (fresh) or do not (stale). Faults make a chosen numbered
 * call fail, and a before-call hook can change the disk in the middle of a run.
 */
#include "job/check_site.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cli/run_check.h"
#include "support/memory_platform.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::Op;

// Whole checks on an in-memory site: what is printed, the exit status, and
// what was read and written.
class CheckSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.add_directory("/site");
    disk.add_file("/site/menu.txt", "#a[NEW]#a");
    disk.add_file("/site/index.htm", fresh);
    disk.add_file("/site/news/a.html", fresh);
    disk.add_file("/site/news/old/b.htm", fresh);
  }
  // The "-a=#" option goes first and the source path last, so each test passes only the options it
  // is about.
  int check(std::vector<std::string> args) {
    args.insert(args.begin(), "-a=#");
    args.push_back("/site/menu.txt");
    return run_check(disk, args);
  }

  MemoryPlatform disk;
  // The menu's block a holds NEW, so a page with [old] between its marks is out of date and one
  // with [NEW] is current.
  const std::string stale = "<p>#a[old]#a</p>";
  const std::string fresh = "<p>#a[NEW]#a</p>";
};

TEST_F(CheckSiteTest, ReadsEveryPageOnceAndWritesNothing) {
  disk.add_file("/site/news/old/b.htm", stale);
  EXPECT_EQ(check({}), 1);
  EXPECT_EQ(disk.out, "splyce-check: /site/news/old/b.htm: out of date\n"
                      "splyce-check: 1 of 3 pages needs attention (1 out of date); 0 pages hold no block\n");
  EXPECT_EQ(disk.err, "");
  EXPECT_EQ(disk.calls(Op::open_for_reading), 4);  // the source and three pages
  EXPECT_EQ(disk.calls(Op::read), 4);
  // Without --fix the check only reads: no writes and no replacement files.
  EXPECT_EQ(disk.calls(Op::write), 0);
  EXPECT_EQ(disk.calls(Op::create_replacement), 0);
  EXPECT_EQ(disk.calls(Op::list_directory), 3);  // each folder once
  EXPECT_EQ(disk.file("/site/news/old/b.htm"), stale);
}

TEST_F(CheckSiteTest, CountsEachKindOfPageOnce) {
  disk.add_file("/site/index.htm", stale);
  disk.add_file("/site/lost.htm", "<p>#a[old]</p>");
  disk.add_file("/site/plain.htm", "<p>no block</p>");
  disk.add_file("/site/empty.htm", "");
  disk.add_file("/site/other.htm", "#zz x #zz");
  disk.add_file("/site/news/gone.htm", fresh);
  // The source, then empty, index, lost, other, plain, news/a.html. The fake
  // gives no reason for a file that is not there.
  disk.faults.push_back({Op::open_for_reading, 7});
  // gone.htm is removed at the moment it is opened, so the walk listed it but it cannot be read;
  // it is the second unreadable page.
  disk.before = [&](Op op, const std::string& path) {
    if (op == Op::open_for_reading && path == "./news/gone.htm") disk.remove("/site/news/gone.htm");
  };
  EXPECT_EQ(check({}), 1);
  // Eight pages are counted. index, lost, a.html and gone.htm need attention. plain, empty and
  // other are the three that hold no block. news/old/b.htm is current.
  EXPECT_EQ(disk.out, "splyce-check: /site/index.htm: out of date\n"
                      "splyce-check: /site/lost.htm: mark \"a\" not in pairs\n"
                      "splyce-check: 4 of 8 pages need attention (1 out of date, 1 mark problem, 2 unreadable); "
                      "3 pages hold no block\n");
  EXPECT_EQ(disk.err, "splyce-check: /site/news/a.html: cannot read it: system reason 5\n"
                      "splyce-check: /site/news/gone.htm: cannot read it\n");
}

TEST_F(CheckSiteTest, FixWritesEveryStalePageItMayAndNamesTheOneItMayNot) {
  disk.add_file("/site/index.htm", stale);
  disk.add_file("/site/news/a.html", stale, /*read_only=*/true);
  disk.add_file("/site/news/old/b.htm", stale);
  // a.html is read-only, so its write is refused with the platform's access-denied reason and it
  // stays stale. The status is 1 because a page still needs attention.
  EXPECT_EQ(check({"--fix"}), 1);
  EXPECT_EQ(disk.out, "splyce-check: /site/index.htm: updated\n"
                      "splyce-check: /site/news/old/b.htm: updated\n"
                      "splyce-check: 3 of 3 pages need attention (2 updated, 1 out of date); 0 pages hold no block\n");
  EXPECT_EQ(disk.err, "splyce-check: /site/news/a.html: out of date, not written: system reason " +
                          std::to_string(access_denied_reason()) + "\n");
  EXPECT_EQ(disk.file("/site/index.htm"), fresh);
  EXPECT_EQ(disk.file("/site/news/a.html"), stale);
  EXPECT_EQ(disk.file("/site/news/old/b.htm"), fresh) << "a page after a failed write was left out";
  EXPECT_EQ(disk.calls(Op::list_directory), 3) << "a folder was listed again for its leftovers";
}

TEST_F(CheckSiteTest, FixNamesAPageTheSystemWouldNotWriteWithItsReason) {
  disk.add_file("/site/index.htm", stale);
  disk.add_file("/site/news/a.html", stale);
  disk.add_file("/site/news/old/b.htm", stale);
  // The first page's new file is written in one go; the second's fails.
  disk.faults.push_back({Op::write, 2});
  EXPECT_EQ(check({"--fix"}), 1);
  EXPECT_EQ(disk.err, "splyce-check: /site/news/a.html: out of date, cannot write it: system reason 5\n");
  EXPECT_EQ(disk.file("/site/news/a.html"), stale);
  EXPECT_EQ(disk.file("/site/news/old/b.htm"), fresh);
}

// Colour as git gives it, only on a terminal and never with NO_COLOR set.
TEST_F(CheckSiteTest, DiffIsInColourOnlyOnATerminalWithoutNoColor) {
  disk.add_file("/site/index.htm", stale);
  const std::string plain =
      "diff --git a//site/index.htm b//site/index.htm\n--- a//site/index.htm\n+++ b//site/index.htm\n"
      "@@ -1 +1 @@\n-<p>#a[old]#a</p>\n\\ No newline at end of file\n+<p>#a[NEW]#a</p>\n"
      "\\ No newline at end of file\n";
  const std::string coloured =
      "\x1b[1mdiff --git a//site/index.htm b//site/index.htm\x1b[m\n\x1b[1m--- a//site/index.htm\x1b[m\n"
      "\x1b[1m+++ b//site/index.htm\x1b[m\n\x1b[36m@@ -1 +1 @@\x1b[m\n\x1b[31m-<p>#a[old]#a</p>\x1b[m\n"
      "\\ No newline at end of file\n\x1b[32m+<p>#a[NEW]#a</p>\x1b[m\n\\ No newline at end of file\n";
  const std::string summary = "splyce-check: 1 of 3 pages needs attention (1 out of date); 0 pages hold no block\n";
  struct Case {
    bool terminal;
    const char* no_color;
    std::string out;
  };
  // NO_COLOR set to the empty string still leaves colour on; only a non-empty value turns it off,
  // and without a terminal the output stays plain in every case.
  const Case cases[] = {
      {false, nullptr, plain + summary},
      {true, nullptr, coloured + summary},
      {true, "", coloured + summary},
      {true, "1", plain + summary},
      {false, "1", plain + summary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "no terminal") + ", NO_COLOR " + (c.no_color ? c.no_color : "unset"));
    disk.out.clear();
    disk.terminal = c.terminal;
    if (c.no_color != nullptr) {
      setenv("NO_COLOR", c.no_color, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    EXPECT_EQ(check({"--diff"}), 1);
    // It is unset again at once, so the variable cannot leak into later tests in the same process.
    unsetenv("NO_COLOR");
    EXPECT_EQ(disk.out, c.out);
    EXPECT_EQ(disk.file("/site/index.htm"), stale);
  }
}

TEST_F(CheckSiteTest, ASourceThatCannotBeReadEndsTheCheckNamingIt) {
  disk.remove("/site/menu.txt");
  // An unreadable source gives status 2 and stops the check before any page is counted, so no
  // summary is printed.
  EXPECT_EQ(check({}), 2);
  EXPECT_EQ(disk.out, "");
  EXPECT_EQ(disk.err, "splyce-check: Cannot read source file /site/menu.txt\n");
}

TEST_F(CheckSiteTest, AFolderThatCannotBeListedFailsTheCheck) {
  // The second listing is /site/news. It fails and the check ends with 2, yet a summary is still
  // printed. Only index.htm is counted, because news/old lies below the folder that was not
  // listed.
  disk.faults.push_back({Op::list_directory, 2});
  EXPECT_EQ(check({}), 2);
  EXPECT_EQ(disk.err, "splyce-check: Cannot list folder /site/news: system reason 5\n");
  EXPECT_EQ(disk.out, "splyce-check: 0 of 1 page need attention (1 folder not listed); 0 pages hold no block\n");
}

}  // namespace
}  // namespace splyce
