/*
 * Queues log lines under one lock and writes them in batches under another. push either leaves its
 * line to the worker or writes it on the caller's thread; both ways end in write_queued, which
 * empties the queue first. The write lock is held from taking a batch to its last line, so two
 * writers cannot mix their batches.
 */
#include "proxy/logger_feed.h"

#include <chrono>
#include <utility>

namespace vp {

LoggerFeed::~LoggerFeed() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The worker leaves its loop without a last write, so what was still queued at the stop is
  // written here.
  flush();
}

void LoggerFeed::push(catalog::log::Logger& logger, catalog::log::Level at, std::string text, const char* component,
                      bool urgent) {
  Line line{&logger, at, std::move(text), component, catalog::log::steady_now_ns()};
  if (!urgent) {
    std::unique_lock lock(mutex_);
    if (!stopping_ && start_worker()) {
      // A queue that holds lines has already had its wake-up, so later pushes skip the notify.
      const bool wake = queue_.empty();
      queue_.push_back(std::move(line));
      lock.unlock();
      if (wake) wake_.notify_one();
      return;
    }
  }
  // Urgent, stopping, or no thread to write: the caller writes.
  std::lock_guard writing(write_mutex_);
  write_queued(&line);
}

bool LoggerFeed::start_worker() {
  if (worker_.joinable()) return true;
  try {
    worker_ = std::thread([this] { run(); });
    return true;
  } catch (...) {
    return false;
  }
}

void LoggerFeed::flush() {
  std::lock_guard writing(write_mutex_);
  write_queued(nullptr);
}

void LoggerFeed::write_queued(const Line* also) {
  std::deque<Line> taken;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that a push waits for the swap and not for the writing.
    taken.swap(queue_);
  }
  for (const Line& line : taken) write(line);
  if (also) write(*also);
}

void LoggerFeed::write(const Line& line) {
  try {
    line.logger->write_masked(line.at, line.text, line.component, line.queued_ns);
  } catch (...) {
    // A line that cannot be written is dropped; the writer goes on.
  }
}

void LoggerFeed::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    // Let the batch gather; a stop cuts the wait short.
    wake_.wait_for(lock, std::chrono::milliseconds(kBatchMs), [this] { return stopping_; });
    // flush takes the write lock and then this one, so it must be released first.
    lock.unlock();
    flush();
    lock.lock();
  }
}

}  // namespace vp
