/*
 * Checks that a turn is handed on once, by its own thread, and that waiting for a contended lock
 * hands it on first.
 */
#include "server/intake_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace vp {
namespace {

TEST(IntakeTurn, HandedOnOnceAtTheFirstReleaseOrTheEndAndOnlyByItsOwnThread) {
  int handed = 0;
  {
    HeldIntakeTurn turn([&] { ++handed; });
    std::thread([] { release_intake_turn(); }).join();  // another thread holds no turn
    EXPECT_EQ(handed, 0);
    release_intake_turn();
    release_intake_turn();
    EXPECT_EQ(handed, 1);
  }
  EXPECT_EQ(handed, 1);
  { HeldIntakeTurn turn([&] { ++handed; }); }
  EXPECT_EQ(handed, 2);
  release_intake_turn();  // none held
  EXPECT_EQ(handed, 2);
}

TEST(IntakeTurn, ALockHeldElsewhereHandsTheTurnOnBeforeTheWait) {
  std::mutex mutex;
  bool held_elsewhere_when_handed = false;
  std::atomic<bool> locked{false}, handed{false};
  // Records whether the other thread still had the mutex at the moment of handing on, which shows
  // that it came before the wait ended.
  HeldIntakeTurn turn([&] {
    held_elsewhere_when_handed = locked.load();
    handed = true;
  });
  { auto lock = lock_handing_on(mutex); }
  EXPECT_FALSE(handed.load()) << "a free lock keeps the turn";

  // Keeps the mutex until the turn is handed on, so a version that waited first would hang here.
  std::thread holder([&] {
    std::lock_guard lock(mutex);
    locked = true;
    while (!handed.load()) std::this_thread::yield();
    locked = false;
  });
  while (!locked.load()) std::this_thread::yield();
  { auto lock = lock_handing_on(mutex); }
  holder.join();
  EXPECT_TRUE(held_elsewhere_when_handed);
}

}  // namespace
}  // namespace vp
