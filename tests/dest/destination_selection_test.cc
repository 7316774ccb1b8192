/*
 * Tests which pages a run takes and what each costs. The name filters are checked on their own,
 * then whole runs are made on an in-memory disk through run_in_turn, checking exit status, printed
 * lines, every page's bytes afterwards and the disk calls per page. Each run reads a menu whose
 * block, between "#" marks named a, replaces the same block in the pages it takes.
 */
#include "dest/destination_selection.h"

#include <gtest/gtest.h>

#include "cli/run_splyce.h"
#include "support/memory_platform.h"
#include "support/run_in_turn.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::run_in_turn;
using testing::Op;

TEST(DestinationFilters, DefaultFilterTakesHtmAndHtmlOnly) {
  struct Case {
    const char* name;
    bool taken;
  };
  // The match is exact and case-sensitive and must end the name: "INDEX.HTM", "a.Html" and
  // "a.htm.bak" are refused, and so is a name that is only the extension.
  const Case cases[] = {{"a.htm", true},   {"a.html", true},   {".htm", false},     {".html", false},
                        {"x.htm", true},   {"INDEX.HTM", false}, {"a.Html", false}, {"a.htm.bak", false},
                        {"a.xhtml", false}, {"htm", false}};
  for (const Case& c : cases) EXPECT_EQ(has_html_extension(c.name), c.taken) << c.name;
}

TEST(DestinationFilters, PrefixAndSuffixAreTestedEachOnTheirOwn) {
  // The prefix and suffix may overlap, as "ab" and "bc" do in "abc".
  EXPECT_TRUE(matches_pattern("abc", "ab", "bc"));
  EXPECT_TRUE(matches_pattern("page", "page", ""));
  EXPECT_TRUE(matches_pattern("anything", "", ""));
  // A name shorter than the suffix fails.
  EXPECT_FALSE(matches_pattern("c", "", "bc"));
  EXPECT_FALSE(matches_pattern("Page.htm", "p", ".htm"));
  EXPECT_TRUE(matches_pattern("p?x*y", "p?x", "*y")) << "only the first star is special";
}

// Whole runs on an in-memory disk: which pages are taken, in which order, and
// what each costs.
class SelectionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.add_directory("/site");
    disk.change_directory("/site");
    disk.add_file("/site/menu.txt", "#a[NEW]#a");
  }
  int run(std::vector<std::string> args) {
    // The same "-a=#" leads every run's arguments, ahead of the menu and patterns the test passes.
    args.insert(args.begin(), "-a=#");
    return run_in_turn(disk, args);
  }

  MemoryPlatform disk;
  // A page holding this differs from the menu's block and is rewritten; one holding `fresh` is
  // Identical and left alone.
  const std::string stale = "#a[old]#a";
  const std::string fresh = "#a[NEW]#a";
  const std::string rewritten = "#a[NEW]#a";
};

// The results come in name order, a before b. The dot-name, the uppercase name, the text file and
// the folder named dir.htm are never taken, and the empty page passes without a line.
TEST_F(SelectionRunTest, DefaultTakesSortedHtmlPagesAndSkipsTheRest) {
  disk.add_file("/site/b.html", stale);
  disk.add_file("/site/a.htm", fresh);
  disk.add_file("/site/.hidden.htm", stale);
  disk.add_file("/site/INDEX.HTM", stale);
  disk.add_file("/site/notes.txt", stale);
  disk.add_file("/site/empty.htm", "");
  disk.add_directory("/site/dir.htm");
  EXPECT_EQ(run({"menu.txt"}), 0);
  EXPECT_EQ(disk.out, "splyce: Identical a.htm\nsplyce: Updated b.html\n");
  EXPECT_EQ(disk.err, "");
  EXPECT_EQ(disk.file("/site/b.html"), rewritten);
  for (const char* untouched : {"/site/.hidden.htm", "/site/INDEX.HTM", "/site/notes.txt"}) {
    EXPECT_EQ(disk.file(untouched), stale) << untouched;
  }
}

// a.htm is stale and b.htm fresh, so the single write of the whole run belongs to a.htm.
TEST_F(SelectionRunTest, EachPageCostsOneReadAndAtMostOneWrite) {
  disk.add_file("/site/a.htm", stale);
  disk.add_file("/site/b.htm", fresh);
  EXPECT_EQ(run({"menu.txt"}), 0);
  EXPECT_EQ(disk.calls(Op::read, "/site/a.htm"), 1);
  EXPECT_EQ(disk.calls(Op::read, "/site/b.htm"), 1);
  // Never opened for writing, nor locked: only a page that changes takes a
  // lock, its new file. The name is looked at once, as the page is opened,
  // and that look gives its size; the open file is looked at to compare.
  EXPECT_EQ(disk.calls(Op::inspect, "/site/b.htm"), 1);
  EXPECT_EQ(disk.calls(Op::inspect_open, "/site/b.htm"), 1);
  EXPECT_EQ(disk.calls(Op::try_lock, "/site/b.htm"), 0);
  // The lock is taken on the new file made beside the stale page, named after it.
  EXPECT_EQ(disk.calls(Op::try_lock, "/site/.splyce-new-of-a.htm"), 1);
  EXPECT_EQ(disk.calls(Op::open_for_rewriting_if, "/site/b.htm") + disk.calls(Op::open_for_rewriting, "/site/b.htm"), 0);
  EXPECT_EQ(disk.calls(Op::write), 1);
  EXPECT_EQ(disk.calls(Op::create_replacement, "/site/a.htm"), 1);
  EXPECT_EQ(disk.calls(Op::create_replacement, "/site/b.htm"), 0);
}

TEST_F(SelectionRunTest, PatternWithADirectoryPart) {
  disk.add_file("/site/sub/p1.htm", stale);
  disk.add_file("/site/sub/q1.htm", stale);
  disk.add_file("/site/p2.htm", stale);
  // A backslash separates under this disk's style as well, so only sub/p1.htm matches.
  EXPECT_EQ(run({"--verbose", "menu.txt", "sub\\p*", "ignored*"}), 0);
  EXPECT_NE(disk.out.find("splyce: Opened directory sub\n"), std::string::npos);
  // 9 bytes is the length of the stale text.
  EXPECT_NE(disk.out.find("splyce: Entering file sub/p1.htm (9 bytes).\n"), std::string::npos);
  EXPECT_NE(disk.out.find("splyce: Updated sub/p1.htm\n"), std::string::npos);
  EXPECT_EQ(disk.file("/site/sub/p1.htm"), rewritten);
  EXPECT_EQ(disk.file("/site/sub/q1.htm"), stale);
  EXPECT_EQ(disk.file("/site/p2.htm"), stale);
}

// The text before the leading slash is empty, so the directory is the root, not the current
// folder.
TEST_F(SelectionRunTest, PatternWhoseOnlySeparatorLeadsItSelectsTheRoot) {
  disk.add_file("/p-root.htm", stale);
  disk.add_file("/site/p-here.htm", stale);
  EXPECT_EQ(run({"--verbose", "menu.txt", "/p*"}), 0);
  EXPECT_NE(disk.out.find("splyce: Opened directory /\n"), std::string::npos);
  EXPECT_NE(disk.out.find("splyce: Updated /p-root.htm\n"), std::string::npos);
  EXPECT_EQ(disk.file("/p-root.htm"), rewritten);
  EXPECT_EQ(disk.file("/site/p-here.htm"), stale);
}

TEST_F(SelectionRunTest, FullPathInLoadMessagesDisplayNameInResults) {
  // a.htm cannot be read: its error line gives the full path "./a.htm", while b.htm's result line
  // drops the "./".
  disk.add_file("/site/a.htm", "\x1A" "x");
  disk.add_file("/site/b.htm", stale);
  EXPECT_EQ(run({"--verbose", "menu.txt"}), 0);
  EXPECT_EQ(disk.err, "splyce: Cannot read ./a.htm\n");
  EXPECT_NE(disk.out.find("splyce: Entering file ./b.htm (9 bytes).\n"), std::string::npos);
  EXPECT_NE(disk.out.find("splyce: Updated b.htm\n"), std::string::npos);
}

// In list mode a dot-name and a star are taken literally, and a missing name is reported without
// ending the run or changing the status.
TEST_F(SelectionRunTest, ListModeTakesArgumentsAsTheyAre) {
  disk.add_file("/site/.dot", stale);
  disk.add_file("/site/x*y", stale);
  EXPECT_EQ(run({"menu.txt", "missing.htm", ".dot", "x*y"}), 0);
  EXPECT_EQ(disk.err, "splyce: Cannot access file missing.htm\n");
  EXPECT_EQ(disk.out, "splyce: Updated .dot\nsplyce: Updated x*y\n");
}

// z.htm comes after the program's own file and stays stale, so the loop ended there.
TEST_F(SelectionRunTest, OwnExecutableEndsTheLoop) {
  disk.add_file("/site/a.htm", stale);
  disk.add_file("/site/z.htm", stale);
  EXPECT_EQ(run({"--verbose", "menu.txt", "a.htm", "bin/splyce", "z.htm"}), 0);
  EXPECT_NE(disk.out.find("splyce: Do not want to open own executable file.\n"), std::string::npos);
  EXPECT_EQ(disk.file("/site/a.htm"), rewritten);
  EXPECT_EQ(disk.file("/site/z.htm"), stale);
}

// The run stops before any result, so even the closing "No file has been changed." line is
// missing.
TEST_F(SelectionRunTest, MissingDirectoryEndsTheRunWithoutTheClosingLine) {
  EXPECT_EQ(run({"menu.txt", "nowhere/*.htm"}), 1);
  EXPECT_EQ(disk.out, "");
  EXPECT_EQ(disk.err, "splyce: Cannot access destination directory.\n");
}

TEST_F(SelectionRunTest, WriteErrorStopsTheLoop) {
  disk.add_file("/site/a.htm", stale);
  // b.htm is made to fail its write: a.htm is already updated, b.htm keeps its bytes, and c.htm is
  // never reached.
  disk.add_file("/site/b.htm", stale, true);
  disk.add_file("/site/c.htm", stale);
  EXPECT_EQ(run({"menu.txt"}), 1);
  EXPECT_EQ(disk.out, "splyce: Updated a.htm\n");
  EXPECT_EQ(disk.err, "splyce: Error writing file ./b.htm\n");
  EXPECT_EQ(disk.file("/site/b.htm"), stale);
  EXPECT_EQ(disk.file("/site/c.htm"), stale);
}

TEST_F(SelectionRunTest, LongPathsAreHeldWhole) {
  // A cut path could name another, existing page.
  const std::string dir = "/site/" + std::string(300, 'd') + "/" + std::string(300, 'e');
  disk.add_file(dir + "/page.htm", stale);
  // A fresh page at the name cut short by one letter: had the path been cut, the run would find it
  // identical and leave page.htm stale.
  disk.add_file(dir + "/page.ht", fresh);
  EXPECT_EQ(run({"menu.txt", dir + "/page.htm"}), 0);
  EXPECT_EQ(disk.file(dir + "/page.htm"), rewritten);
}

TEST(SelectionWindowsRules, OnlyBackslashSeparates) {
  MemoryPlatform disk(PathStyle{false, '\\'});
  disk.add_directory("/site");
  disk.change_directory("/site");
  disk.add_file("/site/menu.txt", "#a[NEW]#a");
  disk.add_file("/site/sub/p.htm", "#a#a");
  EXPECT_EQ(run_in_turn(disk, {"-a=#", "menu.txt", "sub/p*"}), 0);
  // Here the slash is part of the name, so the pattern looks in the current folder and finds
  // nothing.
  EXPECT_EQ(disk.out, "splyce: No file has been changed.\n") << "sub/p* has no directory part";
  disk.out.clear();
  EXPECT_EQ(run_in_turn(disk, {"-a=#", "menu.txt", "sub\\p*"}), 0);
  EXPECT_EQ(disk.out, "splyce: Updated sub\\p.htm\n");
  disk.out.clear();
  disk.add_file("/site/q.htm", "#a#a");
  EXPECT_EQ(run_in_turn(disk, {"--verbose", "-a=#", "menu.txt", "q*"}), 0);
  // The full path joins the dot and the name with a backslash.
  EXPECT_NE(disk.out.find("splyce: Entering file .\\q.htm (4 bytes).\n"), std::string::npos);
  EXPECT_NE(disk.out.find("splyce: Updated q.htm\n"), std::string::npos);
}

}  // namespace
}  // namespace splyce
