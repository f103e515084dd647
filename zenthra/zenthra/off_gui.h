#pragma once
// Runs a blocking core call on a worker thread and delivers its outcome on the
// GUI thread as a toolkit future, so that the GUI thread (shared by every
// window) never waits for the network or a device.
//
// The work runs whole on one worker thread, so a failed call and the read of
// the core's last error happen on the same thread. An exception thrown by the
// work fails the future with its text. Whatever the work captures must stay
// valid until it ends: capture shared handles (std::shared_ptr), never raw
// pointers to window objects.
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "future/future.h"

namespace zenthra {

namespace detail {
// Posts `task` to the binding's pool of threads for blocking calls.
void startBlocking(std::function<void()> task);
}  // namespace detail

template <typename F>
auto runOffGui(F work) {
  using R = std::invoke_result_t<F>;
  using T = std::conditional_t<std::is_void_v<R>, toolkit::Done, R>;
  toolkit::Promise<T> promise;
  auto future = promise.future();
  detail::startBlocking([promise, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        promise.complete(toolkit::Done{});
      } else {
        promise.complete(work());
      }
    } catch (const std::exception& error) {
      promise.fail(error.what());
    } catch (...) {
      promise.fail("unknown failure");
    }
  });
  return future;
}

}  // namespace zenthra
