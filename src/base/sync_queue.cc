#include "base/sync_queue.h"

namespace splyce {

void SyncInTurn::start(FileSystem& files, FileHandle& file, SyncTicket& ticket) {
  ticket.files = &files;
  ticket.file = &file;
  ticket.synced = false;
  ticket.state = SyncTicket::State::queued;
}

bool SyncInTurn::finish(SyncTicket& ticket) {
  if (ticket.state == SyncTicket::State::queued) {
    ticket.synced = ticket.files->sync(*ticket.file);
    ticket.state = SyncTicket::State::done;
  }
  return ticket.state == SyncTicket::State::done && ticket.synced;
}

}  // namespace splyce
