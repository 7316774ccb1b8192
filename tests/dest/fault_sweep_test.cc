// Each call of a clean run fails in turn, reads come back short, another
// program saves a page, and a second run saves between any two calls: every
// scenario's run must end as told, with every page whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dest/fault_injection_call_map.h"
#include "dest/fault_injection_fixture.h"

namespace splyce::fault_injection {
namespace {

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

}  // namespace
}  // namespace splyce::fault_injection
