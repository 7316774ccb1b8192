// What the disk may hold after a power loss at one moment of a run, told
// from the journal of changes the in-memory disk kept (DiskChange), not from
// the order of the calls in the program: syncs made by other threads, or
// pages written side by side, are judged by the same rules.
//
// The model, conservative (what POSIX promises, and no more):
// - a file's bytes are on the disk once that file has been synced after
//   them; a name made, renamed or removed in a folder, once that folder has
//   been synced after it. Nothing else is: not even a rename, and not a
//   file's name because its bytes were synced;
// - each change not yet on the disk may be lost, whatever became of the
//   others; changes to different names and files may reach the disk in any
//   order, so any subset of them may have reached it. The changes of one
//   name, and those of one file's bytes, reach it in the order they were
//   made (a journaling file system logs one entry's changes in order; for a
//   file the program only ever cuts to nothing and appends, so any other
//   order leaves what one of the subsets leaves);
// - a rename is one step: both names as before it, or both as after;
// - a write not yet synced reaches the disk whole, not at all, or cut at a
//   4 KiB boundary of the file. Appends to one file, one after the other,
//   are merged into one write first: one reaching the disk without the one
//   before it leaves a file that holds neither text, as a cut one does.
// - a file's owner, mode and attributes are taken to be on the disk with the
//   file (the model looks at names and bytes only).
// The Windows variant: a rename is on the disk when it returns (the renames
// are written through), and a folder sync does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_platform.h"

namespace splyce::testing {

struct PersistenceModel {
  const char* name = "posix";
  bool renames_durable = false;    // Windows: MOVEFILE_WRITE_THROUGH
  bool folder_syncs_count = true;  // Windows: sync_folder does nothing
  int64_t block = 4096;
};

inline const PersistenceModel POSIX_MODEL{};
inline const PersistenceModel WINDOWS_MODEL{"windows", true, false, 4096};

// What each change not yet on the disk became: whole (what a kill leaves),
// lost, or cut at one of its block boundaries.
enum Fate : int { WHOLE = 0, LOST = 1, FIRST_CUT = 2 };

class CrashStates {
 public:
  // A power loss after the first `point` changes of `journal`, made on a
  // disk that was `start`; `made` has every file made meanwhile (its owner
  // and mode are taken from there).
  CrashStates(const DiskImage& start, const DiskImage& made, const std::vector<DiskChange>& journal,
              std::size_t point, const PersistenceModel& model);

  // For each change not yet on the disk, how many fates it may have.
  const std::vector<int>& fates() const { return fates_; }
  // How many states the fates give, at most `cap`.
  uint64_t combinations(uint64_t cap) const;
  // The disk with fate[i] for pending change i.
  DiskImage state(const std::vector<int>& fate) const;

 private:
  struct Step {
    DiskChange change;
    int pending = -1;  // index among the pending changes; -1 when on the disk
  };
  DiskImage start_;
  std::vector<Step> steps_;
  std::vector<int> fates_;
  int64_t block_;
};

// The folder that holds an absolute name.
std::string folder_of(const std::string& absolute_name);

}  // namespace splyce::testing
