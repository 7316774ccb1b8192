/*
 * Implements the in-turn queue: start() only records the ticket, and finish() runs the sync on the
 * calling thread, counting the tickets still queued.
 */
#include "base/sync_queue.h"

#include <cassert>

namespace splyce {

// A ticket left queued would be synced after its file is gone.
SyncInTurn::~SyncInTurn() { assert(queued_ == 0); }

void SyncInTurn::start(FileSystem& files, FileHandle& file, SyncTicket& ticket) {
  // Restarting a ticket that is already queued does not count it twice.
  if (ticket.state != SyncTicket::State::queued) ++queued_;
  ticket.files = &files;
  ticket.file = &file;
  ticket.synced = {};
  ticket.state = SyncTicket::State::queued;
}

SysResult SyncInTurn::finish(SyncTicket& ticket) {
  if (ticket.state == SyncTicket::State::queued) {
    ticket.synced = ticket.files->sync(*ticket.file);
    ticket.state = SyncTicket::State::done;
    --queued_;
  }
  // A ticket never started, or cancelled, yields a failure with reason 0.
  if (ticket.state != SyncTicket::State::done) return SysResult::failed(0);
  return ticket.synced;
}

void SyncInTurn::cancel(SyncTicket& ticket) {
  if (ticket.state == SyncTicket::State::queued) --queued_;
  ticket.state = SyncTicket::State::idle;
}

}  // namespace splyce
