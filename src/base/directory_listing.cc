/*
 * Lists a directory through the file system and sorts the entries by name, then hands them out one
 * by one from a cursor.
 */
#include "base/directory_listing.h"

#include <algorithm>

namespace splyce {

const DirectoryEntry* DirectoryListing::next_entry() {
  if (next_ >= entries_.size()) return nullptr;
  return &entries_[next_++];
}

std::optional<DirectoryListing> open_listing(FileSystem& files, const std::string& directory, int* reason) {
  std::vector<DirectoryEntry> entries;
  if (const SysResult listed = files.list_entries(directory, entries); !listed) {
    if (reason != nullptr) *reason = listed.reason();
    return std::nullopt;
  }
  // std::string compares bytes as unsigned chars, so the order does not depend on the platform.
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return DirectoryListing(std::move(entries));
}

}  // namespace splyce
