/*
 * Checks the timer rules on both clocks: firing order, cancelling, restarting from callbacks, and
 * dropped handles and guards. The FakeClock tests move time by hand with advance, so their results
 * don't depend on the machine's speed. The RealClock test has to run the event loop until its
 * timer has fired.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include <QObject>

#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

TEST(FakeClockTest, TimersFireInDueOrderAndSeeTheirDueTime) {
  FakeClock clock;
  std::vector<std::pair<int, long>> fired;
  Timer late = clock.start(Millis(30), [&] { fired.emplace_back(3, clock.now().count()); });
  Timer early = clock.start(Millis(10), [&] { fired.emplace_back(1, clock.now().count()); });
  Timer tie = clock.start(Millis(10), [&] { fired.emplace_back(2, clock.now().count()); });
  clock.advance(Millis(29));
  // The two timers due at 10 fire in the order they were started, and the one due at 30 is still
  // waiting at 29.
  EXPECT_EQ(fired, (std::vector<std::pair<int, long>>{{1, 10}, {2, 10}}));
  EXPECT_TRUE(late.isActive());
  EXPECT_FALSE(early.isActive());
  clock.advance(Millis(1));
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_EQ(clock.now(), Millis(30));
}

TEST(FakeClockTest, PeriodicCancelAndRestartFromCallbacks) {
  FakeClock clock;
  int ticks = 0;
  // Declared before it is assigned, since the callback captures it by reference to cancel it from
  // inside.
  Timer periodic;
  periodic = clock.startPeriodic(Millis(100), [&] {
    if (++ticks == 3) periodic.cancel();
  });
  // A timer started from a callback and due inside the span fires in the same advance.
  Timer chained;
  bool chained_fired = false;
  Timer first = clock.start(Millis(50), [&] { chained = clock.start(Millis(20), [&] { chained_fired = true; }); });
  // The third tick comes at 300 and cancels the timer, so the remaining 700 ms bring no more. The
  // chained timer is due at 50 + 20 = 70.
  clock.advance(Millis(1000));
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(chained_fired);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClockTest, DestroyedHandleAndDestroyedGuardNeverFire) {
  FakeClock clock;
  bool fired = false;
  { Timer scoped = clock.start(Millis(5), [&] { fired = true; }); }
  auto* guard = new QObject;
  clock.singleShot(Millis(5), guard, [&] { fired = true; });
  int unguarded = 0;
  // A null guard means the shot is not guarded at all, so this one must fire.
  clock.singleShot(Millis(5), nullptr, [&] { ++unguarded; });
  delete guard;
  clock.advance(Millis(10));
  EXPECT_FALSE(fired);
  EXPECT_EQ(unguarded, 1);
}

TEST(RealClockTest, SingleShotAndCancelOnTheEventLoop) {
  RealClock clock;
  bool fired = false;
  bool cancelled_fired = false;
  // Due before the 5 ms timer, so a cancel without effect would show by the time the wait ends.
  Timer cancelled = clock.start(Millis(1), [&] { cancelled_fired = true; });
  cancelled.cancel();
  Timer timer = clock.start(Millis(5), [&] { fired = true; });
  ASSERT_TRUE(testing::run_until([&] { return fired; }));
  EXPECT_FALSE(cancelled_fired);
  EXPECT_FALSE(timer.isActive());
}

}  // namespace
}  // namespace toolkit
