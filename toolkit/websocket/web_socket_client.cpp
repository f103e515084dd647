/*
 * Wraps one QWebSocket at a time and turns its signals into state changes, signals of its own and
 * text frames on a stream. Opening from Closed first retires the ended socket through drop() and
 * then makes a new one. close() only asks the socket to close; the state changes when its
 * disconnected signal arrives.
 */
#include "websocket/web_socket_client.h"

#include <QMetaEnum>
#include <QWebSocket>

namespace toolkit {

WebSocketClient::WebSocketClient(QObject* parent) : QObject(parent) {}

WebSocketClient::~WebSocketClient() {
  if (socket_) {
    // Disconnected before the abort, so that abort cannot call back into a client being destroyed.
    socket_->disconnect(this);
    socket_->abort();
  }
}

void WebSocketClient::open(const QUrl& url) {
  if (state_ != State::Closed) return;
  drop();
  socket_ = std::make_unique<QWebSocket>();
  QWebSocket* socket = socket_.get();
  state_ = State::Opening;
  connect(socket, &QWebSocket::connected, this, [this] {
    state_ = State::Open;
    emit opened();
  });
  connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { frames_.add(text); });
  // Qt 6.4 names the signal "error" (errorOccurred came later).
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
    const char* name = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    emit failed(QString::fromLatin1(name ? name : "SocketError"));
  });
  connect(socket, &QWebSocket::disconnected, this, [this] {
    // Keeps `disconnected` to one emission for each connection.
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    emit disconnected();
  });
  socket->open(url);
}

void WebSocketClient::close() {
  if (!socket_ || state_ == State::Closed) return;
  socket_->close();
}

void WebSocketClient::drop() {
  if (!socket_) return;
  socket_->disconnect(this);
  socket_->abort();
  // Qt may still be inside one of the socket's signals: delete it later.
  socket_.release()->deleteLater();
}

}  // namespace toolkit
