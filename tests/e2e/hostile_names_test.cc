// Names made by another user of a folder: a listed name is used exactly as
// listed, whatever it holds, so a name full of "\.." never climbs out of its
// folder, neither in pattern mode nor when a tool such as find passes it on.
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

const std::string M = "SPLYCE_BLOCK";
const std::string SOURCE = M + "_a A " + M + "_a\n";
const std::string PAGE_OLD = "<p>" + M + "_a old " + M + "_a</p>\n";
const std::string PAGE_NEW = "<p>" + M + "_a A " + M + "_a</p>\r\n";
// Split at every "\" it would lead from site/css to victim/secret.htm.
const std::string CLIMBER = "css\\..\\..\\victim\\secret.htm";

// The site, a folder "css" in it (so that the climb would resolve), and
// another user's page beside the site.
class HostileNamesTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    if (target().windows) GTEST_SKIP() << "Windows names cannot hold a \"\\\"";
    write("site/menu.txt", SOURCE);
    write("menu.txt", SOURCE);
    write("site/page.htm", PAGE_OLD);
    write("site/css/style.css", "p {}\n");
    write("victim/secret.htm", PAGE_OLD);
  }
  std::vector<std::string> lines(const std::string& text) const {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::sort(all.begin(), all.end());
    return all;
  }
};

struct Selection {
  const char* name;
  std::vector<std::string> args;
  std::string shown;  // the climbing page as the result line shows it
  bool page_too;      // site/page.htm is selected as well
};

const std::vector<Selection> SELECTIONS = {
    {"all pages beside the source", {"site/menu.txt"}, CLIMBER, true},
    {"pattern beside the source", {"site/menu.txt", "c*"}, CLIMBER, false},
    {"Windows-style source", {"site\\menu.txt", "*.htm"}, CLIMBER, true},
    {"Windows-style pattern folder", {"menu.txt", "site\\c*"}, "site/" + CLIMBER, false},
    {"POSIX pattern folder", {"menu.txt", "site/c*"}, "site/" + CLIMBER, false},
    {"page named as find names it", {"menu.txt", "./site/" + CLIMBER}, "site/" + CLIMBER, false},
};

// An empty file of that name is an empty page, passed over; the page it
// would climb to is not touched.
TEST_F(HostileNamesTest, EmptyClimbingNameIsAnEmptyPage) {
  write("site/" + CLIMBER, "");
  for (const Selection& s : SELECTIONS) {
    SCOPED_TRACE(s.name);
    write("site/page.htm", PAGE_OLD);
    const RunResult got = run(s.args);
    EXPECT_EQ(got.out, s.page_too ? "splyce: Updated page.htm\n" : "splyce: No file has been changed.\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(read("victim/secret.htm"), PAGE_OLD);
    EXPECT_EQ(read("site/" + CLIMBER), "");
  }
}

// A page of that name is a page like any other, under its own name.
TEST_F(HostileNamesTest, ClimbingNameIsAPageNamedLiterally) {
  for (const Selection& s : SELECTIONS) {
    SCOPED_TRACE(s.name);
    write("site/" + CLIMBER, PAGE_OLD);
    write("site/page.htm", PAGE_OLD);
    const RunResult got = run(s.args);
    EXPECT_NE(got.out.find("splyce: Updated " + s.shown + "\n"), std::string::npos) << got.out;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(read("victim/secret.htm"), PAGE_OLD);
    EXPECT_EQ(read("site/" + CLIMBER), PAGE_NEW);
    EXPECT_EQ(read("site/page.htm"), s.page_too ? PAGE_NEW : PAGE_OLD);
  }
}

// find passes every name with its folder, so each holds a "/": its "\" stay
// parts of the name.
TEST_F(HostileNamesTest, NamesFromFindExecAreTakenLiterally) {
  write("site/" + CLIMBER, PAGE_OLD);
  const RunResult got = run_program("", "find", {".", "-name", "*.htm", "-exec", target().binary, "menu.txt", "{}", "+"},
                                    path("site"));
  EXPECT_EQ(lines(got.out), (std::vector<std::string>{"splyce: Updated " + CLIMBER, "splyce: Updated page.htm"}))
      << got.out;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(read("victim/secret.htm"), PAGE_OLD);
  EXPECT_EQ(read("site/" + CLIMBER), PAGE_NEW);
  EXPECT_EQ(read("site/page.htm"), PAGE_NEW);
}

}  // namespace
}  // namespace splyce::e2e
