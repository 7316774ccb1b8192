// splyce-check, the real binary, on a site with nested folders and both
// extensions: what it prints, its exit status, and the pages' bytes.
#include <unistd.h>

#include <filesystem>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

// SOURCE holds one section with the id "_nav" between two default marks; CURRENT carries that same
// section inside a paragraph, so a page holding CURRENT counts as up to date, while STALE differs
// only in the section's text.
const std::string SOURCE = "SPLYCE_BLOCK_nav <nav>new</nav> SPLYCE_BLOCK_nav\n";
const std::string CURRENT = "<p>SPLYCE_BLOCK_nav <nav>new</nav> SPLYCE_BLOCK_nav</p>\n";
const std::string STALE = "<p>SPLYCE_BLOCK_nav <nav>old</nav> SPLYCE_BLOCK_nav</p>\n";
// LOST_MARK keeps the opening mark but drops the closing one, which the check reports as a mark
// problem rather than as out of date; NO_BLOCK has no mark at all and is only counted in the
// summary's "holds no block" tail.
const std::string LOST_MARK = "<p>SPLYCE_BLOCK_nav <nav>old</nav></p>\n";
const std::string NO_BLOCK = "<p>no block</p>\n";

class CheckTest : public SiteTest {
 protected:
  // Five pages in three levels, every one up to date but one without the block;
  // a stale page in a hidden folder and a stale text file, which are no pages.
  void SetUp() override {
    SiteTest::SetUp();
    write("site/menu.txt", SOURCE);
    write("site/index.htm", CURRENT);
    write("site/about.html", CURRENT);
    write("site/plain.htm", NO_BLOCK);
    write("site/news/2026.htm", CURRENT);
    write("site/news/archive/old.html", CURRENT);
    // Neither of these is a page: the totals below say 5, namely index.htm, about.html, plain.htm,
    // news/2026.htm and news/archive/old.html, so a stale page here failing a run would mean a
    // hidden folder or a .txt file was taken.
    write("site/.drafts/draft.htm", STALE);
    write("site/notes.txt", STALE);
  }
  // Builds the last line of standard output that every run ends with, passed through console()
  // like the other expected stdout lines.
  static std::string summary(const std::string& text) { return console("splyce-check: " + text + "\n"); }
};

TEST_F(CheckTest, PassesASiteThatIsUpToDate) {
  // plain.htm is one of the 5 pages but never needs attention, so a site whose only odd page holds
  // no block exits 0 with nothing on standard error.
  expect_run(run_check({native("site/menu.txt")}), summary("0 of 5 pages need attention; 1 page holds no block"), "", 0);
}

// Exit status 1 means pages need attention; the per-page line comes before the summary, and
// without --fix the run only reports.
TEST_F(CheckTest, FailsAStaleNestedHtmlPageAndWritesNothing) {
  write("site/news/archive/old.html", STALE);
  expect_run(run_check({native("site/menu.txt")}),
             console("splyce-check: " + native("site/news/archive/old.html") + ": out of date\n") +
                 summary("1 of 5 pages needs attention (1 out of date); 1 page holds no block"),
             "", 1);
  EXPECT_EQ(read("site/news/archive/old.html"), STALE);
}

TEST_F(CheckTest, FailsAPageThatLostAMark) {
  // The single remaining mark makes this a "mark problem", not "out of date", even though the
  // section's text is also old.
  write("site/news/2026.htm", LOST_MARK);
  expect_run(run_check({native("site/menu.txt")}),
             console("splyce-check: " + native("site/news/2026.htm") + ": mark \"_nav\" not in pairs\n") +
                 summary("1 of 5 pages needs attention (1 mark problem); 1 page holds no block"),
             "", 1);
  EXPECT_EQ(read("site/news/2026.htm"), LOST_MARK);
}

TEST_F(CheckTest, FailsAPageThatCannotBeRead) {
  // The dangling link counts as a sixth page; its error goes to standard error with forward
  // slashes, which is only right because Windows is skipped.
  if (target().windows) GTEST_SKIP() << "symbolic links need privileges on Windows";
  std::filesystem::create_symlink("nowhere.htm", path("site/news/broken.htm"));
  expect_run(run_check({native("site/menu.txt")}),
             summary("1 of 6 pages needs attention (1 unreadable); 1 page holds no block"),
             "splyce-check: site/news/broken.htm: cannot read it: No such file or directory\n", 1);
}

TEST_F(CheckTest, FailsAPageItMayNotOpen) {
  // Root ignores a mode of 0, so the test cannot make the page unreadable there.
  if (target().windows || geteuid() == 0) GTEST_SKIP() << "root, or Windows, may open every page";
  chmod(path("site/about.html").c_str(), 0);
  expect_run(run_check({native("site/menu.txt")}),
             summary("1 of 5 pages needs attention (1 unreadable); 1 page holds no block"),
             "splyce-check: site/about.html: cannot read it: Permission denied\n", 1);
}

TEST_F(CheckTest, FailsAPageWithARecoveryFileBesideIt) {
  // The recovery file starts with a dot and is not counted as a page (still 5); it is reported
  // against the page whose name it ends with, on standard error.
  write("site/news/.splyce-recovery-AbC123-2026.htm", CURRENT);
  expect_run(run_check({native("site/menu.txt")}),
             summary("1 of 5 pages needs attention (1 with a recovery file); 1 page holds no block"),
             console("splyce-check: " + native("site/news/2026.htm") + ": recovery file " +
                     native("site/news/.splyce-recovery-AbC123-2026.htm") + " holds its new text\n"),
             1);
  // The page is not taken, not even with --fix.
  write("site/news/2026.htm", STALE);
  // Even --fix leaves a page with a recovery file beside it alone and keeps exit status 1, so the
  // stale bytes survive.
  EXPECT_EQ(run_check({"--fix", native("site/menu.txt")}).status, 1);
  EXPECT_EQ(read("site/news/2026.htm"), STALE);
}

// Updated pages still count as needing attention, so a fixing run that changed anything exits 1,
// and only a run that finds nothing exits 0.
TEST_F(CheckTest, FixUpdatesStalePagesAndFailsOnce) {
  write("site/index.htm", STALE);
  write("site/news/archive/old.html", STALE);
  expect_run(run_check({"--fix", native("site/menu.txt")}),
             console("splyce-check: " + native("site/index.htm") + ": updated\nsplyce-check: " +
                     native("site/news/archive/old.html") + ": updated\n") +
                 summary("2 of 5 pages need attention (2 updated); 1 page holds no block"),
             "", 1);
  // Pages without a CR keep their LF line ends.
  EXPECT_EQ(read("site/index.htm"), CURRENT);
  EXPECT_EQ(read("site/news/archive/old.html"), CURRENT);
  EXPECT_EQ(read("site/.drafts/draft.htm"), STALE) << "a hidden folder was entered";
  // A second --fix run finds all 5 pages current and exits 0, which shows the first run wrote
  // exactly what the check expects.
  expect_run(run_check({"--fix", native("site/menu.txt")}), summary("0 of 5 pages need attention; 1 page holds no block"),
             "", 0);
}

// Each page keeps its line ends through --fix, unless --crlf asks for
// splyce's; either way the next check finds it current.
TEST_F(CheckTest, FixKeepsEachPagesLineEnds) {
  // stale_crlf uses CR LF throughout and splits the section over a line break; after --fix the
  // section is the source's one-line text and the page keeps CR LF.
  const std::string stale_crlf = "<p>SPLYCE_BLOCK_nav <nav>old</nav>\r\nSPLYCE_BLOCK_nav</p>\r\n";
  const std::string current_crlf = "<p>SPLYCE_BLOCK_nav <nav>new</nav> SPLYCE_BLOCK_nav</p>\r\n";
  // A page mixing ends, here one LF and one CR LF, comes out with CR LF everywhere: "<p>\n"
  // becomes "<p>\r\n" in current_both.
  const std::string stale_both = "<p>\nSPLYCE_BLOCK_nav <nav>old</nav> SPLYCE_BLOCK_nav</p>\r\n";
  const std::string current_both = "<p>\r\nSPLYCE_BLOCK_nav <nav>new</nav> SPLYCE_BLOCK_nav</p>\r\n";
  struct Case {
    std::vector<std::string> options;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {{"--fix"}, STALE, CURRENT},
      {{"--fix"}, stale_crlf, current_crlf},
      {{"--fix"}, stale_both, current_both},
      {{"--fix", "--crlf"}, STALE, current_crlf},
      {{"--fix", "--crlf"}, stale_crlf, current_crlf},
  };
  for (const Case& c : cases) {
    // Two options means the --crlf case, which is labelled as such in the trace.
    SCOPED_TRACE(c.options.size() == 2 ? "--crlf: " + c.before : c.before);
    write("site/index.htm", c.before);
    std::vector<std::string> args = c.options;
    args.push_back(native("site/menu.txt"));
    EXPECT_EQ(run_check(args).status, 1);
    EXPECT_EQ(read("site/index.htm"), c.after);
    // After every case the plain check passes, so a page whose section matches counts as current
    // whether its lines end in LF or CR LF.
    expect_run(run_check({native("site/menu.txt")}), summary("0 of 5 pages need attention; 1 page holds no block"),
               "", 0);
  }
}

// A pattern is a name, or a path written from the current folder as SOURCE
// is; one that leaves nothing out is told, and changes no exit status.
TEST_F(CheckTest, ExcludeLeavesOutFoldersByNameOrPath) {
  // With build/out.htm added the site holds 6 pages, two of them stale; each case below must leave
  // both stale pages out to exit 0.
  write("site/news/archive/old.html", STALE);
  write("site/build/out.htm", STALE);
  struct Case {
    std::vector<std::string> excludes;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"archive", "build"}, summary("0 of 4 pages need attention; 1 page holds no block"), "", 0},
      {{"site/news/*", "bui*"}, summary("0 of 3 pages need attention; 1 page holds no block"), "", 0},
      {{native("site/news"), native("./site/build/")}, summary("0 of 3 pages need attention; 1 page holds no block"),
       "", 0},
      {{"news/archive", "site/build", "nothing*"},
       console("splyce-check: " + native("site/news/archive/old.html") + ": out of date\n") +
           summary("1 of 5 pages needs attention (1 out of date); 1 page holds no block"),
       console("splyce-check: --exclude news/archive: no folder or page matches it\n"
               "splyce-check: --exclude nothing*: no folder or page matches it\n"),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.excludes.front());
    std::vector<std::string> args;
    // Each pattern needs its own --exclude option in front of it.
    for (const std::string& pattern : c.excludes) args.insert(args.end(), {"--exclude", pattern});
    args.push_back(native("site/menu.txt"));
    // In the last case the two unmatched patterns are warned about on standard error exactly as
    // given, yet the exit status is 1 only because of the stale page.
    expect_run(run_check(args), c.out, c.err, c.status);
  }
}

// A folder of the site that cannot be listed is named from the current
// folder with the system's reason: trouble, exit status 2.
TEST_F(CheckTest, NamesAFolderItCannotListWithTheReason) {
  // Root can list a folder of mode 0, so the unlisted-folder path is not reachable there.
  if (target().windows || geteuid() == 0) GTEST_SKIP() << "root, or Windows, may list every folder";
  write("site/index.htm", STALE);
  chmod(path("site/news/archive").c_str(), 0);
  // With archive unlisted only 4 pages are seen; the failed listing raises the exit status to 2
  // even though a stale page alone would give 1.
  expect_run(run_check({native("site/menu.txt")}),
             "splyce-check: site/index.htm: out of date\n" +
                 summary("1 of 4 pages needs attention (1 out of date, 1 folder not listed); 1 page holds no block"),
             "splyce-check: Cannot list folder site/news/archive: Permission denied\n", 2);
  // Restores mode 0755 on the folder chmod emptied above; it is not reached if an ASSERT ends the
  // test earlier.
  chmod(path("site/news/archive").c_str(), 0755);
}

// The folder link mirror is not followed, or 2026.htm and old.html would be counted twice; the
// page link home.htm is read through to the stale index.htm and counts as a sixth page, listed
// before index.htm.
TEST_F(CheckTest, FollowsNoLinkToAFolderButLinksToPages) {
  if (target().windows) GTEST_SKIP() << "symbolic links need privileges on Windows";
  std::filesystem::create_directory_symlink("news", path("site/mirror"));
  std::filesystem::create_symlink("index.htm", path("site/home.htm"));
  write("site/index.htm", STALE);
  expect_run(run_check({native("site/menu.txt")}),
             console("splyce-check: site/home.htm: out of date\nsplyce-check: site/index.htm: out of date\n") +
                 summary("2 of 6 pages need attention (2 out of date); 1 page holds no block"),
             "", 1);
}

TEST_F(CheckTest, UsesANameWithABackslashLiterally) {
  if (target().windows) GTEST_SKIP() << "no name on Windows holds a backslash";
  // Split at its backslashes the name would lead to css/../../victim.htm.
  write("victim.htm", STALE);
  // The backslashes are part of one file name in the site folder; the run must update that file
  // and leave victim.htm, outside the site, untouched.
  write("site/css\\..\\..\\victim.htm", STALE);
  expect_run(run_check({"--fix", native("site/menu.txt")}),
             console("splyce-check: site/css\\..\\..\\victim.htm: updated\n") +
                 summary("1 of 6 pages needs attention (1 updated); 1 page holds no block"),
             "", 1);
  EXPECT_EQ(read("victim.htm"), STALE);
  EXPECT_NE(read("site/css\\..\\..\\victim.htm"), STALE);
}

// With -s and -e the marks carry no id; only index.htm holds "<s>", so the other 4 pages hold no
// block, and "a<s>old<e>b" is out of date.
TEST_F(CheckTest, TwoMarksNeedNoBorderMarks) {
  write("site/menu.txt", "<s>new<e>\n");
  write("site/index.htm", "a<s>old<e>b\n");
  expect_run(run_check({"-s=<s>", "-e=<e>", native("site/menu.txt")}),
             console("splyce-check: " + native("site/index.htm") + ": out of date\n") +
                 summary("1 of 5 pages needs attention (1 out of date); 4 pages hold no block"),
             "", 1);
}

TEST_F(CheckTest, SharedMarksNeedBothBorderMarks) {
  // Without --need-border-marks splyce would rewrite the page from its start.
  write("site/index.htm", "<head>SPLYCE_BLOCK_nav <nav>old</nav>\n");
  // Only the first line of output and the status are compared; the rest of the output is left
  // unchecked.
  const RunResult result = run_check({native("site/menu.txt")});
  EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1),
            console("splyce-check: " + native("site/index.htm") + ": mark \"_nav\" not in pairs\n"));
  EXPECT_EQ(result.status, 1);
}

// Trouble exits 2, apart from pages that need attention (1).
TEST_F(CheckTest, ReportsUsageErrorsAndSourceErrors) {
  // The hint is given in English and German, and it follows every usage error but the -s/-e one
  // below.
  const std::string try_help = "Try: splyce-check --help\nVersuchen Sie: splyce-check --hilfe\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "splyce-check: Missing source file name.\n" + try_help},
      {{"--test", native("site/menu.txt")}, "splyce-check: Option not recognized: --test\n" + try_help},
      {{"-V"}, "splyce-check: Option not recognized: -V\n" + try_help},
      {{"--exclude"}, "splyce-check: Option --exclude needs a pattern.\n" + try_help},
      {{native("site/menu.txt"), native("site/index.htm")},
       "splyce-check: Only the source file is named; its folder is the site.\n" + try_help},
      {{"-s=<s>", native("site/menu.txt")}, "splyce-check: Option -s requires option -e, and vice versa.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    // Every case here is trouble, so standard output stays empty and the exit status is 2, never
    // the 1 that stale pages give.
    expect_run(run_check(c.args), "", console(c.err), 2);
  }
}

TEST_F(CheckTest, NamesASourceItCannotReadWithTheReason) {
  // The Windows reason comes in the user's language, so only the fixed head is compared and at
  // least three more bytes must follow it.
  if (target().windows) {
    // The system's words, in the system's language: some there must be.
    const std::string head = "splyce-check: Cannot read source file " + native("site/nothing.txt") + ": ";
    const RunResult result = run_check({native("site/nothing.txt")});
    EXPECT_EQ(result.err.substr(0, head.size()), head);
    EXPECT_GT(result.err.size(), head.size() + 2);
    EXPECT_EQ(result.status, 2);
    return;
  }
  // On POSIX the source path is echoed as given, and a missing folder in that path gives the same
  // reason as a missing file.
  expect_run(run_check({"site/nothing.txt"}), "",
             "splyce-check: Cannot read source file site/nothing.txt: No such file or directory\n", 2);
  expect_run(run_check({"nowhere/menu.txt"}), "",
             "splyce-check: Cannot read source file nowhere/menu.txt: No such file or directory\n", 2);
}

TEST_F(CheckTest, TellsItsVersion) {
  const RunResult version = run_check({"--version"});
  // SPLYCE_VERSION is pasted next to string literals, so it has to be a string literal itself.
  EXPECT_EQ(version.out, console("splyce-check " SPLYCE_VERSION "\n"));
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(run_check({"--help"}).out.find("splyce-check " SPLYCE_VERSION " - "), std::string::npos);
  // -h must print byte for byte what --help prints.
  EXPECT_EQ(run_check({"-h"}).out, run_check({"--help"}).out);
}

// The page in the middle cannot be written: every other stale page is, the
// page is named, and the next check names exactly that page.
TEST_F(CheckTest, FixGoesOnPastAPageItMayNotWrite) {
  write("site/index.htm", STALE);
  write("site/about.html", STALE);
  write("site/news/2026.htm", STALE);
  // Only read bits are set, so nobody may write the page; the stale pages before and after it in
  // the run must still be written.
  std::filesystem::permissions(path("site/about.html"), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
  // The system's words: Windows has its own, in the user's language.
  const std::string head = "splyce-check: " + native("site/about.html") + ": out of date, not written: ";
  const RunResult fixed = run_check({"--fix", native("site/menu.txt")});
  ASSERT_EQ(fixed.err.substr(0, head.size()), head);
  // On Windows the reason is taken from the run itself after its head matched; on POSIX it is
  // fixed.
  const std::string denied = target().windows ? fixed.err.substr(head.size()) : console("Permission denied\n");
  EXPECT_GT(denied.size(), 3u);
  const std::string not_written = head + denied;
  // The unwritable page counts as out of date, not as updated: 3 of 5 need attention, 2 updated
  // and 1 out of date.
  expect_run(fixed,
             console("splyce-check: " + native("site/index.htm") + ": updated\nsplyce-check: " +
                     native("site/news/2026.htm") + ": updated\n") +
                 summary("3 of 5 pages need attention (2 updated, 1 out of date); 1 page holds no block"),
             not_written, 1);
  EXPECT_EQ(read("site/about.html"), STALE);
  EXPECT_NE(read("site/index.htm"), STALE);
  EXPECT_NE(read("site/news/2026.htm"), STALE);
  // A plain check afterwards names only about.html, so the other two pages really hold the new
  // text.
  expect_run(run_check({native("site/menu.txt")}),
             console("splyce-check: " + native("site/about.html") + ": out of date\n") +
                 summary("1 of 5 pages needs attention (1 out of date); 1 page holds no block"),
             "", 1);
  // Quiet: the problems and the summary only.
  expect_run(run_check({"--quiet", "--fix", native("site/menu.txt")}),
             summary("1 of 5 pages needs attention (1 out of date); 1 page holds no block"), not_written, 1);
  // Adds the owner's write bit back; perm_options::add keeps the read bits set above.
  std::filesystem::permissions(path("site/about.html"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

// --diff shows each stale page's change as git would, writes nothing, and
// its diff, applied by patch to a copy, gives the page --fix writes.
TEST_F(CheckTest, DiffShowsWhatFixWouldWrite) {
  // before has no final line end, so its diff ends with the "No newline at end of file" note.
  const std::string before = "<h1>Old</h1>\n" + STALE + "<p>end</p>";
  write("site/news/archive/old.html", before);
  // index.htm uses CR LF; its diff shows the lines without their CRs, and the two old lines become
  // one.
  write("site/index.htm", "<p>SPLYCE_BLOCK_nav <nav>old</nav>\r\nSPLYCE_BLOCK_nav</p>\r\n");
  const std::string old_page_diff =
      "diff --git a/site/news/archive/old.html b/site/news/archive/old.html\n"
      "--- a/site/news/archive/old.html\n"
      "+++ b/site/news/archive/old.html\n"
      "@@ -1,3 +1,3 @@\n"
      " <h1>Old</h1>\n"
      "-<p>SPLYCE_BLOCK_nav <nav>old</nav> SPLYCE_BLOCK_nav</p>\n"
      "+<p>SPLYCE_BLOCK_nav <nav>new</nav> SPLYCE_BLOCK_nav</p>\n"
      " <p>end</p>\n"
      "\\ No newline at end of file\n";
  // A CR LF page: its line ends are no change.
  const std::string index_diff =
      "diff --git a/site/index.htm b/site/index.htm\n"
      "--- a/site/index.htm\n"
      "+++ b/site/index.htm\n"
      "@@ -1,2 +1 @@\n"
      "-<p>SPLYCE_BLOCK_nav <nav>old</nav>\n"
      "-SPLYCE_BLOCK_nav</p>\n"
      "+<p>SPLYCE_BLOCK_nav <nav>new</nav> SPLYCE_BLOCK_nav</p>\n";
  const RunResult diff = run_check({"--diff", native("site/menu.txt")});
  // The index diff comes before the one for news, and the summary follows all diffs.
  expect_run(diff,
             console(index_diff + old_page_diff) +
                 summary("2 of 5 pages need attention (2 out of date); 1 page holds no block"),
             "", 1);
  EXPECT_EQ(read("site/news/archive/old.html"), before) << "--diff wrote a page";

  if (target().windows) return;  // patch, below, is a POSIX tool
  // The copy keeps the page at the same relative path, so patch -p1 can strip the a/ and b/
  // prefixes.
  write("copy/site/news/archive/old.html", before);
  // The LF page's diff, and the summary after it, which patch passes over.
  write("copy/diff", diff.out.substr(diff.out.find("diff --git a/site/news")));
  // patch runs inside copy, silently (-s), reading the diff file given with -i.
  const RunResult patched = run_program("", "patch", {"-p1", "-s", "-i", "diff"}, path("copy"));
  EXPECT_EQ(patched.status, 0) << patched.out << patched.err;
  // With --fix the diff shows what was changed, and the pages are written.
  expect_run(run_check({"--fix", "--diff", native("site/menu.txt")}),
             index_diff + old_page_diff + summary("2 of 5 pages need attention (2 updated); 1 page holds no block"),
             "", 1);
  // The patched copy must match what --fix wrote, byte for byte.
  EXPECT_EQ(read("copy/site/news/archive/old.html"), read("site/news/archive/old.html"));
  // After the fix --diff finds nothing to show and exits 0.
  expect_run(run_check({"--diff", native("site/menu.txt")}), summary("0 of 5 pages need attention; 1 page holds no block"),
             "", 0);
}

TEST_F(CheckTest, ListNamesPagesWithoutABlockAndIdsTheSourceLacks) {
  // "_nva" is not an id of the source, so this page is reported twice with --list: once for the
  // unknown id and once as holding no block of the source.
  write("site/news/2026.htm", "<p>SPLYCE_BLOCK_nva <nav>old</nav> SPLYCE_BLOCK_nva</p>\n");
  write("site/empty.htm", "");
  // empty.htm is a sixth page; with 2026.htm and plain.htm, 3 pages hold no block, and --list
  // findings alone leave the exit status at 0.
  expect_run(run_check({"--list", native("site/menu.txt")}),
             console("splyce-check: " + native("site/empty.htm") + ": holds no block of the source\n" +
                     "splyce-check: " + native("site/plain.htm") + ": holds no block of the source\n" +
                     "splyce-check: " + native("site/news/2026.htm") + ": id \"_nva\" is not in the source\n" +
                     "splyce-check: " + native("site/news/2026.htm") + ": holds no block of the source\n") +
                 summary("0 of 6 pages need attention; 3 pages hold no block"),
             "", 0);
}

TEST_F(CheckTest, QuietLeavesOutPagesThatAreOnlyOutOfDate) {
  write("site/index.htm", STALE);
  write("site/news/2026.htm", LOST_MARK);
  // --quiet drops the out-of-date line for index.htm but keeps the mark problem, and the summary
  // still counts both.
  expect_run(run_check({"--quiet", native("site/menu.txt")}),
             console("splyce-check: " + native("site/news/2026.htm") + ": mark \"_nav\" not in pairs\n") +
                 summary("2 of 5 pages need attention (1 out of date, 1 mark problem); 1 page holds no block"),
             "", 1);
}

TEST_F(CheckTest, PrintsItsHelpInEnglishAndGerman) {
  const RunResult en = run_check({"--help"});
  // Both sides go through console() before their first 20 bytes are compared, so a change in line
  // ends cannot make them differ.
  EXPECT_EQ(en.out.substr(0, 20), console("\nNAME\n    splyce-check").substr(0, 20));
  EXPECT_EQ(en.status, 0);
  const RunResult de = run_check({"--hilfe"});
  // The literal is split because the hex escape would otherwise take the following "f", itself a
  // hex digit, as part of its value.
  EXPECT_NE(de.out.find("pr\xC3\xBC" "ft"), std::string::npos);
  EXPECT_EQ(de.status, 0);
}

}  // namespace
}  // namespace splyce::e2e
