// The real binary killed in the middle of rewriting a very large page: the
// page is left old or new, or its new text is whole in a recovery file.
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/real_disk_fixture.h"

namespace splyce::e2e::real_disk {
namespace {

// --- Killed in the middle of a very large page --------------------------------

// A run that was left to finish and exited.
bool finished(StartedProcess& program) {
  const std::optional<Ending> ending = program.wait_for(RUN_LIMIT);
  return ending.has_value() && ending->signal == 0;
}

// A page of about 500 MB (50 MB sanitized) whose one section changes; the run is killed with
// SIGKILL while it reads, builds or writes. The page must hold either its old
// bytes or all of the new ones.
TEST_F(RealDiskTest, AKilledRunLeavesTheLargePageOldOrNew) {
  // Memory-backed when the machine has it: the same renames and kills, without
  // waiting on gigabytes of disk writes.
  struct MemoryFolder {
    std::string& dir;
    std::string kept;
    explicit MemoryFolder(std::string& d) : dir(d), kept(d) {
      // A page and its new copy need about 1.1 GB; a small /dev/shm (as in
      // many containers) is passed over.
      struct statvfs room {};
      if (statvfs("/dev/shm", &room) != 0 || room.f_bavail * room.f_frsize < (uint64_t{3} << 30)) return;
      char name[] = "/dev/shm/splyce-kill-XXXXXX";
      if (mkdtemp(name) != nullptr) dir = name;
    }
    ~MemoryFolder() {
      if (dir != kept) fs::remove_all(dir);
      dir = kept;
    }
  } folder(dir);
  const std::string line = std::string(99, 'x') + "\n";
  const std::string line_written = std::string(99, 'x') + "\r\n";
  constexpr int LINES = 5'000'000 / SCALE;
  std::string old_page = M + "_a old " + M + "_a\n";
  std::string new_page = M + "_a new text " + M + "_a\r\n";
  old_page.reserve(old_page.size() + LINES * line.size());
  new_page.reserve(new_page.size() + LINES * line_written.size());
  for (int i = 0; i < LINES; ++i) {
    old_page += line;
    new_page += line_written;
  }
  write("menu.txt", M + "_a new text " + M + "_a");

  // First a run that is left to finish, to know how long the whole job takes.
  write("big.htm", old_page);
  const Clock::time_point began = Clock::now();
  StartedProcess whole_run = start(dir, {"menu.txt", "big.htm"});
  ASSERT_TRUE(finished(whole_run));
  const auto whole = Clock::now() - began;
  ASSERT_TRUE(slurp("big.htm") == new_page);

  // Then kills at a spread of moments through such a run, and one as soon as
  // the new file has its first bytes.
  int old_seen = 0;
  int new_seen = 0;
  for (const double at : {0.5, -1.0}) {
    write("big.htm", old_page);
    StartedProcess killed = start(dir, {"menu.txt", "big.htm"});
    if (at >= 0) {
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(whole * at));
    } else {
      const Clock::time_point deadline = Clock::now() + whole * 2;
      while (Clock::now() < deadline) {
        const std::vector<std::string> t = temporaries();
        std::error_code ignored;
        if (!t.empty() && fs::file_size(t.front(), ignored) > 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    killed.send(SIGKILL);
    killed.wait_for(RUN_LIMIT);
    const std::string now = slurp("big.htm");
    const bool is_old = now == old_page;
    const bool is_new = now == new_page;
    EXPECT_TRUE(is_old || is_new) << "killed at " << at << ": the page is a mix of " << now.size() << " bytes";
    old_seen += is_old;
    new_seen += is_new;
    // A killed run cannot tidy up: its half-written new file stays, under a
    // name that says what it is.
    for (const std::string& t : temporaries()) fs::remove(t);
  }
  RecordProperty("kills_old", old_seen);
  RecordProperty("kills_new", new_seen);
}

// A large page with a second hard link is rewritten in place. Killed at any
// moment, the page holds its old bytes or all of the new ones, or, while it
// is short, a recovery file beside it holds all of the new text.
TEST_F(RealDiskTest, AKillDuringAnInPlaceRewriteLeavesTheWholeTextOnDisk) {
  if (!target().runner.empty()) GTEST_SKIP() << "kills the POSIX program directly";
  const std::string line = std::string(99, 'y') + "\n";
  const std::string line_written = std::string(99, 'y') + "\r\n";
  constexpr int LINES = 1'000'000 / SCALE;
  std::string old_page = M + "_a old " + M + "_a\n";
  std::string new_page = M + "_a new text " + M + "_a\r\n";
  for (int i = 0; i < LINES; ++i) {
    old_page += line;
    new_page += line_written;
  }
  write("menu.txt", M + "_a new text " + M + "_a");
  const auto recovery_files = [this] {
    std::vector<std::string> found;
    for (const std::string& t : temporaries()) {
      if (fs::path(t).filename().string().rfind(".splyce-recovery-", 0) == 0) found.push_back(t);
    }
    return found;
  };
  const auto fresh_page = [&] {
    fs::remove(path("big.htm"));
    fs::remove(path("twin.htm"));
    write("big.htm", old_page);
    fs::permissions(path("big.htm"), fs::perms(0640));
    ASSERT_EQ(link(path("big.htm").c_str(), path("twin.htm").c_str()), 0);
  };

  // A whole run first, to know how long it takes.
  fresh_page();
  const Clock::time_point began = Clock::now();
  StartedProcess whole_run = start(dir, {"menu.txt", "big.htm"});
  ASSERT_TRUE(finished(whole_run));
  const auto whole = Clock::now() - began;
  ASSERT_TRUE(slurp("twin.htm") == new_page);
  EXPECT_TRUE(temporaries().empty());

  // Kills at moments spread over a run, as soon as the recovery file has
  // bytes, and as soon as the page has been cut short.
  int old_seen = 0;
  int new_seen = 0;
  int recovered = 0;
  for (const double at : {0.3, 0.6, 0.9, -1.0, -2.0}) {
    fresh_page();
    StartedProcess killed = start(dir, {"menu.txt", "big.htm"});
    const Clock::time_point deadline = Clock::now() + whole * 3;
    if (at >= 0) {
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(whole * at));
    } else {
      while (Clock::now() < deadline) {
        std::error_code ignored;
        const std::vector<std::string> r = recovery_files();
        if (at == -1.0 && !r.empty() && fs::file_size(r.front(), ignored) > 0) break;
        if (at == -2.0 && fs::file_size(path("big.htm"), ignored) < old_page.size()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    killed.send(SIGKILL);
    killed.wait_for(RUN_LIMIT);
    const std::string now = slurp("big.htm");
    EXPECT_TRUE(now == slurp("twin.htm")) << "both names lead to the one file";
    EXPECT_EQ(fs::hard_link_count(path("big.htm")), 2u);
    EXPECT_EQ(fs::status(path("big.htm")).permissions(), fs::perms(0640));
    const bool is_old = now == old_page;
    const bool is_new = now == new_page;
    bool in_recovery = false;
    for (const std::string& r : recovery_files()) {
      std::ifstream in(r, std::ios::binary);
      const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The new text, the old bytes, and the last line that proves them.
      in_recovery |= held.size() > new_page.size() + old_page.size() && held.starts_with(new_page) &&
                     held.compare(new_page.size(), old_page.size(), old_page) == 0 &&
                     held.compare(new_page.size() + old_page.size(), 17, "\nsplyce-recovery ") == 0;
    }
    EXPECT_TRUE(is_old || is_new || in_recovery)
        << "killed at " << at << ": the page has " << now.size() << " bytes and no recovery file holds the new text";
    old_seen += is_old;
    new_seen += is_new;
    recovered += !is_old && !is_new && in_recovery;
    for (const std::string& t : temporaries()) fs::remove(t);
  }
  RecordProperty("kills_old", old_seen);
  RecordProperty("kills_new", new_seen);
  RecordProperty("kills_recovered", recovered);
}

}  // namespace
}  // namespace splyce::e2e::real_disk
