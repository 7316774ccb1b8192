// Runs the tool on an in-memory site, and at every moment of the run cuts
// the power: each state the disk may then hold (crash_states.h) is checked,
// and the next run with the same command line is run on it and checked
// again. What every state must show:
// - every page holds its bytes from before the run or the bytes a run
//   without a power loss leaves; or it holds other bytes, and a recovery
//   file of that very page beside it holds the whole new text;
// - no name of the site is gone, every other file is untouched, and every
//   name the run added is one of the run's own (".splyce-...");
// - when the power goes after the run's end, every page it reported
//   Updated holds its new bytes;
// - after the next run every page holds its new bytes, or the next run
//   names the recovery file that keeps it from the page, which it leaves
//   as it was; no file of the runs is left but the ones it names.
// Where a state holds a recovery file, the next run's own power losses are
// explored too, to the depth asked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/crash_states.h"
#include "support/memory_platform.h"

namespace splyce::testing {

struct CrashSite {
  std::string name;
  std::function<void(MemoryPlatform&)> setup;  // the disk before the run
  std::vector<std::string> args;
  std::string source;                          // absolute: not a page
  // Failures of the first run only (a write that fails half-way, say).
  std::function<void(MemoryPlatform&)> faults;
  // Pages the runs keep on their way at once; with `newest_first`, the
  // waiting syncs are made newest first whenever one is waited for, so
  // that syncs reach the disk in another order than the renames.
  int in_flight = 1;
  bool newest_first = false;
};

struct CrashLimits {
  // A moment with more states than this has `samples` of them drawn at
  // random instead (the state a kill leaves, and the one where every change
  // not synced is lost, always among them).
  uint64_t exhaustive = 4096;
  int samples = 64;
  // Every moment, or one in `stride` (the last always).
  std::size_t stride = 1;
  uint64_t seed = 1;
  // Next runs whose own power losses are explored, and how many at most.
  int depth = 2;
  std::size_t repairs = 256;
  // Stops after so many violations: a fault found need not be counted out.
  std::size_t enough = 1000;
};

struct CrashReport {
  std::size_t moments = 0;
  uint64_t combinations = 0;
  std::size_t states = 0;     // distinct states checked
  std::size_t next_runs = 0;  // as many: one on each state
  std::size_t repairs_explored = 0;
  std::size_t violations = 0;
  std::vector<std::string> first_violations;  // the first few, each with its moment and fates
  std::string summary() const;
};

CrashReport explore_crashes(const CrashSite& site, const PersistenceModel& model, const CrashLimits& limits);

// The seed for random draws: SPLYCE_CRASH_SEED when set, else a new one.
uint64_t crash_seed();
// Scaled down under the sanitizers, or as SPLYCE_CRASH_SCALE (a percentage) says.
int crash_scaled(int count);

}  // namespace splyce::testing
