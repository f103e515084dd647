#pragma once
// A fixed set of threads taking tasks from a bounded FIFO queue.
//
// A task is called with true to run it, or with false when the pool stops
// before reaching it (so it can release what it holds, such as a socket).
// Tasks must not throw; anything that escapes is swallowed. `stop` wakes the
// workers, joins them and discards what is still queued; calling it from a
// worker raises std::system_error (resource_deadlock_would_occur).

#include <atomic>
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
  void stop();

  size_t queued() const;
  bool full() const;
  size_t active() const { return active_.load(); }

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  size_t capacity_ = 0;
  bool accepting_ = false;
  std::atomic<size_t> active_{0};
  std::vector<std::thread> threads_;
};

}  // namespace vp
