/*
 * These tests drive the pool through its public calls: they submit small tasks, hold or fail some
 * of them, and judge the result by the futures and by the counts of live and parked threads. The
 * counts change on the pool's own threads, so the tests poll them with a time limit where the
 * change may still be on its way. Destroying the pool is itself a step under test.
 */
#include "proxy/fetch_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace vp {
namespace {

using namespace std::chrono_literals;

// Polls a condition that other threads make true, for at most two seconds.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(FetchThreadsTest, AFetchNeverWaitsBehindOneStillRunning) {
  FetchThreads threads;
  std::promise<void> release;
  // Each task captures its own copy of the shared future, so one set_value wakes all three.
  std::shared_future<void> released = release.get_future().share();
  // Three long fetches, all in flight at once: each needs its own thread.
  std::vector<std::future<void>> long_ones;
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i) {
    long_ones.push_back(threads.run([&running, released] {
      ++running;
      released.wait();
    }));
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
  std::future<void> short_one = threads.run([] {});
  // A timed wait is needed: the long tasks are released further down, so get() on a queued task
  // would hang.
  EXPECT_EQ(short_one.wait_for(2s), std::future_status::ready);
  release.set_value();
  for (auto& f : long_ones) f.get();
}

TEST(FetchThreadsTest, AParkedThreadTakesTheNextFetchAndLeavesAfterItsLinger) {
  // 300 ms outlasts the 1 ms polling between rounds, yet ends well within the two-second limit of
  // eventually().
  FetchThreads threads(300ms);
  for (int i = 0; i < 5; ++i) {
    threads.run([] {}).get();
    // Without this wait the next run() could find nobody parked and start a second thread.
    ASSERT_TRUE(eventually([&] { return threads.parked() == 1; }));
  }
  EXPECT_EQ(threads.threads(), 1u);
  EXPECT_TRUE(eventually([&] { return threads.threads() == 0; }));
  threads.run([] {}).get();  // a new one starts after the last left
}

TEST(FetchThreadsTest, ATaskThatThrowsReportsItThroughItsFutureAndTheThreadGoesOn) {
  FetchThreads threads;
  std::future<void> failed = threads.run([] { throw std::runtime_error("upstream gone"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
  // The future is ready before its thread parks again.
  ASSERT_TRUE(eventually([&] { return threads.parked() == 1; }));
  std::atomic<bool> ran{false};
  threads.run([&] { ran = true; }).get();
  EXPECT_TRUE(ran);
  EXPECT_EQ(threads.threads(), 1u);
}

TEST(FetchThreadsTest, ClosingWaitsForRunningFetchesAndWhatTheyHoldIsReleasedFirst) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> finished{false};
  {
    FetchThreads threads;
    threads.run([held = std::move(held), &finished] {
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace vp
