// The same faults and saves by another program with pages in flight: each
// run must end as it does with one page at a time.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dest/fault_injection_call_map.h"
#include "dest/fault_injection_fixture.h"

namespace splyce::fault_injection {
namespace {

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

}  // namespace
}  // namespace splyce::fault_injection
