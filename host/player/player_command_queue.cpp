/*
 * A single worker takes jobs from a deque guarded by mutex_. wake_ tells it of a new job or the
 * end, and idle_ tells Drain that nothing is queued or running.
 */
#include "player_command_queue.h"

namespace orvel::player {

// thread_ is declared last, so the members Run uses exist before it starts.
PlayerCommandQueue::PlayerCommandQueue() : thread_([this] { Run(); }) {}

PlayerCommandQueue::~PlayerCommandQueue() {
  Drain();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PlayerCommandQueue::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool PlayerCommandQueue::Busy() const {
  std::lock_guard lock(mutex_);
  return running_ || !jobs_.empty();
}

void PlayerCommandQueue::Drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && jobs_.empty(); });
}

void PlayerCommandQueue::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // ending, nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    // Unlocked so that Post and Busy need not wait for the job; running_ keeps the queue busy
    // meanwhile.
    lock.unlock();
    job();
    lock.lock();
    running_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace orvel::player
