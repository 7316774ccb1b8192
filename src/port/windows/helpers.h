// What the Windows platform's files share: the system's headers, the
// sharing every open grants, the length from which paths take the long
// form, a handle that closes itself, names between UTF-8 and UTF-16, and
// what an open handle or a name is. Defined in paths.cc, unless said
// otherwise.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "port/file_system.h"

namespace splyce {

// Other programs may read, write, rename or delete a file while it is open,
// as on POSIX systems.
inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Paths at least this long take the long form. The plain form ends below
// MAX_PATH, and a directory's listing adds "\*" to its name.
inline constexpr std::size_t LONG_PATH = MAX_PATH - 2;

// A handle that closes itself.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(h_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

// Done where the call `done`, else failed for GetLastError as the call left it.
inline SysResult result_of(bool done) {
  return done ? SysResult() : SysResult::failed(static_cast<int>(GetLastError()));
}

std::wstring wide(std::u16string_view units);
std::string narrow(std::wstring_view units);

// What a look at an open handle asks for: which file it is (its volume and
// number), or only what the file is like.
enum class Look { with_identity, without_identity };

// What an open handle is. Only a handle on a disk can be a file or a
// directory; a device or a pipe is neither. `basic` (when given) gets the
// attributes and times as the system gave them.
FileInfo describe(HANDLE h, Look look = Look::with_identity, FILE_BASIC_INFO* basic = nullptr);

// Opens a name, following links, only to look at it; also a directory.
HANDLE open_to_inspect(const std::wstring& path);

// The part of a path up to and including its last separator: the folder a
// file beside it goes to. The file system takes '/' as well, and "C:name"
// lies in the drive's current folder.
std::wstring folder_part(const std::wstring& path);

// Makes the console's requests to end the run wait for the page being
// written (signals.cc).
void take_console_requests();

}  // namespace splyce
