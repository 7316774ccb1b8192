// Formatted messages on the platform's console streams. Progress messages go
// to standard output and only in verbose runs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "port/platform.h"

namespace splyce {

class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}

  void set_verbose() { verbose_ = true; }
  bool verbose() const { return verbose_; }

  // Always printed, on standard output.
  void out(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Always printed, on standard error.
  void err(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Always printed, on standard output, as it is: NUL bytes too.
  void out_text(std::string_view text) { write(Line::Stream::out, std::string(text)); }
  // Printed on standard output in verbose runs only.
  void progress(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Platform& platform() { return platform_; }

  // Lines in the order of the pages, while a page's own line waits for its
  // write to end: from a place() on, every line waits behind the place until
  // the place is filled; lines before the first open place are written at
  // once.
  using Place = int64_t;
  Place place();
  void fill_out(Place place, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void fill_err(Place place, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Forgets the place and every line that waits behind it: the run stops
  // there.
  void drop_from(Place place);

 private:
  struct Line {
    enum class Stream { out, err, open } stream;
    std::string text;
  };
  void write(Line::Stream stream, std::string text);
  void fill(Place place, Line::Stream stream, std::string text);
  void write_ready();

  Platform& platform_;
  bool verbose_ = false;
  std::deque<Line> waiting_;
  Place first_waiting_ = 0;  // the place of waiting_.front()
};

}  // namespace splyce
