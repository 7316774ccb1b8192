// Starts the built program in the background, with its standard streams
// wired as a test needs, to signal it and to see how it ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace splyce::e2e {

// How a process ended.
struct Ending {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;        // the signal that ended it; 0 when it exited
  // The status a POSIX shell reports: the exit status, or 128 plus the signal.
  int shell_status() const { return signal != 0 ? 128 + signal : exit_status; }
};

// A standard stream of the started program: one of the caller's descriptors
// (the program gets a copy of it), /dev/null, or closed.
constexpr int NULL_DEVICE = -1;
constexpr int CLOSED = -2;

struct StreamSetup {
  int in = NULL_DEVICE;
  int out = NULL_DEVICE;
  int err = NULL_DEVICE;
};

// The program, running. It starts with the default action for every signal
// and none blocked, and with no descriptor of the caller's but the three it
// was given. Killed and waited for if it still runs when this goes away.
class StartedProcess {
 public:
  // A non-empty `runner` (such as "wine") is put in front of the program. A
  // non-zero `address_space` caps the program's memory, so that a large
  // allocation fails.
  StartedProcess(const std::string& runner, const std::string& program, const std::vector<std::string>& args,
                 const std::string& directory, StreamSetup streams = {}, rlim_t address_space = 0);
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void send(int signal) const;
  // Waits at most `limit` for the end; nothing when it still runs then.
  std::optional<Ending> wait_for(std::chrono::milliseconds limit);
  // The names of the files it has open now (links in /proc followed).
  std::vector<std::string> open_files() const;

 private:
  pid_t pid_ = -1;
  std::optional<Ending> ending_;
};

}  // namespace splyce::e2e
