/*
 * Moves and closes an owned file handle: a move leaves the source with no owner and number -1, so
 * only one handle ever closes the file.
 */
#include "port/file_handle.h"

#include <utility>

#include "port/file_system.h"

namespace splyce {

FileHandle::FileHandle(FileHandle&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      number_(std::exchange(other.number_, -1)),
      opened_(other.opened_),
      mode_at_close_(std::exchange(other.mode_at_close_, 0)),
      reason_(other.reason_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    owner_ = std::exchange(other.owner_, nullptr);
    number_ = std::exchange(other.number_, -1);
    opened_ = other.opened_;
    mode_at_close_ = std::exchange(other.mode_at_close_, 0);
    reason_ = other.reason_;
  }
  return *this;
}

SysResult FileHandle::close() {
  if (owner_ == nullptr) return {};
  // Owner, number and mode are cleared before the call, so a later close, such as the
  // destructor's, returns done without closing again.
  FileSystem* const owner = std::exchange(owner_, nullptr);
  return owner->close_file(std::exchange(number_, -1), std::exchange(mode_at_close_, 0));
}

}  // namespace splyce
