// One whole run of the program, from the arguments to the exit status:
// the command line, the job it asks for, the final message and the wait.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "port/platform.h"
#include "base/sync_queue.h"
#include "settings/outcome.h"

namespace splyce {

// Runs the program with the arguments after its own path; returns the exit
// status, 0 or 1. New files are synced on `syncs`.
int run_splyce(Platform& platform, const std::vector<std::string>& args, SyncQueue& syncs);

// The message that ends a run with this outcome: a help text, an error, or
// nothing. Its errors begin with the name of `program`.
void print_final_message(Outcome outcome, Console& console, const char* program = "splyce");

}  // namespace splyce
