// The pages of a run whose writes are still under way while the next page is
// taken: what that page must wait for before it is written, or before the
// run waits for another run.
#pragma once

#include "port/file_system.h"

namespace splyce {

class EarlierWrites {
 public:
  virtual ~EarlierWrites() = default;

  // Some earlier page is still being written.
  virtual bool pending() const = 0;
  // One of them is the file with this identity's device and inode.
  virtual bool holds(const FileIdentity& file) const = 0;
  // Ends every one of them, each with its line. False when one failed: the
  // run stops there, and nothing after it may be touched or printed.
  virtual bool finish() = 0;
};

}  // namespace splyce
