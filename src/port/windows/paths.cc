// Names on Windows: the name the system is given for a path of the program
// (the long form, a file named as a device, the working directory too long
// for the system), what a name is, and the working directory.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "port/windows/helpers.h"
// After windows.h, which it needs.
#include <winternl.h>
#include "port/windows/windows_platform.h"
#include "unicode/wide_text.h"

namespace splyce {

std::wstring wide(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }

std::string narrow(std::wstring_view units) {
  return utf8_from_utf16(std::u16string(units.begin(), units.end()));
}

namespace {

// A time the system gives in hundreds of nanoseconds since 1601, in
// nanoseconds; held at the ends of the range where a file system gives
// nonsense.
int64_t nanoseconds(const LARGE_INTEGER& time) {
  constexpr int64_t most = std::numeric_limits<int64_t>::max() / 100;
  return std::clamp<int64_t>(time.QuadPart, -most, most) * 100;
}

}  // namespace

FileInfo describe(HANDLE h, Look look, FILE_BASIC_INFO* basic_out) {
  FileInfo info;
  info.exists = true;
  if (GetFileType(h) != FILE_TYPE_DISK) return info;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    return info;
  }
  // The volume's serial number is a query of the volume, not of the file:
  // under wine a round trip to its mount manager, dearer than all the rest
  // of the look, the file's open included.
  BY_HANDLE_FILE_INFORMATION bh;
  if (look == Look::with_identity && !GetFileInformationByHandle(h, &bh)) return info;
  if (basic_out) *basic_out = basic;
  info.is_directory = standard.Directory || (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory && (basic.FileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // The attribute itself, not the rights of whoever runs the program.
  info.read_only = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (info.is_regular) info.size = standard.EndOfFile.QuadPart;
  // A file deleted while open keeps its name until its last handle goes,
  // but no longer has it for anyone.
  info.links = standard.DeletePending ? 0 : static_cast<int64_t>(standard.NumberOfLinks);
  // The change time moves with the security, the attributes and the named
  // streams too; FAT keeps none (0).
  info.changed_ns = nanoseconds(basic.ChangeTime);
  info.identity.size = info.size;
  info.identity.modified_ns = nanoseconds(basic.LastWriteTime);
  if (look == Look::with_identity) {
    info.identity.device = bh.dwVolumeSerialNumber;
    info.identity.inode = (static_cast<uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  }
  return info;
}

HANDLE open_to_inspect(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

std::wstring folder_part(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  if (sep != std::wstring::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return {};
}

namespace {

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

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (the superscript digits 1-3 too),
// CONIN$ and CONOUT$, in any case, followed by an extension: file names
// that the system takes for its devices. A bare "NUL" still means the
// device, as typed on purpose.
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
  if (stem.size() != 4 || !(stem.starts_with(L"COM") || stem.starts_with(L"LPT"))) return false;
  const wchar_t digit = stem[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// The long form of an absolute path, which the system takes as it stands.
std::wstring long_form(const std::wstring& full) {
  if (starts_with_prefix(full)) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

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

// A listed name is its own file: "x.htm." and "x.htm " are not "x.htm",
// "dots." is not "dots", and "aux.htm" is no device. Only the long form
// keeps the system from reading the name; the folder before it keeps the
// reading it would have had.
std::string WindowsPlatform::listed_path(std::string joined, std::size_t name_size) {
  if (name_size > joined.size()) return joined;
  const std::string folder = joined.substr(0, joined.size() - name_size);
  const std::optional<std::u16string> units = utf16_from_utf8(folder);
  if (!units) return joined;
  std::wstring name = units->empty() ? std::wstring(L".") : wide(*units);
  if (starts_with_prefix(name)) return joined;
  if (!long_directory_.empty()) name = against_long_directory(name);
  const std::optional<std::wstring> full = full_path_of(name);
  if (!full) return joined;
  std::wstring literal = long_form(*full);
  if (literal.back() != L'\\') literal += L'\\';
  return narrow(literal) + joined.substr(folder.size());
}

FileInfo WindowsPlatform::inspect(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return not_found(ERROR_INVALID_NAME);
  OwnedHandle h(open_to_inspect(*name));
  if (h.valid()) return describe(h.get());
  const int reason = static_cast<int>(GetLastError());
  // A name that cannot be opened, even to look at it (a file in use without
  // sharing, say), is still there, unless it is a link that leads nowhere.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data)) return not_found(reason);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return not_found(reason);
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

namespace {

// The file's full name as the system keeps it, the volume's device first
// (\Device\HarddiskVolume3\..., \Device\Mup\server\share\...); empty
// where the system cannot tell it (wine, for a file outside its drives).
std::wstring full_system_name(HANDLE h) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.assign(n, L'\0');
  }
}

// The file's index on its volume, as GetFileInformationByHandle gives it,
// without the volume's serial number that comes with it there; 0 where the
// system cannot tell it.
uint64_t index_of(HANDLE h) {
  struct {
    LARGE_INTEGER index;
  } internal{};
  constexpr auto INTERNAL_INFORMATION = static_cast<FILE_INFORMATION_CLASS>(6);  // FileInternalInformation
  IO_STATUS_BLOCK status{};
  if (NtQueryInformationFile(h, &status, &internal, sizeof internal, INTERNAL_INFORMATION) < 0) return 0;
  return static_cast<uint64_t>(internal.index.QuadPart);
}

}  // namespace

// A name leads to the file the run opened where the system gives it the
// same full name as that file had (`held_name`, which begins with the
// volume's device) and the same index on the volume: no question to the
// volume, which under wine costs more than the rest of the look. Elsewhere
// the name is asked which file it is.
FileInfo WindowsPlatform::look_expecting(const std::string& path, const FileInfo& opened,
                                         const std::wstring& held_name) {
  const std::optional<std::wstring> name = system_path(path);
  if (held_name.empty() || !opened.is_regular || opened.identity.inode == 0 || !name || name->empty()) {
    return inspect(path);
  }
  OwnedHandle h(open_to_inspect(*name));
  if (!h.valid()) return inspect(path);
  FileInfo now = describe(h.get(), Look::without_identity);
  if (!now.is_regular || index_of(h.get()) != opened.identity.inode || full_system_name(h.get()) != held_name) {
    return describe(h.get());
  }
  now.identity.device = opened.identity.device;
  now.identity.inode = opened.identity.inode;
  return now;
}

namespace {

// The full system name of a file the run opened, where it is known which
// file that is; empty elsewhere.
std::wstring name_of_known(HANDLE held, const FileInfo& opened) {
  return held != nullptr && opened.is_regular && opened.identity.inode != 0 ? full_system_name(held) : std::wstring();
}

}  // namespace

FileInfo WindowsPlatform::inspect_expecting(const std::string& path, FileHandle& expected) {
  return look_expecting(path, expected.opened(), name_of_known(handle_of(expected), expected.opened()));
}

// The open file's name is taken before it is closed; which volume that name
// begins with does not change after.
FileInfo WindowsPlatform::let_go_and_inspect(FileHandle& expected, const std::string& path) {
  const FileInfo opened = expected.opened();
  const std::wstring held_name = name_of_known(handle_of(expected), opened);
  expected.close();
  return look_expecting(path, opened, held_name);
}

SysResult WindowsPlatform::remove(const std::string& path, bool only_own_file) {
  if (only_own_file) return remove_own_file(path);
  const std::optional<std::wstring> name = system_path(path);
  if (!name) return SysResult::failed(ERROR_INVALID_NAME);
  return result_of(DeleteFileW(name->c_str()) != 0);
}

// Wine keeps its files on the POSIX system it runs on, whose names hold 255
// bytes of UTF-8, however few UTF-16 units they take. Its ntdll tells itself
// apart by a function of its own.
bool WindowsPlatform::on_posix_host() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

SysResult WindowsPlatform::change_directory(const std::string& path) {
  const std::optional<std::wstring> name = system_path(path);
  if (!name || name->empty()) return SysResult::failed(ERROR_INVALID_NAME);
  if (name->starts_with(L"\\\\?\\")) {
    // Too long for the system's working directory: the program keeps it.
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SysResult::failed(static_cast<int>(GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return SysResult::failed(ERROR_DIRECTORY);
    long_directory_ = name->starts_with(L"\\\\?\\UNC\\") ? L"\\\\" + name->substr(8) : name->substr(4);
    return {};
  }
  if (!SetCurrentDirectoryW(name->c_str())) return SysResult::failed(static_cast<int>(GetLastError()));
  long_directory_.clear();
  return {};
}

}  // namespace splyce
