// The console's streams, as the run's messages and the wait prompt use them.
#pragma once

#include <string_view>

namespace splyce {

class ConsoleStreams {
 public:
  virtual ~ConsoleStreams() = default;

  virtual void write_out(std::string_view text) = 0;
  virtual void write_err(std::string_view text) = 0;
  // Flushes pending output, then reads one character; returns at once, with
  // -1, at the end of the input.
  virtual int read_char() = 0;
  // Whether standard output is a terminal that shows colour escapes.
  virtual bool out_is_terminal() = 0;
};

}  // namespace splyce
