// The one door through which a run reaches the disk, the console and the
// requests to end it: three small interfaces, implemented together by each
// platform and handed down as one. Each part of the run takes only the
// interface it uses.
#pragma once

#include <utility>
#include <vector>

#include "port/console_streams.h"
#include "port/file_system.h"
#include "port/signal_gate.h"

namespace splyce {

class Platform : public FileSystem, public ConsoleStreams, public SignalGate {
 protected:
  explicit Platform(PathStyle style, std::vector<int> volume_refusals = {})
      : FileSystem(style, std::move(volume_refusals)) {}
};

}  // namespace splyce
