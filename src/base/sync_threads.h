// Syncs on a small pool of threads of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/sync_queue.h"

namespace splyce {

// Pages whose new files may wait for their syncs at once, and the threads
// that sync them: enough for the file system to commit many syncs together.
constexpr int PAGES_IN_FLIGHT = 32;
constexpr int SYNC_THREADS = 16;

// Syncs that take less than this each (tmpfs, a disk with a fast write
// cache) are made at once on the run's own thread: handing them to another
// thread would cost more than the sync itself.
constexpr std::chrono::microseconds QUICK_SYNC{100};

// Threads: the run's main thread, which owns the tickets and the files,
// makes the queue, calls every public member, and destroys it; the
// destructor finds no ticket queued or running (each was finished or
// cancelled). The queue's own threads run work() and, from it, sync_now(),
// and call nothing outside the queue but FileSystem::sync. Every field below
// and every started ticket's fields are guarded by mutex_ until finish() or
// cancel() returns the ticket.
class SyncThreads : public SyncQueue {
 public:
  // Up to `threads` threads, made as syncs are started. Each blocks every
  // signal before anything else, and is made while the making thread blocks
  // them all: only the main thread ever takes a signal, whatever the run
  // holds at the time.
  SyncThreads(int capacity, int threads);
  ~SyncThreads() override;
  SyncThreads(const SyncThreads&) = delete;
  SyncThreads& operator=(const SyncThreads&) = delete;

  int capacity() const override { return capacity_; }
  void start(FileSystem& files, FileHandle& file, SyncTicket& ticket) override;
  bool ready(SyncTicket& ticket) override;
  SysResult finish(SyncTicket& ticket) override;
  void cancel(SyncTicket& ticket) override;

 private:
  // A thread of the queue (only): syncs what is queued until the queue ends.
  void work();
  // Syncs the ticket's file on this thread, timing it: a thread of the
  // queue, or the main thread from start() or finish().
  void sync_now(SyncTicket& ticket, std::unique_lock<std::mutex>& lock);

  const int capacity_;
  const std::size_t most_threads_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::deque<SyncTicket*> waiting_;
  std::size_t idle_threads_ = 0;
  // Tickets whose syncs are under way, on any thread.
  std::size_t running_ = 0;
  // How long the last sync took: while syncs are quick, start() makes them.
  std::chrono::steady_clock::duration last_sync_{};
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace splyce
