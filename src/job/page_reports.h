// What became of each page the run saved, told to the user in page order:
// the one place that prints a page's "Updated" and "Error writing file".
//
// Called on the run's main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "port/signal_gate.h"
#include "save/save_queue.h"

namespace splyce {

class PageReports {
 public:
  explicit PageReports(Console& console) : console_(console) {}

  // A place for a page's line: every line printed later waits behind it.
  Console::Place place() { return console_.place(); }
  // Fills each report's place with its line; a page that failed drops every
  // line after it, a dropped page every line from its own on.
  void print(std::vector<SaveReport>& reports);
  // Runs a step of the queue, `call(reports)`, with the requests to end the
  // run held until its reports are printed: a page written is never left
  // without its line. Gives the step's result.
  template <typename Call>
  bool run(Call&& call) {
    const SignalHold hold(console_.platform());
    std::vector<SaveReport> reports;
    const bool result = std::forward<Call>(call)(reports);
    print(reports);
    return result;
  }

 private:
  Console& console_;
};

}  // namespace splyce
