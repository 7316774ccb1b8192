// A run killed with SIGKILL at moments spread over its write-back, then the
// next run over the same pages: a page cut short is finished from the
// recovery file (and then reported "Updated": this run wrote it), and
// nothing the killed run left stays beside the pages.
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string M = "SPLYCE_BLOCK";
constexpr int LINES = SPLYCE_SANITIZED ? 30'000 : 300'000;

std::string page(const std::string& section) {
  std::string text;
  text.append(M).append("_a").append(section).append(M).append("_a\r\n");
  const std::string line = std::string(99, 'x') + "\r\n";
  text.reserve(text.size() + LINES * line.size());
  for (int i = 0; i < LINES; ++i) text += line;
  return text;
}

class KilledRunTest : public SiteTest {
 public:
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".splyce-", 0) == 0) found.push_back(name);
    }
    return found;
  }
  std::uintmax_t size_of(const std::string& name) const {
    std::error_code ignored;
    return fs::file_size(path(name), ignored);
  }
};

struct Moment {
  const char* name;
  std::function<bool(const KilledRunTest&)> reached;
};

TEST_F(KilledRunTest, TheNextRunFinishesOrClearsWhatAKilledRunLeft) {
  if (!target().runner.empty()) GTEST_SKIP() << "kills the POSIX program";
  const std::string old_page = page(" old ");
  const std::string new_page = page(" new ");
  write("menu.txt", std::string(M).append("_a new ").append(M).append("_a"));
  const std::uintmax_t full = old_page.size();
  int rounds = 0;
  int cut_seen = 0;
  int repaired = 0;
  int left_after = 0;
  int lost = 0;
  for (const bool linked : {true, false}) {
    const std::vector<Moment> moments = {
        {"new text begun", [](const KilledRunTest& t) {
           for (const std::string& n : t.leftovers()) {
             if (t.size_of(n) > 0) return true;
           }
           return false;
         }},
        {"recovery file whole", [](const KilledRunTest& t) {
           for (const std::string& n : t.leftovers()) {
             if (n.rfind(".splyce-recovery-", 0) == 0) return true;
           }
           return false;
         }},
        {"page cut", [full](const KilledRunTest& t) { return t.size_of("page.htm") < full; }},
        {"page half written", [full](const KilledRunTest& t) {
           const std::uintmax_t now = t.size_of("page.htm");
           return now > full / 2 && now < full;
         }},
    };
    for (const Moment& moment : moments) {
      if (!linked && moment.name != std::string("new text begun")) continue;
      SCOPED_TRACE(std::string(moment.name) + (linked ? ", in place" : ", replaced"));
      write("page.htm", old_page);
      fs::remove(path("twin.htm"));
      if (linked) fs::create_hard_link(path("page.htm"), path("twin.htm"));
      StartedProcess run_a(target().runner, target().binary, {"menu.txt", "page.htm"}, dir);
      bool hit = false;
      for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
           Clock::now() < deadline && run_a.running();) {
        if ((hit = moment.reached(*this))) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      run_a.send(SIGKILL);
      run_a.wait_for(std::chrono::seconds(30));
      ++rounds;
      const std::string after_kill = read("page.htm");
      const bool cut = after_kill != old_page && after_kill != new_page;
      // Killed after the recovery file got its final name (and its folder
      // was synced) and before the page was cut.
      bool recovery_left = false;
      for (const std::string& n : leftovers()) recovery_left |= n.rfind(".splyce-recovery-", 0) == 0;
      cut_seen += cut;
      // The next run.
      const RunResult next = run({"menu.txt", "page.htm"});
      EXPECT_EQ(next.err, "") << "hit: " << hit;
      EXPECT_EQ(next.status, 0);
      const bool was_new = after_kill == new_page;
      // Finished from the recovery file, the page needs no other change,
      // yet this run wrote it; a page it did not write is identical.
      repaired += cut;
      EXPECT_EQ(next.out, was_new && !recovery_left ? "splyce: Identical page.htm\nsplyce: No file has been changed.\n"
                                                    : "splyce: Updated page.htm\n");
      const bool whole = read("page.htm") == new_page;
      lost += !whole;
      EXPECT_TRUE(whole) << "the page is all new after the next run";
      if (linked) {
        EXPECT_TRUE(read("twin.htm") == new_page);
      }
      const std::vector<std::string> left = leftovers();
      left_after += static_cast<int>(left.size());
      EXPECT_TRUE(left.empty()) << left.front();
    }
  }
  RecordProperty("rounds", rounds);
  RecordProperty("cut_by_the_kill", cut_seen);
  RecordProperty("repaired_by_the_next_run", repaired);
  RecordProperty("pages_lost", lost);
  RecordProperty("files_left", left_after);
  std::printf("killed runs: %d rounds, %d pages cut by the kill, %d repaired, %d lost, %d files left\n", rounds,
              cut_seen, repaired, lost, left_after);
}

// The files a write-back makes for a page reached through a symbolic link lie
// beside the link's target, and the next run looks for them there.
TEST_F(KilledRunTest, ARecoveryFileBesideALinksTargetIsFound) {
  if (!target().runner.empty()) GTEST_SKIP() << "symbolic links of the POSIX program";
  fs::create_directory(path("store"));
  write("store/page.htm", page(" old "));
  fs::create_symlink("store/page.htm", path("link.htm"));
  write("store/.splyce-recovery-abcdef-page.htm", page(" new "));
  write("menu.txt", std::string(M).append("_a new ").append(M).append("_a"));
  const RunResult next = run({"menu.txt", "link.htm"});
  const std::string real = fs::canonical(path("store")).string();
  EXPECT_EQ(next.err, "splyce: Recovery file " + real + "/.splyce-recovery-abcdef-page.htm holds the new text of link.htm\n");
  EXPECT_EQ(next.status, 1);
  EXPECT_EQ(read("store/page.htm"), page(" old "));
}

}  // namespace
}  // namespace splyce::e2e
