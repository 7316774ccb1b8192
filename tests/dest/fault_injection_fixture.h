// Every way the disk can let a run down, one at a time, at every point of a
// whole run: each fault must give its own lines and exit status, and leave
// every page either exactly as it was or exactly as a clean run writes it,
// with no temporary file beside it.
// What the fault injection tests share: the site and its scenarios, the disk
// that records every call, a run of a scenario, the figures of all the faults,
// and the comparison of a run with what it must lead to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/run_splyce.h"
#include "save/leftover_names.h"
#include "save/recovery_proof.h"
#include "support/memory_platform.h"
#include "support/run_in_turn.h"

namespace splyce::fault_injection {

using testing::MemoryPlatform;
using testing::run_in_turn;
using testing::Op;

inline const std::string NOTHING = "splyce: No file has been changed.\n";
inline const std::string NO_SOURCE = "splyce: Could not access source file.\n";

struct Page {
  std::string name;  // in /site
  std::string bytes;
  int links = 1;
};

inline const std::string SOURCE = "top\nSPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav\nSPLYCE_BLOCK_foot (c) SPLYCE_BLOCK_foot\n";
inline const std::string TWO_MARK_SOURCE = "x [[<b>shared</b>]] y";

// A site on which a clean run updates some pages, finds one identical, and
// passes over the rest; one page has a second hard link, so it is rewritten
// in place.
inline const std::vector<Page> PAGES = {
    {"a.htm", "<p>\nSPLYCE_BLOCK_nav\nold\nSPLYCE_BLOCK_nav\n</p>\n"},
    {"b.htm", "SPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav x"},
    {"c.html", "SPLYCE_BLOCK_foot a much longer old footer SPLYCE_BLOCK_foot\r\nSPLYCE_BLOCK_nav\r\nSPLYCE_BLOCK_nav\r\n"},
    {"d.htm", "no marks at all\n"},
    {"e.htm", "[[x]] SPLYCE_BLOCK_foot SPLYCE_BLOCK_foot [[y]]", 2},
    {"notes.txt", "SPLYCE_BLOCK_nav SPLYCE_BLOCK_nav"},
};

struct Scenario {
  std::string name;
  std::vector<std::string> options;
  std::string source = SOURCE;
  bool list_mode = false;         // the pages are named on the command line
  bool replacement_refused = false;  // no new file can be made beside a page
};

inline const std::vector<Scenario> SCENARIOS = {
    {"pattern", {}},
    {"list_verbose", {"--verbose"}, SOURCE, true},
    {"no_replacement", {}, SOURCE, false, true},
    {"two_marks", {"-s=[[", "-e=]]"}, TWO_MARK_SOURCE},
    {"simulation", {"--test", "--verbose"}},
};

inline void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

// One call the program made, as the disk saw it.
struct Call {
  Op op;
  int nth;            // 1-based among the calls of its kind
  std::string file;   // the last component of the name it concerns
  int64_t count = 0;  // bytes asked for, for write
  // Made while the requests to end the run were held: the run holds them
  // for the whole write-back of a page, and only then.
  bool held = false;
  // The close of a page's lock: the page was only read through it.
  bool lock_close = false;
};

// The in-memory disk, remembering every call, what a write was asked to
// take, and whether the signals were held meanwhile.
class RecordingPlatform : public MemoryPlatform {
 public:
  RecordingPlatform() {
    before = [this](Op op, const std::string& path) {
      const std::size_t slash = path.find_last_of('/');
      log.push_back({op, calls_of(op), slash == std::string::npos ? path : path.substr(slash + 1), pending_count_,
                     signals_held > 0, op == Op::close && closing_lock_});
      if (also_before) also_before(op, path);
    };
  }
  SysResult write(FileHandle& file, const char* src, int64_t count) override {
    pending_count_ = count;
    const SysResult written = MemoryPlatform::write(file, src, count);
    pending_count_ = 0;
    return written;
  }
  Lock try_lock(FileHandle& file, bool exclusive) override {
    locks_.insert(number_of(file));
    return MemoryPlatform::try_lock(file, exclusive);
  }
  std::vector<Call> log;
  std::function<void(Op, const std::string&)> also_before;

 protected:
  SysResult close_file(int fd, uint32_t mode_at_close) override {
    closing_lock_ = locks_.erase(fd) > 0;
    const SysResult closed = MemoryPlatform::close_file(fd, mode_at_close);
    closing_lock_ = false;
    return closed;
  }

 private:
  std::set<int> locks_;  // open files that took a lock
  bool closing_lock_ = false;
  int calls_of(Op op) const { return MemoryPlatform::calls(op); }
  int64_t pending_count_ = 0;
};

struct RunState {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // every file on the disk afterwards
  std::vector<Call> calls;
};

inline std::vector<std::string> arguments(const Scenario& s) {
  std::vector<std::string> args = s.options;
  args.push_back("site/menu.txt");
  if (s.list_mode) {
    for (const Page& p : PAGES) args.push_back(p.name);
  }
  return args;
}

// Runs the scenario; `emptied` pages are empty, which a run passes over
// without a word; `shrunk` pages hold only their first half; `setup` can add
// faults and hooks.
inline RunState run(const Scenario& s, const std::set<std::string>& emptied = {},
             const std::set<std::string>& shrunk = {},
             const std::function<void(RecordingPlatform&)>& setup = nullptr, int in_flight = 1) {
  RecordingPlatform disk;
  disk.add_file("site/menu.txt", s.source);
  for (const Page& p : PAGES) {
    disk.add_file("site/" + p.name, emptied.count(p.name)  ? ""
                                    : shrunk.count(p.name) ? p.bytes.substr(0, p.bytes.size() / 2)
                                                           : p.bytes);
    disk.set_links("site/" + p.name, p.links);
  }
  disk.replacement_refused = s.replacement_refused;
  if (setup) setup(disk);
  RunState state;
  SyncInTurn syncs(in_flight);
  state.status = run_splyce(disk, arguments(s), syncs);
  state.out = disk.out;
  state.err = disk.err;
  for (const std::string& f : disk.all_files()) state.files[f] = disk.file(f);
  state.calls = disk.log;
  return state;
}

inline std::string original(const Scenario& s, const std::string& file) {
  if (file == "/site/menu.txt") return s.source;
  for (const Page& p : PAGES) {
    if ("/site/" + p.name == file) return p.bytes;
  }
  return "";
}

inline bool simulates(const Scenario& s) {
  return std::find(s.options.begin(), s.options.end(), "--test") != s.options.end();
}

// The name a page has in the run's messages.
inline std::string full_path(const Scenario& s, const std::string& page) { return s.list_mode ? page : "./" + page; }

struct Tally {
  int faults = 0;
  int pages_compared = 0;
  int pages_lost = 0;
};
inline Tally tally;

// What a fault at one call must lead to, told from a clean run.
struct Expectation {
  int status;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

inline void compare(const Scenario& s, const RunState& got, const Expectation& want, const std::string& what) {
  ++tally.faults;
  EXPECT_EQ(got.status, want.status) << what;
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.err, want.err) << what;
  EXPECT_EQ(got.files.size(), want.files.size()) << what << ": a file was left behind or lost";
  for (const auto& [file, bytes] : want.files) {
    ++tally.pages_compared;
    const auto it = got.files.find(file);
    const bool same = it != got.files.end() && it->second == bytes;
    if (!same && (it == got.files.end() || it->second != original(s, file))) ++tally.pages_lost;
    EXPECT_TRUE(same) << what << ": " << file;
  }
  for (const auto& [file, bytes] : got.files) {
    if (want.files.count(file)) continue;
    EXPECT_EQ(file.find(".splyce-"), std::string::npos) << what << ": temporary file left behind";
  }
}

}  // namespace splyce::fault_injection
