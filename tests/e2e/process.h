// Runs the built program in a directory and captures everything it does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace splyce::e2e {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

// Runs `program` with `args` in `directory`, with standard input from /dev/null.
// A non-empty `runner` (such as "wine") is put in front of the program.
RunResult run_program(const std::string& runner, const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::string& input = "");

// A program left running beside the test: its standard output comes through
// a pipe, line by line; its standard error is dropped. Ended with SIGKILL if
// it still runs when the object goes.
class RunningProgram {
 public:
  RunningProgram(const std::string& runner, const std::string& program, const std::vector<std::string>& args,
                 const std::string& directory);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The next line without its line end (CR LF or LF); empty at the end of the
  // output or when nothing came within the timeout.
  std::string read_line(std::chrono::milliseconds timeout);
  void send(int signal) const;
  // Waits for the end; the exit status, or -1 when it did not exit normally.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  bool done_ = false;
  int status_ = -1;
};

}  // namespace splyce::e2e
