#include "base/directory_listing.h"

#include <algorithm>

namespace splyce {

const std::string* DirectoryListing::next_entry() {
  if (next_ >= names_.size()) return nullptr;
  return &names_[next_++];
}

std::optional<DirectoryListing> open_listing(FileSystem& files, const std::string& directory) {
  std::optional<std::vector<std::string>> names = files.list_directory(directory);
  if (!names) return std::nullopt;
  // The one place that sorts: the same order on every platform makes runs
  // reproducible.
  std::sort(names->begin(), names->end());
  return DirectoryListing(std::move(*names));
}

}  // namespace splyce
