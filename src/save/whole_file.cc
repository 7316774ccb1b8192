#include "save/whole_file.h"

#include <new>

namespace splyce {

std::optional<WholeFile> read_whole_file(FileSystem& files, FileHandle& file, const Expected& expected) {
  WholeFile whole;
  // Read right after the open: the file as it was opened, where the platform tells.
  whole.info = file.opened().exists ? file.opened() : files.inspect_open(file);
  if (!whole.info.exists || whole.info.size < 0) return std::nullopt;
  if (expected.identity != nullptr && whole.info.identity != *expected.identity) return std::nullopt;
  if (expected.size && static_cast<uint64_t>(whole.info.size) != *expected.size) return std::nullopt;
  whole.size = whole.info.size;
  whole.bytes.reset(new (std::nothrow) char[static_cast<std::size_t>(whole.size) + 1]);
  // One byte more than the size tells a file that grew meanwhile.
  if (!whole.bytes || files.read(file, whole.bytes.get(), whole.size + 1) != std::optional<int64_t>(whole.size)) {
    return std::nullopt;
  }
  return whole;
}

}  // namespace splyce
