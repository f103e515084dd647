/*
 * Runs the client against a real QWebSocketServer on a free loopback port. One client connects,
 * loses its connection and connects again while a single subscription collects the frames. A
 * second client is refused while the server is not listening and then succeeds on a retry, which
 * shows that a failed opening leaves the client usable.
 */
#include "websocket/web_socket_client.h"

#include <gtest/gtest.h>

#include <QWebSocket>
#include <QWebSocketServer>

#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

TEST(WebSocketClientTest, TextFramesReachSubscribersAcrossReconnects) {
  QWebSocketServer server("test", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QList<QWebSocket*> peers;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] { peers << server.nextPendingConnection(); });
  const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.serverPort()));

  WebSocketClient client;
  QStringList frames;
  auto subscription = client.textFrames().subscribe(nullptr, [&](const QString& text) { frames << text; });
  int disconnects = 0;
  QObject::connect(&client, &WebSocketClient::disconnected, [&] { ++disconnects; });

  client.open(url);
  client.open(url);  // already opening: no second connection
  // Both ends must be ready: the client can be open before the server has handed over its socket,
  // and peers.last() needs an entry.
  ASSERT_TRUE(testing::run_until([&] { return client.state() == WebSocketClient::State::Open && !peers.isEmpty(); }));
  // Sent before the text, so a binary frame that got through would be first in `frames`.
  peers.last()->sendBinaryMessage("ignored");
  peers.last()->sendTextMessage(R"({"type":"sync_progress"})");
  ASSERT_TRUE(testing::run_until([&] { return frames.size() == 1; }));
  EXPECT_EQ(frames.first(), R"({"type":"sync_progress"})");

  peers.last()->close();
  ASSERT_TRUE(testing::run_until([&] { return disconnects == 1; }));
  EXPECT_EQ(client.state(), WebSocketClient::State::Closed);

  client.open(url);
  ASSERT_TRUE(testing::run_until([&] { return client.state() == WebSocketClient::State::Open && peers.size() == 2; }));
  EXPECT_EQ(peers.size(), 2);
  // No new subscription was made, so this frame arrives only if the first one outlives the
  // connection.
  peers.last()->sendTextMessage("[1,2]");
  ASSERT_TRUE(testing::run_until([&] { return frames.size() == 2; }));
  EXPECT_EQ(frames.last(), "[1,2]");

  // Stops listening, so the next opening of the same URL is refused.
  server.close();
  WebSocketClient refused;
  QString failure;
  QObject::connect(&refused, &WebSocketClient::failed, [&](const QString& message) { failure = message; });
  int refusedDisconnects = 0;
  QObject::connect(&refused, &WebSocketClient::disconnected, [&] { ++refusedDisconnects; });
  refused.open(url);
  ASSERT_TRUE(testing::run_until([&] { return !failure.isEmpty(); }));
  EXPECT_FALSE(failure.contains("127.0.0.1"));
  // A refused opening ends closed, so the caller's retry opens a new connection.
  ASSERT_TRUE(testing::run_until([&] { return refused.state() == WebSocketClient::State::Closed; }));
  EXPECT_EQ(refusedDisconnects, 1);
  // Listens on the port of `url` again, since the retry uses the same address.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, url.port()));
  refused.open(url);
  ASSERT_TRUE(testing::run_until([&] { return refused.state() == WebSocketClient::State::Open; }));
  // The sockets are children of the server; deleting them while it exists removes them from it, so
  // none is deleted twice.
  qDeleteAll(peers);
}

}  // namespace
}  // namespace toolkit
