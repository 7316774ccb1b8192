/*
 * Works out every disk a power loss can leave at one moment of a run, from the journal of changes
 * cut at that moment. The constructor finds the last file and folder sync before the moment. It
 * then sorts each change into durable or pending, merges back-to-back pending appends to one file,
 * and keeps a fate count for each pending change. combinations multiplies those counts under a
 * cap. state replays every step, in journal order, over a copy of the start, applying the chosen
 * fate to each pending one.
 */
#include "support/crash_states.h"

#include <map>

namespace splyce::testing {
namespace {

using Kind = DiskChange::Kind;

bool changes_bytes(Kind kind) { return kind == Kind::written || kind == Kind::truncated; }

// A write may reach the disk whole, not at all, or cut at each block
// boundary strictly inside it.
int fates_of(const DiskChange& change, int64_t block) {
  // Only a non-empty write can be cut; every other change is either whole or lost.
  if (change.kind != Kind::written || change.bytes.empty()) return 2;
  const int64_t end = change.offset + static_cast<int64_t>(change.bytes.size());
  // With block 4096, offset 1000 and 8000 bytes, the end is 9000 and (8999/4096) - (1000/4096) = 2
  // boundaries lie strictly inside (4096 and 8192), giving 4 fates. A 4096-byte write at offset 0
  // ends on a boundary and has only 2.
  return 2 + static_cast<int>((end - 1) / block - change.offset / block);
}

void apply(DiskImage& disk, const DiskChange& change, int fate, int64_t block) {
  switch (change.kind) {
    case Kind::named:
      disk.names[change.name] = change.inode;
      disk.files.try_emplace(change.inode);
      break;
    case Kind::renamed:
      disk.names.erase(change.from);
      disk.names[change.name] = change.inode;
      break;
    case Kind::unnamed:
      disk.names.erase(change.name);
      break;
    case Kind::written: {
      std::size_t length = change.bytes.size();
      if (fate >= FIRST_CUT) {
        // Cut k = fate - FIRST_CUT keeps the bytes up to the (k+1)th boundary past the offset. In
        // the example above, fate 2 keeps 3096 bytes and fate 3 keeps 7192.
        const int64_t boundary = (change.offset / block + 1 + (fate - FIRST_CUT)) * block;
        length = static_cast<std::size_t>(boundary - change.offset);
      }
      std::string& bytes = disk.files[change.inode].bytes;
      const auto at = static_cast<std::size_t>(change.offset);
      // A write past the end grows the file, and resize fills any gap with zero bytes.
      if (bytes.size() < at + length) bytes.resize(at + length);
      bytes.replace(at, length, change.bytes, 0, length);
      break;
    }
    case Kind::truncated:
      disk.files[change.inode].bytes.resize(static_cast<std::size_t>(change.offset));
      break;
    case Kind::file_synced:
    case Kind::folder_synced:
      break;
  }
}

}  // namespace

std::string folder_of(const std::string& absolute_name) {
  const std::size_t slash = absolute_name.rfind('/');
  // "/a" and a name without a slash both give "/"; "/a/b" gives "/a".
  return slash == 0 || slash == std::string::npos ? "/" : absolute_name.substr(0, slash);
}

CrashStates::CrashStates(const DiskImage& start, const DiskImage& made, const std::vector<DiskChange>& journal,
                         std::size_t point, const PersistenceModel& model)
    : start_(start), block_(model.block) {
  // Files made during the run enter the start empty, with their owner and mode from `made`, so a
  // replayed `named` step finds them with those attributes.
  for (const auto& [inode, file] : made.files) {
    if (start_.files.count(inode)) continue;
    MemoryFile empty = file;
    empty.bytes.clear();
    start_.files[inode] = empty;
  }
  point = std::min(point, journal.size());
  // The last sync of each file and folder before the power went.
  std::map<uint64_t, std::size_t> file_synced;
  std::map<std::string, std::size_t> folder_synced;
  for (std::size_t i = 0; i < point; ++i) {
    const DiskChange& c = journal[i];
    if (c.kind == Kind::file_synced) file_synced[c.inode] = i;
    // Under a model where folder syncs count for nothing, no name change becomes durable through
    // one.
    if (c.kind == Kind::folder_synced && model.folder_syncs_count) folder_synced[c.name] = i;
  }
  // Only a sync at a later index than the change makes it durable; a sync before it does not.
  const auto synced_after = [](const auto& syncs, const auto& key, std::size_t i) {
    const auto it = syncs.find(key);
    return it != syncs.end() && it->second > i;
  };
  std::map<uint64_t, std::size_t> last_bytes_step;  // by inode, into steps_
  for (std::size_t i = 0; i < point; ++i) {
    const DiskChange& c = journal[i];
    if (c.kind == Kind::file_synced || c.kind == Kind::folder_synced) continue;
    bool durable = false;
    if (changes_bytes(c.kind)) {
      durable = synced_after(file_synced, c.inode, i);
    } else if (c.kind == Kind::renamed) {
      durable = model.renames_durable || (synced_after(folder_synced, folder_of(c.name), i) &&
                                          synced_after(folder_synced, folder_of(c.from), i));
    } else {
      durable = synced_after(folder_synced, folder_of(c.name), i);
    }
    // A pending write that starts exactly where the last byte step of the same inode ended is
    // appended to that step, if that step is itself a pending write. For example, 100 bytes at 0
    // then 50 at 100 become one 150-byte write. A truncate or a durable write in between stops the
    // merge.
    if (!durable && c.kind == Kind::written) {
      const auto last = last_bytes_step.find(c.inode);
      if (last != last_bytes_step.end()) {
        Step& before = steps_[last->second];
        const int64_t end = before.change.offset + static_cast<int64_t>(before.change.bytes.size());
        if (before.pending >= 0 && before.change.kind == Kind::written && end == c.offset) {
          before.change.bytes += c.bytes;
          fates_[static_cast<std::size_t>(before.pending)] = fates_of(before.change, block_);
          continue;
        }
      }
    }
    // Durable steps keep pending -1 and are always replayed whole.
    Step step{c, -1};
    if (!durable) {
      step.pending = static_cast<int>(fates_.size());
      fates_.push_back(fates_of(c, block_));
    }
    if (changes_bytes(c.kind)) last_bytes_step[c.inode] = steps_.size();
    steps_.push_back(std::move(step));
  }
}

uint64_t CrashStates::combinations(uint64_t cap) const {
  uint64_t product = 1;
  for (const int fates : fates_) {
    product *= static_cast<uint64_t>(fates);
    // Stops at the cap, so the product cannot overflow. Fates {2, 2, 4} with cap 10 run 2, 4, 16
    // and return 10.
    if (product > cap) return cap;
  }
  return product;
}

DiskImage CrashStates::state(const std::vector<int>& fate) const {
  DiskImage disk = start_;
  for (const Step& step : steps_) {
    // `fate` needs one entry per element of fates_. A LOST step is skipped entirely, and later
    // steps still replay.
    const int f = step.pending < 0 ? WHOLE : fate[static_cast<std::size_t>(step.pending)];
    if (f != LOST) apply(disk, step.change, f, block_);
  }
  return disk;
}

}  // namespace splyce::testing
