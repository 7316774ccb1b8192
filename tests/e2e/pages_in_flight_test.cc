// Many pages on their way to the disk at once, as a real run keeps them:
// the lines still come in page order, a page met twice is still updated
// once, a low limit on open files only slows the run, and a signal leaves
// every page old or new with nothing beside it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;

const std::string M = "SPLYCE_BLOCK";
const std::string OLD = "<p>\n" + M + "_a old " + M + "_a\n</p>\n";
const std::string NEW = "<p>\r\n" + M + "_a new " + M + "_a\r\n</p>\r\n";

class PagesInFlightTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    write("menu.txt", M + "_a new " + M + "_a");
  }
  static std::string page_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.htm", i);
    return name;
  }
  std::vector<std::string> strays() const {
    std::vector<std::string> left;
    for (const std::string& name : listing()) {
      if (name.rfind(".splyce-", 0) == 0) left.push_back(name);
    }
    return left;
  }
};

// Pages that change, pages already new, names that lead nowhere and a folder,
// mixed; standard error and standard output in one pipe.
TEST_F(PagesInFlightTest, LinesComeInPageOrderWithErrorsBetween) {
  std::vector<std::string> args{"menu.txt"};
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    const std::string name = page_name(i);
    args.push_back(name);
    switch (i % 5) {
      case 0:
      case 1:
        write(name, OLD);
        expected += "splyce: Updated " + name + "\n";
        break;
      case 2:
        write(name, NEW);
        expected += "splyce: Identical " + name + "\n";
        break;
      case 3:
        expected += "splyce: Cannot access file " + name + "\n";
        break;
      case 4:
        fs::create_directory(path(name));
        break;
    }
  }
  const RunResult result = run_program_merged(target().runner, target().binary, args, dir);
  EXPECT_EQ(result.out, console(expected));
  EXPECT_EQ(result.status, 0);
  for (int i = 0; i < 60; i += 5) EXPECT_EQ(read(page_name(i)), NEW) << page_name(i);
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

// The same page under another name while its first name is still on its
// way: the second name loads the new page, as if the first were written
// before it was met.
TEST_F(PagesInFlightTest, APageMetTwiceIsUpdatedOnce) {
  write("a.htm", OLD);
  write("b.htm", OLD);
  std::vector<std::string> args{"menu.txt", "a.htm", native("./a.htm")};
  std::string expected = "splyce: Updated a.htm\nsplyce: Identical a.htm\n";
  if (!target().windows) {
    fs::create_symlink("a.htm", path("l.htm"));
    args.push_back("l.htm");
    expected += "splyce: Identical l.htm\n";
  }
  args.insert(args.end(), {"b.htm", "b.htm"});
  expected += "splyce: Updated b.htm\nsplyce: Identical b.htm\n";
  expect_run(run(args), console(expected), "", 0);
  EXPECT_EQ(read("a.htm"), NEW);
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

// Each page in flight holds two files open; with few to be had the run takes
// fewer pages at once, and does the same.
TEST_F(PagesInFlightTest, ALowLimitOnOpenFilesOnlyTakesFewerAtOnce) {
  if (target().windows) GTEST_SKIP() << "POSIX resource limits";
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    write(page_name(i), OLD);
    expected += "splyce: Updated " + page_name(i) + "\n";
  }
  for (const char* limit : {"10", "20", "40"}) {
    for (int i = 0; i < 100; ++i) write(page_name(i), OLD);
    const RunResult result = run_program(
        "/bin/sh", "-c", {std::string("ulimit -n ") + limit + " && exec \"$0\" menu.txt '*.htm'", target().binary},
        dir);
    expect_run(result, expected, "", 0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(read(page_name(i)), NEW) << page_name(i) << ", limit " << limit;
    EXPECT_EQ(strays(), std::vector<std::string>{}) << "limit " << limit;
  }
}

// A signal while many pages are on their way: the pages moved before it are
// new and have their lines, in order; every other page is old; nothing is
// left beside them; the run ends by the signal.
TEST_F(PagesInFlightTest, ASignalLeavesEachPageOldOrNewAndNothingBeside) {
  if (target().windows) GTEST_SKIP() << "POSIX signals";
  constexpr int PAGES = 400;
  const std::string filler(64 * 1024, 'x');
  const std::string old_page = OLD + filler + "\n";
  const std::string new_page = NEW + filler + "\r\n";
  int caught_between = 0;
  for (int attempt = 0; attempt < 5 && caught_between == 0; ++attempt) {
    for (int i = 0; i < PAGES; ++i) write(page_name(i), old_page);
    char out_name[] = "/tmp/splyce-out-XXXXXX";
    const int out = mkostemp(out_name, O_CLOEXEC);
    ASSERT_GE(out, 0);
    std::optional<Ending> ending;
    {
      StartedProcess program(target().runner, target().binary, {"menu.txt", "*.htm"}, dir,
                             {NULL_DEVICE, out, out});
      // Some pages done, more to come.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (program.running() && std::chrono::steady_clock::now() < deadline && read(page_name(PAGES / 8)) != new_page) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      program.send(SIGTERM);
      ending = program.wait_for(std::chrono::seconds(60));
    }
    close(out);
    std::ifstream in(out_name, std::ios::binary);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(out_name);
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    if (ending->signal != SIGTERM) continue;  // it ended before the signal came
    ++caught_between;
    std::string expected;
    int new_pages = 0;
    for (int i = 0; i < PAGES; ++i) {
      const std::string bytes = read(page_name(i));
      const bool is_new = bytes == new_page;
      EXPECT_TRUE(is_new || bytes == old_page) << page_name(i) << " is neither old nor new";
      EXPECT_TRUE(!is_new || new_pages == i) << page_name(i) << " is new after an old page";
      if (is_new) {
        ++new_pages;
        expected += "splyce: Updated " + page_name(i) + "\n";
      }
    }
    EXPECT_EQ(printed, expected);
    EXPECT_GT(new_pages, 0);
    EXPECT_LT(new_pages, PAGES);
    EXPECT_EQ(strays(), std::vector<std::string>{});
    RecordProperty("pages_new", new_pages);
  }
  EXPECT_GT(caught_between, 0) << "the run always ended before the signal came";
}

}  // namespace
}  // namespace splyce::e2e
