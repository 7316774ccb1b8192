// The write-back of a page whose new text is held whole in a buffer, for
// tests that have no walk to build it piece by piece.
#pragma once

#include <string>

#include "port/platform.h"
#include "save/save_queue.h"
#include "text/text_buffer.h"

namespace splyce::testing {

// Saves `text` into the page loaded in the state `loaded`, as a run
// does; the page is first looked at again, as its load would have.
// A page to save as a run hands it over: its new file made and locked as
// the page's lock, the page itself not open.
PageToSave page_to_save(FileSystem& files, const std::string& path, const std::string& real, const FileInfo& loaded,
                        int64_t tag);

bool write_buffer_back(Platform& platform, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded);

}  // namespace splyce::testing
