/*
 * Runs FileSystem::sync for queued tickets on worker threads, added only as needed up to a cap.
 * start queues a ticket, work takes tickets from the front, finish waits for the result, and
 * cancel withdraws a queued ticket or waits out its running sync. The queue, the idle count and
 * the ticket states change only under mutex_.
 */
#include "os/sync_threads.h"

#include <algorithm>
#include <system_error>

namespace splyce {

// Both are kept at least 1: threads 0 still allows one worker.
SyncThreads::SyncThreads(int capacity, int threads)
    : capacity_(std::max(capacity, 1)), most_threads_(static_cast<std::size_t>(std::max(threads, 1))) {}

SyncThreads::~SyncThreads() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // Workers still take any tickets left queued before they find the queue empty and return, so
  // join waits for those syncs too.
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void SyncThreads::start(FileSystem& files, FileHandle& file, SyncTicket& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  ticket.files = &files;
  ticket.file = &file;
  ticket.synced = false;
  ticket.state = SyncTicket::State::queued;
  waiting_.push_back(&ticket);
  // A worker is added only when queued tickets outnumber idle workers: with 2 idle and 3 queued,
  // another thread starts unless the cap is reached.
  if (idle_threads_ < waiting_.size() && threads_.size() < most_threads_) {
    try {
      threads_.emplace_back([this] { work(); });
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
    ticket->state = SyncTicket::State::running;
    lock.unlock();
    const bool synced = ticket->files->sync(*ticket->file);
    lock.lock();
    ticket->synced = synced;
    ticket->state = SyncTicket::State::done;
    done_.notify_all();
  }
}

bool SyncThreads::ready(SyncTicket& ticket) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ticket.state == SyncTicket::State::done;
}

bool SyncThreads::finish(SyncTicket& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Where any worker exists, it takes the ticket in turn.
  if (ticket.state == SyncTicket::State::queued && threads_.empty()) {
    // No thread could be made: this one syncs it.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &ticket));
    ticket.state = SyncTicket::State::running;
    lock.unlock();
    const bool synced = ticket.files->sync(*ticket.file);
    lock.lock();
    ticket.synced = synced;
    ticket.state = SyncTicket::State::done;
  }
  done_.wait(lock, [&ticket] { return ticket.state == SyncTicket::State::done || ticket.state == SyncTicket::State::idle; });
  return ticket.state == SyncTicket::State::done && ticket.synced;
}

void SyncThreads::cancel(SyncTicket& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ticket.state == SyncTicket::State::queued) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &ticket));
    ticket.state = SyncTicket::State::idle;
    return;
  }
  // A running sync cannot be stopped: the ticket and its file stay in use until it ends.
  done_.wait(lock, [&ticket] { return ticket.state != SyncTicket::State::running; });
  ticket.state = SyncTicket::State::idle;
}

}  // namespace splyce
