#pragma once
// A fixed set of threads taking tasks from a bounded FIFO queue.
//
// A task is called with true to run it, or with false when the pool stops
// before reaching it (so it can release what it holds, such as a socket).
// Tasks must not throw; anything that escapes is swallowed. A task placed with
// `submit_first` goes ahead of the queue and past its capacity. `stop` wakes the
// workers, joins them and discards what is still queued; calling it from a
// worker raises std::system_error (resource_deadlock_would_occur).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vp {

class WorkerPool {
 public:
  using Task = std::function<void(bool run)>;

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { stop(); }

  void start(size_t workers, size_t capacity);
  // Queues the task; false (task untouched) when the queue is full or stopped.
  bool try_submit(Task& task);
  // Puts the task ahead of every queued one; false only when stopped.
  bool submit_first(Task task);
  void stop();

  size_t queued() const;
  bool full() const;
  // True when a waiting thread is left over after the queue's tasks are
  // taken: a task placed now starts without waiting for a running one.
  bool has_spare_thread() const;

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  size_t capacity_ = 0;
  bool accepting_ = false;
  size_t waiting_ = 0;  // threads waiting for a task
  std::vector<std::thread> threads_;
};

}  // namespace vp
