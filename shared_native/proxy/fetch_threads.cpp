#include "proxy/fetch_threads.h"

#include <thread>

namespace vp {

FetchThreads& FetchThreads::shared() {
  static FetchThreads* threads = new FetchThreads;
  return *threads;
}

FetchThreads::FetchThreads(std::chrono::milliseconds linger) : linger_(linger) {}

FetchThreads::~FetchThreads() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

std::future<void> FetchThreads::run(std::function<void()> task) {
  std::packaged_task<void()> packaged(std::move(task));
  std::future<void> done = packaged.get_future();
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(packaged));
  // Each parked thread takes one queued task when it wakes; a task beyond
  // them gets a thread of its own.
  if (queue_.size() <= parked_) {
    wake_.notify_one();
    return done;
  }
  try {
    std::thread([this] { serve(); }).detach();
  } catch (...) {
    queue_.pop_back();
    throw;
  }
  ++threads_;
  return done;
}

void FetchThreads::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      ++parked_;
      const bool woken = wake_.wait_for(lock, linger_, [this] { return !queue_.empty() || closing_; });
      --parked_;
      if (!woken || queue_.empty()) {
        --threads_;
        ended_.notify_all();
        return;
      }
    }
    std::packaged_task<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // Dropped before the lock is taken again: what the task holds (the
    // owner of a fetch, say) may take locks of its own when it goes.
    task = {};
    lock.lock();
  }
}

size_t FetchThreads::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

size_t FetchThreads::parked() const {
  std::lock_guard lock(mutex_);
  return parked_;
}

}  // namespace vp
