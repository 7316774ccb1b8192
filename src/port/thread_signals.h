// Signals and the threads the program makes beside the run's main thread:
// only the main thread ever takes a signal (the requests to end the run are
// held and released there), so every other thread blocks them all. On
// Windows there are no signals to block: both do nothing there.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace splyce {

// Blocks every signal in the calling thread, for the rest of its life: the
// first thing each thread made beside the main one does.
void block_all_signals();

// Blocks every signal in the calling thread for as long as it lives, then
// puts back the mask it found. A thread made meanwhile starts with every
// signal blocked, so none can land on it before it blocks them itself.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked();
  ~AllSignalsBlocked();
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t before_;
#endif
};

}  // namespace splyce
