// What a call on the system came to: done, or failed, with the system's own
// reason where it gave one, carried up to whoever tells the user.
#pragma once

namespace splyce {

class SysResult {
 public:
  // Done.
  SysResult() = default;
  // Failed; `reason` is errno on POSIX systems, GetLastError on Windows, and
  // 0 where the failure is the program's own finding (a file that changed
  // since it was read, say), not the system's.
  static SysResult failed(int reason) {
    SysResult result;
    result.failed_ = true;
    result.reason_ = reason;
    return result;
  }

  explicit operator bool() const { return !failed_; }
  // Why it failed (0: no reason from the system, or done).
  int reason() const { return reason_; }

 private:
  bool failed_ = false;
  int reason_ = 0;
};

}  // namespace splyce
