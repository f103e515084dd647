#pragma once
// NativeEventListener: the window's connection to the event socket of the
// core's local server (ws://127.0.0.1:<port>/events), where the core
// broadcasts its events (download progress and status, sync progress).
//
// `initialize(port)` starts listening on that port (nothing when it already
// listens there; another port replaces the old connection). Every lost or
// failed connection is followed by a new attempt 2 s later, for as long as
// it listens; an opening that takes over 5 s counts as failed. Each text
// frame that decodes to a JSON object is published on `events()`; other
// frames are dropped. `dispose` stops it for good (a later `initialize`
// starts again). One per window (a WindowContext service); GUI-thread only.
// The clock must outlive the listener.
#include <cstdint>
#include <memory>

#include <QJsonObject>
#include <QObject>
#include <QString>

#include "clock/clock.h"
#include "notify/broadcast_stream.h"

class QWebSocket;

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeEventListener : public QObject {
 public:
  static constexpr toolkit::Millis kOpenLimit{5000};
  static constexpr toolkit::Millis kReconnectDelay{2000};

  explicit NativeEventListener(toolkit::WindowContext& context);
  explicit NativeEventListener(toolkit::Clock& clock);
  ~NativeEventListener() override;
  NativeEventListener(const NativeEventListener&) = delete;
  NativeEventListener& operator=(const NativeEventListener&) = delete;

  static NativeEventListener& instance(toolkit::WindowContext& context);

  void initialize(int port);
  void dispose();

  // 0 while it does not listen.
  int port() const { return listening_ ? port_ : 0; }
  bool isConnected() const { return connected_; }
  // Connection attempts since the listener was made.
  uint64_t attempts() const { return attempt_; }
  // A failed or lost connection waits for its next attempt.
  bool reconnectPending() const { return reconnectTimer_.isActive(); }
  toolkit::BroadcastStream<QJsonObject>& events() { return events_; }

 private:
  void connectNow();
  void scheduleReconnect();
  void dropSocket();
  void onText(const QString& text);

  toolkit::Clock& clock_;
  int port_ = 0;
  bool listening_ = false;
  bool connected_ = false;
  uint64_t attempt_ = 0;
  std::unique_ptr<QWebSocket> socket_;
  toolkit::Timer openLimit_;
  toolkit::Timer reconnectTimer_;
  toolkit::BroadcastStream<QJsonObject> events_;
};

}  // namespace app
