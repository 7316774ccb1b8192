#include "support/write_buffer_back.h"

#include <vector>

#include "base/sync_queue.h"
#include "save/new_text.h"
#include "save/save_queue.h"

namespace splyce::testing {

bool write_buffer_back(Platform& platform, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded) {
  std::string real;
  const FileInfo info = platform.inspect_real(full_path, real);
  if (!info.exists || !(info.identity == loaded)) return false;
  NewText whole;
  whole.start(text, nullptr);
  TextWriter writer;
  SyncInTurn syncs(1);
  SaveQueue queue(platform, platform, syncs);
  std::vector<SaveReport> reports;
  const bool saved = queue.save(PageToSave{full_path, full_path, real, info, FileHandle(), 0},
                                NewBytes(whole, writer), reports) &&
                     queue.drain(reports);
  return saved && reports.size() == 1 && reports.front().kind == SaveReport::Kind::updated;
}

}  // namespace splyce::testing
