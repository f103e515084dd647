/*
 * Runs queued tasks on a fixed number of threads. try_submit and submit_first place a task in the
 * deque under the mutex and wake one worker; each worker loops in work(), takes the front task and
 * runs it with the lock released. stop() closes the queue, joins the threads and only then calls
 * the leftover tasks with false.
 */
#include "server/worker_pool.h"

#include <system_error>

namespace vp {

void WorkerPool::start(size_t workers, size_t capacity) {
  stop();
  {
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
    accepting_ = true;
  }
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

bool WorkerPool::try_submit(Task& task) {
  {
    std::lock_guard lock(mutex_);
    if (!accepting_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool WorkerPool::submit_first(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    queue_.push_front(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool WorkerPool::has_spare_thread() const {
  std::lock_guard lock(mutex_);
  // With 3 threads waiting and 2 tasks queued one is spare; with 2 and 2 none is, since both are
  // already spoken for.
  return waiting_ > queue_.size();
}

size_t WorkerPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool WorkerPool::full() const {
  std::lock_guard lock(mutex_);
  return queue_.size() >= capacity_;
}

void WorkerPool::stop() {
  // Checked before anything changes, so a refused call leaves the pool running.
  for (const auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) {
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
  }
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    left.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
  for (auto& task : left) {
    try {
      task(false);
    } catch (...) {
    }
  }
}

void WorkerPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      wake_.wait(lock, [this] { return !accepting_ || !queue_.empty(); });
      --waiting_;
      // Tested before the queue, so a stopping pool starts no further task.
      if (!accepting_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task(true);
    } catch (...) {
    }
  }
}

}  // namespace vp
