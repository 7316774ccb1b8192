// Keeping two runs of the tool off one page at once.
#pragma once

#include <string>

#include "port/file_system.h"
#include "port/signal_gate.h"

namespace splyce {

// A page opened for its load and locked against other runs of the tool, from
// before the load until after its write-back: a run that waits for another
// loads the other's result and adds its own change to it. The lock is
// advisory; other programs never meet it. A run may hold several pages whose
// new files are on their way; before it waits for another run's lock it
// ends them (the caller does, on `busy_here`), so it never waits while it
// holds one, and a page it meets again while on its way waits for its own
// save, not for its lock.
class LockedPage {
 public:
  // The longest a run waits for another's lock on a page, in all.
  static constexpr int WAIT_MS = 10'000;

  LockedPage(FileSystem& files, SignalGate& gate) : files_(files), gate_(gate) {}
  LockedPage(const LockedPage&) = delete;
  LockedPage& operator=(const LockedPage&) = delete;

  enum class Opening {
    opened,    // fd() is open, and locked where the file system keeps locks
    unopened,  // the name leads to no file that can be opened for reading
    busy,      // another run held the lock all the time allowed
    busy_here, // held at the first try while this run has pages on their way:
               // the lock may be this run's own; end them, then open again
  };
  // Opens `path` for reading and locks it, exclusive for a run that may write
  // it, shared for one that only reads. While another run holds the lock the
  // page is opened again and again, with growing pauses. Once the lock is
  // taken the name is looked at again: a file that took the page's name
  // meanwhile (the other run's result) is opened and locked in its place.
  // With `pages_on_their_way`, a lock found held gives busy_here at once.
  Opening open(const std::string& path, bool exclusive, bool pages_on_their_way = false);

  FileHandle& file() { return file_; }
  // Gives the open, locked page to its save, which ends the lock when it
  // is done with it.
  FileHandle hand_over() {
    locked_ = false;
    return std::move(file_);
  }
  // The lock is taken (false where the file system keeps none).
  bool locked() const { return locked_; }
  // After `opened`: what the page was by its name once locked (exists is
  // false where the name could not be looked at), and its real file, links
  // followed (FileSystem::inspect_real).
  const FileInfo& now() const { return now_; }
  const std::string& real_path() const { return real_; }
  // Closes the page, which ends the lock. A failed close loses nothing: the
  // page was only read through it.
  void release();

 private:
  // Looks at the name once the lock is taken; false when it leads to
  // another file than the one opened.
  bool still_named(const std::string& path);

  FileSystem& files_;
  SignalGate& gate_;
  FileHandle file_;
  bool locked_ = false;
  FileInfo now_;
  std::string real_;
};

}  // namespace splyce
