#include "save/crash_leftovers.h"

#include <algorithm>
#include <optional>

#include "save/leftover_names.h"
#include "save/page_write.h"
#include "text/sha256.h"

namespace splyce {

const std::vector<std::string>& CrashLeftovers::leftovers_in(const std::string& folder) {
  const auto found = listed_.find(folder);
  if (found != listed_.end()) return found->second;
  std::vector<std::string>& kept = listed_[folder];
  std::vector<DirectoryEntry> entries;
  if (files_.list_entries(folder, entries)) {
    for (DirectoryEntry& entry : entries) {
      if (entry.name.starts_with(LEFTOVER_PREFIX)) kept.push_back(std::move(entry.name));
    }
  }
  return kept;
}

void CrashLeftovers::forget(const std::string& folder, const std::string& name) {
  std::vector<std::string>& names = listed_[folder];
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

CrashLeftovers::Settled CrashLeftovers::settle(const std::string& path, const std::string& real,
                                               FileHandle& page_file, bool locked, bool writing, std::string& named) {
  proven_.reset();
  // Beside the page's real file, where a link leads to it.
  const std::string page_name(page_own_name(files_.path_style(), real));
  const std::string folder = folder_of(files_, real);
  // Copies: the listing changes as leftovers go.
  const std::vector<std::string> names = leftovers_in(folder);
  if (names.empty()) return Settled::clear;
  const FileInfo page = files_.inspect_open(page_file);
  const auto full = [&](const std::string& name) { return folder + name; };
  std::vector<std::string> recoveries;
  for (const std::string& name : names) {
    // The listing may be older than the page's lock: a file another run had
    // while it held the page may be gone since.
    if (!files_.inspect(full(name)).exists) {
      forget(folder, name);
      continue;
    }
    const std::optional<RecoveryRecord> record = parse_recovery_name(name);
    const bool same_file = record && page.exists && record->device == page.identity.device &&
                           record->inode == page.identity.inode;
    if (same_file || names_recovery_of(files_, name, page_name)) recoveries.push_back(name);
    // No live run writes a page whose lock this run holds.
    if (locked && writing && names_temporary_of(name, page_name) && files_.remove_leftover(full(name))) {
      forget(folder, name);
    }
  }
  if (recoveries.empty()) return Settled::clear;
  named = full(recoveries.front());
  // One recovery file, whole and of this very file, finishes the rewrite;
  // anything else is for a person to look at.
  if (!locked || !writing || recoveries.size() != 1) return Settled::blocked;
  std::optional<WholeFile> text = proven_text(named, page.identity);
  if (!text) return Settled::blocked;
  proven_ = ProvenText{path, page.identity, folder, recoveries.front(), std::move(*text)};
  return Settled::repair;
}

SysResult CrashLeftovers::repair() {
  if (!proven_) return SysResult::failed(0);
  const ProvenText proven = std::move(*proven_);
  proven_.reset();
  if (const SysResult done = finish_rewrite(proven.page_path, proven.page, proven.text); !done) return done;
  if (files_.remove_file(proven.folder + proven.recovery)) forget(proven.folder, proven.recovery);
  return {};
}

std::optional<WholeFile> CrashLeftovers::proven_text(const std::string& recovery, const FileIdentity& page) {
  const std::optional<RecoveryRecord> record = parse_recovery_name(page_own_name(files_.path_style(), recovery));
  if (!record || record->device != page.device || record->inode != page.inode) return std::nullopt;
  FileHandle file = files_.open_private(recovery);
  if (!file.is_open()) return std::nullopt;
  std::optional<WholeFile> text = read_whole_file(files_, file, Expected{nullptr, record->length});
  if (!text) return std::nullopt;
  Sha256 digest;
  digest.update(text->bytes.get(), static_cast<std::size_t>(text->size));
  if (digest.hex() != record->sha256) return std::nullopt;
  return text;
}

SysResult CrashLeftovers::finish_rewrite(const std::string& path, const FileIdentity& page, const WholeFile& text) {
  // A request to end the run waits until the page is whole again.
  const SignalHold hold(gate_);
  FileHandle file = files_.open_for_rewriting(path, &page);
  return write_new_bytes(files_, file, NewBytes(text.bytes.get(), text.size));
}

}  // namespace splyce
