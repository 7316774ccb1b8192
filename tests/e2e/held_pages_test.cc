// Windows: pages that other programs hold open or save during a run, and
// Ctrl+C while a page is written. Run against splyce.exe under wine, with a
// helper program (splyce_hold_open.exe) built beside it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "e2e/everyday_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e::everyday {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Another program that holds a page open (splyce_hold_open.exe): it says
// "held" on its standard output once the page is open.
// A file outside the site that takes one output stream of a run; gone with
// the object, also when a test stops early.
struct CapturedStream {
  CapturedStream() : fd(mkstemp(name)) {}
  ~CapturedStream() {
    close(fd);
    unlink(name);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::string text() const {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  char name[24] = "/tmp/splyce-out-XXXXXX";
  int fd;
};

class Holder {
 public:
  Holder(const std::string& program, const std::string& page, const std::string& sharing,
         const std::string& milliseconds, const std::string& directory) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    from_holder_ = ends[0];
    process_.emplace(Target::get().runner, program, std::vector<std::string>{page, sharing, milliseconds}, directory,
                     StreamSetup{NULL_DEVICE, ends[1], NULL_DEVICE});
    close(ends[1]);
  }
  ~Holder() {
    process_.reset();  // ended, if it still holds the page
    close(from_holder_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // True once the holder said "held", within a minute.
  bool holds() { return next_word(std::chrono::seconds(60)) == "held"; }
  // True when the holder has not let go yet.
  bool still_holds() { return next_word(std::chrono::milliseconds(0)).empty() && process_->running(); }
  void end() {
    process_->send(SIGKILL);
    process_->wait_for(std::chrono::seconds(60));
  }

 private:
  std::string next_word(std::chrono::milliseconds limit) {
    std::string word;
    pollfd ready{from_holder_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return word;
    char buffer[64];
    const ssize_t got = read(from_holder_, buffer, sizeof buffer);
    for (ssize_t i = 0; i < got && buffer[i] != '\r' && buffer[i] != '\n'; ++i) word += buffer[i];
    return word;
  }

  int from_holder_ = -1;
  std::optional<StartedProcess> process_;
};

// Another program holds the page open while the run writes it back.
struct Holding {
  std::string name;
  std::string sharing;       // what the holder lets others do: r, w, d
  std::string milliseconds;  // how long it holds the page, or "forever"
  std::string out;
  std::string err;
  int status;
  bool written;
};

void PrintTo(const Holding& h, std::ostream* os) { *os << h.name; }

class HeldPageTest : public WindowsTest, public ::testing::WithParamInterface<Holding> {};

TEST_P(HeldPageTest, PageHeldByAnotherProgram) {
  const Holding& c = GetParam();
  const std::string holder = helper("splyce_hold_open.exe");
  if (!fs::exists(holder)) GTEST_SKIP() << "no " << holder;
  write("menu.txt", SOURCE);
  write("page.htm", PAGE_OLD);
  Holder hold(holder, "page.htm", c.sharing, c.milliseconds, dir);
  ASSERT_TRUE(hold.holds());
  const auto start = Clock::now();
  expect_run(run({"menu.txt"}), console(c.out), console(c.err), c.status);
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (c.milliseconds == "forever") {
    EXPECT_TRUE(hold.still_holds()) << "the holder let go";
    // The run waits for the page a bounded time.
    if (!c.written) {
      EXPECT_GE(seconds, 1.9);
    }
    EXPECT_LT(seconds, 30.0);
  }
  hold.end();
  EXPECT_EQ(read("page.htm"), c.written ? PAGE_NEW : PAGE_OLD);
  EXPECT_EQ(files(), (std::vector<std::string>{"menu.txt", "page.htm"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldPageTest,
    ::testing::Values(
        // Writing is shared: the page is rewritten in place.
        Holding{"ReadWriteShared", "rw", "forever", updated("page.htm"), "", 0, true},
        Holding{"AllShared", "rwd", "forever", updated("page.htm"), "", 0, true},
        // Writing is not shared, for a moment: the run waits and then writes.
        Holding{"ReadSharedForAMoment", "r", "1500", updated("page.htm"), "", 0, true},
        Holding{"NothingSharedForAMoment", "-", "1500", updated("page.htm"), "", 0, true},
        // Held for the whole run: the usual messages after a bounded wait.
        Holding{"ReadSharedThroughout", "r", "forever", "", "splyce: Error writing file .\\page.htm\n", 1, false},
        Holding{"NothingSharedThroughout", "-", "forever", NOTHING, "splyce: Cannot open .\\page.htm\n", 0, false}),
    [](const ::testing::TestParamInfo<Holding>& row) { return row.param.name; });

// Ctrl+C while a large page is written: the page is finished and its line
// printed (or, replaced and not yet moved over its page, dropped and left
// old), no file is left beside it, the page after it is not taken, and the
// run ends as an interrupted Windows program does (STATUS_CONTROL_C_EXIT,
// whose low byte wine passes on as the exit status). Wine delivers SIGINT to
// a program as the console's Ctrl+C event. The same for a page rewritten in
// place: one with a second hard link, or one that another program holds open
// with write sharing.
enum class Rewrite { replaced, hard_linked, held_open };

std::string name_of(Rewrite r) {
  switch (r) {
    case Rewrite::replaced:
      return "Replaced";
    case Rewrite::hard_linked:
      return "HardLinkedInPlace";
    case Rewrite::held_open:
      break;
  }
  return "HeldOpenInPlace";
}

void PrintTo(Rewrite r, std::ostream* os) { *os << name_of(r); }

// A 50 MB page, long enough in the writing to be caught at it.
class LargePageTest : public WindowsTest {
 protected:
  static constexpr int LINES = 500'000;  // about 50 MB
  static constexpr uintmax_t SURELY_LARGE = 1 << 20;
  static constexpr int STATUS_CONTROL_C_EXIT_LOW_BYTE = 0x3A;

  void SetUp() override {
    WindowsTest::SetUp();
    if (IsSkipped()) return;
    if (!under_wine()) GTEST_SKIP() << "wine's SIGINT stands for Ctrl+C";
    const std::string line = std::string(99, 'x') + "\n";
    const std::string line_written = std::string(99, 'x') + "\r\n";
    big_old_ = PAGE_OLD;
    big_new_ = PAGE_NEW;
    for (int i = 0; i < LINES; ++i) {
      big_old_ += line;
      big_new_ += line_written;
    }
  }
  uintmax_t size_of(const std::string& name) const {
    std::error_code gone;
    const uintmax_t size = fs::file_size(path(name), gone);
    return gone ? 0 : size;
  }
  uintmax_t largest_temporary() const {
    uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".splyce-", 0) == 0) largest = std::max(largest, size_of(e.path().filename()));
    }
    return largest;
  }
  void expect_save_wins(const std::string& saved, const std::function<void()>& before,
                        const std::function<void()>& save);
  std::string big_old_;
  std::string big_new_;
};

class CtrlCTest : public LargePageTest, public ::testing::WithParamInterface<Rewrite> {};

TEST_P(CtrlCTest, PageBeingWrittenIsFinishedFirst) {
  const Rewrite rewrite = GetParam();
  const bool in_place = rewrite != Rewrite::replaced;
  const std::string holder = helper("splyce_hold_open.exe");
  if (rewrite == Rewrite::held_open && !fs::exists(holder)) GTEST_SKIP() << "no " << holder;
  constexpr int TRIES = 3;
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    write("menu.txt", SOURCE);
    write("a.htm", PAGE_OLD);
    write("big.htm", big_old_);
    write("c.htm", PAGE_OLD);
    fs::remove(path("big-link.htm"));
    if (rewrite == Rewrite::hard_linked) fs::create_hard_link(path("big.htm"), path("big-link.htm"));
    std::optional<Holder> hold;
    if (rewrite == Rewrite::held_open) {
      hold.emplace(holder, "big.htm", "rw", "forever", dir);
      ASSERT_TRUE(hold->holds());
    }
    const CapturedStream out;
    const CapturedStream err;
    StartedProcess program(target().runner, target().binary, {"menu.txt", "a.htm", "big.htm", "c.htm"}, dir,
                           {NULL_DEVICE, out.fd, err.fd});
    // Under way: the new file, or the page itself cut and growing again.
    const auto writing = [&] {
      if (!in_place) return largest_temporary() > SURELY_LARGE;
      const uintmax_t size = size_of("big.htm");
      return size != big_old_.size() && size > SURELY_LARGE;
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (!writing() && program.running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(writing()) << "the large page was never seen being written";
    program.send(SIGINT);
    const bool caught = in_place ? size_of("big.htm") < big_new_.size() : largest_temporary() > 0;
    const std::optional<Ending> ending = program.wait_for(std::chrono::seconds(120));
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    if (hold) hold->end();
    const std::string printed = out.text();
    const std::string complaints = err.text();
    if (!caught) continue;

    EXPECT_EQ(ending->exit_status, STATUS_CONTROL_C_EXIT_LOW_BYTE);
    // A page rewritten in place is finished, after every page before it; a
    // replaced page not yet moved over its page when Ctrl+C came is dropped
    // and stays old, and so does the page before it if it was on its way too.
    const bool big_new = read("big.htm") == big_new_;
    const bool a_new = read("a.htm") == PAGE_NEW;
    EXPECT_TRUE(big_new || (!in_place && read("big.htm") == big_old_)) << "the page was not finished";
    EXPECT_TRUE(a_new || (!in_place && !big_new && read("a.htm") == PAGE_OLD));
    EXPECT_EQ(read("c.htm"), PAGE_OLD) << "a page after Ctrl+C was taken";
    if (rewrite == Rewrite::hard_linked) {
      EXPECT_TRUE(read("big-link.htm") == big_new_) << "the second link does not show the page";
      fs::remove(path("big-link.htm"));
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"a.htm", "big.htm", "c.htm", "menu.txt"}));
    EXPECT_EQ(printed, console((a_new ? updated("a.htm") : "") + (big_new ? updated("big.htm") : "")));
    EXPECT_EQ(complaints, "");
    RecordProperty("attempts", attempt);
    return;
  }
  FAIL() << "in " << TRIES << " tries Ctrl+C never came while the large page was written";
}

// Another program saves the page while its new text is being written: the
// save wins. The run reports the page as not written and leaves nothing
// beside it. `before` runs once the old page is in place, `save` puts
// `saved` in its place.
void LargePageTest::expect_save_wins(const std::string& saved, const std::function<void()>& before,
                                     const std::function<void()>& save) {
  constexpr int TRIES = 3;
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    write("menu.txt", SOURCE);
    write("big.htm", big_old_);
    write("c.htm", PAGE_OLD);
    before();
    const CapturedStream out;
    const CapturedStream err;
    StartedProcess program(target().runner, target().binary, {"menu.txt", "big.htm", "c.htm"}, dir,
                           {NULL_DEVICE, out.fd, err.fd});
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (largest_temporary() <= SURELY_LARGE && program.running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GT(largest_temporary(), SURELY_LARGE) << "the large page's new file never appeared";
    save();
    const bool caught = largest_temporary() > 0;
    const std::optional<Ending> ending = program.wait_for(std::chrono::seconds(120));
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    const std::string printed = out.text();
    const std::string complaints = err.text();
    if (!caught) continue;

    EXPECT_EQ(ending->exit_status, 1);
    EXPECT_TRUE(read("big.htm") == saved) << "the other program's save was lost";
    EXPECT_EQ(read("c.htm"), PAGE_OLD);
    EXPECT_EQ(files(), (std::vector<std::string>{"big.htm", "c.htm", "menu.txt"}));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(complaints, console("splyce: Error writing file big.htm\n"));
    RecordProperty("attempts", attempt);
    return;
  }
  FAIL() << "in " << TRIES << " tries the page was never saved while its new text was written";
}

// Written over in place.
TEST_F(LargePageTest, PageSavedMeanwhileIsNotOverwritten) {
  const std::string saved = "saved by another program\r\n";
  expect_save_wins(saved, [] {}, [&] { write("big.htm", saved); });
}

// Replaced as editors and sync tools save: a new file renamed over the
// page, here of the page's very size and modification time, so that only
// which file the name leads to tells the two apart.
TEST_F(LargePageTest, PageReplacedMeanwhileIsNotOverwritten) {
  std::string saved = big_old_;
  saved[saved.size() - 2] = 'y';
  expect_save_wins(
      saved,
      [&] {
        write("saved.tmp", saved);
        fs::last_write_time(path("saved.tmp"), fs::last_write_time(path("big.htm")));
      },
      [&] { fs::rename(path("saved.tmp"), path("big.htm")); });
}

INSTANTIATE_TEST_SUITE_P(Windows, CtrlCTest,
                         ::testing::Values(Rewrite::replaced, Rewrite::hard_linked, Rewrite::held_open),
                         [](const ::testing::TestParamInfo<Rewrite>& row) { return name_of(row.param); });

}  // namespace
}  // namespace splyce::e2e::everyday
