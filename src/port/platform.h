// The one door through which a run reaches the disk, the console and the
// requests to end it: three small interfaces, implemented together by each
// platform and handed down as one. Each part of the run takes only the
// interface it uses.
#pragma once

#include <utility>

#include "port/console_streams.h"
#include "port/file_system.h"
#include "port/signal_gate.h"

namespace splyce {

class Platform : public FileSystem, public ConsoleStreams, public SignalGate {
 protected:
  Platform(PathStyle style, ReasonKinds reasons) : FileSystem(style, std::move(reasons)) {}
};

}  // namespace splyce
