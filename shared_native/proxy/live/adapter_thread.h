#pragma once
// The one worker thread of an upstream adapter with its run flag: start runs
// the body unless already running (joining a finished earlier thread), stop
// clears the flag and joins. Joining from the thread itself throws the
// standard resource-deadlock error. start and stop come from the engine's
// threads, which serialise them.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace vp {

class AdapterThread {
 public:
  ~AdapterThread() { stop(); }
  bool running() const { return running_.load(); }
  // `before_start` runs after the join and before the flag is set.
  void start(const std::function<void()>& before_start, std::function<void()> body);
  void stop();
  // Called by the body as it ends by itself.
  void finished() { running_.store(false); }

 private:
  void join();
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace vp
