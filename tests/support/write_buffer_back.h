// The write-back of a page whose new text is held whole in a buffer, for
// tests that have no walk to build it piece by piece.
#pragma once

#include <string>

#include "port/platform.h"
#include "text/text_buffer.h"

namespace splyce::testing {

// Saves `text` into the page loaded in the state `loaded`, as a run
// does; the page is first looked at again, as its load would have.
bool write_buffer_back(Platform& platform, const std::string& full_path, const TextBuffer& text,
                       const FileIdentity& loaded);

}  // namespace splyce::testing
