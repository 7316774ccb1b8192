// What the entries of splyce and splyce-check share: their arguments as
// UTF-8, and the platform of the system they run on.
#pragma once

#include <string>
#include <vector>

#include "port/platform.h"

namespace splyce {

// The arguments after the program's own path, which is never used.
std::vector<std::string> program_arguments(int argc, char** argv);
#ifdef _WIN32
// The wide entry's: every argument arrives whole, whatever the code page,
// and goes on as UTF-8.
std::vector<std::string> program_arguments(int argc, wchar_t** argv);
#endif

// A program of the tool: its exit status for the arguments.
using Program = int (*)(Platform& platform, const std::vector<std::string>& args);

// Runs the program with the arguments on this system's platform.
int run_on_this_system(Program program, const std::vector<std::string>& args);

}  // namespace splyce
