// The POSIX platform's hold on interrupt, terminate and hang-up, and its
// indifference to a reader that went away. Each case runs in a child
// process, since a signal let through ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "port/posix/posix_platform.h"
#include "port/process.h"

namespace splyce {
namespace {

struct ChildResult {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;  // what it wrote to standard output
};

// Runs `body` in a child whose standard output is a pipe; the child exits
// with 0 when the body returns.
ChildResult in_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(s, &dfl, nullptr);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  ChildResult result;
  char chunk[256];
  ssize_t got = 0;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, static_cast<std::size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.exit_status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

bool blocked(int signal) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, signal) == 1;
}

class PosixSignalHold : public ::testing::TestWithParam<int> {};

// The signal waits for the hold; the output printed so far is flushed before
// it ends the process with its own status.
TEST_P(PosixSignalHold, ASignalWaitsForTheHoldAndKeepsTheOutput) {
  const int signal = GetParam();
  const ChildResult r = in_child([signal] {
    PosixPlatform platform;
    {
      const SignalHold hold(platform);
      platform.write_out("before\n");
      kill(getpid(), signal);
      platform.write_out("still here\n");
    }
    platform.write_out("after\n");
  });
  EXPECT_EQ(r.signal, signal);
  EXPECT_EQ(r.out, "before\nstill here\n");
}

TEST_P(PosixSignalHold, NestedHoldsLetGoOnlyAtTheOutermost) {
  const int signal = GetParam();
  const ChildResult r = in_child([signal] {
    PosixPlatform platform;
    {
      const SignalHold outer(platform);
      {
        const SignalHold inner(platform);
        kill(getpid(), signal);
      }
      platform.write_out("inner released\n");
    }
    platform.write_out("after\n");
  });
  EXPECT_EQ(r.signal, signal);
  EXPECT_EQ(r.out, "inner released\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, PosixSignalHold, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return std::string(row.param == SIGINT    ? "interrupt"
                                              : row.param == SIGTERM ? "terminate"
                                                                      : "hang_up");
                         });

TEST(PosixSignalHold, LeavesTheMaskAsItFoundIt) {
  const ChildResult r = in_child([] {
    PosixPlatform platform;
    sigset_t only_hup;
    sigemptyset(&only_hup);
    sigaddset(&only_hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &only_hup, nullptr);  // blocked by whoever started the program
    {
      const SignalHold hold(platform);
      if (!blocked(SIGINT) || !blocked(SIGTERM) || !blocked(SIGHUP)) _exit(2);
    }
    if (blocked(SIGINT) || blocked(SIGTERM)) _exit(3);
    if (!blocked(SIGHUP)) _exit(4);
    // A release without a hold changes nothing.
    platform.release_signals();
    if (!blocked(SIGHUP)) _exit(5);
  });
  EXPECT_EQ(r.exit_status, 0);
}

// A reader that went away makes the lines fail, not the process.
TEST(PosixOutput, AReaderThatWentAwayDoesNotEndTheProcess) {
  const ChildResult r = in_child([] {
    prepare_process();
    PosixPlatform platform;
    int fds[2];
    if (pipe(fds) != 0) _exit(2);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    for (int i = 0; i < 1000; ++i) platform.write_out(std::string(100, 'x') + "\n");
    std::fflush(stdout);
    _exit(7);
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 7);
}

// A standard stream closed at start is /dev/null once the process is
// prepared, so the next file opened does not take its number.
TEST(PosixOutput, ClosedStandardStreamsAreFilled) {
  const ChildResult r = in_child([] {
    close(STDERR_FILENO);
    prepare_process();
    PosixPlatform platform;
    if (fcntl(STDERR_FILENO, F_GETFD) == -1) _exit(2);
    const int fd = open("/dev/null", O_RDONLY);
    if (fd <= STDERR_FILENO) _exit(3);
    platform.write_err("dropped\n");
    std::fflush(stderr);
  });
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
}  // namespace splyce
