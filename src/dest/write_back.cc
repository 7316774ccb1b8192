#include "dest/write_back.h"

#include <memory>
#include <new>

#include "text/text_mode.h"

namespace splyce {
namespace {

// Every byte of a page's new text goes out through here, whatever file
// takes it.
bool write_new_text(Platform& platform, int fd, const NewText& text, TextWriter& writer) {
  writer.begin(platform, fd);
  text.put_into(writer);
  return writer.finish();
}

// The new text, on the disk itself before anything relies on it; the file
// is closed in every case.
bool write_synced(Platform& platform, int fd, const NewText& text, TextWriter& writer) {
  const bool written = write_new_text(platform, fd, text, writer) && platform.sync_file(fd);
  const bool closed = platform.close_file(fd) == 0;
  return written && closed;
}

bool still_loaded(Platform& platform, const std::string& path, const FileIdentity& loaded) {
  const FileInfo now = platform.inspect(path);
  return now.exists && now.identity == loaded;
}

enum class Replacement {
  done,
  refused,  // the page is as it was, and may still be rewritten in place
  failed,
};

Replacement replace_through_new_file(Platform& platform, const std::string& path, const NewText& text,
                                     TextWriter& writer, const FileIdentity& loaded) {
  std::string temp_path;
  std::string target_path;
  const int fd = platform.create_replacement(path, temp_path, target_path);
  if (fd <= 0) return Replacement::refused;
  // A new file that cannot be the page in every respect but its bytes would
  // take the page away from its owner or from those its access list names.
  if (!platform.carry_attributes(fd, target_path)) {
    platform.close_file(fd);
    platform.remove_file(temp_path);
    return Replacement::refused;
  }
  if (!write_synced(platform, fd, text, writer)) {
    platform.remove_file(temp_path);
    return Replacement::failed;
  }
  // As late as can be: a save by another program since the load wins.
  if (!still_loaded(platform, target_path, loaded)) {
    platform.remove_file(temp_path);
    return Replacement::failed;
  }
  if (platform.commit_replacement(temp_path, target_path)) return Replacement::done;
  // A sticky folder refuses to replace another user's file, yet may let it be written.
  platform.remove_file(temp_path);
  return Replacement::refused;
}

// The bytes the page holds now, read from the very file that was loaded.
std::unique_ptr<char[]> save_old_bytes(Platform& platform, const std::string& path, const FileIdentity& loaded,
                                       int64_t& size) {
  const int reader = platform.open_for_reading(path);
  if (reader <= 0) return nullptr;
  const FileInfo info = platform.inspect_open(reader);
  std::unique_ptr<char[]> saved;
  if (info.exists && info.identity == loaded) {
    size = info.size;
    saved.reset(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
    // One byte more than the size tells a file that grew meanwhile.
    if (saved && platform.read(reader, saved.get(), size + 1) != size) saved.reset();
  }
  platform.close_file(reader);
  return saved;
}

bool put_back(Platform& platform, const std::string& path, const char* old, int64_t size) {
  const int fd = platform.open_for_rewriting(path);
  if (fd <= 0) return false;
  const bool written = platform.write(fd, old, size) == size && platform.sync_file(fd);
  const bool closed = platform.close_file(fd) == 0;
  return written && closed;
}

// A page cut at the file size limit would be neither old nor new. Each byte
// takes at most two in the file: the count is needed only near the limit.
bool fits_size_limit(Platform& platform, const NewText& text) {
  const int64_t limit = platform.file_size_limit();
  return text.length() <= limit / 2 || text.file_size() <= limit;
}

bool write_in_place(Platform& platform, const std::string& path, const NewText& text, TextWriter& writer,
                    const FileIdentity& loaded) {
  // The old bytes in memory undo a write that fails; the new text in a
  // recovery file survives a kill or a power loss while the page is short.
  int64_t size = 0;
  const std::unique_ptr<char[]> saved = save_old_bytes(platform, path, loaded, size);
  if (!saved) return false;
  std::string recovery_path;
  const int recovery = platform.create_recovery(path, recovery_path);
  // Only where no file can be made beside the page does the copy in memory
  // stand alone.
  if (recovery > 0 && !write_synced(platform, recovery, text, writer)) {
    platform.remove_file(recovery_path);
    return false;
  }
  const auto drop_recovery = [&] {
    if (recovery > 0) platform.remove_file(recovery_path);
  };
  if (!fits_size_limit(platform, text)) {
    drop_recovery();
    return false;
  }
  const int fd = platform.open_for_rewriting_if(path, loaded);
  if (fd <= 0) {
    drop_recovery();
    return false;
  }
  if (write_synced(platform, fd, text, writer)) {
    drop_recovery();
    return true;
  }
  // Where the old bytes cannot be put back, the recovery file keeps the new text.
  if (put_back(platform, path, saved.get(), size)) drop_recovery();
  return false;
}

}  // namespace

bool write_destination(Platform& platform, const std::string& full_path, const NewText& text, TextWriter& writer,
                       const FileInfo& loaded) {
  // What the load saw decides the way; whether the page is still that file is
  // checked where it counts, just before it is replaced or truncated.
  if (!loaded.exists || !loaded.is_regular || loaded.read_only) return false;
  if (loaded.links == 1) {
    switch (replace_through_new_file(platform, full_path, text, writer, loaded.identity)) {
      case Replacement::done:
        return true;
      case Replacement::failed:
        return false;
      case Replacement::refused:
        break;
    }
  }
  return write_in_place(platform, full_path, text, writer, loaded.identity);
}

bool write_destination(Platform& platform, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded) {
  const FileInfo info = platform.inspect(full_path);
  if (!info.exists || !(info.identity == loaded)) return false;
  NewText whole;
  whole.start(text, nullptr);
  TextWriter writer;
  return write_destination(platform, full_path, whole, writer, info);
}

}  // namespace splyce
