#include "base/sync_threads.h"

#include <algorithm>
#include <cassert>
#include <system_error>

#include "port/thread_signals.h"

namespace splyce {

SyncThreads::SyncThreads(int capacity, int threads)
    : capacity_(std::max(capacity, 1)), most_threads_(static_cast<std::size_t>(std::max(threads, 1))) {}

SyncThreads::~SyncThreads() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A ticket left queued or running would be synced, or written, after
    // its file is gone.
    assert(waiting_.empty() && running_ == 0);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void SyncThreads::start(FileSystem& files, FileHandle& file, SyncTicket& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  ticket.files = &files;
  ticket.file = &file;
  ticket.synced = {};
  if (last_sync_ < QUICK_SYNC && waiting_.empty()) {
    sync_now(ticket, lock);
    return;
  }
  ticket.state = SyncTicket::State::queued;
  waiting_.push_back(&ticket);
  if (idle_threads_ < waiting_.size() && threads_.size() < most_threads_) {
    try {
      // Blocked here too: the new thread starts with this mask, so no
      // signal lands on it before it blocks them all itself.
      const AllSignalsBlocked blocked;
      threads_.emplace_back([this] {
        block_all_signals();
        work();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the sync runs when it is finished, in turn.
    }
  }
  lock.unlock();
  queued_.notify_one();
}

void SyncThreads::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_threads_;
    queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_threads_;
    if (waiting_.empty()) return;
    SyncTicket* ticket = waiting_.front();
    waiting_.pop_front();
    sync_now(*ticket, lock);
    done_.notify_all();
  }
}

void SyncThreads::sync_now(SyncTicket& ticket, std::unique_lock<std::mutex>& lock) {
  ticket.state = SyncTicket::State::running;
  ++running_;
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  const SysResult synced = ticket.files->sync(*ticket.file);
  const auto took = std::chrono::steady_clock::now() - began;
  lock.lock();
  // Smoothed: one sync that happened to be quick or slow does not decide.
  last_sync_ = (last_sync_ * 3 + took) / 4;
  ticket.synced = synced;
  ticket.state = SyncTicket::State::done;
  --running_;
}

bool SyncThreads::ready(SyncTicket& ticket) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ticket.state == SyncTicket::State::done;
}

SysResult SyncThreads::finish(SyncTicket& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ticket.state == SyncTicket::State::queued && threads_.empty()) {
    // No thread could be made: this one syncs it.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &ticket));
    sync_now(ticket, lock);
  }
  done_.wait(lock, [&ticket] { return ticket.state == SyncTicket::State::done || ticket.state == SyncTicket::State::idle; });
  if (ticket.state != SyncTicket::State::done) return SysResult::failed(0);
  return ticket.synced;
}

void SyncThreads::cancel(SyncTicket& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ticket.state == SyncTicket::State::queued) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &ticket));
    ticket.state = SyncTicket::State::idle;
    return;
  }
  done_.wait(lock, [&ticket] { return ticket.state != SyncTicket::State::running; });
  ticket.state = SyncTicket::State::idle;
}

}  // namespace splyce
