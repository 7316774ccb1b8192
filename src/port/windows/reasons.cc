// The system's words for a GetLastError value, in the user's language.
#include <string>

#include "port/windows/helpers.h"
#include "port/windows/windows_platform.h"

namespace splyce {

std::string WindowsPlatform::reason_text(int reason) {
  if (reason == 0) return {};
  wchar_t buffer[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(reason), 0, buffer, 512, nullptr);
  std::wstring text(buffer, length);
  // The system's texts end with a full stop and a line end.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(reason);
  return narrow(text);
}

int access_denied_reason() { return ERROR_ACCESS_DENIED; }

}  // namespace splyce
