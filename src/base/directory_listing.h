// One directory listing, sorted, read entry by entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "port/file_system.h"

namespace splyce {

class DirectoryListing {
 public:
  // The next entry, or null after the last one. It stays valid while the
  // listing lives.
  const DirectoryEntry* next_entry();
  // Every entry, in order.
  const std::vector<DirectoryEntry>& entries() const { return entries_; }

 private:
  friend std::optional<DirectoryListing> open_listing(FileSystem& files, const std::string& directory, int* reason);
  explicit DirectoryListing(std::vector<DirectoryEntry> entries) : entries_(std::move(entries)) {}

  std::vector<DirectoryEntry> entries_;
  std::size_t next_ = 0;
};

// Every entry of the directory but "." and "..", sorted by name in byte
// order whatever order the system gives; nothing when it cannot be listed,
// with the system's reason in `*reason` where given.
// The one place that sorts: the same order on every platform makes runs
// reproducible.
std::optional<DirectoryListing> open_listing(FileSystem& files, const std::string& directory, int* reason = nullptr);

}  // namespace splyce
