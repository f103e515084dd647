/*
 * Guards the queue and the closed flag with one mutex, and wakes the thread sleeping in take
 * through a condition variable.
 */
#include "worker/worker_link.h"

namespace app::worker {

bool WorkerLink::post(Command command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(command));
  }
  // Notifying after the lock is released spares the woken thread a wait on the mutex.
  ready_.notify_one();
  return true;
}

std::optional<Command> WorkerLink::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
  if (closed_) return std::nullopt;
  Command command = std::move(queue_.front());
  queue_.pop_front();
  return command;
}

void WorkerLink::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  ready_.notify_all();
}

}  // namespace app::worker
