/*
 * Checks when futures settle and when their continuations run, then the request sharing and time
 * limits built on them. The test body runs on the GUI thread, so a queued continuation can only
 * run while run_until turns the event loop. Checks made before that wait show that nothing ran
 * inline, and checks after it read the outcome. Time limits run on a fake clock that the test
 * advances by hand.
 */
#include "future/future.h"

#include <gtest/gtest.h>

#include <thread>

#include <QWidget>

#include "future/single_flight.h"
#include "future/timeout.h"
#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

TEST(FutureTest, ContinuationRunsInALaterTurnWithTheValue) {
  Promise<int> promise;
  int seen = 0;
  promise.future().then(nullptr, [&](const int& v) { seen = v; });
  promise.complete(7);
  promise.complete(8);  // only the first completion counts
  EXPECT_EQ(seen, 0);
  // Zero means "not yet run", which works because the delivered value is 7. The wait also keeps
  // the captured local alive until the continuation has used it.
  ASSERT_TRUE(testing::run_until([&] { return seen != 0; }));
  EXPECT_EQ(seen, 7);
  // Attached after completion: still queued, still the first value.
  int late = 0;
  promise.future().then(nullptr, [&](const int& v) { late = v; });
  EXPECT_EQ(late, 0);
  ASSERT_TRUE(testing::run_until([&] { return late != 0; }));
  EXPECT_EQ(late, 7);
}

TEST(FutureTest, GuardDropsTheContinuationOfADestroyedWidget) {
  Promise<int> promise;
  auto* widget = new QWidget;
  bool ran_for_gone_widget = false;
  bool ran_unguarded = false;
  promise.future().then(widget, [&](const int&) { ran_for_gone_widget = true; });
  promise.future().then(nullptr, [&](const int&) { ran_unguarded = true; });
  promise.complete(1);
  delete widget;  // after completion, before the queued continuation runs
  // Both continuations are queued in the order they were attached, so once the unguarded one has
  // run, the guarded one has already had its turn and was dropped.
  ASSERT_TRUE(testing::run_until([&] { return ran_unguarded; }));
  EXPECT_FALSE(ran_for_gone_widget);
}

TEST(FutureTest, CompletionFromAWorkerThreadAndAbandonment) {
  Promise<std::string> promise;
  std::string seen;
  promise.future().then(nullptr, [&](const std::string& v) { seen = v; });
  std::thread worker([p = promise] { p.complete("from worker"); });
  // Joining first cannot deadlock: off the GUI thread, complete only posts the result, and the
  // wait below applies it.
  worker.join();
  ASSERT_TRUE(testing::run_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, "from worker");

  Future<int> orphan;
  {
    // The future shares the state but does not count as a promise. Leaving this block destroys the
    // last promise, which queues the Abandoned failure.
    Promise<int> dropped;
    orphan = dropped.future();
  }
  ASSERT_TRUE(testing::run_until([&] { return orphan.isReady(); }));
  EXPECT_EQ(orphan.error().kind, FutureError::Kind::Abandoned);
}

TEST(FutureTest, MapTransformsValuesAndPassesErrors) {
  Promise<int> ok;
  Promise<int> bad;
  auto doubled = ok.future().map([](const int& v) { return v * 2; });
  auto failed = bad.future().map([](const int& v) { return v * 2; });
  ok.complete(21);
  bad.fail("boom");
  ASSERT_TRUE(testing::run_until([&] { return doubled.isReady() && failed.isReady(); }));
  EXPECT_EQ(doubled.value(), 42);
  // The error skips the doubling lambda and arrives with its message unchanged.
  EXPECT_EQ(failed.error().message, "boom");
}

TEST(SingleFlightTest, SameKeySharesOneRequestUntilItCompletes) {
  SingleFlight<std::string, int> flights;
  int started = 0;
  Promise<int> first;
  auto start = [&] {
    ++started;
    return first.future();
  };
  auto a = flights.run("k", start);
  // The second call gets a future without calling start again, so started stays at 1.
  auto b = flights.run("k", start);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(flights.inFlight("k"));
  first.fail("down");
  ASSERT_TRUE(testing::run_until([&] { return !flights.inFlight("k"); }));
  EXPECT_EQ(b.error().message, "down");
  EXPECT_TRUE(a.hasError());
  Promise<int> second;
  auto c = flights.run("k", [&] {
    ++started;
    return second.future();
  });
  EXPECT_EQ(started, 2);  // a failed flight frees the key
}

TEST(TimeoutTest, TimesOutOnTheFakeClockOrPassesTheValue) {
  FakeClock clock;
  Promise<int> slow;
  bool timeout_hook = false;
  auto bounded = withTimeout(slow.future(), clock, Millis(8000), "GET timed out", [&] { timeout_hook = true; });
  clock.advance(Millis(7999));
  EXPECT_FALSE(bounded.isReady());
  // 7999 + 1 reaches the limit exactly, and that is enough to time out. The result is there
  // without an event loop turn.
  clock.advance(Millis(1));
  ASSERT_TRUE(bounded.isReady());
  EXPECT_EQ(bounded.error().kind, FutureError::Kind::TimedOut);
  EXPECT_TRUE(timeout_hook);
  slow.complete(1);  // too late: ignored

  Promise<int> fast;
  auto passed = withTimeout(fast.future(), clock, Millis(100));
  fast.complete(5);
  // Unlike the timeout, a passed value travels through a queued continuation, so the event loop
  // has to turn.
  ASSERT_TRUE(testing::run_until([&] { return passed.isReady(); }));
  EXPECT_EQ(passed.value(), 5);
  // A value that arrives in time must leave no timer behind on the clock.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace toolkit
