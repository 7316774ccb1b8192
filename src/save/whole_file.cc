#include "save/whole_file.h"

#include "base/byte_block.h"

namespace splyce {

std::optional<WholeFile> read_whole_file(FileSystem& files, FileHandle& file, const Expected& expected,
                                         SysResult* failure) {
  const auto fail = [failure](int reason) -> std::optional<WholeFile> {
    if (failure != nullptr) *failure = SysResult::failed(reason);
    return std::nullopt;
  };
  WholeFile whole;
  // Read right after the open: the file as it was opened, where the platform tells.
  whole.info = file.opened().exists ? file.opened() : files.inspect_open(file);
  if (!whole.info.exists) return fail(whole.info.reason);
  if (whole.info.size < 0) return fail(0);
  if (expected.identity != nullptr && whole.info.identity != *expected.identity) return fail(0);
  if (expected.size && static_cast<uint64_t>(whole.info.size) != *expected.size) return fail(0);
  whole.size = whole.info.size;
  whole.bytes = try_byte_block(static_cast<std::size_t>(whole.size) + 1);
  if (!whole.bytes) return fail(0);
  // One byte more than the size tells a file that grew meanwhile.
  int64_t got = 0;
  if (const SysResult read = files.read(file, whole.bytes.get(), whole.size + 1, got); !read) return fail(read.reason());
  if (got != whole.size) return fail(0);
  return whole;
}

}  // namespace splyce
