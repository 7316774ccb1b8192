// Writing a changed destination back without ever losing the page.
#pragma once

#include <string>

#include "dest/new_text.h"
#include "os/file_system.h"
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

}  // namespace splyce
