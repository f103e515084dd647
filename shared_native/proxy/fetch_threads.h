#pragma once
// Threads for upstream fetches, kept warm between them. A seek's fetch used
// to start a thread of its own, which under load took from a quarter to more
// than a millisecond before the request even left; a parked thread takes a
// wake-up. A fetch never waits for another: when no thread is parked, one
// more starts (fetches last as long as their transfer, seconds at a time).
// A thread parked for longer than the linger ends.
//
// Ownership: one per process, never freed (fetches may still end while the
// process exits). Threads: any.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace vp {

class FetchThreads {
 public:
  static FetchThreads& shared();

  explicit FetchThreads(std::chrono::milliseconds linger = std::chrono::seconds(30));
  // Waits for running tasks to return; parked threads leave at once.
  ~FetchThreads();
  FetchThreads(const FetchThreads&) = delete;
  FetchThreads& operator=(const FetchThreads&) = delete;

  // Runs `task` on a parked thread, or a new one. The future is ready once
  // the task returned (its exception, if any, is in the future). Throws
  // std::system_error when no thread can be started.
  std::future<void> run(std::function<void()> task);

  // Threads alive, and those parked now (for tests).
  size_t threads() const;
  size_t parked() const;

 private:
  void serve();

  const std::chrono::milliseconds linger_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  bool closing_ = false;
  std::deque<std::packaged_task<void()>> queue_;
  size_t threads_ = 0;
  size_t parked_ = 0;
};

}  // namespace vp
