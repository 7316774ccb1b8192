// Open files on Windows: the system handles behind the program's file
// handles, opening, reading, writing, syncing and closing files, and the
// locks between runs.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "port/windows/helpers.h"
#include "port/windows/windows_platform.h"

namespace splyce {
namespace {

// The most that one ReadFile or WriteFile call is asked to move.
constexpr int64_t CHUNK = int64_t{1} << 30;
// Editors, indexers and virus scanners hold files for a moment: an open they
// refuse is tried again for this long before it counts as failed.
constexpr ULONGLONG SHARING_PATIENCE_MS = 2000;
constexpr DWORD SHARING_PAUSE_MS = 50;
// Where runs of the tool lock a page: 2^62, beyond any byte the tool could
// read.
constexpr uint64_t LOCK_OFFSET = uint64_t{1} << 62;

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

// Opens an existing regular file; never creates one. A file to be written
// must not carry the read-only attribute. `opened` gets what the file was.
// INVALID_HANDLE_VALUE, with GetLastError telling why, when it cannot.
HANDLE open_regular(const std::optional<std::wstring>& path, DWORD access, FileInfo& opened) {
  if (!path || path->empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  OwnedHandle h(create_file(*path, access, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!h.valid()) return INVALID_HANDLE_VALUE;
  opened = describe(h.get());
  if (!opened.is_regular || ((access & GENERIC_WRITE) != 0 && opened.read_only)) {
    CloseHandle(h.release());
    SetLastError(opened.is_regular ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
  }
  return h.release();
}

}  // namespace

// Under wine the disk is a POSIX system's, whose names hold 255 bytes of
// UTF-8 however few UTF-16 units they take. What the rename by handle answers
// where the system or the volume does not offer it at all (older systems,
// FAT, exFAT, network drives, wine) it answers for every held page alike.
WindowsPlatform::WindowsPlatform()
    : Platform(PathStyle{false, '\\', true, true, !on_posix_host(), true},
               {{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND},
                {ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION}}) {}

FileHandle WindowsPlatform::adopt(void* system_handle, const FileInfo& opened) {
  if (system_handle == INVALID_HANDLE_VALUE || system_handle == nullptr) {
    return unopened(static_cast<int>(GetLastError()));
  }
  return handle(HandleToLong(system_handle), opened);
}

void* WindowsPlatform::handle_of(const FileHandle& file) {
  return file.is_open() ? LongToHandle(number_of(file)) : nullptr;
}

FileHandle WindowsPlatform::open(const std::string& path, OpenFor purpose, const FileIdentity* only_if) {
  switch (purpose) {
    case OpenFor::reading:
      return open_reading(path);
    case OpenFor::rewriting:
      return open_rewriting(path, only_if);
    case OpenFor::leftover:
      return open_leftover(path);
  }
  return {};
}

// What the file was as it was opened goes with its handle: which file it is
// does not change while it is open, and asking it again costs a query of the volume.
FileHandle WindowsPlatform::open_reading(const std::string& path) {
  FileInfo opened;
  HANDLE h = open_regular(system_path(path), GENERIC_READ, opened);
  return adopt(h, opened);
}

FileHandle WindowsPlatform::open_rewriting(const std::string& path, const FileIdentity* only_if) {
  FileInfo opened;
  OwnedHandle h(open_regular(system_path(path), GENERIC_WRITE, opened));
  if (!h.valid()) return unopened(static_cast<int>(GetLastError()));
  // Another file, or the file changed: the program's finding, no system error.
  if (only_if != nullptr && !(opened.identity == *only_if)) return unopened(0);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get())) {
    return unopened(static_cast<int>(GetLastError()));
  }
  return adopt(h.release(), opened);
}

SysResult WindowsPlatform::read(FileHandle& file, char* dst, int64_t count, int64_t& got) {
  HANDLE h = handle_of(file);
  got = 0;
  if (!h || count < 0) return SysResult::failed(ERROR_INVALID_PARAMETER);
  while (got < count) {
    DWORD taken = 0;
    if (!ReadFile(h, dst + got, static_cast<DWORD>(std::min(count - got, CHUNK)), &taken, nullptr)) {
      return SysResult::failed(static_cast<int>(GetLastError()));
    }
    if (taken == 0) break;
    got += taken;
  }
  return {};
}

SysResult WindowsPlatform::write(FileHandle& file, const char* src, int64_t count) {
  HANDLE h = handle_of(file);
  if (!h || count < 0) return SysResult::failed(ERROR_INVALID_PARAMETER);
  int64_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(h, src + done, static_cast<DWORD>(std::min(count - done, CHUNK)), &put, nullptr)) {
      return SysResult::failed(static_cast<int>(GetLastError()));
    }
    // Taking nothing, the disk is full.
    if (put == 0) return SysResult::failed(ERROR_DISK_FULL);
    done += put;
  }
  return {};
}

SysResult WindowsPlatform::close_file(int number, uint32_t) { return result_of(CloseHandle(LongToHandle(number)) != 0); }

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

FileInfo WindowsPlatform::inspect_open(FileHandle& file) {
  HANDLE h = handle_of(file);
  if (!h) return not_found(ERROR_INVALID_HANDLE);
  // Which file an open handle is does not change: learned as it was
  // opened, it is not asked of the volume again.
  const FileInfo& opened = file.opened();
  if (!opened.exists || !opened.is_regular) return describe(h);
  FileInfo now = describe(h, Look::without_identity);
  if (now.is_regular) {
    now.identity.device = opened.identity.device;
    now.identity.inode = opened.identity.inode;
  }
  return now;
}

SysResult WindowsPlatform::sync(FileHandle& file) {
  HANDLE h = handle_of(file);
  if (h == nullptr) return SysResult::failed(ERROR_INVALID_HANDLE);
  return result_of(FlushFileBuffers(h) != 0);
}

// Not a sync: the renames the write-back relies on are written through
// (MOVEFILE_WRITE_THROUGH), and a rename by handle is taken to reach the
// disk in order with them through the file system's log (an assumption,
// written down in docs/reliability.md).
SysResult WindowsPlatform::sync_folder(const std::string&) { return {}; }

}  // namespace splyce
