// Every way the disk can let a run down, one at a time, at every point of a
// whole run: each fault must give its own lines and exit status, and leave
// every page either exactly as it was or exactly as a clean run writes it,
// with no temporary file beside it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/run_splyce.h"
#include "save/leftover_names.h"
#include "save/recovery_proof.h"
#include "support/memory_platform.h"
#include "support/run_in_turn.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::run_in_turn;
using testing::Op;

const std::string NOTHING = "splyce: No file has been changed.\n";
const std::string NO_SOURCE = "splyce: Could not access source file.\n";

struct Page {
  std::string name;  // in /site
  std::string bytes;
  int links = 1;
};

const std::string SOURCE = "top\nSPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav\nSPLYCE_BLOCK_foot (c) SPLYCE_BLOCK_foot\n";
const std::string TWO_MARK_SOURCE = "x [[<b>shared</b>]] y";

// A site on which a clean run updates some pages, finds one identical, and
// passes over the rest; one page has a second hard link, so it is rewritten
// in place.
const std::vector<Page> PAGES = {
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

const std::vector<Scenario> SCENARIOS = {
    {"pattern", {}},
    {"list_verbose", {"--verbose"}, SOURCE, true},
    {"no_replacement", {}, SOURCE, false, true},
    {"two_marks", {"-s=[[", "-e=]]"}, TWO_MARK_SOURCE},
    {"simulation", {"--test", "--verbose"}},
};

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

std::vector<std::string> arguments(const Scenario& s) {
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
RunState run(const Scenario& s, const std::set<std::string>& emptied = {},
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

std::string original(const Scenario& s, const std::string& file) {
  if (file == "/site/menu.txt") return s.source;
  for (const Page& p : PAGES) {
    if ("/site/" + p.name == file) return p.bytes;
  }
  return "";
}

bool simulates(const Scenario& s) {
  return std::find(s.options.begin(), s.options.end(), "--test") != s.options.end();
}

// The name a page has in the run's messages.
std::string full_path(const Scenario& s, const std::string& page) { return s.list_mode ? page : "./" + page; }

struct Tally {
  int faults = 0;
  int pages_compared = 0;
  int pages_lost = 0;
} tally;

// What a fault at one call must lead to, told from a clean run.
struct Expectation {
  int status;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

// The pages in the order the run takes them, and for each call the page it
// concerns and whether it belongs to the page's load or to its write-back.
struct CallMap {
  std::vector<std::string> page_of;  // "" for the source or the directory
  std::vector<bool> writing;
  std::vector<bool> reader_close;    // the close after reading back a page rewritten in place
  // The look at a page rewritten in place, read back before it is told
  // Updated and its recovery file goes.
  std::vector<bool> checking_back;
  // The looks at a page's name and open file as it is opened, its lock (its
  // new file's, or its own), and the look that follows the lock: a failure
  // there is a page looked at afresh, or used unlocked.
  std::vector<bool> locking;
  // The look at what a page keeps besides its bytes before a new file is
  // given it (not the look again before the rename).
  std::vector<bool> learning_keeping;
  // A save of the page before this call is met by the look that follows
  // its lock, and the page is loaded anew: from the lock's making up to that
  // look. `picked_up_in_place`: only a save into the page itself is (the
  // look at the open page after a lock on the page itself).
  std::vector<bool> picked_up;
  std::vector<bool> picked_up_in_place;
  // The page was looked at for its load before this call: what the load
  // tells of it comes from that look.
  std::vector<bool> read_before;
};

std::string page_of_leftover(const std::string& name, const std::string& last_made) {
  if (const std::optional<std::string_view> page = recovery_file_page(name)) {
    return page->empty() ? last_made : std::string(*page);
  }
  const std::size_t unique_end = std::string(".splyce-").size() + 6;
  return name.size() > unique_end + 1 ? name.substr(unique_end + 1) : last_made;
}

CallMap map_calls(const std::vector<Call>& calls) {
  CallMap m;
  std::string temp_owner;
  std::map<std::string, int> confirming;  // looks still to come after a page's lock
  std::string moved_over;                  // the page whose new file took its place last
  std::string last_named;                  // the page that last had a file made or moved for it
  std::set<std::string> learned;           // pages whose new file has taken over what they keep
  std::string rewritten;                   // the page last truncated in place, until its recovery file goes
  std::map<std::string, Op> last_open;     // how each page's own file was last opened
  std::set<std::string> locked_pages;      // pages whose new file, their lock, was made
  std::set<std::string> looked_after_lock; // pages looked at after their lock
  std::set<std::string> read_pages;        // pages looked at for their load
  std::string page_locked_itself;          // the page whose own lock was taken last
  for (const Call& c : calls) {
    std::string page = c.file;
    // The write-back's files carry their page's name; a folder sync makes a
    // name of the last page made or moved durable.
    if (page.rfind(".splyce-", 0) == 0) page = page_of_leftover(page, temp_owner);
    if (c.op == Op::sync_folder) page = last_named;
    if (page == "menu.txt" || page == "site" || page == "." || page.empty()) page.clear();
    // The disk tells which calls the write-back made: those under a hold,
    // but for the close of the page's lock once its new file took its place.
    const bool lock_close = c.lock_close || (c.op == Op::close && !page.empty() && page == moved_over);
    if (lock_close) moved_over.clear();
    if (c.op == Op::commit_replacement) moved_over = page;
    const bool writing = c.held && !page.empty() && !lock_close;
    const bool locking = !page.empty() && (c.op == Op::try_lock || (confirming[page] > 0 && (c.op == Op::inspect ||
                                                                                             c.op == Op::inspect_open)));
    if (c.op == Op::try_lock) {
      // The page's own lock, or its new file's, whose open file is looked
      // at then (still named?).
      confirming[page] = 1;
    } else if (locking) {
      --confirming[page];
    }
    // The looks at a page's name and open file as it is opened: a failure
    // leaves the load to ask the open file itself.
    if (c.op == Op::open_for_reading && !c.held && !page.empty()) confirming[page] = 2;
    m.locking.push_back(locking);
    // From the making of the page's new file, its lock, to the look at the
    // page after it.
    const bool lock_made = c.held && (c.op == Op::create_replacement || c.op == Op::create_recovery) &&
                           !page.empty() && !locked_pages.count(page);
    if (lock_made) locked_pages.insert(page);
    const bool before_look = locked_pages.count(page) && !looked_after_lock.count(page);
    m.picked_up.push_back(before_look);
    m.picked_up_in_place.push_back(false);
    if (before_look && c.op == Op::inspect && c.file == page) {
      looked_after_lock.insert(page);
      m.locking.back() = true;
    }
    if (c.op == Op::try_lock && c.file == page && !page.empty()) {
      page_locked_itself = page;
      m.picked_up_in_place.back() = true;
    }
    if (c.op == Op::inspect_open && page_locked_itself == page && !page.empty()) {
      m.picked_up_in_place.back() = true;
      page_locked_itself.clear();
    }
    m.read_before.push_back(read_pages.count(page) > 0);
    if (c.op == Op::inspect && !c.held) read_pages.insert(page);
    m.learning_keeping.push_back(c.op == Op::keeping_of && !learned.count(page));
    if (c.op == Op::keeping_of) learned.insert(page);
    if (c.op == Op::create_replacement) learned.erase(page);
    if (c.op == Op::create_replacement || c.op == Op::create_recovery) temp_owner = page;
    if (c.op == Op::create_recovery || c.op == Op::commit_replacement) last_named = page;
    m.page_of.push_back(page);
    m.writing.push_back(writing);
    // A page's file opened only for reading loses nothing when its close
    // fails: the page opened for its load, or read back.
    m.reader_close.push_back(c.op == Op::close && writing && c.file == page && last_open[page] == Op::open_for_reading);
    if (c.file == page && (c.op == Op::open_for_reading || c.op == Op::open_for_rewriting ||
                           c.op == Op::open_for_rewriting_if)) {
      last_open[page] = c.op;
    }
    m.checking_back.push_back(writing && page == rewritten &&
                              (c.op == Op::open_for_reading || c.op == Op::read || c.op == Op::inspect_open));
    if (c.op == Op::open_for_rewriting_if && writing) rewritten = page;
    if (c.op == Op::remove || page != rewritten) rewritten.clear();
  }
  return m;
}

// The lines of a clean run up to the page's "Updated" line.
std::string out_before_update(const std::string& out, const std::string& page) {
  const std::size_t at = out.find("splyce: Updated " + page + "\n");
  return at == std::string::npos ? out : out.substr(0, at);
}

// `clean` is the run that would have written the page.
Expectation expect_write_failure(const Scenario& s, const RunState& clean, const std::string& page,
                                 const std::string& page_bytes_now) {
  Expectation e{1, out_before_update(clean.out, page), "splyce: Error writing file " + full_path(s, page) + "\n", {}};
  for (const auto& [file, bytes] : clean.files) {
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const bool updated_before = e.out.find("splyce: Updated " + name + "\n") != std::string::npos;
    e.files[file] = updated_before ? bytes : original(s, file);
  }
  e.files["/site/" + page] = page_bytes_now;
  return e;
}

// A page rewritten in place that is not told Updated keeps its recovery
// file, where one could be made.
void keep_recovery_file(const Scenario& s, const RunState& clean, const std::string& page, Expectation& want) {
  if (s.replacement_refused) return;
  const std::string& fresh = clean.files.at("/site/" + page);
  const std::string& old = original(s, "/site/" + page);
  want.files["/site/" + recovery_name_of(MemoryPlatform(), page)] =
      fresh + old + recovery_trailer({fresh.size(), sha256_of(fresh), old.size(), sha256_of(old)});
}

Expectation expect_all_untouched(const Scenario& s, int status, const std::string& out, const std::string& err,
                                 const RunState& clean) {
  Expectation e{status, out, err, {}};
  for (const auto& [file, bytes] : clean.files) e.files[file] = original(s, file);
  return e;
}

void compare(const Scenario& s, const RunState& got, const Expectation& want, const std::string& what) {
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

// The call is the first after a page's new file took its place, but for the
// close of the page's lock.
bool follows_a_move(const std::vector<Call>& calls, std::size_t i) {
  while (i > 0 && calls[i - 1].op == Op::close) --i;
  return i > 0 && calls[i - 1].op == Op::commit_replacement;
}

// The lines a run printed for `page`: from its "Entering file" line up to
// the next page's (empty where the run was not verbose).
std::string page_lines(const std::string& out, const Scenario& s, const std::string& page) {
  const std::string entering = "splyce: Entering file ";
  const std::size_t at = out.find(entering + full_path(s, page) + " (");
  if (at == std::string::npos) return "";
  const std::size_t next = out.find(entering, at + 1);
  return out.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

// Each call of the clean run fails in turn (a write also after taking none,
// half or all but one of its bytes), and the run must end as told above.
TEST_P(FaultSweep, EveryCallFailingAloneLeavesEveryPageWhole) {
  const Scenario& s = GetParam();
  const RunState clean = run(s);
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.err, "");
  const CallMap map = map_calls(clean.calls);

  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const Call& c = clean.calls[i];
    const std::string& page = map.page_of[i];
    std::vector<int64_t> keeps{-1};
    if (c.op == Op::write) keeps = {-1, 0, c.count / 2, c.count - 1};
    for (const int64_t keep : keeps) {
      const std::string what = s.name + ": call " + std::to_string(i) + " (op " + std::to_string(int(c.op)) +
                               " #" + std::to_string(c.nth) + " on '" + c.file + "', keep " +
                               std::to_string(keep) + ")";
      const RunState got = run(s, {}, {}, [&](RecordingPlatform& d) { d.faults.push_back({c.op, c.nth, keep}); });
      Expectation want;
      if (c.op == Op::change_directory) {
        // The source is still found from where the run began, but the pages
        // are not beside it there.
        want = expect_all_untouched(s, 0, got.out, got.err, clean);
        EXPECT_EQ(got.err.find("splyce: Error writing"), std::string::npos) << what;
        EXPECT_NE(got.out.find(NOTHING), std::string::npos) << what;
      } else if (c.op == Op::list_directory && (s.list_mode || c.nth > 1)) {
        // The look for what killed runs left: none is seen, none was there.
        want = {0, clean.out, "", clean.files};
      } else if (map.locking[i]) {
        // A page whose lock cannot be had, or whose name or open file cannot
        // be looked at then, is used unlocked, as on a file system without locks.
        want = {0, clean.out, "", clean.files};
        // Its own new file that cannot be looked at is taken for another's:
        // made again, and the page loaded anew under it.
        if (c.file.rfind(".splyce-new-of-", 0) == 0 && c.op != Op::try_lock) {
          const std::string lines = page_lines(clean.out, s, page);
          if (!lines.empty()) want.out.insert(want.out.find(lines), lines.substr(0, lines.find("splyce: Updated ")));
        }
      } else if (c.op == Op::list_directory) {
        want = expect_all_untouched(s, 1, s.options.empty() ? "" : got.out, "splyce: Cannot access destination directory.\n",
                                    clean);
        EXPECT_EQ(got.out.find("splyce: Updated"), std::string::npos) << what;
      } else if (page.empty()) {
        // The source: only the close may fail without harm.
        want = c.op == Op::close ? Expectation{0, clean.out, "", clean.files}
                                 : expect_all_untouched(s, 1, got.out, NO_SOURCE, clean);
        if (c.op != Op::close) {
          EXPECT_EQ(got.out.find("splyce: Updated"), std::string::npos) << what;
        }
      } else if (c.op == Op::open_private && c.file.rfind(".splyce-new-of-", 0) == 0) {
        // Another's new file under the page's name for it cannot be looked
        // at: taken as held, and looked at again after a pause.
        want = {0, clean.out, "", clean.files};
      } else if (c.op == Op::open_private && !map.writing[i] && !simulates(s)) {
        // The page's recovery file cannot be looked at: looked for again
        // under the page's lock, and not there.
        want = {0, clean.out, "", clean.files};
      } else if (c.op == Op::open_private && !map.writing[i]) {
        // The page's recovery file cannot be looked at: it may hold the
        // page's new text, so a run that only reads stops there and names
        // it, as it does for a recovery file it may not use.
        const std::string planted = "/site/" + c.file;
        RunState stopped = run(s, {}, {}, [&planted](RecordingPlatform& d) { d.add_file(planted, "not the run's"); });
        stopped.files.erase(planted);
        want = {stopped.status, stopped.out, stopped.err, stopped.files};
        EXPECT_NE(stopped.err.find("splyce: Recovery file "), std::string::npos) << what;
      } else if (!map.writing[i]) {
        // Loading a page: the page is passed over with its own line.
        if (c.op == Op::close) {
          want = {0, clean.out, "", clean.files};
        } else {
          const RunState without = run(s, {page});
          const std::string line = c.op == Op::inspect_open ? "splyce: Cannot access file "
                                   : c.op == Op::open_for_reading ? "splyce: Cannot open "
                                                                  : "splyce: Cannot read ";
          want = {without.status, without.out, line + full_path(s, page) + "\n", without.files};
          want.files["/site/" + page] = original(s, "/site/" + page);
        }
      } else if (map.checking_back[i]) {
        // The page rewritten in place cannot be read back: not told
        // Updated, and its recovery file stays.
        want = expect_write_failure(s, clean, page, clean.files.at("/site/" + page));
        keep_recovery_file(s, clean, page, want);
      } else if (c.op == Op::create_replacement || c.op == Op::give_keeping || map.learning_keeping[i] ||
                 c.op == Op::commit_replacement || c.op == Op::create_recovery || map.reader_close[i]) {
        // No new file beside the page, one that cannot be the page in every
        // respect, one that cannot take its place, no recovery file, or a
        // failed close after reading the page back: the page is still
        // rewritten, in place where need be.
        want = {0, clean.out, "", clean.files};
      } else if (c.op == Op::sync_folder && follows_a_move(clean.calls, i)) {
        // The new file has taken the page's place, but its name may not be
        // on the disk: not Updated, and the run ends as for a failed write.
        want = expect_write_failure(s, clean, page, clean.files.at("/site/" + page));
      } else if (c.op == Op::remove && c.file.rfind(".splyce-new-of-", 0) == 0) {
        // The page's new file, its lock, after a rewrite in place: left
        // empty, for the next run to clear as a killed run's.
        want = {0, clean.out, "", clean.files};
        want.files["/site/" + c.file] = "";
      } else if (c.op == Op::remove) {
        // The recovery file after a rewrite that went well: it stays, and
        // holds the page's new text and the line that proves it.
        want = {0, clean.out, "", clean.files};
        const std::string& fresh = clean.files.at("/site/" + page);
        const std::string& old = original(s, "/site/" + page);
        want.files["/site/" + c.file] =
            fresh + old + recovery_trailer({fresh.size(), sha256_of(fresh), old.size(), sha256_of(old)});
      } else {
        want = expect_write_failure(s, clean, page, original(s, "/site/" + page));
      }
      compare(s, got, want, what);
    }
  }
}

// A read that comes back short is the end of the file: the page shrank in
// place after its size was taken. The run treats the page as holding what
// was read; once it has the page's lock, it finds the page changed since
// and loads it again, as it is now.
TEST_P(FaultSweep, AShortReadIsTheEndOfThePage) {
  const Scenario& s = GetParam();
  const RunState clean = run(s);
  const CallMap map = map_calls(clean.calls);
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const Call& c = clean.calls[i];
    const std::string& page = map.page_of[i];
    if (c.op != Op::read || page.empty()) continue;
    const std::string what = s.name + ": read #" + std::to_string(c.nth) + " of " + page + " comes back short";
    const std::string half = original(s, "/site/" + page).substr(0, original(s, "/site/" + page).size() / 2);
    const RunState got = run(s, {}, {}, [&](RecordingPlatform& d) {
      d.also_before = [&d, &c, &page, &half](Op op, const std::string&) {
        if (op == Op::read && d.calls(Op::read) == c.nth) d.change_file("/site/" + page, half);
      };
    });
    Expectation want;
    if (!map.writing[i]) {
      const RunState as_if = run(s, {}, {page});
      want = {as_if.status, as_if.out, as_if.err, as_if.files};
      if (!simulates(s) && as_if.out.find("splyce: Updated " + page + "\n") != std::string::npos) {
        // No longer what was loaded when its lock is had: loaded again, as
        // it is now, and walked again.
        const std::string lines = page_lines(as_if.out, s, page);
        const std::size_t at = as_if.out.find(lines);
        if (!lines.empty()) want.out.insert(at, lines.substr(0, lines.find("splyce: Updated ")));
      }
    } else {
      want = expect_write_failure(s, clean, page, half);
      if (map.checking_back[i]) keep_recovery_file(s, clean, page, want);
    }
    compare(s, got, want, what);
  }
}

// Another program saves a page at each moment of its write-back in turn,
// either as a new file that takes the page's name or into the page itself.
// Up to the last check before the page is replaced or truncated, that save
// wins: the page is not written and the run fails as for any failed write.
// Between the last check and the rename a save is still lost: no system call
// renames only while a name still leads to a given file.
TEST_P(FaultSweep, AnotherProgramsSaveSinceTheLoadIsNeverOverwritten) {
  const Scenario& s = GetParam();
  if (simulates(s)) return;
  const RunState clean = run(s);
  const CallMap map = map_calls(clean.calls);
  const std::string OTHER = "saved by another program\r\n";
  for (const bool as_new_file : {true, false}) {
    for (std::size_t i = 0; i < clean.calls.size(); ++i) {
      const std::string& page = map.page_of[i];
      if (page.empty() || !map.writing[i]) continue;
      const Op op = clean.calls[i].op;
      // Past the point of no return the page is this run's to write.
      bool truncated_before = false;
      for (std::size_t j = 0; j < i; ++j) {
        truncated_before |= map.page_of[j] == page && (clean.calls[j].op == Op::open_for_rewriting_if ||
                                                       clean.calls[j].op == Op::commit_replacement);
      }
      if (truncated_before) continue;
      const std::string what = s.name + ": another save of " + page + (as_new_file ? " as a new file" : " in place") +
                               " before call " + std::to_string(i);
      const RunState got = run(s, {}, {}, [&, i](RecordingPlatform& d) {
        d.also_before = [&d, &page, &OTHER, as_new_file, i](Op, const std::string&) {
          if (d.log.size() != i + 1) return;
          if (as_new_file) {
            d.add_file("/site/" + page, OTHER);
          } else {
            d.change_file("/site/" + page, OTHER);
          }
        };
      });
      Expectation want;
      if (op == Op::commit_replacement) {
        want = {0, clean.out, "", clean.files};
      } else if (map.picked_up[i] || (map.picked_up_in_place[i] && !as_new_file)) {
        // Met by the look after the page's lock: loaded anew, it holds no
        // block, and is left as the other program saved it.
        const RunState as_if = run(s, {}, {}, [&page, &OTHER](RecordingPlatform& d) { d.change_file("/site/" + page, OTHER); });
        want = {0, clean.out, "", clean.files};
        const std::string updated = "splyce: Updated " + page + "\n";
        want.out.replace(want.out.find(updated), updated.size(), page_lines(as_if.out, s, page));
        want.files["/site/" + page] = OTHER;
        if (want.out.find("splyce: Updated ") == std::string::npos) want.out += NOTHING;
      } else {
        want = expect_write_failure(s, clean, page, OTHER);
      }
      compare(s, got, want, what);
    }
  }
}

// A second run of the tool saves the page of each call in turn, right
// before that call: it opens the page and tries its lock, and saves (adds a
// line at the end) only when it gets it, as a run that waits would save
// later. The first run must never be in the middle of a page then: every
// page ends with both changes, and the first run prints what a run alone
// prints.
TEST_P(FaultSweep, ASecondRunSavingBetweenAnyTwoCallsLosesNoChange) {
  const Scenario& s = GetParam();
  if (simulates(s)) return;
  const RunState clean = run(s);
  const CallMap map = map_calls(clean.calls);
  const std::string SECOND = "<!-- the second run's change -->";
  int saved_between = 0;
  int held_off = 0;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const std::string page = map.page_of[i];
    if (page.empty()) continue;
    bool saved = false;
    const RunState got = run(s, {}, {}, [&, i](RecordingPlatform& d) {
      auto outer_calls = std::make_shared<std::size_t>(0);
      auto inside = std::make_shared<bool>(false);
      d.also_before = [&d, &saved, &held_off, &page, &SECOND, i, outer_calls, inside](Op, const std::string&) {
        if (*inside || (*outer_calls)++ != i) return;
        *inside = true;
        // As a run takes a page: its new file, made only where none is, and held.
        std::string made;
        std::string target;
        FileHandle lock = d.create_beside("/site/" + page, NewFileName{new_file_name_of(d, page), 0, ""},
                                          NewFilePurpose::recovery, nullptr, made, target);
        // Where no file can be made beside the page, the page itself is locked.
        FileHandle itself;
        if (!lock.is_open() && !d.has_file("/site/" + new_file_name_of(d, page))) {
          itself = d.open_for_reading("/site/" + page);
          if (d.try_lock(itself, true) != FileSystem::Lock::taken) itself.close();
        }
        if ((lock.is_open() && d.try_lock(lock, true) == FileSystem::Lock::taken) || itself.is_open()) {
          d.change_file("/site/" + page, d.file("/site/" + page) + SECOND);
          saved = true;
        } else {
          ++held_off;
        }
        lock.close();
        if (!made.empty()) d.remove_file(made);
        *inside = false;
      };
    });
    saved_between += saved;
    Expectation want{0, clean.out, "", clean.files};
    if (saved) {
      want.files["/site/" + page] += SECOND;
      // Saved before the first run loaded the page: it loaded the longer
      // page. Saved after its load, before its lock: loaded again, longer.
      const std::string entering = "splyce: Entering file " + full_path(s, page) + " (";
      const std::size_t at = clean.out.find(entering);
      if (at != std::string::npos && got.out != clean.out) {
        const std::size_t number = at + entering.size();
        const std::size_t end = clean.out.find(' ', number);
        const long bytes = std::stol(clean.out.substr(number, end - number));
        const std::string first = page_lines(clean.out, s, page);
        const std::string lines = first.substr(0, first.find("splyce: Updated "));
        want.out.replace(number, end - number, std::to_string(bytes + static_cast<long>(SECOND.size())));
        if (map.read_before[i] && clean.out.find("splyce: Updated " + page + "\n") != std::string::npos) {
          want.out.insert(at, lines);
        }
      }
    }
    compare(s, got, want, s.name + ": a second run's save of " + page + " before call " + std::to_string(i));
  }
  EXPECT_GT(held_off, 0) << "some calls fall while the first run holds the page";
  EXPECT_GT(saved_between, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return row.param.name; });

// The failure points one by one on a small site, with the lines and exit
// status written out in full.
struct NamedFault {
  const char* name;
  std::function<void(MemoryPlatform&)> arrange;
  int status;
  std::string out;
  std::string err;
  bool first_updated;  // first.htm holds the new text afterwards
  bool second_updated;
};

const std::string FIRST = "SPLYCE_BLOCK_nav\nold\nSPLYCE_BLOCK_nav\n";
const std::string SECOND = "<p>SPLYCE_BLOCK_nav SPLYCE_BLOCK_nav</p>";
const std::string FIRST_NEW = "SPLYCE_BLOCK_nav\r\n<a>new</a>\r\nSPLYCE_BLOCK_nav\r\n";
const std::string SECOND_NEW = "<p>SPLYCE_BLOCK_nav\r\n<a>new</a>\r\nSPLYCE_BLOCK_nav</p>";
const std::string BOTH = "splyce: Updated first.htm\nsplyce: Updated second.htm\n";

// Claims a size for one file that the disk does not have, as a size query
// of a huge file would.
class SizeLyingPlatform : public MemoryPlatform {
 public:
  FileInfo inspect(const std::string& path) override {
    FileInfo info = MemoryPlatform::inspect(path);
    if (info.exists && !huge.empty() && path.find(huge) != std::string::npos) info.size = size;
    return info;
  }
  FileInfo inspect_open(FileHandle& file) override {
    FileInfo info = MemoryPlatform::inspect_open(file);
    if (info.exists && !huge.empty() && path_of(file).find(huge) != std::string::npos) info.size = size;
    return info;
  }
  std::string huge;  // the name the lie is told of; none when empty
  int64_t size = 0;
};

auto nth(Op op, int n, int64_t keep = -1) {
  return [=](MemoryPlatform& d) { d.faults.push_back({op, n, keep}); };
}
auto both(std::function<void(MemoryPlatform&)> first, std::function<void(MemoryPlatform&)> second) {
  return [=](MemoryPlatform& d) {
    first(d);
    second(d);
  };
}
auto huge(const std::string& name, int64_t size) {
  return [=](MemoryPlatform& d) {
    auto& lying = static_cast<SizeLyingPlatform&>(d);
    lying.huge = name;
    lying.size = size;
  };
}
// Changes the disk at the write-back of second.htm: the look at its name just
// before the rename.
auto at_write_back(std::function<void(MemoryPlatform&)> change) {
  return [=](MemoryPlatform& d) {
    d.before = [&d, change](Op op, const std::string& path) {
      if (op == Op::inspect && path.find("second.htm") != std::string::npos && d.calls(op, path) == 2) change(d);
    };
  };
}

const std::string WRITE_ERROR = "splyce: Error writing file second.htm\n";
const std::string FIRST_ONLY = "splyce: Updated first.htm\n";

const std::vector<NamedFault> NAMED_FAULTS = {
    {"source_size_query", nth(Op::inspect_open, 1), 1, "", NO_SOURCE, false, false},
    {"source_too_large", huge("menu.txt", INT32_MAX), 1, "", "splyce: File size too large.\n", false, false},
    {"source_of_2GiB", huge("menu.txt", int64_t{1} << 31), 1, "", "splyce: File size too large.\n", false, false},
    {"source_open", nth(Op::open_for_reading, 1), 1, "", NO_SOURCE, false, false},
    {"source_read", nth(Op::read, 1), 1, "", NO_SOURCE, false, false},
    {"source_read_nothing", nth(Op::read, 1, 0), 1, "", NO_SOURCE, false, false},
    // A page's lock is confirmed by a look at its name, which gives its size
    // too; where that look fails, the open file is asked.
    {"page_size_query", both(nth(Op::inspect, 1), nth(Op::inspect_open, 3)), 0, "splyce: Updated second.htm\n",
     "splyce: Cannot access file first.htm\n",
     false, true},
    {"page_of_2GiB", huge("first.htm", int64_t{1} << 31), 0, "splyce: Updated second.htm\n",
     "splyce: Cannot access file first.htm\n", false, true},
    {"page_allocation", huge("first.htm", INT32_MAX - 5), 0, "splyce: Updated second.htm\n",
     "splyce: File too large: first.htm\n", false, true},
    {"page_open", nth(Op::open_for_reading, 2), 0, "splyce: Updated second.htm\n", "splyce: Cannot open first.htm\n",
     false, true},
    {"page_read", nth(Op::read, 2), 0, "splyce: Updated second.htm\n", "splyce: Cannot read first.htm\n", false, true},
    {"page_read_nothing", nth(Op::read, 2, 0), 0, "splyce: Updated second.htm\n", "splyce: Cannot read first.htm\n",
     false, true},
    // The load's file, which holds the page's lock, is closed after the write-back.
    {"page_close_after_load", nth(Op::close, 3), 0, BOTH, "", true, true},
    // The write-back looks at a page's name once, just before the rename.
    // (The first look at each page's name confirms its lock.)
    {"check_before_rename_of_first", nth(Op::inspect, 3), 1, "", "splyce: Error writing file first.htm\n", false,
     false},
    {"check_before_rename", nth(Op::inspect, 6), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"attributes_not_carried", nth(Op::give_keeping, 2), 0, BOTH, "", true, true},
    {"sync_of_new_file", nth(Op::sync, 2), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"new_file_refused", nth(Op::create_replacement, 2), 0, BOTH, "", true, true},
    {"write_at_start", nth(Op::write, 2, 0), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"write_half_way", nth(Op::write, 2, static_cast<int64_t>(SECOND_NEW.size() / 2)), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"write_at_end", nth(Op::write, 2, static_cast<int64_t>(SECOND_NEW.size() - 1)), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    // The close of a new file synced and moved over its page loses nothing.
    {"close_after_move", nth(Op::close, 5), 0, BOTH, "", true, true},
    {"rename_refused", nth(Op::commit_replacement, 2), 0, BOTH, "", true, true},
    {"made_read_only", at_write_back([](MemoryPlatform& d) { d.add_file("second.htm", SECOND, true); }), 1,
     FIRST_ONLY, WRITE_ERROR, true, false},
    {"vanished", at_write_back([](MemoryPlatform& d) { d.remove("second.htm"); }), 1, FIRST_ONLY, WRITE_ERROR, true,
     false},
    {"vanished_before_rename",
     [](MemoryPlatform& d) {
       d.before = [&d](Op op, const std::string&) {
         if (op == Op::commit_replacement && d.calls(op) == 2) d.remove("second.htm");
       };
     },
     1, FIRST_ONLY, WRITE_ERROR, true, false},
};

void PrintTo(const NamedFault& c, std::ostream* os) { *os << c.name; }

class NamedFaults : public ::testing::TestWithParam<NamedFault> {};

TEST_P(NamedFaults, GiveTheirLinesAndKeepEveryPage) {
  const NamedFault& f = GetParam();
  SizeLyingPlatform disk;
  disk.add_file("menu.txt", "SPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav");
  disk.add_file("first.htm", FIRST);
  disk.add_file("second.htm", SECOND);
  f.arrange(disk);
  const int status = run_in_turn(disk, {"menu.txt", "first.htm", "second.htm"});
  ++tally.faults;
  EXPECT_EQ(status, f.status);
  EXPECT_EQ(disk.out, f.out);
  EXPECT_EQ(disk.err, f.err);
  EXPECT_EQ(disk.file("first.htm"), f.first_updated ? FIRST_NEW : FIRST);
  tally.pages_compared += 2;
  if (std::string(f.name).rfind("vanished", 0) == 0) {
    EXPECT_FALSE(disk.has_file("second.htm")) << "a vanished page is never made again";
  } else {
    EXPECT_EQ(disk.file("second.htm"), f.second_updated ? SECOND_NEW : SECOND);
  }
  for (const std::string& name : disk.all_files()) EXPECT_EQ(name.find(".splyce-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Points, NamedFaults, ::testing::ValuesIn(NAMED_FAULTS),
                         [](const ::testing::TestParamInfo<NamedFault>& row) { return row.param.name; });

// A page rewritten in place (it has a second hard link) first has its new
// text written to a recovery file beside it. A failed write of the page is
// undone from the copy in memory and the recovery file goes; when putting
// the old bytes back fails too, which no single fault brings about, the page
// is cut short but the recovery file keeps the whole new text.
TEST(InPlaceFaults, AFailedWriteIsUndoneAndOnlyASecondFaultLeavesTheRecoveryFile) {
  const auto site = [](MemoryPlatform& disk) {
    disk.add_file("menu.txt", "SPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav");
    disk.add_file("page.htm", FIRST);
    disk.set_links("page.htm", 2);
  };
  // Writes 1 to 3 fill the recovery file (the new text, the old bytes, the
  // line that proves them), write 4 fills the page, write 5 puts the old
  // bytes back.
  for (const int n : {1, 2, 3, 4}) {
    for (const int64_t keep : {int64_t{-1}, int64_t{0}, int64_t{20}}) {
      MemoryPlatform disk;
      site(disk);
      disk.faults.push_back({Op::write, n, keep});
      EXPECT_EQ(run_in_turn(disk, {"menu.txt", "page.htm"}), 1);
      EXPECT_EQ(disk.err, "splyce: Error writing file page.htm\n");
      EXPECT_EQ(disk.file("page.htm"), FIRST) << "write " << n << ", keep " << keep;
      EXPECT_EQ(disk.all_files(), (std::vector<std::string>{"/menu.txt", "/page.htm"}));
    }
  }
  MemoryPlatform disk;
  site(disk);
  disk.faults = {{Op::write, 4, 20}, {Op::write, 5, -1}};
  EXPECT_EQ(run_in_turn(disk, {"menu.txt", "page.htm"}), 1);
  EXPECT_EQ(disk.err, "splyce: Error writing file page.htm\n");
  EXPECT_NE(disk.file("page.htm"), FIRST) << "two faults in a row defeat an in-place rewrite";
  const std::vector<std::string> files = disk.all_files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].rfind("/.splyce-recovery-", 0), 0u) << files[0];
  EXPECT_EQ(files[0], "/.splyce-recovery-of-page.htm");
  EXPECT_EQ(disk.file(files[0]), FIRST_NEW + FIRST +
                                     recovery_trailer({FIRST_NEW.size(), sha256_of(FIRST_NEW), FIRST.size(),
                                                       sha256_of(FIRST)}))
      << "the whole new text is on the disk";
  EXPECT_TRUE(disk.node(files[0]).synced);
}

// A call told apart from every other of a run by what it does, to which
// page, and how many such calls on that page came before it: the same call
// in a run that keeps pages in flight and in one that does not.
struct CallKey {
  Op op;
  std::string page;
  int nth;
  bool operator<(const CallKey& other) const {
    return std::tie(op, page, nth) < std::tie(other.op, other.page, other.nth);
  }
};

std::vector<CallKey> keys_of(const RunState& run_state) {
  const CallMap map = map_calls(run_state.calls);
  std::map<std::pair<Op, std::string>, int> seen;
  std::vector<CallKey> keys;
  for (std::size_t i = 0; i < run_state.calls.size(); ++i) {
    const Op op = run_state.calls[i].op;
    keys.push_back({op, map.page_of[i], ++seen[{op, map.page_of[i]}]});
  }
  return keys;
}

struct InFlight {
  Scenario scenario;
  int pages;
};

void PrintTo(const InFlight& c, std::ostream* os) { *os << c.scenario.name << "_" << c.pages; }

class PagesInFlight : public ::testing::TestWithParam<InFlight> {
 protected:
  // Runs the scenario with each call of a clean run disturbed in turn, with
  // pages in flight and without: both runs must end alike, line for line
  // and byte for byte. `disturb` sets the disturbance up before the call
  // with the given number in its run.
  void sweep(const std::function<void(RecordingPlatform&, const CallKey&, std::size_t)>& disturb) {
    const InFlight& p = GetParam();
    const RunState clean = run(p.scenario, {}, {}, nullptr, p.pages);
    const RunState clean_in_turn = run(p.scenario);
    ASSERT_EQ(clean.out, clean_in_turn.out);
    ASSERT_EQ(clean.files, clean_in_turn.files);
    const std::vector<CallKey> keys = keys_of(clean);
    const std::vector<CallKey> keys_in_turn = keys_of(clean_in_turn);
    std::map<CallKey, std::size_t> index_in_turn;
    for (std::size_t i = 0; i < keys_in_turn.size(); ++i) index_in_turn[keys_in_turn[i]] = i;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto twin = index_in_turn.find(keys[i]);
      // A folder's sync serves every page moved since the last one: when it
      // fails, the pages moved with the failed page hold their new bytes
      // unreported, where one page at a time would not have moved them.
      if (twin == index_in_turn.end() || keys[i].page.empty() || keys[i].op == Op::sync_folder) continue;
      const std::string what = p.scenario.name + ", " + std::to_string(p.pages) + " in flight: call " +
                               std::to_string(i) + " (op " + std::to_string(int(keys[i].op)) + " #" +
                               std::to_string(keys[i].nth) + " on '" + keys[i].page + "')";
      const RunState got = run(p.scenario, {}, {}, [&](RecordingPlatform& d) { disturb(d, keys[i], i); }, p.pages);
      const RunState want =
          run(p.scenario, {}, {}, [&](RecordingPlatform& d) { disturb(d, keys[i], twin->second); });
      compare(p.scenario, got, {want.status, want.out, want.err, want.files}, what);
    }
  }
};

TEST_P(PagesInFlight, EachCallFailingEndsTheRunAsWithOnePageAtATime) {
  sweep([](RecordingPlatform& d, const CallKey& key, std::size_t at) {
    // The call's number among those of its kind in this run.
    d.also_before = [&d, key, at](Op, const std::string&) {
      if (d.log.size() == at + 1) d.faults.push_back({key.op, d.calls(key.op), -1});
    };
  });
}

TEST_P(PagesInFlight, AnotherProgramsSaveBeforeEachCallEndsTheRunAsWithOnePageAtATime) {
  if (simulates(GetParam().scenario)) return;
  for (const bool as_new_file : {true, false}) {
    sweep([as_new_file](RecordingPlatform& d, const CallKey& key, std::size_t at) {
      d.also_before = [&d, key, at, as_new_file](Op, const std::string&) {
        if (d.log.size() != at + 1) return;
        if (as_new_file) {
          d.add_file("/site/" + key.page, "saved by another program\r\n");
        } else {
          d.change_file("/site/" + key.page, "saved by another program\r\n");
        }
      };
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PagesInFlight,
                         ::testing::Values(InFlight{SCENARIOS[0], 2}, InFlight{SCENARIOS[0], 8},
                                           InFlight{SCENARIOS[1], 2}, InFlight{SCENARIOS[1], 8},
                                           InFlight{SCENARIOS[2], 8}, InFlight{SCENARIOS[3], 8},
                                           InFlight{SCENARIOS[4], 8}),
                         [](const ::testing::TestParamInfo<InFlight>& param_info) {
                           return param_info.param.scenario.name + "_" + std::to_string(param_info.param.pages);
                         });

class Figures : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("fault injection: %d faults injected, %d pages compared, %d pages lost\n", tally.faults,
                tally.pages_compared, tally.pages_lost);
  }
};
const auto* const figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
}  // namespace splyce
