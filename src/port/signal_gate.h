// Requests from outside to end the run (interrupt, terminate, hang-up).
#pragma once

namespace splyce {

class SignalGate {
 public:
  virtual ~SignalGate() = default;

  // While held the requests wait; one that came meanwhile ends the run as
  // soon as the hold is released, with the status it would have had, after
  // the output printed so far has been flushed. Holds may nest. Use SignalHold.
  virtual void hold_signals() = 0;
  virtual void release_signals() = 0;
  // Whether a request to end the run came while held and waits: a run that
  // holds them for long looks between steps. A platform may look less often
  // than it is asked (POSIX: once a millisecond), telling a request late but
  // never losing it: it ends the run when the hold is released.
  virtual bool end_requested() = 0;
  // Waits about `milliseconds`. A request that comes meanwhile ends the run,
  // unless held.
  virtual void pause(int milliseconds) = 0;
};

// Holds the requests to end the run for as long as it lives, so that the work
// in its scope is never cut half-way.
class SignalHold {
 public:
  explicit SignalHold(SignalGate& gate) : gate_(gate) { gate_.hold_signals(); }
  ~SignalHold() { gate_.release_signals(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  SignalGate& gate_;
};

}  // namespace splyce
