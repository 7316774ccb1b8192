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
  // The same order on every platform makes runs reproducible. splyce-check's
  // walk over a site lists with its own call and sorts its entries the same way.
  std::sort(names->begin(), names->end());
  return DirectoryListing(std::move(*names));
}

}  // namespace splyce
