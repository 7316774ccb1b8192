// Every signal from outside that would end the process waits for a hold,
// then ends it with its own default action; faults of the program itself
// are never held; a write beyond the file size limit fails instead of ending
// the process. Each case runs in a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "port/posix/posix_platform.h"
#include "port/process.h"

namespace splyce {
namespace {

struct Ending {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
};

// Runs `body` in a child that dumps no core; it exits with 0 when the body returns.
Ending in_child(int number, const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (number != 0) std::signal(number, SIG_DFL);
    body();
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Ending ending;
  if (WIFEXITED(wstatus)) ending.exit_status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) ending.signal = WTERMSIG(wstatus);
  return ending;
}

std::vector<int> held_signals() {
  std::vector<int> all = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                          SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
#if defined(SIGPWR)
  all.push_back(SIGPWR);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) all.push_back(s);
  return all;
}

TEST(PosixHeldSignals, EachWaitsForTheHoldThenEndsTheProcess) {
  for (const int signal : held_signals()) {
    SCOPED_TRACE(signal);
    const Ending ending = in_child(signal, [signal] {
      PosixPlatform platform;
      {
        const SignalHold hold(platform);
        kill(getpid(), signal);
        // Still here: the signal waits.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, signal) != 1) _exit(2);
      }
      _exit(3);
    });
    EXPECT_EQ(ending.signal, signal);
    EXPECT_EQ(ending.exit_status, -1);
  }
}

TEST(PosixHeldSignals, FaultsOfTheProgramAreNeverHeld) {
  const Ending ending = in_child(0, [] {
    PosixPlatform platform;
    const SignalHold hold(platform);
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      if (sigismember(&now, fault) == 1) _exit(fault);
    }
  });
  EXPECT_EQ(ending.exit_status, 0);
}

// Past `ulimit -f` a write fails with EFBIG; the process goes on.
TEST(PosixHeldSignals, AWriteBeyondTheFileSizeLimitFails) {
  const Ending ending = in_child(SIGXFSZ, [] {
    prepare_process();
    PosixPlatform platform;
    const struct rlimit limit {4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    if (platform.limits().file_size != 4) _exit(3);
    char name[] = "/tmp/splyce-limit-XXXXXX";
    const int made = mkstemp(name);
    if (made < 0) _exit(4);
    close(made);
    FileHandle file = platform.open_for_rewriting(name, nullptr);
    const bool written = file.is_open() && platform.write(file, "12345678", 8);
    struct stat st {};
    const bool cut = stat(name, &st) == 0 && st.st_size == 4;
    unlink(name);
    if (!file.is_open() || written) _exit(5);
    if (!cut) _exit(6);
  });
  EXPECT_EQ(ending.exit_status, 0);
  EXPECT_EQ(ending.signal, 0);
}

TEST(PosixHeldSignals, NoLimitIsTheLargestSize) {
  const Ending ending = in_child(0, [] {
    PosixPlatform platform;
    const struct rlimit none {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(0);  // cannot raise it here; nothing to check
    if (platform.limits().file_size != std::numeric_limits<int64_t>::max()) _exit(2);
  });
  EXPECT_EQ(ending.exit_status, 0);
}

}  // namespace
}  // namespace splyce
