/*
 * Walks one limiter through repeats, a changed line and a reset. Time points are passed in
 * explicitly, so the test never sleeps.
 */
#include "frame/repeat_limiter.h"

#include <gtest/gtest.h>

namespace catalog::log {
namespace {

using std::chrono::seconds;

TEST(RepeatLimiter, RepeatsAreCountedUntilThePeriodEndsAndAChangeGoesOutAtOnce) {
  RepeatLimiter limiter(seconds(5));
  const auto t0 = RepeatLimiter::Clock::time_point{} + seconds(100);
  EXPECT_EQ(limiter.admit("stalled", t0), 0u);
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(2)), std::nullopt);
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(4)), std::nullopt);
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(5)), 2u);  // the period is over: out, with the count
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(6)), std::nullopt);
  // Carries the repeat held back at +6 s, though that was a different line.
  EXPECT_EQ(limiter.admit("recovered", t0 + seconds(7)), 1u);  // something changed
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(8)), 0u);
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(9)), std::nullopt);
  limiter.reset();  // it cleared, then came back
  // Only 2 s after the last written line, yet out: reset ends the wait but keeps the count from +9
  // s.
  EXPECT_EQ(limiter.admit("stalled", t0 + seconds(10)), 1u);
}

}  // namespace
}  // namespace catalog::log
