#pragma once
// A thread a test starts and that is joined on every way out of the test, a
// failed ASSERT included: a std::thread left joinable would end the whole
// test process instead of reporting one failure.
//
// `stop` (optional) is what makes the body return early — stopping the
// session a reader follows, closing a socket, releasing a gate. The
// destructor calls it, then joins, but only while the thread still runs: on
// the test's normal path the test joins itself and `stop` never runs. Both
// must stay valid until the JoinedThread is gone, so declare it after what
// the body and `stop` use.

#include <functional>
#include <thread>
#include <utility>

namespace testing_support {

class JoinedThread {
 public:
  JoinedThread() = default;
  template <typename Body>
  explicit JoinedThread(Body&& body, std::function<void()> stop = {})
      : stop_(std::move(stop)), thread_(std::forward<Body>(body)) {}
  JoinedThread(JoinedThread&&) = default;
  JoinedThread& operator=(JoinedThread&& other) {
    finish();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~JoinedThread() { finish(); }

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool joinable() const { return thread_.joinable(); }

 private:
  void finish() {
    if (!thread_.joinable()) return;
    if (stop_) {
      try {
        stop_();
      } catch (...) {
        // The join below still ends the thread; the test has already failed.
      }
    }
    thread_.join();
  }

  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace testing_support
