/*
 * Keeps the screen awake by asking the screen saver on the bus for an inhibition and holding the
 * cookie it returns. The cookie is the sole proof of a held lock, while wanted_ records the latest
 * wish, so a request and its withdrawal can cross on the bus.
 */
#include "services/window_wake_lock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace app {

namespace {
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
}  // namespace

WindowWakeLock::WindowWakeLock() : WindowWakeLock(QDBusConnection::sessionBus()) {}

WindowWakeLock::WindowWakeLock(QDBusConnection bus) : bus_(std::move(bus)) {}

// Gives a held cookie back when the owner goes.
WindowWakeLock::~WindowWakeLock() { disable(); }

toolkit::Future<bool> WindowWakeLock::enable() {
  wanted_ = true;
  if (cookie_) return toolkit::Future<bool>::ready(true);
  QDBusConnection& bus = bus_;
  if (!bus.isConnected()) return toolkit::Future<bool>::failed({toolkit::FutureError::Kind::Failed, "no session bus"});
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
  call << QStringLiteral("Orvel") << QStringLiteral("Playing video");
  toolkit::Promise<bool> answer;
  // The watcher is a child of the lock and the lock is the connection's context, so this callback
  // does not run on a destroyed lock.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, answer](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<uint> reply = *finished;
    if (reply.isError()) {
      answer.fail(reply.error().message().toStdString());
      return;
    }
    cookie_ = reply.value();
    // If disable ran before the answer, it had no cookie to return. The new one is given back
    // here, and the future then completes with false.
    if (!wanted_) disable();
    answer.complete(cookie_.has_value());
  });
  return answer.future();
}

toolkit::Future<bool> WindowWakeLock::disable() {
  wanted_ = false;
  if (!cookie_) return toolkit::Future<bool>::ready(true);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
  call << static_cast<uint>(*cookie_);
  // The message already carries the cookie's value, so it can be cleared before sending. The
  // result does not wait for the screen saver's reply.
  cookie_.reset();
  bus_.asyncCall(call);
  return toolkit::Future<bool>::ready(true);
}

}  // namespace app
