// Runs that meet on the same pages, on the real disk: each page is locked by
// one run at a time, so a run that waits loads the other's result and adds
// its own change. Pages replaced through a new file and pages rewritten in
// place (a second hard link) both take part.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string M = "SPLYCE_BLOCK";

// Joins pieces by appending (chains of + set off a false alarm in GCC 12).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string s;
  for (const std::string_view p : pieces) s.append(p);
  return s;
}

// Every run changes its own section; a page names them all.
std::string section_id(int run) { return "_s" + std::to_string(run); }

std::string page_text(int n, int runs, const std::vector<bool>& changed) {
  std::string text = "<h1>page " + std::to_string(n) + "</h1>\r\n";
  for (int r = 0; r < runs; ++r) {
    const std::string id = section_id(r);
    const std::string run = std::to_string(r);
    text += changed[static_cast<std::size_t>(r)] ? cat({M, id, " new by run ", run, " ", M, id, "\r\n"})
                                                 : cat({M, id, " old ", M, id, "\r\n"});
  }
  for (int line = 0; line < 100; ++line) text += "<p>line " + std::to_string(line) + "</p>\r\n";
  return text;
}

struct Figures {
  int rounds = 0;
  int pages_checked = 0;
  int pages_lost = 0;
  int files_left = 0;
  int runs_refused = 0;
};

class PageLocksTest : public SiteTest {
 protected:
  Figures free_running(int runs, int rounds, int pages);
  std::unique_ptr<StartedProcess> start(const std::vector<std::string>& args, int log) const {
    return std::make_unique<StartedProcess>(target().runner, target().binary, args, path("site"),
                                            StreamSetup{NULL_DEVICE, log, log});
  }
  // The run has begun to write a page's new text beside it (bounded wait).
  bool writing_new_text(StartedProcess& run) const {
    for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
      for (const std::string& name : leftovers()) {
        std::error_code ignored;
        if (fs::file_size(path("site/" + name), ignored) > 0) return true;
      }
      if (!run.running()) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // The run is stopped by the signal sent to it ('T' in /proc), not gone.
  static bool stopped(const StartedProcess& run) {
    for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
      std::ifstream stat("/proc/" + std::to_string(run.pid()) + "/stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t end = line.rfind(')');
      if (end == std::string::npos || end + 2 >= line.size()) return false;
      if (line[end + 2] == 'T') return true;
      if (line[end + 2] == 'Z') return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(path("site"))) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".splyce-", 0) == 0) found.push_back(name);
    }
    return found;
  }
};

// `runs` runs at once, each with its own source, over pages of which every
// third has a second hard link: every page must end with every run's change.
Figures PageLocksTest::free_running(int runs, int rounds, int pages) {
  Figures f;
  fs::create_directories(path("site"));
  fs::create_directories(path("links"));
  for (int r = 0; r < runs; ++r) {
    const std::string id = section_id(r);
    const std::string run = std::to_string(r);
    write(cat({"site/src", run, ".txt"}), cat({M, id, " new by run ", run, " ", M, id}));
  }
  const std::vector<bool> none(static_cast<std::size_t>(runs), false);
  for (int round = 0; round < rounds; ++round) {
    ++f.rounds;
    for (int n = 0; n < pages; ++n) {
      const std::string name = cat({"p", std::to_string(n), ".htm"});
      fs::remove(path("links/" + name));
      write("site/" + name, page_text(n, runs, none));
      if (n % 3 == 0) fs::create_hard_link(path("site/" + name), path("links/" + name));
    }
    std::vector<std::unique_ptr<StartedProcess>> started;
    std::vector<int> logs;
    for (int r = 0; r < runs; ++r) {
      // Each round starts the runs in another order.
      const int which = (r + round) % runs;
      const std::string log = path("run" + std::to_string(which) + ".log");
      logs.push_back(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
      started.push_back(std::make_unique<StartedProcess>(target().runner, target().binary,
                                                         std::vector<std::string>{"src" + std::to_string(which) + ".txt"},
                                                         path("site"), StreamSetup{NULL_DEVICE, logs.back(), logs.back()}));
    }
    std::vector<std::string> lines(static_cast<std::size_t>(runs));
    for (int r = 0; r < runs; ++r) {
      const std::optional<Ending> end = started[static_cast<std::size_t>(r)]->wait_for(std::chrono::seconds(60));
      close(logs[static_cast<std::size_t>(r)]);
      EXPECT_TRUE(end.has_value()) << "round " << round;
      const int which = (r + round) % runs;
      std::string& log = lines[static_cast<std::size_t>(which)];
      log = read("run" + std::to_string(which) + ".log");
      if (!end) continue;
      if (end->exit_status == 1) {
        // Runs that take turns never find a page saved under them; a page
        // held by another run for the whole 10 s would be refused so.
        EXPECT_NE(log.find(std::string("splyce: Error writing file .") + sep() + "p"), std::string::npos) << log;
        ADD_FAILURE() << "round " << round << ": a run refused a page: " << log;
        ++f.runs_refused;
      } else {
        EXPECT_EQ(end->exit_status, 0) << log;
      }
    }
    for (int n = 0; n < pages; ++n) {
      const std::string name = cat({"p", std::to_string(n), ".htm"});
      const std::string now = read("site/" + name);
      ++f.pages_checked;
      // Exactly the changes of the runs that reported the page updated.
      std::vector<bool> reported(static_cast<std::size_t>(runs));
      for (int r = 0; r < runs; ++r) {
        reported[static_cast<std::size_t>(r)] =
            lines[static_cast<std::size_t>(r)].find(console("splyce: Updated " + name + "\n")) != std::string::npos;
      }
      const bool whole = now == page_text(n, runs, reported);
      f.pages_lost += !whole;
      EXPECT_TRUE(whole) << "round " << round << ": page " << n << " lost a change a run reported (" << now.size()
                         << " bytes)";
      if (n % 3 == 0) {
        EXPECT_EQ(read("links/" + name), now) << "both names show one file";
      }
    }
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(path("site"))) {
      left += e.path().filename().string().rfind(".splyce-", 0) == 0;
    }
    f.files_left += static_cast<int>(left);
    EXPECT_EQ(left, 0u) << "round " << round << ": a file was left beside the pages";
  }
  return f;
}

void record(const std::string& prefix, const Figures& f) {
  ::testing::Test::RecordProperty(prefix + "_rounds", f.rounds);
  ::testing::Test::RecordProperty(prefix + "_pages_checked", f.pages_checked);
  ::testing::Test::RecordProperty(prefix + "_pages_lost", f.pages_lost);
  ::testing::Test::RecordProperty(prefix + "_files_left", f.files_left);
  ::testing::Test::RecordProperty(prefix + "_runs_refused", f.runs_refused);
  std::printf("%s: %d rounds, %d pages checked, %d lost, %d files left, %d runs refused a page\n", prefix.c_str(),
              f.rounds, f.pages_checked, f.pages_lost, f.files_left, f.runs_refused);
}

int rounds_for(int normal) {
  if (const char* r = std::getenv("SPLYCE_LOCK_ROUNDS"); r && *r) return std::atoi(r);
  return SPLYCE_SANITIZED ? std::max(1, normal / 5) : normal;
}

TEST_F(PageLocksTest, TwoRunsAtOnceBothChangeEveryPage) {
  record("two_runs", free_running(2, rounds_for(40), 30));
}

TEST_F(PageLocksTest, ThreeRunsAtOnceAllChangeEveryPage) {
  record("three_runs", free_running(3, rounds_for(15), 30));
}

TEST_F(PageLocksTest, FourRunsAtOnceAllChangeEveryPage) {
  record("four_runs", free_running(4, rounds_for(15), 30));
}

// A large page, so that a run can be caught in its write-back.
std::string large_page(const std::string& section) {
  std::string text = cat({M, "_a", section, M, "_a\r\n", M, "_b old ", M, "_b\r\n"});
  const std::string line = std::string(99, 'x') + "\r\n";
  for (int i = 0; i < (SPLYCE_SANITIZED ? 100'000 : 400'000); ++i) text += line;
  return text;
}

// A run stopped (as with Ctrl+Z) while it writes a page back keeps the
// page's lock: another run waits for it, then gives the page up as one it
// cannot write, leaving it as it is. The first run, resumed, finishes.
TEST_F(PageLocksTest, ARunStoppedInItsWriteBackHoldsTheOtherOffThePage) {
  if (!target().runner.empty()) GTEST_SKIP() << "stops the POSIX program";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "rewritten in place" : "replaced");
    // Stopped as soon as its new text has begun to go out beside the page.
    // On a busy machine the run may finish between that look and the stop:
    // then it is let go on, and the test tries again.
    std::unique_ptr<StartedProcess> a;
    std::string during;
    for (int attempt = 1; attempt <= 3 && !a; ++attempt) {
      fs::remove_all(path("site"));
      fs::remove(path("twin.htm"));
      fs::create_directories(path("site"));
      write("site/a.txt", cat({M, "_a new ", M, "_a"}));
      write("site/b.txt", cat({M, "_b new ", M, "_b"}));
      write("site/page.htm", large_page(" old "));
      if (linked) fs::create_hard_link(path("site/page.htm"), path("twin.htm"));

      const std::string a_log = path("a.log");
      const int a_out = open(a_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::unique_ptr<StartedProcess> started = start({"a.txt", "page.htm"}, a_out);
      close(a_out);
      ASSERT_TRUE(writing_new_text(*started)) << "the first run was never seen writing";
      started->send(SIGSTOP);
      if (stopped(*started) && writing_new_text(*started) && read("a.log").empty()) {
        during = read("site/page.htm");
        a = std::move(started);
      } else {
        started->send(SIGCONT);
        ASSERT_TRUE(started->wait_for(std::chrono::seconds(60)).has_value());
      }
    }
    ASSERT_TRUE(a) << "in 3 tries the first run was never stopped in its write-back";

    const Clock::time_point began = Clock::now();
    const RunResult b = run({"b.txt", "page.htm"}, "site");
    const auto waited = Clock::now() - began;
    expect_run(b, "", "splyce: Error writing file page.htm\n", 1);
    EXPECT_GE(waited, std::chrono::seconds(9)) << "the second run waited for the lock";
    EXPECT_LE(waited, std::chrono::seconds(30));
    EXPECT_TRUE(read("site/page.htm") == during) << "the waiting run left the page alone";

    a->send(SIGCONT);
    const std::optional<Ending> end = a->wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exit_status, 0) << read("a.log");
    EXPECT_EQ(read("a.log"), "splyce: Updated page.htm\n");
    // Now the second run goes through and adds its change to the first's.
    expect_run(run({"b.txt", "page.htm"}, "site"), "splyce: Updated page.htm\n", "", 0);
    std::string both = large_page(" new ");
    const std::string b_old = cat({M, "_b old "});
    both.replace(both.find(b_old), b_old.size(), cat({M, "_b new "}));
    EXPECT_TRUE(read("site/page.htm") == both) << "the page ends with both changes";
    if (linked) {
      EXPECT_TRUE(read("twin.htm") == both);
    }
    EXPECT_TRUE(leftovers().empty());
    fs::remove(path("twin.htm"));
  }
}

// A page named twice in one run, or reached through two hard links, is
// locked by the run each time it takes it; it never waits for itself.
TEST_F(PageLocksTest, APageReachedTwiceInOneRunIsNotWaitedFor) {
  fs::create_directories(path("site"));
  write("site/menu.txt", cat({M, "_a new ", M, "_a"}));
  write("site/a.htm", cat({M, "_a old ", M, "_a"}));
  fs::create_hard_link(path("site/a.htm"), path("site/b.htm"));
  const Clock::time_point began = Clock::now();
  const RunResult r = run({"menu.txt", native("./a.htm"), "a.htm", "b.htm"}, "site");
  expect_run(r, console("splyce: Updated a.htm\nsplyce: Identical a.htm\nsplyce: Identical b.htm\n"), "", 0);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
}

// Anyone who may read a page may lock it; runs never wait for that. What
// keeps two runs apart is the page's new file, which only those who may
// write the folder can make.
TEST_F(PageLocksTest, AReadersLockOnEveryPageDelaysNoRun) {
  fs::create_directories(path("site"));
  write("site/menu.txt", cat({M, "_a new ", M, "_a"}));
  std::vector<int> held;
  for (const char* page : {"a.htm", "b.htm", "c.htm"}) {
    write(std::string("site/") + page, cat({M, "_a old ", M, "_a"}));
    held.push_back(open(path(std::string("site/") + page).c_str(), O_RDONLY));
    ASSERT_EQ(flock(held.back(), LOCK_EX | LOCK_NB), 0);
  }
  const Clock::time_point began = Clock::now();
  const RunResult r = run({"menu.txt"}, "site");
  expect_run(r, console("splyce: Updated a.htm\nsplyce: Updated b.htm\nsplyce: Updated c.htm\n"), "", 0);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  for (const int fd : held) close(fd);
  EXPECT_TRUE(leftovers().empty());
}

// A killed run's new file, locked by nobody, is cleared by the next run,
// whether or not its page then changes.
TEST_F(PageLocksTest, AKilledRunsNewFileIsClearedByTheNextRun) {
  if (!target().runner.empty()) GTEST_SKIP() << "files of the POSIX user";
  fs::create_directories(path("site"));
  write("site/menu.txt", cat({M, "_a new ", M, "_a"}));
  write("site/a.htm", cat({M, "_a old ", M, "_a"}));
  write("site/b.htm", cat({M, "_a new ", M, "_a"}));
  for (const char* left : {"site/.splyce-new-of-a.htm", "site/.splyce-new-of-b.htm"}) {
    write(left, "half a page");
    ASSERT_EQ(chmod(path(left).c_str(), 0600), 0);
  }
  const Clock::time_point began = Clock::now();
  expect_run(run({"menu.txt"}, "site"), "splyce: Updated a.htm\nsplyce: Identical b.htm\n", "", 0);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace splyce::e2e
