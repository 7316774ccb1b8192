// Writing a changed destination back without ever losing the page.
#pragma once

#include <string>

#include "dest/new_text.h"
#include "dest/pending_file.h"
#include "port/file_system.h"
#include "text/text_mode.h"

namespace splyce {

// Replaces the file's bytes by `text` in text mode, provided the file is
// still what it was when it was loaded, as `loaded` tells: a page that another
// program saved since is never written. The file must exist and be writable;
// it is never created. The new bytes go to a file beside it, synced to the
// disk, that then takes its place with the page's owner, group, mode and
// attributes, so a failure at any point leaves the old page whole. Where the
// new file cannot carry all of that or cannot take the page's place, and for
// a page with several hard links, the page is rewritten in place: its new
// text first goes to a synced recovery file beside it, and its old bytes are
// put back if the rewrite fails. True when the whole text was written. The
// writer's buffer is kept for the next page.
bool write_destination(FileSystem& files, const std::string& full_path, const NewText& text, TextWriter& writer,
                       const FileInfo& loaded);

// The same in steps, for a run that syncs several new files at once. What a
// step did to the page:
enum class Replacement {
  done,
  refused,  // the page is as it was, and may still be rewritten in place
  failed,   // the page is as it was; the write failed
};

// Writes the new text into the replacement made for the page (carrying the
// page's attributes first), leaving it open and not yet synced: done when
// every byte was taken. `page` (may be null) is the page as loaded, open.
Replacement write_replacement(FileSystem& files, PendingFile& replacement, const NewText& text, TextWriter& writer,
                              FileHandle* page);
// Closes the written replacement and, where it was `synced` and the page is
// still the file that was loaded, moves it over the page. The move is on the
// disk itself only once the page's folder is synced (FileSystem::sync_folder
// of folder_of the replacement's target).
Replacement put_replacement_in_place(FileSystem& files, PendingFile& replacement, bool synced,
                                     const FileIdentity& loaded, FileHandle* page);
// The folder of the file at `path`, its separator included ("" for the
// working directory).
std::string folder_of(FileSystem& files, const std::string& path);
// Rewrites the page itself, keeping its new text in a recovery file
// meanwhile and putting its old bytes back if the write fails. True when the
// whole text was written.
bool write_in_place(FileSystem& files, const std::string& path, const NewText& text, TextWriter& writer,
                    const FileIdentity& loaded);

}  // namespace splyce
