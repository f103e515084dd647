#pragma once
// Bounds a future by a time-out on a `Clock`: the returned future takes the
// source's result when it comes first, or fails with `FutureError::TimedOut`
// (message `message`) when `limit` passes first. The source keeps running;
// cancelling it is the caller's business (`on_timeout` is the place). The
// clock must stay alive until the result is settled. GUI-thread only.

#include <memory>
#include <string>

#include "clock/clock.h"
#include "future/future.h"

namespace toolkit {

template <typename T>
Future<T> withTimeout(Future<T> source, Clock& clock, Millis limit, std::string message = "timed out",
                      std::function<void()> on_timeout = {}) {
  Promise<T> promise;
  auto timer = std::make_shared<Timer>();
  *timer = clock.start(limit, [promise, message, on_timeout] {
    promise.fail(FutureError{FutureError::Kind::TimedOut, message});
    if (on_timeout) on_timeout();
  });
  source.then(
      nullptr,
      [promise, timer](const T& value) {
        timer->cancel();
        promise.complete(value);
      },
      [promise, timer](const FutureError& error) {
        timer->cancel();
        promise.fail(error);
      });
  return promise.future();
}

}  // namespace toolkit
