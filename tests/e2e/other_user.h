// The program run as another user, by a test that runs as root. The build
// may lie in a folder that only its owner may enter (a 0700 home, a clone in
// a `mktemp -d` folder), so the program is copied into a folder of its own
// that every user can reach.
#pragma once

#include <string>
#include <vector>

#include "e2e/process.h"

namespace splyce::e2e {

class OtherUser {
 public:
  // Copies `program` into a fresh /tmp/splyce-other-XXXXXX (mode 0711).
  // Throws when it cannot.
  OtherUser(RunAs who, const std::string& program);
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  const RunAs& who() const { return who_; }
  // Empty when the user may enter `folder`; otherwise why not, naming the
  // first folder on the way that stops them.
  std::string cannot_reach(const std::string& folder) const;
  // Makes the user the owner of `path` and of everything below it.
  void hand_over(const std::string& path) const;
  // Runs the copy of the program in `directory`, as the user.
  RunResult run(const std::vector<std::string>& args, const std::string& directory) const;

 private:
  RunAs who_;
  std::string folder_;
  std::string program_;
};

}  // namespace splyce::e2e
