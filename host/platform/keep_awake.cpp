/*
 * Keeps at most one screen-saver inhibition for all holders together. SetHeld changes the set of
 * holders, and Update then requests an inhibition or gives it back to match. The request is
 * asynchronous: its reply brings the cookie that Release must later hand back.
 */
#include "platform/keep_awake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvel::platform {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

KeepAwake& KeepAwake::Instance() {
  // Never deleted, so no D-Bus call is made from a destructor while the process exits.
  static KeepAwake* instance = new KeepAwake(QDBusConnection::sessionBus());  // lives until exit
  return *instance;
}

KeepAwake::KeepAwake(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

KeepAwake::~KeepAwake() { Release(); }

void KeepAwake::SetHeld(uintptr_t holder, bool held) {
  if (held) {
    holders_.insert(holder);
  } else {
    holders_.erase(holder);
  }
  Update();
}

void KeepAwake::Update() {
  if (holders_.empty()) return Release();
  // While a request is under way no second one is sent; its cookie would overwrite the first,
  // which could then not be given back.
  if (cookie_ || requestPending_ || !bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
  call << QString("Orvel") << QString("Playing video");
  requestPending_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // `this` is both the watcher's parent and the connection's context, so the reply cannot run on a
  // destroyed object.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    requestPending_ = false;
    QDBusPendingReply<uint> reply = *finished;
    if (reply.isError()) return;  // no screen saver to ask: nothing to keep
    cookie_ = reply.value();
    // Disabled while the request was under way: give it back at once.
    if (holders_.empty()) Release();
  });
}

void KeepAwake::Release() {
  // Without a cookie there is nothing to name to the service; a request still under way is dealt
  // with when its reply arrives.
  if (!cookie_) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
  call << static_cast<uint>(*cookie_);
  cookie_.reset();
  bus_.asyncCall(call);
}

}  // namespace orvel::platform
