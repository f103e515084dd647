#pragma once
// PlayerCommandQueue: runs the player's slow LibVLC calls (a stop waits for
// the input thread to end: tens of milliseconds, more on a stalled stream)
// on one thread of their own, in the order they were posted, so the GUI
// thread never waits for them.
//
// Contract:
//   - Post() is called on the owner's thread only; jobs run one at a time on
//     the queue's thread, in posting order.
//   - Busy() is true from a Post() until that job and every job posted after
//     it have returned; the owner uses it to put later calls behind them.
//   - Drain() blocks until the queue is idle; the destructor drains, then
//     ends the thread. A job must not call back into the queue.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvel::player {

class PlayerCommandQueue {
 public:
  PlayerCommandQueue();
  ~PlayerCommandQueue();
  PlayerCommandQueue(const PlayerCommandQueue&) = delete;
  PlayerCommandQueue& operator=(const PlayerCommandQueue&) = delete;

  void Post(std::function<void()> job);
  bool Busy() const;
  void Drain();

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;  // a job is under way
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace orvel::player
