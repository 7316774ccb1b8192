// The system's words for an errno value.
#include <errno.h>
#include <string.h>

#include "port/posix/posix_platform.h"

namespace splyce {
namespace {

// strerror_r comes in two kinds: the XSI one fills the buffer and gives an
// int, the GNU one gives the text, which may lie elsewhere.
[[maybe_unused]] const char* text_of(int, const char* buffer) { return buffer; }
[[maybe_unused]] const char* text_of(const char* text, const char*) { return text; }

}  // namespace

std::string PosixPlatform::reason_text(int reason) {
  if (reason == 0) return {};
  char buffer[256] = {};
  const char* text = text_of(strerror_r(reason, buffer, sizeof buffer), buffer);
  std::string result = text != nullptr && text[0] != '\0' ? text : "error " + std::to_string(reason);
  while (!result.empty() && (result.back() == '.' || result.back() == '\n')) result.pop_back();
  return result;
}

int access_denied_reason() { return EACCES; }

}  // namespace splyce
