/*
 * Builds what a run hands to its save queue, then drives one whole-buffer save through that queue.
 * page_to_save makes the page's new file and tries to lock it. write_buffer_back first checks the
 * page again, then saves and drains through a SaveQueue whose syncs run one at a time. The save
 * counts as done only when exactly one report comes back, and it says the page was updated.
 */
#include "support/write_buffer_back.h"

#include <vector>

#include "base/sync_queue.h"
#include "save/new_text.h"
#include "save/save_queue.h"

namespace splyce::testing {

PageToSave page_to_save(FileSystem& files, const std::string& path, const std::string& real, const FileInfo& loaded,
                        int64_t tag) {
  // A page with other links, or one that is read-only, is written in place, so its new file is
  // made as a recovery copy rather than a replacement.
  const bool in_place = loaded.links != 1 || loaded.read_only;
  auto lock = std::make_unique<PendingFile>(files, path, in_place ? NewFilePurpose::recovery : NewFilePurpose::replacement,
                                            &real, &loaded,
                                            PendingFile::Naming::page_new_file);
  if (lock->made()) files.try_lock(lock->file(), true);
  return PageToSave{path, path, real, loaded, FileHandle(), std::move(lock), tag};
}

bool write_buffer_back(Platform& platform, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded) {
  std::string real;
  const FileInfo info = platform.inspect_real(full_path, real);
  // If the page is gone, or its identity differs from the one it had when loaded, nothing is
  // written and the result is false.
  if (!info.exists || !(info.identity == loaded)) return false;
  NewText whole;
  whole.start(text, nullptr);
  TextWriter writer;
  SyncInTurn syncs(1);
  SaveQueue queue(platform, platform, syncs);
  std::vector<SaveReport> reports;
  // Because of &&, the drain only runs when the save call succeeded.
  const bool saved = queue.save(page_to_save(platform, full_path, real, info, 0),
                                NewBytes(whole, writer), reports) &&
                     queue.drain(reports);
  return saved && reports.size() == 1 && reports.front().kind == SaveReport::Kind::updated;
}

}  // namespace splyce::testing
