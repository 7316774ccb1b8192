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

class SyncThreads : public SyncQueue {
 public:
  // Up to `threads` threads, made as syncs are started. Threads inherit the
  // signal mask of the thread that makes them: start() is called only while
  // the requests to end the run are held, so that only the main thread ever
  // takes them.
  SyncThreads(int capacity, int threads);
  ~SyncThreads() override;
  SyncThreads(const SyncThreads&) = delete;
  SyncThreads& operator=(const SyncThreads&) = delete;

  int capacity() const override { return capacity_; }
  void start(FileSystem& files, FileHandle& file, SyncTicket& ticket) override;
  bool ready(SyncTicket& ticket) override;
  bool finish(SyncTicket& ticket) override;
  void cancel(SyncTicket& ticket) override;

 private:
  void work();
  // Syncs the ticket's file on this thread, timing it.
  void sync_now(SyncTicket& ticket, std::unique_lock<std::mutex>& lock);

  const int capacity_;
  const std::size_t most_threads_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::deque<SyncTicket*> waiting_;
  std::size_t idle_threads_ = 0;
  // How long the last sync took: while syncs are quick, start() makes them.
  std::chrono::steady_clock::duration last_sync_{};
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace splyce
