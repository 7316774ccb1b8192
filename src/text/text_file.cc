#include "text/text_file.h"

#include "text/text_mode.h"

#include <utility>

namespace splyce {
namespace {

// Why a file could not be opened (the open's `reason`), told from its name:
// the same answers a look at the name before opening would give.
LoadResult unopened(FileSystem& files, const std::string& path, int32_t room, int reason) {
  const FileInfo info = files.inspect(path);
  if (!info.exists) return {LoadStatus::cannot_access, info.reason};
  if (info.size > INT32_MAX) return {LoadStatus::over_2_gib};
  if (info.size == 0) return {LoadStatus::empty};
  if (info.size + room + 1 > INT32_MAX) return {LoadStatus::too_large};
  return {LoadStatus::cannot_open, reason};
}

// `known`, where given, is what the file is now: the file is not asked.
LoadResult load_open(FileSystem& files, TextInput& input, int32_t room, TextBuffer& text, FileInfo* loaded,
                     const FileInfo* known) {
  const FileInfo info = known != nullptr && known->exists ? *known : files.inspect_open(input.file);
  if (!info.exists) return {LoadStatus::cannot_access, info.reason};
  if (info.size > INT32_MAX) return {LoadStatus::over_2_gib};
  if (info.size == 0) return {LoadStatus::empty};
  const int64_t capacity = info.size + room + 1;
  if (capacity > INT32_MAX || !text.allocate(static_cast<int32_t>(capacity))) return {LoadStatus::too_large};
  const int32_t length = read_text(files, input, text.bytes(), static_cast<int32_t>(info.size));
  if (length <= 0) return {LoadStatus::cannot_read, input.failure.reason()};
  text.set_length(length);
  if (loaded != nullptr) *loaded = info;
  return {LoadStatus::loaded};
}

}  // namespace

LoadResult load_open_text_file(FileSystem& files, FileHandle& file, const std::string& path, int32_t room,
                               TextBuffer& text, FileInfo* loaded, const FileInfo* now) {
  if (!file.is_open()) return unopened(files, path, room, file.reason());
  TextInput input{std::move(file)};
  // Not what the open told: the page may have changed while its lock was awaited.
  const LoadResult status = load_open(files, input, room, text, loaded, now);
  file = std::move(input.file);
  return status;
}

LoadResult load_text_file(FileSystem& files, const std::string& path, int32_t room, TextBuffer& text,
                          FileInfo* loaded) {
  TextInput input{files.open_for_reading(path)};
  if (!input.file.is_open()) return unopened(files, path, room, input.file.reason());
  // The file closes as this returns; a failed close loses nothing that was
  // read. Nothing happened to it since it was opened: what the open told of
  // it (where the platform tells) is what it is now.
  return load_open(files, input, room, text, loaded, &input.file.opened());
}

LoadResult load_text_file(FileSystem& files, const std::string& path, int32_t room, TextBuffer& text,
                          FileIdentity* identity) {
  FileInfo loaded;
  const LoadResult status = load_text_file(files, path, room, text, &loaded);
  if (identity != nullptr && status == LoadStatus::loaded) *identity = loaded.identity;
  return status;
}

}  // namespace splyce
