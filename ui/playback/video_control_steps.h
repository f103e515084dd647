#pragma once
// Small helpers the video_control_*.cpp files share to order their steps on
// futures. Internal to ui/playback.
#include <functional>
#include <memory>

#include <QObject>

#include "future/future.h"
#include "utils/async_steps.h"

namespace app::video_control_steps {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;

// The one ready step of the UI (utils/async_steps.h), so a file that sees
// both namespaces means one function.
using app::done;

// Runs `next` once `future` ends, whatever its outcome (unless `guard` went).
template <typename T>
void afterward(const Future<T>& future, const QObject* guard, std::function<void()> next) {
  future.then(
      guard, [next](const T&) { next(); }, [next](const toolkit::FutureError&) { next(); });
}

// Completes `promise` once `future` ends, whatever its outcome.
template <typename T>
void forward(const Future<T>& future, const QObject* guard, Promise<Done> promise) {
  afterward(future, guard, [promise] { promise.complete(Done{}); });
}

}  // namespace app::video_control_steps
