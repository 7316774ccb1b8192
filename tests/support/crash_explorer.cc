/*
 * Searches the states a power loss during a run could leave and checks each against what the
 * program must guarantee. A site is run once on the in-memory platform with its disk changes
 * journaled. For each cut point in that journal, CrashStates and the persistence model give every
 * change a fate. Each distinct resulting disk is checked on its own, then run again to check that
 * the next run finishes every page or names the recovery file that blocks it. States that hold a
 * recovery file are explored again from that next run, within the depth and repair budgets, and
 * every count goes to one CrashReport.
 */
#include "support/crash_explorer.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include <algorithm>

#include "cli/run_splyce.h"
#include "save/leftover_names.h"
#include "save/recovery_proof.h"

namespace splyce::testing {
namespace {

std::string base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// names maps a path to an inode key in files; the result is null when the path is absent.
const std::string* bytes_of(const DiskImage& disk, const std::string& name) {
  const auto it = disk.names.find(name);
  return it == disk.names.end() ? nullptr : &disk.files.at(it->second).bytes;
}

struct Recorded {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<DiskChange> journal;
  DiskImage end;
};

// Syncs made only when one is waited for, and then every one waiting, the
// newest first.
class SyncsNewestFirst : public SyncQueue {
 public:
  explicit SyncsNewestFirst(int capacity) : capacity_(capacity) {}
  int capacity() const override { return capacity_; }
  // start only queues the ticket, and no sync happens here, so ready stays false until some finish
  // call has run.
  void start(FileSystem& files, FileHandle& file, SyncTicket& ticket) override {
    ticket.files = &files;
    ticket.file = &file;
    ticket.state = SyncTicket::State::queued;
    waiting_.push_back(&ticket);
  }
  bool ready(SyncTicket& ticket) override { return ticket.state == SyncTicket::State::done; }
  // Any finish syncs every waiting file, newest first, then empties the queue. For tickets started
  // for a, b and c, a finish on a syncs c, then b, then a. A ticket that was cancelled or never
  // started is not done and gets failed(0).
  SysResult finish(SyncTicket& ticket) override {
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
      (*it)->synced = (*it)->files->sync(*(*it)->file);
      (*it)->state = SyncTicket::State::done;
    }
    waiting_.clear();
    if (ticket.state != SyncTicket::State::done) return SysResult::failed(0);
    return ticket.synced;
  }
  void cancel(SyncTicket& ticket) override {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &ticket), waiting_.end());
    ticket.state = SyncTicket::State::idle;
  }

 private:
  int capacity_;
  std::vector<SyncTicket*> waiting_;
};

// setup runs before restore, so the image decides the files. Faults are added only when asked, and
// the next runs and repair explorations pass false. The site chooses between the two sync queues,
// both built with its in_flight.
Recorded run_on(const CrashSite& site, const DiskImage& start, bool with_faults) {
  MemoryPlatform disk;
  if (site.setup) site.setup(disk);
  disk.restore(start);
  if (with_faults && site.faults) site.faults(disk);
  Recorded run;
  disk.journal = &run.journal;
  SyncInTurn in_turn(site.in_flight);
  SyncsNewestFirst newest_first(site.in_flight);
  run.status = run_splyce(disk, site.args, site.newest_first ? static_cast<SyncQueue&>(newest_first) : in_turn);
  disk.journal = nullptr;
  run.out = disk.out;
  run.err = disk.err;
  run.end = disk.image();
  return run;
}

// What the site held before the first run, and what a run without a power
// loss leaves in it.
struct Facts {
  std::map<std::string, std::string> old_bytes;  // by page
  std::map<std::string, std::string> new_bytes;
  std::map<std::string, std::string> others;     // every file that is not a page
};

bool is_site_file(const Facts& facts, const std::string& name) {
  return facts.old_bytes.count(name) != 0 || facts.others.count(name) != 0;
}

// The pages a run's output reports Updated.
std::set<std::string> updated_pages(const Facts& facts, const std::string& out) {
  std::set<std::string> pages;
  std::istringstream lines(out);
  const std::string updated = "splyce: Updated ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(updated, 0) != 0) continue;
    const std::string name = base_name(line.substr(updated.size()));
    for (const auto& [page, bytes] : facts.old_bytes) {
      if (base_name(page) == name) pages.insert(page);
    }
  }
  return pages;
}

// The page's recovery file beside it, holding the whole new text and the
// line that proves it; the page what rewriting it in place leaves when cut.
bool recovery_holds(const Facts& facts, const DiskImage& disk, const std::string& page) {
  // The recovery file is looked up beside the page, joined without a doubled slash at /. It must
  // parse, start with exactly the new text with a matching SHA-256, and hold the old text after it
  // with a matching hash. The cut page must also pass left_by_rewrite given both texts.
  const std::string folder = folder_of(page);
  const auto found = disk.names.find(folder + (folder == "/" ? "" : "/") + recovery_name_of(MemoryPlatform(), base_name(page)));
  if (found == disk.names.end()) return false;
  const std::string& bytes = disk.files.at(found->second).bytes;
  const std::optional<RecoveryTrailer> trailer = parse_recovery_trailer(bytes);
  const std::string& fresh = facts.new_bytes.at(page);
  const std::string& cut = disk.files.at(disk.names.at(page)).bytes;
  if (!trailer || bytes.substr(0, trailer->length) != fresh || trailer->sha256 != sha256_of(fresh)) return false;
  const std::string_view old = std::string_view(bytes).substr(trailer->length, trailer->old_length);
  return trailer->old_sha256 == sha256_of(old) && left_by_rewrite(cut, fresh, &old);
}

using Fail = std::function<void(const std::string&)>;

// Each page must exist and hold its old bytes, its new bytes, or a cut backed by a whole recovery
// file. updated is passed only for the end of the journal, where a page the run reported Updated
// must hold its new bytes. Names other than site files must carry LEFTOVER_PREFIX, so leftovers
// are allowed, but no other file is.
void check_state(const Facts& facts, const DiskImage& disk, const std::set<std::string>* updated, const Fail& fail) {
  for (const auto& [page, old] : facts.old_bytes) {
    const std::string* bytes = bytes_of(disk, page);
    if (bytes == nullptr) {
      fail("the page is gone: " + page);
      continue;
    }
    const std::string& fresh = facts.new_bytes.at(page);
    if (*bytes != old && *bytes != fresh && !recovery_holds(facts, disk, page)) {
      fail("the page is cut and no whole recovery file beside it holds its new text: " + page);
    }
    if (updated != nullptr && updated->count(page) && *bytes != fresh) {
      fail("reported Updated, yet its new bytes are lost after a power loss at the end: " + page);
    }
  }
  for (const auto& [name, bytes] : facts.others) {
    const std::string* now = bytes_of(disk, name);
    if (now == nullptr || *now != bytes) fail("a file that is not a page changed: " + name);
  }
  for (const auto& [name, inode] : disk.names) {
    if (!is_site_file(facts, name) && base_name(name).rfind(LEFTOVER_PREFIX, 0) != 0) {
      fail("a file that is not the run's own appeared: " + name);
    }
  }
}

// For each page the next run left unfinished, the page must keep its bytes from before that run.
// Its stderr must also name a recovery file that sat in the page's folder beforehand. Every extra
// file left behind must be named as well. When no page was held back this way, the run must exit 0
// with an empty stderr.
void check_next_run(const Facts& facts, const DiskImage& before, const Recorded& next, const Fail& fail) {
  const auto named = [&](const std::string& name) { return next.err.find(base_name(name)) != std::string::npos; };
  bool any_named = false;
  for (const auto& [page, old] : facts.old_bytes) {
    const std::string* bytes = bytes_of(next.end, page);
    if (bytes != nullptr && *bytes == facts.new_bytes.at(page)) continue;
    bool kept_by_name = false;
    for (const auto& [name, inode] : before.names) {
      const bool recovery = base_name(name).rfind(RECOVERY_PREFIX, 0) == 0;
      kept_by_name |= recovery && folder_of(name) == folder_of(page) && named(name);
    }
    any_named |= kept_by_name;
    const std::string* was = bytes_of(before, page);
    if (!kept_by_name || bytes == nullptr || was == nullptr || *bytes != *was) {
      fail("the next run neither finishes the page nor names what keeps it from it: " + page);
    }
  }
  for (const auto& [name, bytes] : facts.others) {
    const std::string* now = bytes_of(next.end, name);
    if (now == nullptr || *now != bytes) fail("the next run changed a file that is not a page: " + name);
  }
  for (const auto& [name, inode] : next.end.names) {
    if (!is_site_file(facts, name) && !named(name)) fail("the next run leaves a file behind: " + name);
  }
  if (!any_named && (next.status != 0 || !next.err.empty())) {
    fail("the next run fails (" + std::to_string(next.status) + "): " + next.err);
  }
}

// The start value differs with at_end, so the same disk seen as an end state, which is also
// checked against the Updated lines, is not merged with that disk seen mid-run.
uint64_t state_key(const DiskImage& disk, bool at_end) {
  const std::hash<std::string_view> hash;
  uint64_t key = at_end ? 0x9e3779b97f4a7c15u : 0;
  for (const auto& [name, inode] : disk.names) {
    key = key * 1099511628211u ^ hash(name);
    key = key * 1099511628211u ^ inode;
    key = key * 1099511628211u ^ hash(disk.files.at(inode).bytes);
  }
  return key;
}

bool holds_recovery_file(const DiskImage& disk) {
  for (const auto& [name, inode] : disk.names) {
    if (base_name(name).rfind(RECOVERY_PREFIX, 0) == 0) return true;
  }
  return false;
}

// Prints one character per change: W for whole, L for lost, and any other fate f as the digit f -
// 1, so fate 3 prints as 2.
std::string fates_text(const std::vector<int>& fates) {
  std::string text;
  for (const int fate : fates) text += fate == WHOLE ? 'W' : fate == LOST ? 'L' : static_cast<char>('0' + fate - 1);
  return text;
}

class Explorer {
 public:
  // site, model and limits are held by reference and must outlive the explorer. The random stream
  // starts from limits.seed, so a given seed draws the same samples.
  Explorer(const CrashSite& site, const PersistenceModel& model, const CrashLimits& limits, Facts facts)
      : site_(site), model_(model), limits_(limits), facts_(std::move(facts)), random_(limits.seed) {}

  void explore(const DiskImage& start, bool with_faults, int depth, const std::string& where);
  CrashReport report;

 private:
  void at_moment(const CrashStates& states, const std::set<std::string>* updated, int depth,
                 const std::string& where);
  void check(const DiskImage& disk, const std::set<std::string>* updated, int depth, const std::string& what);

  const CrashSite& site_;
  const PersistenceModel& model_;
  const CrashLimits& limits_;
  const Facts facts_;
  std::mt19937_64 random_;
  // Holds the key of every state checked, including those met in repair explorations, so a state
  // reached twice is checked once.
  std::unordered_set<uint64_t> seen_;
};

void Explorer::explore(const DiskImage& start, bool with_faults, int depth, const std::string& where) {
  const Recorded run = run_on(site_, start, with_faults);
  const std::set<std::string> updated = updated_pages(facts_, run.out);
  const std::size_t end = run.journal.size();
  // Cut points step by stride, and the last one is moved to the end so that the final state is
  // always cut; end 10 with stride 4 gives 0, 4 and 10. Only the end point receives the Updated
  // pages.
  for (std::size_t point = 0; point <= end && report.violations < limits_.enough; point += limits_.stride) {
    if (point + limits_.stride > end) point = end;
    const CrashStates states(start, run.end, run.journal, point, model_);
    ++report.moments;
    at_moment(states, point == end ? &updated : nullptr, depth,
              where + " power lost after change " + std::to_string(point) + " of " + std::to_string(end));
  }
}

void Explorer::at_moment(const CrashStates& states, const std::set<std::string>* updated, int depth,
                         const std::string& where) {
  const std::vector<int>& fates = states.fates();
  std::vector<int> fate(fates.size(), WHOLE);
  const auto one = [&] {
    if (report.violations >= limits_.enough) return;
    ++report.combinations;
    check(states.state(fate), updated, depth, where + ", fates " + fates_text(fate));
  };
  // fates[i] counts the fates that change i can take. When there are no more than exhaustive
  // combinations, all of them are walked like a counter: a change's fate advances, and when it
  // reaches its count it resets to WHOLE and carries to the next change, until a carry runs past
  // the last one. Otherwise the explorer tries all whole, all lost, and then limits.samples random
  // draws.
  if (states.combinations(limits_.exhaustive + 1) <= limits_.exhaustive) {
    while (report.violations < limits_.enough) {
      one();
      std::size_t i = 0;
      for (; i < fate.size() && ++fate[i] == fates[i]; ++i) fate[i] = WHOLE;
      if (i == fate.size()) return;
    }
    return;
  }
  one();  // what a kill leaves
  std::fill(fate.begin(), fate.end(), LOST);
  one();
  for (int n = 0; n < limits_.samples; ++n) {
    for (std::size_t i = 0; i < fate.size(); ++i) {
      fate[i] = static_cast<int>(random_() % static_cast<uint64_t>(fates[i]));
    }
    one();
  }
}

void Explorer::check(const DiskImage& disk, const std::set<std::string>* updated, int depth,
                     const std::string& what) {
  // A state already seen with the same end flag is skipped before any check or next run.
  if (!seen_.insert(state_key(disk, updated != nullptr)).second) return;
  ++report.states;
  const Fail fail = [&](const std::string& why) {
    ++report.violations;
    // Every violation is counted, but only the first ten messages are kept, each with the site,
    // model and seed needed to replay it.
    if (report.first_violations.size() < 10) {
      report.first_violations.push_back(site_.name + " (" + model_.name + ", seed " + std::to_string(limits_.seed) +
                                        "):" + what + ": " + why);
    }
  };
  check_state(facts_, disk, updated, fail);
  const Recorded next = run_on(site_, disk, false);
  ++report.next_runs;
  check_next_run(facts_, disk, next, fail);
  // The repairing run is itself cut at every point, one level shallower and within the repairs
  // budget.
  if (depth > 0 && report.repairs_explored < limits_.repairs && holds_recovery_file(disk)) {
    ++report.repairs_explored;
    explore(disk, false, depth - 1, what + "; next run:");
  }
}

}  // namespace

std::string CrashReport::summary() const {
  std::ostringstream text;
  text << moments << " moments, " << combinations << " fates, " << states << " distinct states checked, " << next_runs
       << " next runs (" << repairs_explored << " explored in turn), " << violations << " violations";
  for (const std::string& v : first_violations) text << "\n  " << v;
  return text.str();
}

CrashReport explore_crashes(const CrashSite& site, const PersistenceModel& model, const CrashLimits& limits) {
  MemoryPlatform disk;
  if (site.setup) site.setup(disk);
  const DiskImage start = disk.image();
  // A fault-free run from the start gives each page's new bytes. The site's source is the only
  // file not counted as a page, and every page must still exist after this run.
  const Recorded clean = run_on(site, start, false);
  Facts facts;
  for (const auto& [name, inode] : start.names) {
    const std::string& bytes = start.files.at(inode).bytes;
    if (name == site.source) {
      facts.others[name] = bytes;
    } else {
      facts.old_bytes[name] = bytes;
      facts.new_bytes[name] = *bytes_of(clean.end, name);
    }
  }
  Explorer explorer(site, model, limits, std::move(facts));
  explorer.explore(start, true, limits.depth, "");
  return explorer.report;
}

uint64_t crash_seed() {
  // SPLYCE_CRASH_SEED, read as a decimal number, fixes the seed. Otherwise two draws from the
  // random device fill its upper and lower halves.
  if (const char* given = std::getenv("SPLYCE_CRASH_SEED")) return std::strtoull(given, nullptr, 10);
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

// Scales a count by SPLYCE_CRASH_SCALE percent, which defaults to 25 in sanitized builds and 100
// otherwise, and never returns less than 1; under sanitizers 400 gives 100.
int crash_scaled(int count) {
#if SPLYCE_SANITIZED
  long percent = 25;
#else
  long percent = 100;
#endif
  if (const char* given = std::getenv("SPLYCE_CRASH_SCALE")) percent = std::strtol(given, nullptr, 10);
  return std::max(1, static_cast<int>(count * percent / 100));
}

}  // namespace splyce::testing
