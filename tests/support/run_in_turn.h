// A run of splyce on a test platform whose pages are saved one at a time,
// each before the next is loaded: the order of every call is fixed.
#pragma once

#include <string>
#include <vector>

#include "base/sync_queue.h"
#include "cli/run_splyce.h"

namespace splyce::testing {

inline int run_in_turn(Platform& platform, const std::vector<std::string>& args) {
  SyncInTurn syncs(1);
  return run_splyce(platform, args, syncs);
}

}  // namespace splyce::testing
