#pragma once
// Futures on the GUI loop: the result of work that finishes later (a network
// answer, a decode on a pool thread, a dialog closing).
//
// A `Promise<T>` completes its `Future<T>` once, with a value or a
// `FutureError`; later completions are ignored. `complete`/`fail` may be
// called from any thread: the state is changed on the GUI thread, by a queued
// call when called elsewhere. Continuations attached with `then` always run on
// the GUI loop in a later turn, never inside `complete` or `then`, and are
// dropped without a call when their guard object has been destroyed (the
// "is the screen still there" check). A future with no promise left and no
// result fails with `FutureError::Abandoned`.
//
// Futures are cheap shared handles; copying one shares the state. Everything
// except completing a promise is GUI-thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>

namespace toolkit {

struct FutureError {
  // Network: the transport failed below HTTP (refused, reset, unknown host).
  enum class Kind { Failed, TimedOut, Abandoned, Network };
  Kind kind = Kind::Failed;
  std::string message;
};

// The value of a future that only reports completion.
struct Done {
  bool operator==(const Done&) const = default;
};

namespace detail {
// Runs `task` on the GUI thread in a later turn of its event loop.
void postToGui(std::function<void()> task);
bool onGuiThread();
}  // namespace detail

template <typename T>
class Future;

template <typename T>
class FutureState {
 public:
  using Result = std::variant<std::monostate, T, FutureError>;
  struct Continuation {
    bool guarded;
    QPointer<const QObject> guard;
    std::function<void(const Result&)> run;
  };

  bool ready() const { return result_.index() != 0; }
  const Result& result() const { return result_; }

  void settle(Result result) {
    if (ready()) return;
    result_ = std::move(result);
    auto continuations = std::move(continuations_);
    continuations_.clear();
    for (auto& c : continuations) schedule(std::move(c));
  }

  void attach(Continuation continuation) {
    if (ready()) {
      schedule(std::move(continuation));
    } else {
      continuations_.push_back(std::move(continuation));
    }
  }

 private:
  void schedule(Continuation continuation) {
    detail::postToGui([self = shared(), c = std::move(continuation)] {
      if (c.guarded && c.guard.isNull()) return;
      c.run(self->result_);
    });
  }
  std::shared_ptr<FutureState> shared() { return self_.lock(); }

  template <typename>
  friend class Promise;
  std::weak_ptr<FutureState> self_;
  Result result_;
  std::vector<Continuation> continuations_;
};

template <typename T>
class Future {
 public:
  using State = FutureState<T>;
  using Result = typename State::Result;

  Future() = default;

  bool isValid() const { return state_ != nullptr; }
  bool isReady() const { return state_ && state_->ready(); }
  bool hasValue() const { return isReady() && state_->result().index() == 1; }
  bool hasError() const { return isReady() && state_->result().index() == 2; }
  // Only when `hasValue()` / `hasError()`.
  const T& value() const { return std::get<1>(state_->result()); }
  const FutureError& error() const { return std::get<2>(state_->result()); }

  // `on_value` or `on_error` runs once on the GUI loop unless `guard` has been
  // destroyed by then; a null guard means "always run". Returns *this.
  const Future& then(const QObject* guard, std::function<void(const T&)> on_value,
                     std::function<void(const FutureError&)> on_error = {}) const {
    if (!state_) return *this;  // a default-made future never completes
    state_->attach({guard != nullptr, guard, [on_value = std::move(on_value), on_error = std::move(on_error)](
                                                 const Result& result) {
                      if (result.index() == 1) {
                        if (on_value) on_value(std::get<1>(result));
                      } else if (on_error) {
                        on_error(std::get<2>(result));
                      }
                    }});
    return *this;
  }

  // The value turned by `transform` (on the GUI loop); errors pass through.
  template <typename F>
  auto map(F transform) const -> Future<std::invoke_result_t<F, const T&>>;

  static Future ready(T value);
  static Future failed(FutureError error);

 private:
  template <typename>
  friend class Promise;
  explicit Future(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

template <typename T>
class Promise {
 public:
  Promise() : state_(std::make_shared<FutureState<T>>()), owner_(std::make_shared<Owner>(state_)) {
    state_->self_ = state_;
  }

  Future<T> future() const { return Future<T>(state_); }

  void complete(T value) const { settle(typename FutureState<T>::Result(std::in_place_index<1>, std::move(value))); }
  void fail(FutureError error) const {
    settle(typename FutureState<T>::Result(std::in_place_index<2>, std::move(error)));
  }
  void fail(std::string message) const { fail(FutureError{FutureError::Kind::Failed, std::move(message)}); }

 private:
  // When the last copy of the promise goes without completing, the future fails.
  struct Owner {
    explicit Owner(std::shared_ptr<FutureState<T>> s) : state(std::move(s)) {}
    ~Owner() {
      // Queued, so that a completion posted from another thread before the
      // last copy went is applied first; nothing to do when already settled.
      if (detail::onGuiThread() && state->ready()) return;
      detail::postToGui([s = state] {
        s->settle(typename FutureState<T>::Result(
            std::in_place_index<2>, FutureError{FutureError::Kind::Abandoned, "the work ended without a result"}));
      });
    }
    std::shared_ptr<FutureState<T>> state;
  };

  void settle(typename FutureState<T>::Result result) const {
    if (detail::onGuiThread()) {
      state_->settle(std::move(result));
    } else {
      detail::postToGui([s = state_, r = std::move(result)]() mutable { s->settle(std::move(r)); });
    }
  }

  std::shared_ptr<FutureState<T>> state_;
  std::shared_ptr<Owner> owner_;
};

template <typename T>
Future<T> Future<T>::ready(T value) {
  Promise<T> promise;
  promise.complete(std::move(value));
  return promise.future();
}

template <typename T>
Future<T> Future<T>::failed(FutureError error) {
  Promise<T> promise;
  promise.fail(std::move(error));
  return promise.future();
}

template <typename T>
template <typename F>
auto Future<T>::map(F transform) const -> Future<std::invoke_result_t<F, const T&>> {
  using U = std::invoke_result_t<F, const T&>;
  Promise<U> promise;
  then(
      nullptr, [promise, transform = std::move(transform)](const T& value) { promise.complete(transform(value)); },
      [promise](const FutureError& error) { promise.fail(error); });
  return promise.future();
}

}  // namespace toolkit
