// The two ways a changed page's new bytes reach the disk without the page
// ever being lost: a new file beside it that takes its place, or, where that
// cannot be, the page rewritten in place behind a recovery file. The order of
// the steps and every check between them live here; the queue of pages in
// flight (save_queue.h) runs them.
#pragma once

#include <string>

#include "save/new_text.h"
#include "port/file_system.h"
#include "save/pending_file.h"
#include "text/text_mode.h"

namespace splyce {

// A page's new bytes: the text a walk made, translated as it is written, or
// the bytes a file already holds (a new file that could not take the page's
// place).
class NewBytes {
 public:
  NewBytes(const NewText& text, TextWriter& writer) : text_(&text), writer_(&writer) {}
  NewBytes(const char* bytes, int64_t size) : bytes_(bytes), size_(size) {}

  // Writes every byte to the open file, each also to `digest` when given.
  // Done when the file system took them all.
  SysResult put_into(FileSystem& files, FileHandle& file, Sha256* digest = nullptr) const;
  // Bytes of text, line ends not translated.
  int64_t length() const { return text_ != nullptr ? text_->length() : size_; }
  // True when the bytes fit in a file under the process's file size limit.
  bool fit_size_limit(FileSystem& files) const;

 private:
  const NewText* text_ = nullptr;
  TextWriter* writer_ = nullptr;
  const char* bytes_ = nullptr;
  int64_t size_ = 0;
};

// Writes every byte to the open file, puts them on the disk itself and
// closes it (in every case); the bytes go to `digest` too, when given. Done
// when all of it went well.
SysResult write_new_bytes(FileSystem& files, FileHandle& file, const NewBytes& bytes, Sha256* digest = nullptr);

// What a step did to the page:
enum class Replacement {
  done,
  refused,  // the page is as it was, and may still be rewritten in place
  failed,   // the page is as it was; the write failed
};

// A step's result, and why it failed: the system's reason, or 0 where the
// page changed since it was loaded.
struct ReplacementStep {
  Replacement kind = Replacement::done;
  int reason = 0;
};

// Writes the new text into the replacement made for the page (carrying the
// page's attributes first), leaving it open and not yet synced: done when
// every byte was taken. `page` is the page as loaded, open where it could be.
ReplacementStep write_replacement(FileSystem& files, PendingFile& replacement, const NewBytes& bytes, FileHandle& page);
// Where the written replacement was `synced` and the page is still the file
// that was loaded, closes the page, moves the replacement over it and then
// closes the replacement, which was its lock till then. The move is on the
// disk itself only once the page's folder is synced (FileSystem::sync_folder
// of folder_of the replacement's target).
ReplacementStep put_replacement_in_place(FileSystem& files, PendingFile& replacement, const SysResult& synced,
                                         const FileIdentity& loaded, FileHandle& page);
// Rewrites the page at `path` (whose real file is `real`) itself, keeping its
// new bytes in a recovery file meanwhile and putting its old bytes back if
// the write fails. Done when the whole text was written.
SysResult write_in_place(FileSystem& files, const std::string& path, const std::string& real, const NewBytes& bytes,
                    const FileIdentity& loaded);

// The folder of the file at `path`, its separator included ("" for the
// working directory).
std::string folder_of(FileSystem& files, const std::string& path);

}  // namespace splyce
