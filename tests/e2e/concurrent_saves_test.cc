// Two runs over the same site at once, each with its own source: every page
// must always hold one whole text, the old one or one that either run
// wrote, never a cut or a mix, and no file may be left beside the pages.
// A run that finds a page saved by the other since it loaded it refuses to
// write it, as for any failed write.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;

const std::string M = "SPLYCE_BLOCK";
constexpr int PAGES = 300;

// A page with one section between a head and a long body, with CR LF line
// ends, so that a rewrite changes nothing but the section.
std::string page_text(int n, const std::string& section) {
  std::string text = "<h1>page " + std::to_string(n) + "</h1>\r\n" + M + "_nav" + section + M + "_nav\r\n";
  for (int line = 0; line < 200; ++line) text += "<p>line " + std::to_string(line) + " of page " + std::to_string(n) + "</p>\r\n";
  return text;
}

// The program running in `dir` with its output kept in a file beside the
// site. Killed and waited for if it still runs when the test ends, also when
// it stops early.
class LoggedRun {
 public:
  LoggedRun(const std::string& dir, const std::string& source, const std::string& log)
      : log_(log),
        process_(Target::get().runner, Target::get().binary, {source}, dir,
                 StreamSetup{NULL_DEVICE, log_.fd, log_.fd}) {}

  // How it ended; nothing when it still ran after ten minutes.
  std::optional<Ending> ending() { return process_.wait_for(std::chrono::minutes(10)); }

 private:
  struct LogFile {
    explicit LogFile(const std::string& name)
        : fd(open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
      if (fd < 0) throw std::runtime_error("cannot open " + name);
    }
    ~LogFile() { close(fd); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    int fd;
  };

  LogFile log_;
  StartedProcess process_;
};

class ConcurrentRunsTest : public SiteTest {};

TEST_F(ConcurrentRunsTest, TwoRunsAtOnceLeaveEveryPageWhole) {
  const std::string sections[] = {" old ", " <a>first run's menu</a> ", " <b>the second run's, longer menu</b> "};
  fs::create_directory(path("site"));
  write("site/first.txt", M + "_nav" + sections[1] + M + "_nav");
  write("site/second.txt", M + "_nav" + sections[2] + M + "_nav");
  for (int n = 0; n < PAGES; ++n) {
    write("site/p" + std::to_string(n) + ".htm", page_text(n, sections[0]));
    fs::permissions(path("site/p" + std::to_string(n) + ".htm"), fs::perms(0644));
  }

  int refused = 0;
  int whole = 0;
  for (int round = 0; round < 4; ++round) {
    // Each round starts the two in the other order.
    const bool first_first = round % 2 == 0;
    LoggedRun a(path("site"), first_first ? "first.txt" : "second.txt", path("a.log"));
    LoggedRun b(path("site"), first_first ? "second.txt" : "first.txt", path("b.log"));
    const std::optional<Ending> ending_a = a.ending();
    const std::optional<Ending> ending_b = b.ending();
    for (const auto& [ending, log] : {std::pair{ending_a, "a.log"}, std::pair{ending_b, "b.log"}}) {
      ASSERT_TRUE(ending.has_value() && ending->signal == 0) << "round " << round;
      const std::string lines = read(log);
      if (ending->exit_status == 1) {
        // The only failure allowed: a page the other run saved in between.
        EXPECT_NE(lines.find(std::string("splyce: Error writing file .") + sep() + "p"), std::string::npos) << lines;
        ++refused;
      } else {
        EXPECT_EQ(ending->exit_status, 0) << lines;
      }
    }
    for (int n = 0; n < PAGES; ++n) {
      const std::string now = read("site/p" + std::to_string(n) + ".htm");
      bool known = false;
      for (const std::string& s : sections) known |= now == page_text(n, s);
      EXPECT_TRUE(known) << "round " << round << ": page " << n << " is cut or mixed (" << now.size() << " bytes)";
      if (!target().windows) {
        EXPECT_EQ(fs::status(path("site/p" + std::to_string(n) + ".htm")).permissions(), fs::perms(0644)) << n;
      }
      whole += known;
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path("site"))) names.insert(e.path().filename().string());
    EXPECT_EQ(names.size(), static_cast<std::size_t>(PAGES + 2)) << "round " << round << ": a file was left behind";
  }
  RecordProperty("pages_checked_whole", whole);
  RecordProperty("runs_that_refused_a_page", refused);
}

// Another program saves the page after the run loaded it, at the moment the
// run has its new text on the disk and is about to put it in place: the
// run must not write over that save.
class LaterSaveTest : public SiteTest {
 protected:
  // Sets an environment variable for the programs the test starts.
  struct Variable {
    const char* name;
    Variable(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    ~Variable() { unsetenv(name); }
  };
};

TEST_F(LaterSaveTest, ASaveJustBeforeTheWriteWinsOnDisk) {
#if SPLYCE_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's own";
#endif
  if (!target().runner.empty()) GTEST_SKIP() << "preloads into the POSIX program";
  const std::string theirs = "<p>saved by an editor meanwhile</p>\r\n";
  for (const bool in_place : {false, true}) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(in_place ? "saved in place" : "saved as a new file") +
                   (linked ? ", page with two links" : ""));
      const std::string folder = std::string(in_place ? "in_place" : "new_file") + (linked ? "_linked" : "");
      fs::create_directory(path(folder));
      write(folder + "/menu.txt", M + "_nav new " + M + "_nav");
      write(folder + "/page.htm", M + "_nav old " + M + "_nav\r\n");
      write(folder + "/later.htm", M + "_nav old " + M + "_nav\r\n");
      if (linked) {
        ASSERT_EQ(link(path(folder + "/page.htm").c_str(), path(folder + "/twin.htm").c_str()), 0);
      }
      const Variable preload("LD_PRELOAD", SPLYCE_SAVE_HOOK);
      const Variable page("SPLYCE_SAVE_PAGE", "page.htm");
      const Variable bytes("SPLYCE_SAVE_BYTES", theirs);
      std::optional<Variable> where;
      if (in_place) where.emplace("SPLYCE_SAVE_IN_PLACE", "1");
      const RunResult r = run({"menu.txt", "page.htm", "later.htm"}, folder);
      expect_run(r, "", "splyce: Error writing file page.htm\n", 1);
      EXPECT_EQ(read(folder + "/page.htm"), theirs);
      EXPECT_EQ(read(folder + "/later.htm"), M + "_nav old " + M + "_nav\r\n") << "no page after a failed write";
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(path(folder))) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      std::vector<std::string> expected{"later.htm", "menu.txt", "page.htm"};
      if (linked) expected.push_back("twin.htm");
      EXPECT_EQ(names, expected) << "nothing is left beside the page";
    }
  }
}

}  // namespace
}  // namespace splyce::e2e
