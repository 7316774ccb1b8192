#include "save/page_write.h"

#include <optional>
#include <string_view>

#include "save/leftover_names.h"
#include "save/pending_file.h"
#include "save/recovery_proof.h"
#include "save/whole_file.h"
#include "text/sha256.h"

namespace splyce {
namespace {

// Fills the open file, puts it on the disk itself and closes it; the file is
// closed in every case. Done when all of it went well; else the first failure.
template <typename Fill>
SysResult write_synced(FileSystem& files, FileHandle& file, Fill fill) {
  if (!file.is_open()) return SysResult::failed(file.reason());
  SysResult written = fill(file);
  if (written) written = files.sync(file);
  const SysResult closed = file.close();
  return written ? closed : written;
}

}  // namespace

SysResult NewBytes::put_into(FileSystem& files, FileHandle& file, Sha256* digest) const {
  if (text_ == nullptr) {
    if (digest != nullptr) digest->update(bytes_, static_cast<std::size_t>(size_));
    return files.write(file, bytes_, size_);
  }
  writer_->begin(files, file, digest);
  text_->put_into(*writer_);
  return writer_->finish();
}

// A page cut at the file size limit would be neither old nor new. Each byte
// of a text takes at most two in the file: the count is needed only near the
// limit.
bool NewBytes::fit_size_limit(FileSystem& files) const {
  const int64_t limit = files.limits().file_size;
  if (text_ == nullptr) return size_ <= limit;
  return text_->length() <= limit / 2 || text_->file_size() <= limit;
}

// Every byte of a page's new text goes out through here, whatever file
// takes it.
SysResult write_new_bytes(FileSystem& files, FileHandle& file, const NewBytes& bytes, Sha256* digest) {
  return write_synced(files, file, [&](FileHandle& open) { return bytes.put_into(files, open, digest); });
}

namespace {

// Puts the name of the file at `path` on the disk itself, by syncing the
// folder that holds it: a rename that only the cache holds is undone by a
// power loss.
SysResult sync_name(FileSystem& files, const std::string& path) { return files.sync_folder(folder_of(files, path)); }

// The bytes the page holds now, read from the very file that was loaded.
std::optional<WholeFile> save_old_bytes(FileSystem& files, const std::string& path, const FileIdentity& loaded,
                                        SysResult& failure) {
  FileHandle reader = files.open_for_reading(path);
  if (!reader.is_open()) {
    failure = SysResult::failed(reader.reason());
    return std::nullopt;
  }
  std::optional<WholeFile> saved = read_whole_file(files, reader, Expected{&loaded, std::nullopt}, &failure);
  return saved;
}

// Writes the page's new text to the recovery file, then its old bytes and
// the line that lets a later run prove them (recovery_proof.h), and, once it is whole and synced,
// gives the file the page's recovery name, where a later run looks for it
// under the page's lock.
SysResult write_recovery(FileSystem& files, PendingFile& recovery, const std::string& real, const NewBytes& bytes,
                         const WholeFile& old) {
  Sha256 digest;
  const SysResult written = write_synced(files, recovery.file(), [&](FileHandle& open) {
    if (const SysResult put = bytes.put_into(files, open, &digest); !put) return put;
    const std::string_view old_bytes(old.bytes.get(), static_cast<std::size_t>(old.size));
    const std::string line =
        recovery_trailer({digest.length(), digest.hex(), old_bytes.size(), sha256_of(old_bytes)});
    if (const SysResult kept = files.write(open, old_bytes.data(), old.size); !kept) return kept;
    return files.write(open, line.data(), static_cast<int64_t>(line.size()));
  });
  if (!written) return written;
  // The page is cut only once the recovery file is there under this name
  // after any power loss; a name lost would leave the new text nameless.
  const std::string name = recovery_name_of(files, page_own_name(files.path_style(), real));
  if (const SysResult renamed = recovery.rename_to(name); !renamed) return renamed;
  return sync_name(files, recovery.name());
}

// The page at `path` is still the file rewritten (`loaded`'s device and
// inode, as it was opened for the rewrite) and holds exactly the bytes written: read back, since a program
// that wrote it meanwhile, in place or by a rename, may leave the size and
// modification time this run's writes would. Failed, with no reason from the
// system, otherwise.
SysResult still_as_written(FileSystem& files, const std::string& path, const FileIdentity& loaded,
                           const std::string& written_sha256) {
  FileHandle reader = files.open_for_reading(path);
  if (!reader.is_open()) return SysResult::failed(reader.reason());
  SysResult failure = SysResult::failed(0);
  const std::optional<WholeFile> now = read_whole_file(files, reader, {}, &failure);
  if (!now) return failure;
  const bool same_file = now->info.identity.device == loaded.device && now->info.identity.inode == loaded.inode;
  if (!same_file || sha256_of(std::string_view(now->bytes.get(), static_cast<std::size_t>(now->size))) != written_sha256) {
    return SysResult::failed(0);
  }
  return {};
}

}  // namespace

std::string folder_of(FileSystem& files, const std::string& path) {
  return path.substr(0, path.size() - page_own_name(files.path_style(), path).size());
}

ReplacementStep write_replacement(FileSystem& files, PendingFile& replacement, const NewBytes& bytes,
                                  FileHandle& page) {
  if (!replacement.made()) return {Replacement::refused, replacement.file().reason()};
  if (!replacement.carry_from(page)) return {Replacement::refused};
  const SysResult written = bytes.put_into(files, replacement.file());
  return {written ? Replacement::done : Replacement::failed, written.reason()};
}

ReplacementStep put_replacement_in_place(FileSystem& files, PendingFile& replacement, const SysResult& synced,
                                         const FileIdentity& loaded, FileHandle& page) {
  if (!synced) return {Replacement::failed, synced.reason()};
  // The page is let go first: on Windows a page held open stands in the way
  // of the rename. What it keeps is then read by its name, where need be.
  // As late as can be: a save by another program since the load wins, and
  // so does a change of what the new file carries. The page's name must
  // still lead to the file that was loaded, with the owner and mode that
  // were carried; what else it keeps is read again only where its
  // status-change time moved since the load.
  const FileInfo now = files.let_go_and_inspect(page, replacement.target());
  if (!now.exists) return {Replacement::failed, now.reason};
  if (now.identity != loaded || !replacement.still_carries(now)) return {Replacement::failed};
  if (!replacement.carried_unchanged(page, now)) return {Replacement::failed};
  // The new file stays open, and so locked, until it has the page's name:
  // let go sooner, another run would take it for a killed run's and remove it.
  const SysResult committed = replacement.commit();
  if (!committed) {
    // A sticky folder refuses to replace another user's file, yet may let
    // it be written.
    return {Replacement::refused, committed.reason()};
  }
  // Its bytes were synced before the move: a close that fails now loses
  // nothing, and the page holds its new text.
  replacement.file().close();
  return {Replacement::done};
}

SysResult write_in_place(FileSystem& files, const std::string& path, const std::string& real, const NewBytes& bytes,
                         const FileIdentity& loaded) {
  // The old bytes in memory undo a write that fails; the new text in a
  // recovery file survives a kill or a power loss while the page is short.
  SysResult failure = SysResult::failed(0);
  const std::optional<WholeFile> saved = save_old_bytes(files, path, loaded, failure);
  if (!saved) return failure;
  PendingFile recovery(files, path, PendingFile::Purpose::recovery, &real);
  // Only where no file can be made beside the page does the copy in memory
  // stand alone.
  if (recovery.made()) {
    if (const SysResult kept = write_recovery(files, recovery, real, bytes, *saved); !kept) return kept;
  }
  // The program's own finding: the system has not refused anything yet.
  if (!bytes.fit_size_limit(files)) return SysResult::failed(0);
  FileHandle page = files.open_for_rewriting(path, &loaded);
  if (!page.is_open()) return SysResult::failed(page.reason());
  // The file truncated: on an overlay file system the open copied it up,
  // and the copy has other numbers than the page had.
  const FileIdentity truncated = page.opened().exists ? page.opened().identity : loaded;
  Sha256 digest;
  const SysResult written = write_new_bytes(files, page, bytes, &digest);
  if (written) {
    // Another program's save meanwhile is not told "Updated" over: the
    // recovery file stays, and the page fails.
    const SysResult kept = still_as_written(files, path, truncated, digest.hex());
    if (!kept) recovery.keep();
    // The recovery file goes without a folder sync: if its removal is lost,
    // the next run finds it whole and writes the same text into the page.
    return kept;
  }
  // Where the old bytes cannot be put back, the recovery file keeps the new text.
  FileHandle again = files.open_for_rewriting(path, nullptr);
  const SysResult put_back =
      write_synced(files, again, [&](FileHandle& open) { return files.write(open, saved->bytes.get(), saved->size); });
  if (!put_back) recovery.keep();
  return written;
}

}  // namespace splyce
