#pragma once
// Chaining the GUI-loop futures of the client package: `chain` runs `next`
// with the value of `source` and completes with the future `next` returns;
// an error of either passes through unchanged. GUI thread only.
#include <type_traits>

#include "future/future.h"

namespace plex {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

template <typename T, typename F>
auto chain(const Future<T>& source, F next) -> std::invoke_result_t<F, const T&> {
  using Result = std::invoke_result_t<F, const T&>;
  using U = std::decay_t<decltype(std::declval<Result>().value())>;
  Promise<U> promise;
  source.then(
      nullptr,
      [promise, next = std::move(next)](const T& value) {
        Result inner = next(value);
        inner.then(
            nullptr, [promise](const U& result) { promise.complete(result); },
            [promise](const FutureError& error) { promise.fail(error); });
      },
      [promise](const FutureError& error) { promise.fail(error); });
  return promise.future();
}

template <typename T>
Future<T> failedWith(const QString& message) {
  return Future<T>::failed(FutureError{FutureError::Kind::Failed, message.toStdString()});
}

inline QString errorText(const FutureError& error) { return QString::fromStdString(error.message); }

}  // namespace plex
