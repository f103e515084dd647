#pragma once
// Polls a condition until it holds or a generous time-out passes, for tests
// whose peers (players, servers, threads) give no event to wait on.

#include <chrono>
#include <thread>

namespace testing_support {

template <typename Condition>
bool wait_until(Condition condition, int timeout_ms, int poll_ms = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}

}  // namespace testing_support
