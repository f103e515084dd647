#pragma once
// One WebSocket connection of the UI (the core's event socket "/ws" on the
// loopback address), over QWebSocket.
//
// `open(url)` connects when no connection is open or opening; it has no
// time-out of its own (Qt's socket time-outs apply). Text frames are added
// to `textFrames()`, a broadcast stream that lives as long as the client, so
// subscribers made before a disconnection also hear the frames of the next
// connection; binary frames are ignored. When the connection ends or fails
// the state goes back to `Closed` and `disconnected` is emitted (after
// `failed` with a text for an error); a later `open` connects anew. Error
// texts never quote the URL. GUI-thread only.

#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

#include "notify/broadcast_stream.h"

class QWebSocket;

namespace toolkit {

class WebSocketClient : public QObject {
  Q_OBJECT
 public:
  enum class State { Closed, Opening, Open };

  explicit WebSocketClient(QObject* parent = nullptr);
  ~WebSocketClient() override;

  void open(const QUrl& url);
  void close();
  State state() const { return state_; }
  BroadcastStream<QString>& textFrames() { return frames_; }

 signals:
  void opened();
  void failed(const QString& message);
  void disconnected();

 private:
  void drop();
  State state_ = State::Closed;
  std::unique_ptr<QWebSocket> socket_;
  BroadcastStream<QString> frames_;
};

}  // namespace toolkit
