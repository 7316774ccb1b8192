/*
 * Formats printf-style messages and writes them to the platform's standard output or error, either
 * at once or in order behind reserved places. While waiting_ holds any line, every new line queues
 * behind it. fill() settles a place and then flushes the filled lines at the front, and
 * first_waiting_ counts the lines already written, so a Place number stays valid as the front is
 * popped.
 */
#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace splyce {
namespace {

// Tries a 512-byte stack buffer first on a copy of args, since vsnprintf consumes the list it is
// given; a 700-byte message reports needed = 700 and is formatted again from args into a 701-byte
// string, then trimmed of its NUL. A formatting error gives an empty text.
std::string format_message(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

}  // namespace

void Console::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write(Line::Stream::out, format_message(format, args));
  va_end(args);
}

void Console::err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write(Line::Stream::err, format_message(format, args));
  va_end(args);
}

void Console::progress(const char* format, ...) {
  if (!verbose_) return;
  va_list args;
  va_start(args, format);
  write(Line::Stream::out, format_message(format, args));
  va_end(args);
}

void Console::write(Line::Stream stream, std::string text) {
  if (!waiting_.empty()) {
    waiting_.push_back(Line{stream, std::move(text)});
  } else if (stream == Line::Stream::out) {
    platform_.write_out(text);
  } else {
    platform_.write_err(text);
  }
}

Console::Place Console::place() {
  waiting_.push_back(Line{Line::Stream::open, {}});
  // Place numbers grow across the run: with first_waiting_ at 5 and three lines now waiting, the
  // new place is 7.
  return first_waiting_ + static_cast<Place>(waiting_.size()) - 1;
}

void Console::fill_out(Place place, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fill(place, Line::Stream::out, format_message(format, args));
  va_end(args);
}

void Console::fill_err(Place place, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fill(place, Line::Stream::err, format_message(format, args));
  va_end(args);
}

void Console::fill(Place place, Line::Stream stream, std::string text) {
  // A place already written or dropped is ignored.
  if (place < first_waiting_ || place - first_waiting_ >= static_cast<Place>(waiting_.size())) return;
  Line& line = waiting_[static_cast<std::size_t>(place - first_waiting_)];
  line.stream = stream;
  line.text = std::move(text);
  write_ready();
}

void Console::write_ready() {
  // Stops at the first open line, so later lines keep their order behind it.
  while (!waiting_.empty() && waiting_.front().stream != Line::Stream::open) {
    const Line& line = waiting_.front();
    if (line.stream == Line::Stream::out) {
      platform_.write_out(line.text);
    } else {
      platform_.write_err(line.text);
    }
    waiting_.pop_front();
    ++first_waiting_;
  }
}

void Console::drop_from(Place place) {
  if (place < first_waiting_) return;
  const auto kept = static_cast<std::size_t>(place - first_waiting_);
  if (kept < waiting_.size()) waiting_.resize(kept);
  write_ready();
}

}  // namespace splyce
