/*
 * Tracks the current thread's innermost held turn in a thread-local pointer, so code deep in a
 * handler can hand it on without being given the object; nested turns restore the outer one when
 * they end.
 */
#include "server/intake_turn.h"

namespace vp {

namespace {
thread_local HeldIntakeTurn* held_turn = nullptr;
}  // namespace

void release_intake_turn() {
  if (held_turn) held_turn->release();
}

std::unique_lock<std::mutex> lock_handing_on(std::mutex& mutex) {
  std::unique_lock lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    release_intake_turn();
    lock.lock();
  }
  return lock;
}

HeldIntakeTurn::HeldIntakeTurn(std::function<void()> hand_on) : hand_on_(std::move(hand_on)), outer_(held_turn) {
  held_turn = this;
}

HeldIntakeTurn::~HeldIntakeTurn() {
  try {
    release();
  } catch (...) {
  }
  held_turn = outer_;
}

void HeldIntakeTurn::release() {
  if (!hand_on_) return;
  // Emptied before the call, so a callback that throws or calls back into `release` cannot run
  // twice.
  auto hand_on = std::move(hand_on_);
  hand_on_ = nullptr;
  hand_on();
}

}  // namespace vp
