#include "support/write_buffer_back.h"

#include "dest/new_text.h"
#include "dest/write_back.h"

namespace splyce::testing {

bool write_buffer_back(FileSystem& files, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded) {
  const FileInfo info = files.inspect(full_path);
  if (!info.exists || !(info.identity == loaded)) return false;
  NewText whole;
  whole.start(text, nullptr);
  TextWriter writer;
  return write_destination(files, full_path, whole, writer, info);
}

}  // namespace splyce::testing
