/*
 * Tests the WebSocket push channel of a VodProxyServer: accept key, upgrade recognition, text
 * framing, refusals, and how clients are counted, closed and dropped. Except for the first, the
 * tests run on a fixture that starts a server and adds one echoing route, so an answer with "route
 * " in it shows that a request was handled as plain HTTP. Broadcasts start only after
 * websocket_client_count has reached the expected number, because a finished handshake alone does
 * not prove that the client is registered.
 */
#include "server/websocket.h"

#include <gtest/gtest.h>

#include <memory>

#include "server/server_test_support.h"

using namespace vp::test;

namespace {

// Compared byte for byte, header order included. The accept value belongs to the sample key
// checked in the first test, so the comparison needs a client that sends that key.
const std::string kSwitching =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

struct PushFixture : ::testing::Test {
  // Declared before the server that receives its sink: members are destroyed in reverse order, so
  // the collector outlives the server.
  LogCollector logs;
  vp::VodProxyServer server{logs.sink()};
  uint16_t port = 0;
  void SetUp() override {
    // Port 0 lets the system pick a free port, which is read back below for the clients.
    ASSERT_TRUE(server.start(0));
    port = server.port();
    server.add_route("/", [](const vp::HttpRequest& r) {
      return vp::HttpResponse::ok(bytes("route " + r.path), "text/plain");
    });
  }
};

}  // namespace

TEST(WebSocketProtocol, AcceptKeyAndUpgradeRecognition) {
  EXPECT_EQ(vp::websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  vp::HttpRequest r = vp::HttpRequest::parse("GET /ws HTTP/1.1\r\nUpgrade: WebSocket\r\nSec-WebSocket-Key: k\r\n\r\n");
  EXPECT_TRUE(vp::is_websocket_upgrade(r));
  // The whole value has to match; a list that merely contains websocket is not an upgrade.
  r.headers["upgrade"] = "websocket, h2c";
  EXPECT_FALSE(vp::is_websocket_upgrade(r));
  // The good value is put back first, so only the missing key can cause the refusal.
  r.headers["upgrade"] = "websocket";
  r.headers.erase("sec-websocket-key");
  EXPECT_FALSE(vp::is_websocket_upgrade(r));
  EXPECT_EQ(vp::encode_text_frame(""), std::string("\x81\x00", 2));
}

TEST_F(PushFixture, FrameLengthsOnBothEndpoints) {
  auto [events, events_head] = ws_connect(port, "/events");
  auto [ws, ws_head] = ws_connect(port, "/ws");
  EXPECT_EQ(events_head, kSwitching);
  EXPECT_EQ(ws_head, kSwitching);
  ASSERT_TRUE(eventually([&] { return server.websocket_client_count() == 2; }));
  EXPECT_TRUE(logs.wait_for_text("[WebSocket] Client connected on fd="));

  struct Case {
    size_t length;
    std::string header;
  };
  // The lengths lie on both sides of the format's steps. Up to 125 the second byte is the length
  // itself (0x7D), 126 to 65535 take the marker 0x7E and two big-endian bytes (126 is 00 7E), and
  // 65536 takes 0x7F and eight bytes. Headers with zero bytes need an explicit size, or the string
  // would end at the first one.
  const Case cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    // The letter depends on the length (125 gives 'v', 126 gives 'w'), so a frame left over from
    // one case cannot pass for the next.
    std::string text(c.length, 'a' + char(c.length % 26));
    server.broadcast_text(text);
    for (int fd : {events, ws}) {
      auto frame = read_frame(fd);
      ASSERT_TRUE(frame) << c.length;
      EXPECT_EQ(frame->header, c.header) << c.length;
      EXPECT_EQ(frame->payload, text) << c.length;
    }
  }
  ::close(events);
  ::close(ws);
  EXPECT_TRUE(eventually([&] { return server.websocket_client_count() == 0; }));
}

TEST_F(PushFixture, WhatIsNoUpgradeGoesToTheRoutes) {
  // The query alone keeps this target from counting as /ws.
  auto [query_fd, query_head] = ws_connect(port, "/ws?x=1");
  EXPECT_NE(read_until_close(query_fd).find("route /ws?x=1"), std::string::npos);
  ::close(query_fd);
  auto [h2c_fd, h2c_head] = ws_connect(port, "/events", "", nullptr, "websocket, h2c");
  EXPECT_NE(read_until_close(h2c_fd).find("route /events"), std::string::npos);
  ::close(h2c_fd);
  auto [mixed_fd, mixed_head] = ws_connect(port, "/events", "", nullptr, "WebSocket");
  EXPECT_EQ(mixed_head, kSwitching);
  ::close(mixed_fd);
}

TEST_F(PushFixture, RefusedUnlessFromThisMachinesOwnUser) {
  const std::string p = std::to_string(port);
  // A foreign Host is the push channel's own refusal; a page of another
  // origin is refused before any route, as every cross-site request is.
  const std::pair<std::string, std::string> refused[] = {
      {"Host: rebound.example:" + p + "\r\n", "WebSocket access denied"},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n", "Cross-site request refused"},
  };
  for (const auto& [headers, reason] : refused) {
    auto [fd, head] = ws_connect(port, "/ws", headers);
    // Joined so that both checks work wherever the reading of the head stopped.
    std::string answer = head + read_until_close(fd);
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << headers;
    EXPECT_NE(answer.find(reason), std::string::npos) << answer;
    ::close(fd);
  }
  std::string own = own_non_loopback_address();
  // The loopback cases above have already run by now; only the check through another address is
  // skipped.
  if (own.empty()) GTEST_SKIP() << "no non-loopback address on this machine";
  auto [fd, head] = ws_connect(port, "/ws", "", own.c_str());
  ASSERT_GE(fd, 0);
  std::string answer = head + read_until_close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  EXPECT_NE(answer.find("WebSocket access denied"), std::string::npos);
  ::close(fd);
  EXPECT_EQ(server.websocket_client_count(), 0u);
}

TEST_F(PushFixture, CloseFrameAndPingFromTheClient) {
  auto [fd, head] = ws_connect(port, "/ws");
  ASSERT_EQ(head, kSwitching);
  ASSERT_TRUE(eventually([&] { return server.websocket_client_count() == 1; }));
  // A masked ping, then a masked close split across two sends.
  send_text(fd, std::string("\x89\x80\x01\x02\x03\x04", 6));
  // A pong sent before this broadcast would be read as the next frame, and one sent after it would
  // show up in read_until_close below, so the test also proves that the ping gets no reply.
  server.broadcast_text("still here");
  auto frame = read_frame(fd);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, "still here");
  // Half of the two-byte frame header; the server has to keep it until the rest arrives.
  send_text(fd, std::string("\x88", 1));
  send_text(fd, std::string("\x80\x01\x02\x03\x04", 5));
  bool closed = false;
  EXPECT_EQ(read_until_close(fd, 20000, &closed), "") << "no closing frame is sent back";
  EXPECT_TRUE(closed);
  ::close(fd);
  EXPECT_TRUE(eventually([&] { return server.websocket_client_count() == 0; }));
}

TEST_F(PushFixture, ClientThatCannotKeepUpIsDroppedAlone) {
  auto [slow, slow_head] = ws_connect(port, "/ws");
  auto [fast, fast_head] = ws_connect(port, "/events");
  ASSERT_TRUE(eventually([&] { return server.websocket_client_count() == 2; }));
  int small = 4096;
  setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  // The fast client reads everything on its own thread while the slow one
  // reads nothing. Broadcasts are paced by the fast reader, so only the slow
  // client falls behind; broadcast_text itself never waits for either.
  const int kFrames = 400;
  // 400 frames of 64 KiB make 25 MiB, far more than the slow client's small receive buffer takes.
  const std::string text(64 * 1024, 'e');
  std::atomic<int> received{0};
  // The descriptor is copied by an init capture because structured bindings cannot be captured
  // directly before C++20.
  std::thread reader([&, fd = fast] {
    for (int i = 0; i < kFrames; ++i) {
      auto frame = read_frame(fd);
      if (!frame || frame->payload != text) {
        received = -kFrames;  // lets the broadcaster stop waiting
        return;
      }
      ++received;
    }
  });
  for (int i = 0; i < kFrames; ++i) {
    // Frame 20 is sent once 12 have been received, so at most 9 frames are under way to the fast
    // client. A negative count also ends the wait, and the final comparison then fails.
    if (!eventually([&] { return received.load() >= i - 8 || received.load() < 0; })) break;
    server.broadcast_text(text);
  }
  reader.join();
  EXPECT_EQ(received.load(), kFrames);
  EXPECT_TRUE(eventually([&] { return server.websocket_client_count() == 1; })) << "the slow client is dropped";
  bool closed = false;
  read_until_close(slow, 20000, &closed);
  EXPECT_TRUE(closed);
  ::close(slow);
  ::close(fast);
}

TEST_F(PushFixture, ClientsDoNotTakeRequestWorkers) {
  std::vector<int> clients;
  for (int i = 0; i < 12; ++i) {
    auto [fd, head] = ws_connect(port, i % 2 ? "/ws" : "/events");
    ASSERT_EQ(head, kSwitching);
    clients.push_back(fd);
  }
  ASSERT_TRUE(eventually([&] { return server.websocket_client_count() == 12; }));
  // Answered only if the twelve open clients leave a request worker free.
  CurlResult r = curl_request("http://127.0.0.1:" + std::to_string(port) + "/status");
  EXPECT_EQ(r.body, "route /status");
  for (int fd : clients) ::close(fd);
}
