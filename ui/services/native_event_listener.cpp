/*
 * Keeps one web socket alive in a cycle: connectNow opens it, an error, a close or the opening
 * limit leads to scheduleReconnect, and its timer calls connectNow again. Text frames go through
 * onText to the event stream. Each attempt has its own number, and a callback acts only while that
 * number is the newest and listening_ is true. dropSocket is the single way a socket is given up,
 * whether for a retry, a new port or the end.
 */
#include "services/native_event_listener.h"

#include <QUrl>
#include <QWebSocket>

#include "utils/async_json.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {
namespace {
const QString kTag = QStringLiteral("NATIVE_EVENTS");
}

NativeEventListener::NativeEventListener(toolkit::WindowContext& context) : NativeEventListener(context.clock()) {}

NativeEventListener::NativeEventListener(toolkit::Clock& clock) : clock_(clock) {}

// The flag is cleared first, so a callback reached during the drop fails its current() test.
NativeEventListener::~NativeEventListener() {
  listening_ = false;
  dropSocket();
}

NativeEventListener& NativeEventListener::instance(toolkit::WindowContext& context) {
  return context.service<NativeEventListener>();
}

// Calling it again with the same port also leaves a pending retry alone. For another port,
// dispose() cancels the old retry before port_ changes.
void NativeEventListener::initialize(int port) {
  if (listening_ && port_ == port) return;
  if (listening_) dispose();
  port_ = port;
  listening_ = true;
  connectNow();
}

void NativeEventListener::dispose() {
  listening_ = false;
  reconnectTimer_.cancel();
  dropSocket();
}

void NativeEventListener::connectNow() {
  if (!listening_) return;
  dropSocket();
  const QString address = QStringLiteral("ws://127.0.0.1:%1/events").arg(port_);
  logI(QStringLiteral("[NativeEventListener] Connecting to ") + address, kTag);
  const uint64_t attempt = ++attempt_;
  socket_ = std::make_unique<QWebSocket>();
  QWebSocket* socket = socket_.get();
  // Holds its own copy of the attempt number. Once attempt_ is 4, callbacks made for attempt 3 do
  // nothing.
  auto current = [this, attempt] { return listening_ && attempt == attempt_; };
  connect(socket, &QWebSocket::connected, this, [this, current] {
    if (!current()) return;
    openLimit_.cancel();
    connected_ = true;
    logI(QStringLiteral("[NativeEventListener] Connected"), kTag);
  });
  connect(socket, &QWebSocket::textMessageReceived, this, [this, current](const QString& text) {
    if (current()) onText(text);
  });
  connect(socket, &QWebSocket::disconnected, this, [this, current] {
    // A socket that never opened is left to the error handler and the opening limit, so one
    // failure does not start two retries.
    if (!current() || !connected_) return;
    connected_ = false;
    logI(QStringLiteral("[NativeEventListener] Connection closed"), kTag);
    scheduleReconnect();
  });
  // Qt 6.4 names the signal "error" (errorOccurred came later).
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this, current, socket](QAbstractSocket::SocketError) {
            if (!current()) return;
            // Reads and clears the flag in one step; the old value picks the log text. The error
            // text is read before scheduleReconnect gives the socket up.
            const bool wasConnected = std::exchange(connected_, false);
            logE((wasConnected ? QStringLiteral("[NativeEventListener] Connection error: ")
                               : QStringLiteral("[NativeEventListener] Connection failed: ")) +
                     socket->errorString(),
                 kTag);
            scheduleReconnect();
          });
  openLimit_ = clock_.start(kOpenLimit, [this, current] {
    if (!current() || connected_) return;
    logE(QStringLiteral("[NativeEventListener] Connection failed: timed out after 5 s"), kTag);
    scheduleReconnect();
  });
  // Opened last, when the handlers and the time limit are in place, so no signal is missed.
  socket->open(QUrl(address));
}

void NativeEventListener::scheduleReconnect() {
  if (!listening_) return;
  // The failed socket goes now, so none of its later signals counts.
  dropSocket();
  reconnectTimer_ = clock_.start(kReconnectDelay, [this] { connectNow(); });
}

void NativeEventListener::dropSocket() {
  openLimit_.cancel();
  connected_ = false;
  if (!socket_) return;
  // Cut before abort(), which can itself emit signals.
  socket_->disconnect(this);
  socket_->abort();
  // Qt may still be inside one of the socket's signals.
  socket_.release()->deleteLater();
}

void NativeEventListener::onText(const QString& text) {
  // An exception is logged here and does not pass into Qt's signal delivery; the connection stays
  // open for the next frame.
  try {
    if (std::optional<QJsonObject> event = safeJsonDecodeEventMap(text, kTag)) events_.add(*event);
  } catch (const std::exception& e) {
    logE(QStringLiteral("[NativeEventListener] Failed to decode event: ") + QString::fromUtf8(e.what()), kTag);
  }
}

}  // namespace app
