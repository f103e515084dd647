#pragma once
// The server's intake is a turn that its threads take one at a time (see
// connection_intake.h). The thread that read a request hands the turn on
// before it serves the request, or, on a route that answers from memory or
// the disk first, only once the first bytes went out: waking another thread
// costs the client tens of microseconds before it sees a byte.
//
// While a thread holds the turn, no connection is accepted or read. Code that
// serves such a route therefore calls release_intake_turn before anything
// that may wait (an upstream, a database, a fetch another thread runs).
// Anywhere else the call does nothing, so it is always safe to make.
#include <functional>
#include <mutex>

namespace vp {

void release_intake_turn();
// Locks `mutex`; when another thread holds it, hands the intake on first.
std::unique_lock<std::mutex> lock_handing_on(std::mutex& mutex);

// The turn held by the serving thread: handed on once, at the first
// release_intake_turn on this thread or at the end of the scope.
class HeldIntakeTurn {
 public:
  explicit HeldIntakeTurn(std::function<void()> hand_on);
  ~HeldIntakeTurn();
  HeldIntakeTurn(const HeldIntakeTurn&) = delete;
  HeldIntakeTurn& operator=(const HeldIntakeTurn&) = delete;

  void release();

 private:
  std::function<void()> hand_on_;
  HeldIntakeTurn* outer_;
};

}  // namespace vp
