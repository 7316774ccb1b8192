// One whole text through a TextWriter, for tests that check the text mode's
// bytes and its failures without a write-back around it.
#pragma once

#include <cstdint>

#include "os/platform.h"
#include "text/text_mode.h"

namespace splyce {

// Writes count bytes with every LF turned into CR LF. Returns count when all
// of it was taken, otherwise -1.
inline int32_t write_text(Platform& platform, int fd, const char* bytes, int32_t count) {
  if (count < 0) return -1;
  TextWriter writer;
  writer.begin(platform, fd);
  writer.put(bytes, count);
  return writer.finish() ? count : -1;
}

}  // namespace splyce
