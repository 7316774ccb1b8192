#include "save/crash_leftovers.h"

#include <algorithm>
#include <optional>

#include "save/leftover_names.h"
#include "save/page_write.h"
#include "save/recovery_proof.h"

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

void CrashLeftovers::take_listing(const std::string& page, std::vector<std::string> names) {
  listed_.try_emplace(folder_of(files_, page), std::move(names));
}

void CrashLeftovers::forget(const std::string& folder, const std::string& name) {
  std::vector<std::string>& names = listed_[folder];
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

std::vector<std::string> CrashLeftovers::recoveries_of(const std::string& folder, const std::string& page_name,
                                                       bool clear_temporaries, FileHandle& own) {
  std::vector<std::string> found;
  const std::string own_name = recovery_name_of(files_, page_name);
  own = files_.open_private(folder + own_name);
  if (own.is_open() || !files_.names_no_file(own.reason())) found.push_back(own_name);
  // Copies: the listing changes as leftovers go.
  const std::vector<std::string> names = leftovers_in(folder);
  for (const std::string& name : names) {
    if (name == own_name || !(names_recovery_of(files_, name, page_name) || names_temporary_of(name, page_name))) continue;
    // The listing may be older than the page's lock: a file another run had
    // while it held the page may be gone since.
    if (!files_.inspect(folder + name).exists) {
      forget(folder, name);
    } else if (names_recovery_of(files_, name, page_name)) {
      found.push_back(name);
    } else if (clear_temporaries && files_.remove_leftover(folder + name)) {
      // No live run writes a page whose lock this run holds.
      forget(folder, name);
    }
  }
  return found;
}

bool CrashLeftovers::half_written_listed(const std::string& real) {
  const std::string_view page_name = page_own_name(files_.path_style(), real);
  const std::string new_file = new_file_name_of(files_, page_name);
  const std::vector<std::string>& names = leftovers_in(folder_of(files_, real));
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return name == new_file || names_temporary_of(name, page_name);
  });
}

void CrashLeftovers::remove_half_written(const std::string& real) {
  const std::string page_name(page_own_name(files_.path_style(), real));
  const std::string folder = folder_of(files_, real);
  // Copies: the listing changes as leftovers go.
  const std::vector<std::string> names = leftovers_in(folder);
  for (const std::string& name : names) {
    if (names_temporary_of(name, page_name) && files_.remove_leftover(folder + name)) forget(folder, name);
  }
}

CrashLeftovers::Settled CrashLeftovers::settle(const std::string& path, const std::string& real,
                                               FileHandle& page_file, bool locked, bool writing, std::string& named) {
  proven_.reset();
  // Beside the page's real file, where a link leads to it.
  const std::string page_name(page_own_name(files_.path_style(), real));
  const std::string folder = folder_of(files_, real);
  FileHandle own;
  const std::vector<std::string> recoveries = recoveries_of(folder, page_name, locked && writing, own);
  if (recoveries.empty()) return Settled::clear;
  named = folder + recoveries.front();
  // One recovery file, whole and of this page, finishes the rewrite;
  // anything else is for a person to look at.
  if (!locked || !writing || recoveries.size() != 1) return Settled::blocked;
  const FileInfo page = files_.inspect_open(page_file);
  if (!page.exists) return Settled::blocked;
  if (!own.is_open()) own = files_.open_private(named);
  std::optional<WholeFile> text = proven_text(named, own, path, page.identity);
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

std::optional<WholeFile> CrashLeftovers::proven_text(const std::string& recovery, FileHandle& file,
                                                     const std::string& path, const FileIdentity& page) {
  if (!file.is_open()) return std::nullopt;
  // Made readable and writable by its maker alone: one that others may
  // write is no longer only the run's.
  if ((file.opened().mode & 077) != 0) return std::nullopt;
  std::optional<WholeFile> text = read_whole_file(files_, file);
  if (!text) return std::nullopt;
  const std::string_view bytes(text->bytes.get(), static_cast<std::size_t>(text->size));
  std::string_view new_text;
  std::optional<std::string_view> old;
  if (const std::optional<RecoveryTrailer> trailer = parse_recovery_trailer(bytes)) {
    new_text = bytes.substr(0, trailer->length);
    old = bytes.substr(trailer->length, trailer->old_length);
    if (sha256_of(*old) != trailer->old_sha256 || sha256_of(new_text) != trailer->sha256) return std::nullopt;
  } else if (const std::optional<RecoveryRecord> record =
                 parse_recovery_name(page_own_name(files_.path_style(), recovery))) {
    // An earlier build's: the text alone, its length and digest in its name.
    if (record->length != bytes.size() || sha256_of(bytes) != record->sha256) return std::nullopt;
    new_text = bytes;
  } else {
    return std::nullopt;
  }
  // The page as it is now, under the lock: what the cut rewrite left, or
  // someone else's bytes, left alone.
  FileHandle reader = files_.open_for_reading(path);
  if (!reader.is_open()) return std::nullopt;
  const std::optional<WholeFile> now = read_whole_file(files_, reader, Expected{&page, std::nullopt});
  if (!now) return std::nullopt;
  const std::string_view cut(now->bytes.get(), static_cast<std::size_t>(now->size));
  if (!left_by_rewrite(cut, new_text, old ? &*old : nullptr)) return std::nullopt;
  const std::size_t length = new_text.size();
  text->size = static_cast<int64_t>(length);
  return text;
}

SysResult CrashLeftovers::finish_rewrite(const std::string& path, const FileIdentity& page, const WholeFile& text) {
  // A request to end the run waits until the page is whole again.
  const SignalHold hold(gate_);
  FileHandle file = files_.open_for_rewriting(path, &page);
  return write_new_bytes(files_, file, NewBytes(text.bytes.get(), text.size));
}

}  // namespace splyce
