// Listing a folder on Windows.
#include <optional>

#include "port/windows/helpers.h"
#include "port/windows/windows_platform.h"

namespace splyce {

namespace {

// "The create operation stopped after reaching a symbolic link"; older
// headers lack its name.
constexpr DWORD STOPPED_ON_SYMLINK = 681;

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

// The folder itself, opened without following it where it is a link or a
// junction, and refused then. While the handle lives, nobody may rename or
// remove the folder, so the listing that follows lists this very folder.
// Not valid, with GetLastError telling why, where it cannot be.
HANDLE hold_folder_itself(const std::wstring& folder) {
  OwnedHandle h(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return INVALID_HANDLE_VALUE;
  FILE_BASIC_INFO details;
  if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &details, sizeof details)) return INVALID_HANDLE_VALUE;
  if ((details.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    SetLastError(STOPPED_ON_SYMLINK);
    return INVALID_HANDLE_VALUE;
  }
  if ((details.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return h.release();
}

}  // namespace

SysResult WindowsPlatform::list_entries(const std::string& path, std::vector<DirectoryEntry>& entries) {
  const bool no_links = folder_reach() == Reach::no_links;
  const std::optional<std::wstring> folder = system_path(path.empty() ? std::string(".") : path);
  if (!folder) return SysResult::failed(ERROR_INVALID_NAME);
  const OwnedHandle held(no_links ? hold_folder_itself(*folder) : INVALID_HANDLE_VALUE);
  if (no_links && !held.valid()) return SysResult::failed(static_cast<int>(GetLastError()));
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
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return SysResult::failed(static_cast<int>(GetLastError()));
    const DWORD attributes = GetFileAttributesW(folder->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SysResult::failed(static_cast<int>(GetLastError()));
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? SysResult() : SysResult::failed(ERROR_DIRECTORY);
  }
  do {
    const std::wstring_view name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    const bool hidden = (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries.push_back(DirectoryEntry{narrow(entry.cFileName), kind_of_entry(entry), hidden});
  } while (FindNextFileW(find, &entry));
  const DWORD ended = GetLastError();
  FindClose(find);
  return ended == ERROR_NO_MORE_FILES ? SysResult() : SysResult::failed(static_cast<int>(ended));
}

}  // namespace splyce
