#pragma once
// Small helpers shared by the start-up's source files (not for other code).
#include <cstdint>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QString>

#include "future/future.h"
#include "utils/async_steps.h"

namespace app::startup_support {

inline QString text(const toolkit::FutureError& error) { return QString::fromStdString(error.message); }
inline std::int64_t msOf(const QElapsedTimer& timer) { return timer.elapsed(); }

inline std::shared_ptr<QElapsedTimer> startedTimer() {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  return timer;
}

// A future that completes with `Done` whatever `source` does, after `onEnd`.
template <typename T>
toolkit::Future<Done> settle(const toolkit::Future<T>& source, std::function<void(const T&)> onValue,
                             std::function<void(const toolkit::FutureError&)> onError) {
  toolkit::Promise<Done> promise;
  source.then(
      nullptr,
      [promise, onValue](const T& value) {
        try {
          onValue(value);
        } catch (...) {
        }
        promise.complete({});
      },
      [promise, onError](const toolkit::FutureError& error) {
        try {
          onError(error);
        } catch (...) {
        }
        promise.complete({});
      });
  return promise.future();
}


}  // namespace app::startup_support
