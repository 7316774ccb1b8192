// The write-back of a page whose new text is held whole in a buffer, for
// tests that have no walk to build it piece by piece.
#pragma once

#include <string>

#include "port/file_system.h"
#include "text/text_buffer.h"

namespace splyce::testing {

// Writes `text` back to the page loaded in the state `loaded`, as the run
// does; the page is first looked at again, as its load would have.
bool write_buffer_back(FileSystem& files, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded);

}  // namespace splyce::testing
