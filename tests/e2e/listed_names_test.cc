// Names that Windows would read as another name unless told to take them as
// they stand: a trailing dot or space beside the name without it, a folder
// "dots." beside "dots", device names with 0 or a superscript digit, and
// long names in letters of several bytes, each with a second hard link (so
// that it is rewritten in place, behind a recovery file whose name holds as
// much of the page's name as fits). Found in a listing, each is its own
// file, on POSIX systems and on Windows alike; typed on the command line, a
// name keeps the system's own reading.
#include <sys/xattr.h>

#include <filesystem>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

const std::string M = "SPLYCE_BLOCK";
const std::string SOURCE = M + "_a A " + M + "_a\n";
const std::string PAGE_OLD = "<p>" + M + "_a old " + M + "_a</p>\n";
// splyce writes CR LF; splyce-check keeps a page's LF.
const std::string PAGE_NEW = "<p>" + M + "_a A " + M + "_a</p>\r\n";
const std::string PAGE_CURRENT = "<p>" + M + "_a A " + M + "_a</p>\n";

std::string repeated(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const std::string CYRILLIC_PAGE = "abc" + repeated("\xD0\xB6", 100) + ".htm";  // 3 ASCII, 100 Cyrillic
const std::string CJK_PAGE = repeated("\xE6\xBC\xA2", 55) + ".htm";              // 55 CJK
const std::string SUPERSCRIPT_ONE = "\xC2\xB9";
const std::string SUPERSCRIPT_THREE = "\xC2\xB3";

struct NameSet {
  const char* name;
  std::vector<std::string> pages;  // in byte order
  std::string pattern;             // selects every one of them in a folder
  bool linked = false;             // each with a second name
};

// splyce-check's last line, none of the pages without a block.
std::string summary(std::size_t attention, std::size_t pages, const std::string& parts = "") {
  return "splyce-check: " + std::to_string(attention) + " of " + std::to_string(pages) +
         (pages == 1 ? " page " : " pages ") + (attention == 1 ? "needs" : "need") + " attention" + parts +
         "; 0 pages hold no block\n";
}

void PrintTo(const NameSet& c, std::ostream* os) { *os << c.name; }

// Names of pages (.htm, .html), for every mode.
const NameSet PAGE_NAME_SETS[] = {
    {"devices_with_zero_and_superscripts",
     {"COM0.htm", "COM" + SUPERSCRIPT_ONE + ".htm", "LPT" + SUPERSCRIPT_THREE + ".htm", "lpt0.html"},
     "*"},
    {"long_letters_of_several_bytes", {CYRILLIC_PAGE, CJK_PAGE}, "*.htm", true},
};
// Names only a pattern takes.
const NameSet OTHER_NAME_SETS[] = {
    {"trailing_dot_and_space", {"x.htm", "x.htm ", "x.htm."}, "x*"},
};

class ListedNamesTest : public SiteTest, public ::testing::WithParamInterface<NameSet> {
 protected:
  // The pages of the set in `folder`, old, each linked to a second name
  // (no page) where the set says so.
  void write_pages(const std::string& folder, const std::string& bytes) const {
    int n = 0;
    for (const std::string& page : GetParam().pages) {
      write(folder + "/" + page, bytes);
      if (GetParam().linked) {
        const std::string link = folder + "/link" + std::to_string(++n) + ".txt";
        std::filesystem::create_hard_link(path(folder + "/" + page), path(link));
      }
    }
  }
  void expect_pages(const std::string& folder, const std::string& bytes) const {
    int n = 0;
    for (const std::string& page : GetParam().pages) {
      EXPECT_EQ(read(folder + "/" + page), bytes) << page;
      if (GetParam().linked) {
        EXPECT_EQ(read(folder + "/link" + std::to_string(++n) + ".txt"), bytes) << page;
      }
    }
  }
  // Nothing beside the pages but what the test made.
  void expect_no_leftovers() const {
    for (const std::string& name : listing()) EXPECT_EQ(name.find(".splyce-"), std::string::npos) << name;
  }
  static std::string updated(const std::string& folder) {
    std::string out;
    for (const std::string& page : GetParam().pages) out += "splyce: Updated " + folder + page + "\n";
    return console(out);
  }
};

// Listing mode and splyce-check take only pages.
class ListedPagesTest : public ListedNamesTest {};

TEST_P(ListedPagesTest, ListingModeUpdatesEachName) {
  write("sub/menu.txt", SOURCE);
  write_pages("sub", PAGE_OLD);
  expect_run(run({"menu.txt"}, "sub"), updated(""), "", 0);
  expect_pages("sub", PAGE_NEW);
  expect_no_leftovers();
}

TEST_P(ListedNamesTest, PatternModeUpdatesEachName) {
  write("menu.txt", SOURCE);
  write_pages("sub", PAGE_OLD);
  expect_run(run({"menu.txt", native("sub/" + GetParam().pattern)}), updated(native("sub/")), "", 0);
  expect_pages("sub", PAGE_NEW);
  expect_no_leftovers();
}

TEST_P(ListedPagesTest, CheckFixesEachNameThenPasses) {
  write("site/menu.txt", SOURCE);
  write_pages("site/sub", PAGE_OLD);
  std::string fixed;
  for (const std::string& page : GetParam().pages) {
    fixed += "splyce-check: " + native("site/sub/") + page + ": updated\n";
  }
  const std::size_t count = GetParam().pages.size();
  expect_run(run_check({"--fix", native("site/menu.txt")}),
             console(fixed + summary(count, count, " (" + std::to_string(count) + " updated)")), "", 1);
  expect_pages("site/sub", PAGE_CURRENT);
  expect_run(run_check({native("site/menu.txt")}), console(summary(0, count)), "", 0);
  expect_no_leftovers();
}

std::string set_name(const ::testing::TestParamInfo<NameSet>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Pages, ListedNamesTest, ::testing::ValuesIn(PAGE_NAME_SETS), set_name);
INSTANTIATE_TEST_SUITE_P(Others, ListedNamesTest, ::testing::ValuesIn(OTHER_NAME_SETS), set_name);
INSTANTIATE_TEST_SUITE_P(Pages, ListedPagesTest, ::testing::ValuesIn(PAGE_NAME_SETS), set_name);

// Typed on the command line, a name is read as the system reads it: on
// Windows "x.htm." and "x.htm " are "x.htm" (updated once, then identical),
// elsewhere three files.
TEST_F(SiteTest, TypedNamesKeepTheSystemsReading) {
  write("menu.txt", SOURCE);
  for (const char* page : {"x.htm", "x.htm ", "x.htm."}) write(page, PAGE_OLD);
  const RunResult got = run({"menu.txt", "x.htm", "x.htm ", "x.htm."});
  if (target().windows) {
    expect_run(got, console("splyce: Updated x.htm\nsplyce: Identical x.htm \nsplyce: Identical x.htm.\n"), "", 0);
    EXPECT_EQ(read("x.htm "), PAGE_OLD);
    EXPECT_EQ(read("x.htm."), PAGE_OLD);
  } else {
    expect_run(got, console("splyce: Updated x.htm\nsplyce: Updated x.htm \nsplyce: Updated x.htm.\n"), "", 0);
    EXPECT_EQ(read("x.htm "), PAGE_NEW);
    EXPECT_EQ(read("x.htm."), PAGE_NEW);
  }
  EXPECT_EQ(read("x.htm"), PAGE_NEW);
}

// A folder "dots." beside "dots": splyce-check reaches the page in each, so
// that it passes only when both are current.
TEST_F(SiteTest, CheckTellsDottedFolderFromItsTwin) {
  write("site/menu.txt", SOURCE);
  write("site/dots/p.htm", PAGE_OLD);
  write("site/dots./p.htm", PAGE_OLD);
  const std::string dots = native("site/dots/p.htm");
  const std::string dotted = native("site/dots./p.htm");
  expect_run(run_check({"--fix", native("site/menu.txt")}),
             console("splyce-check: " + dots + ": updated\nsplyce-check: " + dotted + ": updated\n" +
                     summary(2, 2, " (2 updated)")),
             "", 1);
  EXPECT_EQ(read("site/dots/p.htm"), PAGE_CURRENT);
  EXPECT_EQ(read("site/dots./p.htm"), PAGE_CURRENT);
  expect_run(run_check({native("site/menu.txt")}), console(summary(0, 2)), "", 0);
  write("site/dots./p.htm", PAGE_OLD);
  expect_run(run_check({native("site/menu.txt")}),
             console("splyce-check: " + dotted + ": out of date\n" + summary(1, 2, " (1 out of date)")),
             "", 1);
}

// The hidden attribute, as wine keeps it beside a file on a POSIX disk.
bool mark_hidden(const std::string& path) {
  const char value[] = "0x2";
  return setxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1, 0) == 0;
}

// On Windows, a folder or page with the hidden attribute is hidden, as a
// name that starts with a dot is everywhere.
TEST_F(SiteTest, CheckLeavesOutWhatWindowsHides) {
  write("site/menu.txt", SOURCE);
  write("site/shown.htm", PAGE_CURRENT);
  write("site/secret/p.htm", PAGE_OLD);
  write("site/secret.htm", PAGE_OLD);
  if (!mark_hidden(path("site/secret")) || !mark_hidden(path("site/secret.htm"))) {
    GTEST_SKIP() << "this disk keeps no extended attributes";
  }
  const RunResult got = run_check({native("site/menu.txt")});
  if (target().windows) {
    expect_run(got, console(summary(0, 1)), "", 0);
  } else {
    expect_run(got,
               console("splyce-check: " + native("site/secret.htm") + ": out of date\nsplyce-check: " +
                       native("site/secret/p.htm") +
                       ": out of date\n" + summary(2, 3, " (2 out of date)")),
               "", 1);
  }
}

}  // namespace
}  // namespace splyce::e2e
