// The run works from the source's folder: the pages beside the source are
// found there, whatever folder the run started in.
#pragma once

#include <string>

#include "port/platform.h"

namespace splyce {

// Moves into the folder of the source at `source_path` (as typed) and gives
// the name that reaches the source from there: its last component. Where the
// folder cannot be entered, the run stays where it is and the source is
// reached by the path as typed.
std::string enter_source_folder(Platform& platform, const std::string& source_path);

}  // namespace splyce
