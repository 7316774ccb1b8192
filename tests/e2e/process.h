// Runs the built program in a directory and captures everything it does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace splyce::e2e {

// The words of a command: the runner, when there is one, the program and its
// arguments; and execvp's argument list over them, valid while they live.
std::vector<std::string> command_words(const std::string& runner, const std::string& program,
                                       const std::vector<std::string>& args);
std::vector<char*> exec_argv(std::vector<std::string>& words);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

// Runs `program` with `args` in `directory`, with standard input from /dev/null.
// A non-empty `runner` (such as "wine") is put in front of the program.
RunResult run_program(const std::string& runner, const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::string& input = "");

// As run_program, with standard output and standard error in one pipe, as
// `2>&1 | cat` has them: `out` holds both, in the order they arrived.
RunResult run_program_merged(const std::string& runner, const std::string& program,
                             const std::vector<std::string>& args, const std::string& directory);

// Another user to run the program as: its user, group and further groups.
struct RunAs {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// As run_program, as that user (the caller must be root).
RunResult run_program_as(const RunAs& as, const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory);

}  // namespace splyce::e2e
