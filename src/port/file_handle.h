// An open file, owned: it is closed when the handle goes, unless it was
// closed before. Only the file system that opened it reads or writes it.
#pragma once

#include <cstdint>

#include "port/file_info.h"
#include "port/sys_result.h"

namespace splyce {

class FileSystem;

class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  bool is_open() const { return owner_ != nullptr; }
  // Why a handle that is not open could not be opened, where the system said.
  int reason() const { return reason_; }
  // What the file was when it was opened (exists is false where the
  // platform did not look). For a file the run made, which file it is
  // (identity) may be all zero: nothing compares it.
  const FileInfo& opened() const { return opened_; }
  // Closes the file now. Failed when the system reports a failure, which can
  // mean that written bytes were lost; done for a handle not open.
  SysResult close();

 private:
  friend class FileSystem;
  FileHandle(FileSystem& owner, int number, const FileInfo& opened)
      : owner_(&owner), number_(number), opened_(opened) {}

  FileSystem* owner_ = nullptr;
  int number_ = -1;  // what the file system knows the file by
  FileInfo opened_;
  uint32_t mode_at_close_ = 0;
  int reason_ = 0;  // why it is not open
};

}  // namespace splyce
