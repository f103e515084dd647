// The event listener against a WebSocket server on loopback: which frames
// become events, reconnecting 2 s after a drop (on a fake clock), one
// connection per port, and a dispose that stops for good.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

#include "clock/clock.h"
#include "services/native_event_listener.h"
#include "support/event_loop_wait.h"

namespace app {
namespace {

using toolkit::testing::run_until;

// Accepts on 127.0.0.1 and keeps every client it was given; the path asked is recorded.
class EventServer {
 public:
  EventServer() : server_("events", QWebSocketServer::NonSecureMode) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket* client = server_.nextPendingConnection()) {
        paths.push_back(client->requestUrl().path());
        clients.emplace_back(client);
      }
    });
  }
  int port() const { return server_.serverPort(); }
  // Clients whose connection is still up.
  int open() const {
    int n = 0;
    for (const auto& c : clients) n += c->state() == QAbstractSocket::ConnectedState;
    return n;
  }
  void closeAll() {
    for (const auto& c : clients) c->close();
  }
  std::vector<QString> paths;
  std::vector<std::unique_ptr<QWebSocket>> clients;

 private:
  QWebSocketServer server_;
};

TEST(NativeEventListenerTest, OnlyJsonObjectFramesBecomeEvents) {
  EventServer server;
  toolkit::FakeClock clock;
  NativeEventListener listener(clock);
  std::vector<QJsonObject> events;
  toolkit::Subscription sub = listener.events().subscribe(nullptr, [&](const QJsonObject& e) { events.push_back(e); });
  listener.initialize(server.port());
  ASSERT_TRUE(run_until([&] { return listener.isConnected() && server.open() == 1; }, 10000));
  EXPECT_EQ(server.paths, std::vector<QString>{"/events"});
  for (const char* frame : {"  {\"type\":\"download_status\",\"id\":\"a\"}", "::log line", "[1,2]", "{broken", "",
                            "plain", "{\"type\":\"download_progress\",\"id\":\"b\"}"}) {
    server.clients.back()->sendTextMessage(QString::fromUtf8(frame));
  }
  server.clients.back()->sendBinaryMessage("{\"id\":\"binary\"}");
  // Frames arrive in order: once the last one is in, every earlier one was judged.
  server.clients.back()->sendTextMessage("{\"id\":\"end\"}");
  ASSERT_TRUE(run_until([&] { return !events.empty() && events.back()["id"] == "end"; }, 10000));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["id"], "a");
  EXPECT_EQ(events[1]["type"], "download_progress");
}

TEST(NativeEventListenerTest, ReconnectsTwoSecondsAfterADropAndStopsWhenDisposed) {
  EventServer server;
  toolkit::FakeClock clock;
  NativeEventListener listener(clock);
  listener.initialize(server.port());
  listener.initialize(server.port());  // the same port: still one connection
  ASSERT_TRUE(run_until([&] { return listener.isConnected() && server.open() == 1; }, 10000));
  EXPECT_EQ(listener.attempts(), 1u);

  server.closeAll();
  ASSERT_TRUE(run_until([&] { return listener.reconnectPending(); }, 10000));
  clock.advance(toolkit::Millis(1999));
  EXPECT_EQ(listener.attempts(), 1u);
  clock.advance(toolkit::Millis(1));
  ASSERT_TRUE(run_until([&] { return listener.isConnected() && server.open() == 1; }, 10000));
  EXPECT_EQ(listener.attempts(), 2u);

  listener.dispose();
  ASSERT_TRUE(run_until([&] { return server.open() == 0; }, 10000));
  EXPECT_FALSE(listener.reconnectPending());
  clock.advance(toolkit::Millis(10000));
  EXPECT_EQ(listener.attempts(), 2u);
  EXPECT_EQ(listener.port(), 0);
}

TEST(NativeEventListenerTest, AnotherPortReplacesTheConnectionAndARefusedPortIsRetried) {
  EventServer first, second;
  toolkit::FakeClock clock;
  NativeEventListener listener(clock);
  listener.initialize(first.port());
  ASSERT_TRUE(run_until([&] { return first.open() == 1; }, 10000));
  listener.initialize(second.port());
  ASSERT_TRUE(run_until([&] { return first.open() == 0 && second.open() == 1 && listener.isConnected(); }, 10000));

  // A port nobody listens on: each failure is followed by another try 2 s later.
  int closedPort = 0;
  {
    EventServer gone;
    closedPort = gone.port();
  }
  listener.initialize(closedPort);
  const uint64_t before = listener.attempts();
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(run_until([&] { return listener.reconnectPending(); }, 10000)) << round;
    clock.advance(NativeEventListener::kReconnectDelay);
    EXPECT_EQ(listener.attempts(), before + round);
  }
  EXPECT_FALSE(listener.isConnected());
  listener.dispose();
}

}  // namespace
}  // namespace app
