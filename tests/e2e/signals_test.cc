// Interrupt, terminate and hang-up against the real binary on the real disk.
// A signal that comes while a page is written back waits until that page is
// whole and its line printed (or, for a page whose new file is not yet moved
// over it, until it is dropped), then ends the run with the signal's own
// status; no half-written file stays beside the page. A signal at any other
// moment ends the run at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/site_fixture.h"
#include "e2e/started_process.h"

namespace splyce::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Under AddressSanitizer or ThreadSanitizer every byte costs more; the
// sanitized builds get a tenth of the page.
constexpr int SCALE = SPLYCE_SANITIZED || SPLYCE_THREAD_SANITIZED ? 10 : 1;
constexpr int LINES = 2'000'000 / SCALE;  // about 200 MB
// A new file past this size can only belong to the large page.
constexpr uintmax_t SURELY_LARGE = 1 << 20;
// Tries at catching the run at the wanted moment; a busy machine can make one
// miss it.
constexpr int TRIES = 3;
// The longest a run may take; sanitized builds are many times slower, and
// on a busy machine slower still.
constexpr std::chrono::seconds RUN_LIMIT{SPLYCE_SANITIZED || SPLYCE_THREAD_SANITIZED ? 300 : 60};

const std::string M = "SPLYCE_BLOCK";
const std::string SMALL_OLD = M + "_a old " + M + "_a\n";
const std::string SMALL_NEW = M + "_a new " + M + "_a\r\n";

struct LargePage {
  std::string old_bytes;
  std::string new_bytes;  // after the rewrite: new section, CR LF line ends
};

const LargePage& large_page() {
  static const LargePage page = [] {
    LargePage p;
    const std::string line = std::string(99, 'x') + "\n";
    const std::string line_written = std::string(99, 'x') + "\r\n";
    p.old_bytes = SMALL_OLD;
    p.new_bytes = SMALL_NEW;
    p.old_bytes.reserve(p.old_bytes.size() + LINES * line.size());
    p.new_bytes.reserve(p.new_bytes.size() + LINES * line_written.size());
    for (int i = 0; i < LINES; ++i) {
      p.old_bytes += line;
      p.new_bytes += line_written;
    }
    return p;
  }();
  return page;
}

struct SignalCase {
  const char* name;
  int signal;
};

const SignalCase SIGNALS[] = {{"interrupt", SIGINT}, {"terminate", SIGTERM}, {"hang_up", SIGHUP},
                              {"user_1", SIGUSR1}, {"alarm", SIGALRM}};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalTest : public SiteTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    if (target().windows) GTEST_SKIP() << "POSIX signals";
    write("menu.txt", M + "_a new " + M + "_a");
  }

  // The site before each try: a small page, the large page, a small page,
  // all three needing the new section.
  void lay_out_site() const {
    write("a.htm", SMALL_OLD);
    write_large("big.htm");
    write("c.htm", SMALL_OLD);
  }
  void write_large(const std::string& name) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(large_page().old_bytes.data(), static_cast<std::streamsize>(large_page().old_bytes.size()));
  }
  // The whole file in one read: large pages make a byte-wise read too slow.
  std::string slurp(const std::string& name) const {
    std::error_code error;
    std::string bytes(fs::file_size(path(name), error), '\0');
    std::FILE* f = std::fopen(path(name).c_str(), "rb");
    if (f == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
  }
  bool is_new_large(const std::string& name) const { return slurp(name) == large_page().new_bytes; }
  bool is_old_large(const std::string& name) const { return slurp(name) == large_page().old_bytes; }

  // Size of the largest hidden new file in the site; 0 when there is none.
  uintmax_t largest_temporary() const {
    uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".splyce-", 0) != 0) continue;
      std::error_code gone;
      largest = std::max(largest, fs::file_size(e.path(), gone));
    }
    return largest;
  }

  // Polls until `ready` holds or the program ends; bounded.
  template <typename Ready>
  static bool wait_until(StartedProcess& program, Ready ready) {
    const Clock::time_point deadline = Clock::now() + RUN_LIMIT;
    while (Clock::now() < deadline && program.running()) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }

  // The run ended before the wanted moment came (a busy machine can keep
  // the test from looking at the right time): it must have ended by itself,
  // as a run with nothing sent does, and the test tries again.
  static void expect_ended_unhindered(StartedProcess& program) {
    const std::optional<Ending> ending = program.wait_for(RUN_LIMIT);
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    EXPECT_EQ(ending->signal, 0);
    EXPECT_EQ(ending->exit_status, 0);
  }

  // Every name in the site but the ones expected.
  std::vector<std::string> strays(const std::vector<std::string>& expected) const {
    std::vector<std::string> left;
    for (const std::string& name : listing()) {
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
    }
    return left;
  }

  // Files outside the site for the captured streams.
  struct Streams {
    std::string out_path;
    std::string err_path;
    int out = -1;
    int err = -1;
    Streams() {
      char out_name[] = "/tmp/splyce-out-XXXXXX";
      char err_name[] = "/tmp/splyce-err-XXXXXX";
      out = mkostemp(out_name, O_CLOEXEC);
      err = mkostemp(err_name, O_CLOEXEC);
      out_path = out_name;
      err_path = err_name;
    }
    ~Streams() {
      close(out);
      close(err);
      unlink(out_path.c_str());
      unlink(err_path.c_str());
    }
    static std::string text(const std::string& p) {
      std::ifstream in(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  };
};

// Sent once the large page's new file holds bytes: the run ends between
// pages, by the signal. A page whose new file was already moved over it is
// new and has its line; a page still on its way (its new file written, not
// yet moved) is dropped: it stays old, its new file goes, and no line tells
// of it. The page after the signal is never taken, and nothing is left.
TEST_P(SignalTest, DuringAWriteBackPagesNotYetMovedStayOld) {
  const int signal = GetParam().signal;
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    lay_out_site();
    Streams streams;
    StartedProcess program(target().runner, target().binary, {"menu.txt", "a.htm", "big.htm", "c.htm"}, dir,
                           {NULL_DEVICE, streams.out, streams.err});
    if (!wait_until(program, [&] { return largest_temporary() > SURELY_LARGE; })) {
      expect_ended_unhindered(program);
      continue;
    }
    program.send(signal);
    // Its new file still there after the signal went out: the signal came
    // while the page was being written back.
    const bool caught = largest_temporary() > 0;
    const std::optional<Ending> ending = program.wait_for(RUN_LIMIT);
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    if (!caught) continue;

    EXPECT_EQ(ending->signal, signal) << "not ended by the signal; exit status " << ending->exit_status;
    EXPECT_EQ(ending->shell_status(), 128 + signal);
    const bool a_new = read("a.htm") == SMALL_NEW;
    const bool big_new = is_new_large("big.htm");
    EXPECT_TRUE(a_new || read("a.htm") == SMALL_OLD);
    EXPECT_TRUE(big_new || is_old_large("big.htm")) << "the page is neither old nor new";
    EXPECT_TRUE(a_new || !big_new) << "a page was moved before the one ahead of it";
    EXPECT_EQ(read("c.htm"), SMALL_OLD) << "a page after the signal was taken";
    EXPECT_EQ(strays({"a.htm", "big.htm", "c.htm", "menu.txt"}), std::vector<std::string>{});
    EXPECT_EQ(Streams::text(streams.out_path), std::string(a_new ? "splyce: Updated a.htm\n" : "") +
                                                   (big_new ? "splyce: Updated big.htm\n" : ""));
    EXPECT_EQ(Streams::text(streams.err_path), "");
    RecordProperty("attempts", attempt);
    return;
  }
  FAIL() << "in " << TRIES << " tries the signal never came while the large page was written";
}

// A page with a second hard link is rewritten in place; a signal during that
// rewrite also waits for the whole page, and both names show it.
TEST_P(SignalTest, DuringAnInPlaceRewriteThePageIsFinishedFirst) {
  const int signal = GetParam().signal;
  const uintmax_t old_size = large_page().old_bytes.size();
  const uintmax_t new_size = large_page().new_bytes.size();
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    lay_out_site();
    fs::remove(path("big-link.htm"));
    ASSERT_EQ(link(path("big.htm").c_str(), path("big-link.htm").c_str()), 0);
    Streams streams;
    StartedProcess program(target().runner, target().binary, {"menu.txt", "a.htm", "big.htm", "c.htm"}, dir,
                           {NULL_DEVICE, streams.out, streams.err});
    const auto size_now = [&] {
      std::error_code gone;
      const uintmax_t size = fs::file_size(path("big.htm"), gone);
      return gone ? old_size : size;
    };
    // Cut and growing again: the rewrite is under way.
    if (!wait_until(program, [&] {
          const uintmax_t size = size_now();
          return size != old_size && size > SURELY_LARGE;
        })) {
      expect_ended_unhindered(program);
      continue;
    }
    program.send(signal);
    const bool caught = size_now() < new_size;
    const std::optional<Ending> ending = program.wait_for(RUN_LIMIT);
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    if (!caught) continue;

    EXPECT_EQ(ending->signal, signal) << "not ended by the signal; exit status " << ending->exit_status;
    EXPECT_TRUE(is_new_large("big.htm")) << "the page was not finished";
    EXPECT_TRUE(is_new_large("big-link.htm"));
    EXPECT_EQ(read("c.htm"), SMALL_OLD) << "a page after the signal was taken";
    EXPECT_EQ(strays({"a.htm", "big-link.htm", "big.htm", "c.htm", "menu.txt"}), std::vector<std::string>{});
    EXPECT_EQ(Streams::text(streams.out_path), "splyce: Updated a.htm\nsplyce: Updated big.htm\n");
    RecordProperty("attempts", attempt);
    return;
  }
  FAIL() << "in " << TRIES << " tries the signal never came during the in-place rewrite";
}

// Sent while the large page is being loaded: the run ends before that page is
// written, and the page and the one after it stay as they were. The page
// before it is new, with its line, where its new file was moved over it
// before the signal; otherwise (still on its way) it is old, with no line.
TEST_P(SignalTest, WhileAPageIsLoadedTheRunEndsAtOnce) {
  const int signal = GetParam().signal;
  const std::string big = path("big.htm");
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    lay_out_site();
    Streams streams;
    StartedProcess program(target().runner, target().binary, {"menu.txt", "a.htm", "big.htm", "c.htm"}, dir,
                           {NULL_DEVICE, streams.out, streams.err});
    if (!wait_until(program, [&] {
          const std::vector<std::string> open = program.open_files();
          return std::find(open.begin(), open.end(), big) != open.end() && largest_temporary() < SURELY_LARGE;
        })) {
      expect_ended_unhindered(program);
      continue;
    }
    const Clock::time_point sent = Clock::now();
    program.send(signal);
    const std::optional<Ending> ending = program.wait_for(RUN_LIMIT);
    ASSERT_TRUE(ending.has_value()) << "the run did not end";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    // Opened for a moment while written back: the signal waited for the
    // page, as it should there. Try again.
    if (is_new_large("big.htm")) continue;

    EXPECT_EQ(ending->signal, signal) << "not ended by the signal; exit status " << ending->exit_status;
    EXPECT_TRUE(is_old_large("big.htm"));
    const bool a_new = read("a.htm") == SMALL_NEW;
    EXPECT_TRUE(a_new || read("a.htm") == SMALL_OLD);
    EXPECT_EQ(Streams::text(streams.out_path), a_new ? "splyce: Updated a.htm\n" : "");
    EXPECT_EQ(read("c.htm"), SMALL_OLD);
    EXPECT_EQ(strays({"a.htm", "big.htm", "c.htm", "menu.txt"}), std::vector<std::string>{});
    RecordProperty("attempts", attempt);
    RecordProperty("ms_to_end", static_cast<int>(took.count()));
    return;
  }
  FAIL() << "in " << TRIES << " tries the signal never came while the large page was loaded";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(SIGNALS),
                         [](const ::testing::TestParamInfo<SignalCase>& row) { return row.param.name; });

}  // namespace
}  // namespace splyce::e2e
