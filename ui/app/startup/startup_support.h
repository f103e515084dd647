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

// A future that completes with `Done` whatever `source` does, after the
// matching handler ran; the handlers are skipped once `alive` is false (the
// window's start-up is gone).
template <typename T>
toolkit::Future<Done> settle(std::shared_ptr<bool> alive, const toolkit::Future<T>& source,
                             std::function<void(const T&)> onValue,
                             std::function<void(const toolkit::FutureError&)> onError) {
  toolkit::Promise<Done> promise;
  source.then(
      nullptr,
      [alive, promise, onValue](const T& value) {
        try {
          if (*alive) onValue(value);
        } catch (...) {
        }
        promise.complete({});
      },
      [alive, promise, onError](const toolkit::FutureError& error) {
        try {
          if (*alive) onError(error);
        } catch (...) {
        }
        promise.complete({});
      });
  return promise.future();
}

// `step`, unless the start-up is gone by the time it is due.
inline Step whileAlive(std::shared_ptr<bool> alive, Step step) {
  return [alive = std::move(alive), step = std::move(step)]() -> toolkit::Future<Done> {
    if (!*alive) return toolkit::Future<Done>::failed({toolkit::FutureError::Kind::Abandoned, "the window closed"});
    return step();
  };
}


}  // namespace app::startup_support
