// Signals on POSIX systems: the requests to end the run, held while a page
// is written, and the threads beside the main one, which take none.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "port/posix/posix_platform.h"
#include "port/thread_signals.h"

namespace splyce {
namespace {

// Every signal from outside whose default action ends the process: held
// through a write-back, so that none cuts a page half-way. Faults of the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are never held.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
    sigaddset(&set, number);
  }
#if defined(SIGIO)
  sigaddset(&set, SIGIO);
#endif
#if defined(SIGPWR)
  sigaddset(&set, SIGPWR);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
#endif
  return set;
}

// True when one of `set` waits to be delivered.
bool any_pending(const sigset_t& set) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&set, number) == 1 && sigismember(&pending, number) == 1) return true;
  }
  return false;
}

sigset_t every_signal() {
  sigset_t all;
  sigfillset(&all);
  return all;
}

}  // namespace

// The calling thread's mask, not the process's: the process-wide call has
// no defined effect once the process has more than one thread.
void PosixPlatform::hold_signals() {
  if (hold_depth_++ > 0) return;
  const sigset_t ending = ending_signals();
  pthread_sigmask(SIG_BLOCK, &ending, &mask_before_hold_);
}

// Asked between pages: looked for at most once a millisecond, so that a run
// of small pages does not pay a system call each, and a request waits at
// most that much longer.
bool PosixPlatform::end_requested() {
  if (hold_depth_ == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_look_ < LOOK_EVERY) return false;
  last_look_ = now;
  return any_pending(ending_signals());
}

void PosixPlatform::release_signals() {
  if (hold_depth_ == 0 || --hold_depth_ > 0) return;
  if (any_pending(ending_signals())) {
    // The default action ends the process without flushing: keep the lines
    // that tell which pages were updated.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  pthread_sigmask(SIG_SETMASK, &mask_before_hold_, nullptr);
}

void PosixPlatform::pause(int milliseconds) {
  struct timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void block_all_signals() {
  const sigset_t all = every_signal();
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

AllSignalsBlocked::AllSignalsBlocked() {
  const sigset_t all = every_signal();
  pthread_sigmask(SIG_BLOCK, &all, &before_);
}

AllSignalsBlocked::~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace splyce
