/*
 * Starts and joins one worker thread; stop clears the run flag before it joins, so the body has to
 * poll the flag to end.
 */
#include "proxy/live/adapter_thread.h"

#include <system_error>

namespace vp {

void AdapterThread::join() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  thread_.join();
}

void AdapterThread::start(const std::function<void()>& before_start, std::function<void()> body) {
  if (running_.load()) return;
  // Assigning to a std::thread that is still joinable terminates the process, so a worker that
  // ended by itself is joined first.
  join();
  if (before_start) before_start();
  std::lock_guard<std::mutex> guard(mutex_);
  running_.store(true);
  thread_ = std::thread(std::move(body));
}

void AdapterThread::stop() {
  running_.store(false);
  join();
}

}  // namespace vp
