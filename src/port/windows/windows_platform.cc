#include "port/windows/windows_platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "unicode/console_text.h"
#include "unicode/wide_text.h"

namespace splyce {
namespace {

// Other programs may read, write, rename or delete a file while it is open,
// as on POSIX systems.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most that one ReadFile or WriteFile call is asked to move.
constexpr int64_t CHUNK = int64_t{1} << 30;
// The attributes a replacement takes over from the file it replaces.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Editors, indexers and virus scanners hold files for a moment: an open they
// refuse is tried again for this long before it counts as failed.
constexpr ULONGLONG SHARING_PATIENCE_MS = 2000;
constexpr DWORD SHARING_PAUSE_MS = 50;
// Paths at least this long take the long form. The plain form ends below
// MAX_PATH, and a directory's listing adds "\*" to its name.
constexpr std::size_t LONG_PATH = MAX_PATH - 2;
// Where runs of the tool lock a page: 2^62, beyond any byte the tool could
// read.
constexpr uint64_t LOCK_OFFSET = uint64_t{1} << 62;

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

std::wstring wide(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }

std::string narrow(std::wstring_view units) {
  return utf8_from_utf16(std::u16string(units.begin(), units.end()));
}

bool starts_with_prefix(const std::wstring& path) {
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\");
}

// The absolute, normalised form of a name, as the system resolves it.
std::optional<std::wstring> full_path_of(const std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.assign(n, L'\0');
  }
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$ and CONOUT$, in any case,
// followed by an extension: file names that the system takes for its
// devices. A bare "NUL" still means the device, as typed on purpose.
bool is_device_name(std::wstring_view name) {
  const std::size_t dot = name.find(L'.');
  if (dot == std::wstring_view::npos) return false;
  std::wstring stem(name.substr(0, dot));
  while (!stem.empty() && (stem.back() == L' ' || stem.back() == L':')) stem.pop_back();
  for (wchar_t& c : stem) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
      stem == L"CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'1' &&
         stem[3] <= L'9';
}

// The long form of an absolute path, which the system takes as it stands.
std::wstring long_form(const std::wstring& full) {
  if (starts_with_prefix(full)) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool is_sharing_violation(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// CreateFileW, tried again for a while as long as another program's sharing
// mode is what stands in the way.
HANDLE create_file(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if (!is_sharing_violation(error) || GetTickCount64() - start >= SHARING_PATIENCE_MS) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    Sleep(SHARING_PAUSE_MS);
  }
}

// What an open handle is. Only a handle on a disk can be a file or a
// directory; a device or a pipe is neither.
FileInfo describe(HANDLE h, BY_HANDLE_FILE_INFORMATION* details = nullptr) {
  FileInfo info;
  info.exists = true;
  if (GetFileType(h) != FILE_TYPE_DISK) return info;
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(h, &bh)) return info;
  if (details) *details = bh;
  info.is_directory = (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory && (bh.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // The attribute itself, not the rights of whoever runs the program.
  info.read_only = (bh.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (info.is_regular) {
    info.size = static_cast<int64_t>((static_cast<uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow);
  }
  info.links = static_cast<int64_t>(bh.nNumberOfLinks);
  info.identity.device = bh.dwVolumeSerialNumber;
  info.identity.inode = (static_cast<uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  info.identity.size = info.size;
  // Hundreds of nanoseconds since 1601.
  const uint64_t written = (static_cast<uint64_t>(bh.ftLastWriteTime.dwHighDateTime) << 32) |
                           bh.ftLastWriteTime.dwLowDateTime;
  info.identity.modified_ns = static_cast<int64_t>(written) * 100;
  return info;
}

// Opens a name, following links, only to look at it; also a directory.
HANDLE open_to_inspect(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// Opens an existing regular file; never creates one. A file to be written
// must not carry the read-only attribute.
HANDLE open_regular(const std::optional<std::wstring>& path, DWORD access) {
  if (!path || path->empty()) return INVALID_HANDLE_VALUE;
  OwnedHandle h(create_file(*path, access, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!h.valid()) return INVALID_HANDLE_VALUE;
  const FileInfo info = describe(h.get());
  if (!info.is_regular || ((access & GENERIC_WRITE) != 0 && info.read_only)) return INVALID_HANDLE_VALUE;
  return h.release();
}

// The part of a path up to and including its last separator: the folder a
// file beside it goes to. The file system takes '/' as well, and "C:name"
// lies in the drive's current folder.
std::wstring folder_part(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  if (sep != std::wstring::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return {};
}

// The path of the file a link leads to, without the "\\?\" that the system
// puts in front when the path is short enough to do without it.
bool final_path(HANDLE h, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(n, L'\0');
  }
  if (buffer.starts_with(L"\\\\?\\") && buffer.size() - 4 < LONG_PATH) {
    if (buffer.starts_with(L"\\\\?\\UNC\\")) {
      buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.size() >= 6 && buffer[5] == L':') {
      buffer = buffer.substr(4);
    }
  }
  path = std::move(buffer);
  return true;
}

// FILE_RENAME_INFO as Windows 10 1709 reads it for FileRenameInfoEx, with
// flags in place of the one flag of older systems.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root;
  DWORD length;
  WCHAR name[1];
};
constexpr int FILE_RENAME_INFO_EX = 22;
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// Moves `from` over `to` with POSIX semantics: a file that is open (the
// page the run holds locked) can be replaced. False where the system or the
// file system does not offer it.
bool rename_by_handle(const std::wstring& from, const std::wstring& to) {
  OwnedHandle h(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return false;
  const std::size_t bytes = offsetof(RenameInfoEx, name) + (to.size() + 1) * sizeof(WCHAR);
  std::vector<RenameInfoEx> storage(bytes / sizeof(RenameInfoEx) + 1);
  RenameInfoEx* info = storage.data();
  info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  info->root = nullptr;
  info->length = static_cast<DWORD>(to.size() * sizeof(WCHAR));
  std::memcpy(info->name, to.c_str(), (to.size() + 1) * sizeof(WCHAR));
  return SetFileInformationByHandle(h.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(FILE_RENAME_INFO_EX), info,
                                    static_cast<DWORD>(bytes)) != 0;
}

// Makes a new file in the folder of `beside`, named as `pattern` tells;
// `name` gets its path.
HANDLE create_beside(const std::wstring& beside, const NewFileName& pattern, DWORD attributes, DWORD access,
                     SECURITY_ATTRIBUTES* security, std::wstring& name) {
  const std::optional<std::u16string> head = utf16_from_utf8(pattern.head);
  const std::optional<std::u16string> tail = utf16_from_utf8(pattern.tail);
  if (!head || !tail || pattern.unique < 1 || pattern.unique > 8) return INVALID_HANDLE_VALUE;
  const std::wstring folder = folder_part(beside);
  const unsigned mask = pattern.unique == 8 ? 0xFFFFFFFFu : (1u << (4 * pattern.unique)) - 1;
  static unsigned counter = 0;
  const unsigned seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t unique[16];
    std::swprintf(unique, sizeof unique / sizeof unique[0], L"%0*x", pattern.unique, (seed + 7919u * ++counter) & mask);
    name = folder + wide(*head) + unique + wide(*tail);
    HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, security, CREATE_NEW,
                           attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// A named stream beside the file's bytes (the mark of a downloaded file,
// among others). Where streams cannot be listed (FAT, or wine, which keeps
// none) there are none to lose.
bool has_named_stream(const std::wstring& path) {
  WIN32_FIND_STREAM_DATA stream;
  HANDLE find = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool named = false;
  do {
    named = std::wstring_view(stream.cStreamName) != L"::$DATA";
  } while (!named && FindNextStreamW(find, &stream));
  FindClose(find);
  return named;
}

// What a new file would drop: encryption, compression and named streams.
// Such a page is rewritten in place, which keeps them.
bool holds_more_than_bytes(HANDLE page, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION details;
  if (!GetFileInformationByHandle(page, &details)) return true;
  if ((details.dwFileAttributes & (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED)) != 0) return true;
  return has_named_stream(path);
}

// Who owns a file and who may do what with it.
class Security {
 public:
  static std::optional<Security> of(HANDLE h) {
    Security s;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &s.owner_,
                        nullptr, &s.dacl_, nullptr, &s.descriptor_) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(s.descriptor_, &s.control_, &revision)) return std::nullopt;
    return s;
  }
  Security(Security&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)),
        owner_(other.owner_),
        dacl_(other.dacl_),
        control_(other.control_) {}
  Security& operator=(Security&&) = delete;
  Security(const Security&) = delete;
  ~Security() { LocalFree(descriptor_); }

  // The owner is the user of the given text form (an empty one is nobody).
  bool owned_by(const std::wstring& sid) const {
    wchar_t* text = nullptr;
    if (owner_ == nullptr || sid.empty() || !ConvertSidToStringSidW(owner_, &text)) return false;
    const bool same = sid == text;
    LocalFree(text);
    return same;
  }

  bool same_as(const Security& other) const {
    if (owner_ == nullptr || other.owner_ == nullptr || !EqualSid(owner_, other.owner_)) return false;
    if ((control_ & SE_DACL_PROTECTED) != (other.control_ & SE_DACL_PROTECTED)) return false;
    if (dacl_ == nullptr || other.dacl_ == nullptr) return dacl_ == other.dacl_;
    if (dacl_->AceCount != other.dacl_->AceCount) return false;
    for (DWORD i = 0; i < dacl_->AceCount; ++i) {
      void* mine = nullptr;
      void* theirs = nullptr;
      if (!GetAce(dacl_, i, &mine) || !GetAce(other.dacl_, i, &theirs)) return false;
      const WORD size = static_cast<const ACE_HEADER*>(mine)->AceSize;
      if (size != static_cast<const ACE_HEADER*>(theirs)->AceSize || std::memcmp(mine, theirs, size) != 0) {
        return false;
      }
    }
    return true;
  }

 private:
  Security() = default;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control_ = 0;
};

// The user this process runs as, in the text form of security descriptors.
std::wstring own_user_sid() {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return {};
  OwnedHandle token(token_handle);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// A console shows UTF-16 whatever its code page: there the text goes as
// UTF-16 through the console's own call, in pieces. False where the stream
// is no console (a file or a pipe), which gets the bytes as they are.
bool write_to_console(std::FILE* stream, std::string_view text) {
  HANDLE console = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || console == nullptr || !GetConsoleMode(console, &mode)) return false;
  std::fflush(stream);
  const std::u16string units = console_text(text);
  constexpr std::size_t PIECE = 8192;
  std::u16string_view left = units;
  while (!left.empty()) {
    const std::size_t take = console_piece(left, PIECE);
    DWORD written = 0;
    const std::wstring piece(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(take));
    if (!WriteConsoleW(console, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) || written == 0) {
      break;
    }
    left.remove_prefix(std::min<std::size_t>(written, take));
  }
  return true;
}

void write_translated(std::FILE* stream, std::string_view text) {
  if (write_to_console(stream, text)) return;
  // A text stream: every LF goes out as CR LF. The bytes are otherwise
  // untouched: no code page conversion, so names go out as UTF-8.
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), stream);
}

// The console's requests to end the run (Ctrl+C, Ctrl+Break, the window
// closed, log-off, shut-down) arrive on a thread of their own. The main
// thread holds this lock while a page is written and its line printed; a
// request waits for it, then ends the process with the status of an
// unhandled Ctrl+C.
CRITICAL_SECTION page_lock;
volatile LONG end_requested_flag = 0;

BOOL WINAPI on_console_event(DWORD) {
  InterlockedExchange(&end_requested_flag, 1);
  EnterCriticalSection(&page_lock);
  std::fflush(stdout);
  std::fflush(stderr);
  // Not ExitProcess: its clean-up could wait for a lock that the main
  // thread, stopped anywhere, still holds. Everything that matters is on disk.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

WindowsPlatform::WindowsPlatform() {
  InitializeCriticalSection(&page_lock);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  // The program itself turns LF into CR LF, so the C library must not do it again.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // On a console, unbuffered output keeps both streams in order and shows
  // the wait prompt, which has no line end.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) std::setvbuf(stdout, nullptr, _IONBF, 0);
}

WindowsPlatform::~WindowsPlatform() {
  // A request still waiting for the lock ends the process when it gets it.
  SetConsoleCtrlHandler(on_console_event, FALSE);
  for (void* h : handles_) {
    if (h) CloseHandle(h);
  }
}

FileHandle WindowsPlatform::adopt(void* system_handle) {
  if (system_handle == INVALID_HANDLE_VALUE || system_handle == nullptr) return {};
  const std::lock_guard<std::mutex> lock(handles_mutex_);
  auto free_slot = std::find(handles_.begin(), handles_.end(), nullptr);
  if (free_slot == handles_.end()) free_slot = handles_.insert(handles_.end(), nullptr);
  *free_slot = system_handle;
  return handle(static_cast<int>(free_slot - handles_.begin()));
}

void* WindowsPlatform::handle_of(const FileHandle& file) const {
  const int number = number_of(file);
  const std::lock_guard<std::mutex> lock(handles_mutex_);
  if (number < 0 || static_cast<std::size_t>(number) >= handles_.size()) return nullptr;
  return handles_[static_cast<std::size_t>(number)];
}

// A name as the system would resolve it if it could hold the long working
// directory: relative names, "\name" (the drive's root) and "C:name" on the
// same drive go against it; every other name stands as it is.
std::wstring WindowsPlatform::against_long_directory(const std::wstring& name) const {
  const auto is_sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  const bool on_drive = long_directory_.size() >= 2 && long_directory_[1] == L':';
  if (is_sep(name[0])) {
    if (name.size() >= 2 && is_sep(name[1])) return name;
    return on_drive ? long_directory_.substr(0, 2) + name : name;
  }
  if (name.size() >= 2 && name[1] == L':') {
    if (name.size() >= 3 && is_sep(name[2])) return name;
    if (on_drive && upper(name[0]) == upper(long_directory_[0])) return long_directory_ + L"\\" + name.substr(2);
    return name;
  }
  return long_directory_ + L"\\" + name;
}

std::optional<std::wstring> WindowsPlatform::system_path(const std::string& path) const {
  const std::optional<std::u16string> units = utf16_from_utf8(path);
  if (!units) return std::nullopt;
  std::wstring name = wide(*units);
  if (name.empty() || starts_with_prefix(name)) return name;
  const std::wstring resolved = long_directory_.empty() ? name : against_long_directory(name);
  if (is_device_name(resolved.substr(folder_part(resolved).size()))) return file_named_as_device(resolved);
  const std::optional<std::wstring> full = full_path_of(resolved);
  if (!full) return name;
  if (full->size() >= LONG_PATH) return long_form(*full);
  return long_directory_.empty() ? name : *full;
}

// A file whose name the system takes for a device (such as "aux.htm",
// from git or a Samba share) is reached as a file: the long form of the
// folder's full path and the name as it stands. Resolving the whole name
// instead would give the device.
std::optional<std::wstring> WindowsPlatform::file_named_as_device(const std::wstring& path) const {
  const std::wstring folder = folder_part(path);
  const std::optional<std::wstring> full = full_path_of(folder.empty() ? std::wstring(L".") : folder);
  if (!full) return std::nullopt;
  std::wstring file = long_form(*full);
  if (file.back() != L'\\') file += L'\\';
  return file + path.substr(folder.size());
}

FileInfo WindowsPlatform::inspect(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return FileInfo{};
  OwnedHandle h(open_to_inspect(*name));
  if (h.valid()) return describe(h.get());
  // A name that cannot be opened, even to look at it (a file in use without
  // sharing, say), is still there, unless it is a link that leads nowhere.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data)) return FileInfo{};
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileInfo{};
  FileInfo info;
  info.exists = true;
  info.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (info.is_regular) {
    info.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  }
  return info;
}

FileHandle WindowsPlatform::open_for_reading(const std::string& path) {
  return adopt(open_regular(system_path(path), GENERIC_READ));
}

FileHandle WindowsPlatform::open_for_rewriting(const std::string& path, const FileIdentity* only_if) {
  OwnedHandle h(open_regular(system_path(path), GENERIC_WRITE));
  if (!h.valid()) return {};
  if (only_if != nullptr && !(describe(h.get()).identity == *only_if)) return {};
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get())) return {};
  return adopt(h.release());
}

std::optional<int64_t> WindowsPlatform::read(FileHandle& file, char* dst, int64_t count) {
  HANDLE h = handle_of(file);
  if (!h || count < 0) return std::nullopt;
  int64_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(h, dst + done, static_cast<DWORD>(std::min(count - done, CHUNK)), &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool WindowsPlatform::write(FileHandle& file, const char* src, int64_t count) {
  HANDLE h = handle_of(file);
  if (!h || count < 0) return false;
  int64_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(h, src + done, static_cast<DWORD>(std::min(count - done, CHUNK)), &put, nullptr)) return false;
    if (put == 0) break;
    done += put;
  }
  return done == count;
}

bool WindowsPlatform::close_file(int number) {
  const std::unique_lock<std::mutex> lock(handles_mutex_);
  if (number < 0 || static_cast<std::size_t>(number) >= handles_.size()) return false;
  HANDLE h = std::exchange(handles_[static_cast<std::size_t>(number)], nullptr);
  return h != nullptr && CloseHandle(h) != 0;
}

FileHandle WindowsPlatform::create_replacement(const std::string& path, const NewFileName& pattern,
                                               std::string& temp_path, std::string& target_path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return {};
  OwnedHandle file(open_to_inspect(*name));
  if (!file.valid()) return {};
  BY_HANDLE_FILE_INFORMATION details;
  const FileInfo info = describe(file.get(), &details);
  if (!info.is_regular || info.read_only) return {};
  // The replacement goes beside the file itself, so that a link (to the file
  // or to a folder on its way) stays a link. Where the file system cannot
  // name the file itself, a name that is no link will do.
  std::wstring target = *name;
  if (!final_path(file.get(), target)) {
    const DWORD own = GetFileAttributesW(name->c_str());
    if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  }

  const DWORD kept = details.dwFileAttributes & KEPT_ATTRIBUTES;
  std::wstring temp;
  // Read access to its security, to be compared with the page's.
  OwnedHandle h(create_beside(target, pattern, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL,
                              GENERIC_WRITE | READ_CONTROL, nullptr, temp));
  if (!h.valid()) return {};
  // The page keeps the time it was made.
  SetFileTime(h.get(), &details.ftCreationTime, nullptr, nullptr);
  temp_path = narrow(temp);
  target_path = narrow(target);
  return adopt(h.release());
}

bool WindowsPlatform::commit_replacement(const std::string& temp_path, const std::string& target_path) {
  const std::optional<std::wstring> temp = system_path(temp_path);
  const std::optional<std::wstring> target = system_path(target_path);
  if (!temp || !target) return false;
  // A destination is never created: the page must still be there. The
  // replacement already carries the page's attributes and creation time.
  // (ReplaceFile is not used: it can leave a backup file of its own behind
  // when the page is held open.)
  const DWORD attributes = GetFileAttributesW(target->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // The run itself holds the page open (its lock); NTFS renames over an open
  // file only with POSIX semantics (Windows 10 1709 and later). Elsewhere the
  // rename is refused while the run holds the page, and the page is then
  // rewritten in place, still locked: letting go of the lock for the rename
  // would let another run load the page before it is replaced.
  if (rename_by_handle(*temp, *target)) return true;
  return MoveFileExW(temp->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

FileSystem::Lock WindowsPlatform::try_lock(FileHandle& file, bool exclusive) {
  HANDLE h = handle_of(file);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Lock::unsupported;
  // One byte far beyond the end of any page the tool can load, so that the
  // lock never stands in the way of a program that reads or writes the page.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(LOCK_OFFSET & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(LOCK_OFFSET >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, 1, 0, &at)) return Lock::taken;
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Lock::busy : Lock::unsupported;
}

void WindowsPlatform::pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

bool WindowsPlatform::rename_file(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> source = system_path(from);
  const std::optional<std::wstring> target = system_path(to);
  // Written through: a recovery file's final name must be on the disk
  // before the page is cut (sync_folder does nothing here).
  return source && target &&
         MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

FileHandle WindowsPlatform::open_private(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return {};
  // A link is opened as itself, and then refused.
  OwnedHandle h(CreateFileW(name->c_str(), GENERIC_READ | READ_CONTROL, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return {};
  BY_HANDLE_FILE_INFORMATION details;
  const FileInfo info = describe(h.get(), &details);
  if (!info.is_regular || info.links != 1 || (details.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  // Made by this user: the owner is the user the program runs as.
  const std::optional<Security> security = Security::of(h.get());
  if (!security || !security->owned_by(own_user_sid())) return {};
  return adopt(h.release());
}

bool WindowsPlatform::remove_leftover(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return false;
  const DWORD attributes = GetFileAttributesW(name->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  return DeleteFileW(name->c_str()) != 0;
}

bool WindowsPlatform::attributes_unchanged(const std::string&, FileHandle*) {
  // The state compared before the rename never held a status-change time
  // here: a change of the owner or access list since the new file was made
  // is not seen, as before.
  return true;
}

bool WindowsPlatform::remove_file(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  return name && DeleteFileW(name->c_str()) != 0;
}

bool WindowsPlatform::change_directory(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return false;
  if (name->starts_with(L"\\\\?\\")) {
    // Too long for the system's working directory: the program keeps it.
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    long_directory_ = name->starts_with(L"\\\\?\\UNC\\") ? L"\\\\" + name->substr(8) : name->substr(4);
    return true;
  }
  if (!SetCurrentDirectoryW(name->c_str())) return false;
  long_directory_.clear();
  return true;
}

std::optional<std::vector<std::string>> WindowsPlatform::list_directory(const std::string& path) {
  const std::optional<std::wstring> folder = system_path(path.empty() ? std::string(".") : path);
  if (!folder) return std::nullopt;
  std::wstring pattern = *folder;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr, 0);
  }
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root has no entries at all, not even "." and "..".
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(folder->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
    return names;
  }
  do {
    names.push_back(narrow(entry.cFileName));
  } while (FindNextFileW(find, &entry));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  if (!complete) return std::nullopt;
  return names;
}

namespace {

// A link or a junction is a link, whatever it leads to; other reparse points
// (files kept in the cloud, deduplicated files) are what their attributes say.
EntryKind kind_of_entry(const WIN32_FIND_DATAW& entry) {
  const bool reparse = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (reparse && (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK || entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return EntryKind::link;
  }
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::regular;
}

}  // namespace

bool WindowsPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  const std::optional<std::wstring> folder = system_path(path.empty() ? std::string(".") : path);
  if (!folder) return false;
  std::wstring pattern = *folder;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr, 0);
  }
  entries.clear();
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root has no entries at all, not even "." and "..".
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    const DWORD attributes = GetFileAttributesW(folder->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") entries.push_back(DirectoryEntry{narrow(entry.cFileName), kind_of_entry(entry)});
  } while (FindNextFileW(find, &entry));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

void WindowsPlatform::write_out(std::string_view text) { write_translated(stdout, text); }

void WindowsPlatform::write_err(std::string_view text) {
  // With both streams in one pipe, the lines printed before an error come
  // before it. Only errors pay for the flush.
  std::fflush(stdout);
  write_translated(stderr, text);
}

int WindowsPlatform::read_char() {
  std::fflush(stdout);
  return std::getchar();
}

// --- Keeping a page safe while it is replaced or rewritten.

FileInfo WindowsPlatform::inspect_open(FileHandle& file) {
  HANDLE h = handle_of(file);
  if (!h) return FileInfo{};
  return describe(h);
}

bool WindowsPlatform::carry_attributes(FileHandle& file, const std::string& target_path, FileHandle*) {
  HANDLE temp = handle_of(file);
  const std::optional<std::wstring> name = system_path(target_path);
  if (!temp || !name) return false;
  OwnedHandle page(CreateFileW(name->c_str(), READ_CONTROL, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!page.valid()) return false;
  // The new file got its owner (whoever runs the program) and its access
  // list (the folder's) when it was made. Only where both are the page's own
  // may it take the page's place; a page with an owner or access list of its
  // own is rewritten in place, which keeps them whatever they are.
  const std::optional<Security> page_security = Security::of(page.get());
  const std::optional<Security> new_security = Security::of(temp);
  return page_security && new_security && page_security->same_as(*new_security) &&
         !holds_more_than_bytes(page.get(), *name);
}

FileHandle WindowsPlatform::create_recovery(const std::string& path, const NewFileName& pattern,
                                            std::string& recovery_path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return {};
  // Readable by its creator only: the new text may be meant for fewer eyes
  // than the folder's.
  SECURITY_ATTRIBUTES only_owner{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring user = own_user_sid();
  if (!user.empty() && ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;FA;;;" + user + L")").c_str(),
                                                                            SDDL_REVISION_1, &descriptor, nullptr)) {
    only_owner.lpSecurityDescriptor = descriptor;
  }
  std::wstring recovery;
  HANDLE h = create_beside(*name, pattern, FILE_ATTRIBUTE_HIDDEN, GENERIC_WRITE, descriptor ? &only_owner : nullptr,
                           recovery);
  LocalFree(descriptor);
  if (h == INVALID_HANDLE_VALUE) return {};
  recovery_path = narrow(recovery);
  return adopt(h);
}

bool WindowsPlatform::sync(FileHandle& file) {
  HANDLE h = handle_of(file);
  return h != nullptr && FlushFileBuffers(h) != 0;
}

// Not a sync: the renames the write-back relies on are written through
// (MOVEFILE_WRITE_THROUGH), and a rename by handle is taken to reach the
// disk in order with them through the file system's log (an assumption,
// written down in docs/reliability.md).
bool WindowsPlatform::sync_folder(const std::string&) { return true; }

void WindowsPlatform::hold_signals() {
  EnterCriticalSection(&page_lock);
  if (hold_depth_++ == 0 && InterlockedCompareExchange(&end_requested_flag, 0, 0) != 0) {
    // A request came between two pages: no new page is begun; the waiting
    // request ends the process as soon as the lock is free.
    LeaveCriticalSection(&page_lock);
    for (;;) Sleep(INFINITE);
  }
}

bool WindowsPlatform::end_requested() { return InterlockedCompareExchange(&end_requested_flag, 0, 0) != 0; }

void WindowsPlatform::release_signals() {
  if (hold_depth_ == 0) return;
  --hold_depth_;
  LeaveCriticalSection(&page_lock);
}

}  // namespace splyce
