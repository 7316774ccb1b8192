// The console's requests to end the run on Windows (Ctrl+C, Ctrl+Break, the
// window closed, log-off, shut-down), kept as POSIX systems keep their
// signals: while a page is written and its line printed they wait; then
// they end the process with the status of an unhandled Ctrl+C.
#include <cstdio>

#include "port/thread_signals.h"
#include "port/windows/helpers.h"
#include "port/windows/windows_platform.h"

namespace splyce {
namespace {

// The requests arrive on a thread of their own, which the system makes for
// each: everything here is shared with the run's main thread, and guarded by
// the object's own lock.
class EndRequests {
 public:
  // One for the process: the system's handler has no other way to it.
  static EndRequests& of_process() {
    static EndRequests requests;
    return requests;
  }

  // Main thread: a page begins. Holds may nest.
  void hold() {
    EnterCriticalSection(&page_lock_);
    if (hold_depth_++ == 0 && requested()) {
      // A request came between two pages: no new page is begun; the waiting
      // request ends the process as soon as the lock is free.
      --hold_depth_;
      LeaveCriticalSection(&page_lock_);
      for (;;) Sleep(INFINITE);
    }
  }

  // Main thread: the page is whole and its line printed.
  void release() {
    if (hold_depth_ == 0) return;
    --hold_depth_;
    LeaveCriticalSection(&page_lock_);
  }

  bool requested() { return InterlockedCompareExchange(&requested_, 0, 0) != 0; }

  // The request's thread: waits for the page being written, then ends the
  // process.
  [[noreturn]] void end_process() {
    InterlockedExchange(&requested_, 1);
    EnterCriticalSection(&page_lock_);
    std::fflush(stdout);
    std::fflush(stderr);
    // Not ExitProcess: its clean-up could wait for a lock that the main
    // thread, stopped anywhere, still holds. Everything that matters is on disk.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    for (;;) Sleep(INFINITE);
  }

  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

 private:
  EndRequests() { InitializeCriticalSection(&page_lock_); }
  // The lock is never deleted: a request may still wait for it while the
  // process exits.
  ~EndRequests() = default;

  // Held by the main thread while a page is written (re-entered by nested
  // holds); taken by a request before it ends the process.
  CRITICAL_SECTION page_lock_;
  volatile LONG requested_ = 0;
  // Touched by the main thread only, while it holds page_lock_.
  int hold_depth_ = 0;
};

BOOL WINAPI on_console_event(DWORD) { EndRequests::of_process().end_process(); }

}  // namespace

void take_console_requests() {
  EndRequests::of_process();
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void WindowsPlatform::hold_signals() { EndRequests::of_process().hold(); }

bool WindowsPlatform::end_requested() { return EndRequests::of_process().requested(); }

void WindowsPlatform::release_signals() { EndRequests::of_process().release(); }

void WindowsPlatform::pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

// Windows has no signals to block: the console's requests come on a thread
// of their own.
void block_all_signals() {}

AllSignalsBlocked::AllSignalsBlocked() = default;

AllSignalsBlocked::~AllSignalsBlocked() = default;

}  // namespace splyce
