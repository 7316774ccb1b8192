// Putting new files on the disk beside the run: while one file's data goes
// to the disk, the next page is loaded and written. The file system takes
// many syncs issued together at about the cost of one.
#pragma once

#include "port/file_system.h"

namespace splyce {

// One file's sync, from start() until finish() or cancel(). Stays where it
// is (not moved) for all that time.
struct SyncTicket {
  enum class State { idle, queued, running, done };
  FileSystem* files = nullptr;
  FileHandle* file = nullptr;
  State state = State::idle;
  SysResult synced;  // what the sync came to, once done
};

// Threads: the run's main thread, which owns the tickets and the files,
// makes a queue, calls every member, and destroys it. Only the syncs
// themselves may run elsewhere, on threads of the queue's own, which call
// nothing but FileSystem::sync. A queue ends with no ticket queued or
// running: each started ticket was finished or cancelled.
class SyncQueue {
 public:
  virtual ~SyncQueue() = default;

  // How many files may be waiting for their syncs at once (at least 1).
  virtual int capacity() const = 0;
  // Starts syncing `file`, which stays open and unwritten until the ticket
  // is finished or cancelled.
  virtual void start(FileSystem& files, FileHandle& file, SyncTicket& ticket) = 0;
  // True when the ticket's sync has run, so finish() will not wait.
  virtual bool ready(SyncTicket& ticket) = 0;
  // Waits for the ticket's sync; done when the file is on the disk.
  virtual SysResult finish(SyncTicket& ticket) = 0;
  // Drops the sync if it has not begun, else waits for it to end.
  virtual void cancel(SyncTicket& ticket) = 0;
};

// Syncs each file only when it is finished, on the caller's thread: one
// sync after another, in the order the run asks for them. Deterministic, for
// runs that cannot have threads and for tests.
class SyncInTurn : public SyncQueue {
 public:
  explicit SyncInTurn(int capacity = 8) : capacity_(capacity < 1 ? 1 : capacity) {}
  ~SyncInTurn() override;
  SyncInTurn(const SyncInTurn&) = delete;
  SyncInTurn& operator=(const SyncInTurn&) = delete;

  int capacity() const override { return capacity_; }
  void start(FileSystem& files, FileHandle& file, SyncTicket& ticket) override;
  bool ready(SyncTicket& ticket) override { return ticket.state == SyncTicket::State::done; }
  SysResult finish(SyncTicket& ticket) override;
  void cancel(SyncTicket& ticket) override;

 private:
  int capacity_;
  // Tickets started and neither finished nor cancelled yet.
  int queued_ = 0;
};

}  // namespace splyce
