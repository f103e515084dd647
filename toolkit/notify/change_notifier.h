#pragma once
// Change notification for UI state: `ChangeNotifier` says "something changed",
// `ValueNotifier<T>` holds one value and notifies when it changes.
//
// Listeners are called synchronously, in the order they were added, on the
// GUI thread; a listener added with a guard is removed when the guard is
// destroyed, so a screen never hears from a notifier after it is gone.
// Listeners may add and remove listeners (including themselves) while being
// notified; a listener removed during a round is not called later in it.
// GUI-thread only.

#include <functional>
#include <utility>

#include <QObject>

namespace toolkit {

class ChangeNotifier : public QObject {
  Q_OBJECT
 public:
  explicit ChangeNotifier(QObject* parent = nullptr) : QObject(parent) {}

  // `guard` may be null: the listener then lives as long as the notifier or
  // until the returned connection is disconnected.
  QMetaObject::Connection addListener(const QObject* guard, std::function<void()> listener) const;
  static void removeListener(const QMetaObject::Connection& connection) { QObject::disconnect(connection); }

  void notifyListeners() { emit changed(); }

 signals:
  void changed();
};

template <typename T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T initial = T{}, QObject* parent = nullptr) : ChangeNotifier(parent), value_(std::move(initial)) {}

  const T& value() const { return value_; }
  // Notifies only when the new value differs from the current one.
  void setValue(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace toolkit
