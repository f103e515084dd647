/*
 * Exercises the server over real loopback sockets, with curl for ordinary requests and raw sockets
 * where a test must stall, split or break off its input. Each test starts a server on a free port
 * through the fixture, adds routes whose handlers wait on flags the test controls, and then checks
 * answers, counters and collected log lines. Server threads act in their own time, so states are
 * awaited with eventually or wait_for_text before a test builds on them. Flags and limits are
 * chosen so that a wrong hold-up shows as a missing answer instead of a slow one.
 */
#include "server/vod_proxy_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "server/intake_turn.h"
#include "server/server_test_support.h"

using namespace vp::test;
using vp::HttpRequest;
using vp::HttpResponse;
using vp::HttpStreamResponse;

namespace {

HttpResponse text_response(const std::string& text) { return HttpResponse::ok(bytes(text), "text/plain"); }

// A server on a free loopback port with its log collected.
struct ServerFixture : ::testing::Test {
  // Declared before the server, so it is destroyed after it: server threads may log until the
  // server's destructor has joined them.
  LogCollector logs;
  std::unique_ptr<vp::VodProxyServer> server;
  uint16_t port = 0;

  // The failed assertion leaves only this helper, not the calling test, and port then stays 0.
  void start(vp::ServerLimits limits = {}) {
    server = std::make_unique<vp::VodProxyServer>(logs.sink(), limits);
    ASSERT_TRUE(server->start(0));
    port = server->port();
  }
  // Runs before any server thread exists, because curl's global set-up is not thread-safe in every
  // build.
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

}  // namespace

// Follows one server through start, a repeated start, stop and a restart on the same port.
TEST_F(ServerFixture, LifecycleAndPortReporting) {
  vp::VodProxyServer idle(nullptr);
  EXPECT_EQ(idle.port(), 0);
  start();
  EXPECT_NE(port, 0);
  EXPECT_EQ(server->base_url(), "http://127.0.0.1:" + std::to_string(port));
  // A second start is answered true without binding again, so the port asked for is ignored and
  // the old one stays.
  EXPECT_TRUE(server->start(0));
  EXPECT_EQ(server->port(), port);
  // Pins the default limits of 8 workers and 100 queue places, on which the tests with fixed
  // client counts rely.
  EXPECT_TRUE(logs.wait_for_text("[Server] Started thread pool: workers=8, queue_capacity=100"));
  // The address and port the socket holds: every address, on the port taken.
  EXPECT_TRUE(logs.wait_for_text("[Server] Listening on 0.0.0.0:" + std::to_string(port) +
                                 " (every address of this machine)"));

  vp::VodProxyServer rival(nullptr);
  // SO_REUSEADDR does not help here: the port has a live listener, so bind or listen must fail.
  EXPECT_FALSE(rival.start(port)) << "the port is taken";

  server->stop();
  // After stop the listening socket is closed, so a connection attempt is refused.
  EXPECT_EQ(connect_loopback(port), -1);
  ASSERT_TRUE(server->start(port)) << "the port can be bound again after stop";
  // The table can be changed while the server runs; the new route is found by the very next
  // request.
  server->add_route("/x", [](const HttpRequest&) { return text_response("x"); });
  EXPECT_EQ(curl_request(url("/x")).body, "x");
}

// Fills the stream table, the buffered table and the fallback with overlapping keys, then checks
// which one answers each path.
TEST_F(ServerFixture, DispatchByLongestPrefix) {
  start();
  server->add_route("/api/v1/providers", [](const HttpRequest&) { return text_response("list"); });
  // In "/api/v1/providers/7" the parts are counted from 0, so part 3 is "7".
  server->add_route("/api/v1/providers/", [](const HttpRequest& r) { return text_response("item " + r.split_path()[3]); });
  server->add_route("/browse/", [](const HttpRequest&) { return text_response("by name"); });
  server->add_route("/browse/live", [](const HttpRequest&) { return text_response("live"); });
  server->add_route("/boom", [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("handler broke"); });
  // A stream handler that returns nothing declines, and the request goes on to the buffered route
  // with the same key.
  server->add_stream_route("/live/", [](const HttpRequest&) { return std::optional<HttpStreamResponse>(); });
  server->add_route("/live/", [](const HttpRequest&) { return text_response("declined stream"); });
  // An exception has the same effect as declining: it is logged and the buffered route answers.
  server->add_stream_route("/throwing/", [](const HttpRequest&) -> std::optional<HttpStreamResponse> {
    throw std::runtime_error("stream broke");
  });
  server->add_route("/throwing/", [](const HttpRequest&) { return text_response("after throw"); });
  server->set_fallback_handler([](const HttpRequest& r) { return text_response("fallback " + r.path); });

  struct Case {
    const char* path;
    long status;
    const char* body;
  };
  // A key without a closing slash matches only at a boundary: "/browse/live" takes
  // "/browse/live/2" and "/browse/live?id=1", but "/browse/livetv/live" falls to the shorter
  // "/browse/". Likewise "/api/v1/providersx" matches no key, and as an API path it gets 404
  // instead of the fallback.
  const Case cases[] = {
      {"/api/v1/providers/7", 200, "item 7"},
      {"/api/v1/providers?x", 200, "list"},
      {"/api/v1/providersx", 404, ""},
      {"/browse/live", 200, "live"},
      {"/browse/live?id=1", 200, "live"},
      {"/browse/live/2", 200, "live"},
      {"/browse/livetv/live", 200, "by name"},
      {"/api/v1/unknown?secret=1", 404, ""},
      {"/boom", 500, "handler broke"},
      {"/live/1/2", 200, "declined stream"},
      {"/throwing/x", 200, "after throw"},
      {"/movie/1.mkv", 200, "fallback /movie/1.mkv"},
  };
  for (const auto& c : cases) {
    CurlResult r = curl_request(url(c.path));
    EXPECT_EQ(r.code, CURLE_OK) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  EXPECT_TRUE(logs.wait_for_text("[Server] Unmatched API route: GET /api/v1/unknown"));
  EXPECT_TRUE(logs.wait_for_text("[Server] Request handler exception: handler broke"));
  EXPECT_TRUE(logs.wait_for_text("[Server] Stream handler exception: stream broke"));
  // The request was "/api/v1/providers?x"; the arrow right after the path shows that the query was
  // left out of the access line.
  EXPECT_TRUE(logs.wait_for([](const std::string& l) {
    return l.rfind("GET /api/v1/providers -> 200 OK (", 0) == 0 && l.find(" bytes) in ") != std::string::npos;
  }));
  // One path above carried "secret" in its query, which must not turn up in any line collected so
  // far.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

  // A route under "/" takes every path no longer key matches; the fallback is
  // then never consulted.
  server->add_route("/", [](const HttpRequest&) { return text_response("root"); });
  EXPECT_EQ(curl_request(url("/movie/1.mkv")).body, "root");
  server->remove_route("/");
  // Removing an unknown prefix must leave the other routes and the fallback as they were.
  server->remove_route("/not-there");
  EXPECT_EQ(curl_request(url("/movie/1.mkv")).body, "fallback /movie/1.mkv");
}

// Shows that streams leave the workers: with 8 workers and 12 open streams, ordinary requests
// could not be answered if each stream kept one.
TEST_F(ServerFixture, StreamedAnswerWaitsAndEndsWithoutHoldingWorkers) {
  start();
  std::atomic<bool> release{false};
  // Twelve streams, more than there are workers, wait for `release`; one
  // more stream yields its body in pieces with pauses between them.
  server->add_stream_route("/wait", [&](const HttpRequest&) {
    HttpStreamResponse s;
    s.headers["Content-Type"] = "video/mp2t";
    // The first call yields "head". Later calls are pending until release is set, and then an
    // empty piece without pending ends the stream.
    s.data_provider = [&, sent = false](bool* pending) mutable -> std::vector<uint8_t> {
      if (!sent) {
        sent = true;
        return bytes("head");
      }
      if (!release.load()) *pending = true;
      return {};
    };
    return std::optional<HttpStreamResponse>(std::move(s));
  });
  server->add_stream_route("/pieces", [](const HttpRequest&) {
    HttpStreamResponse s;
    // Calls 0 and 1 are pending, 2 gives "abc", 3 is pending, 4 gives "def" and 5 ends. The client
    // must see "abcdef" with no trace of the pauses.
    s.data_provider = [step = 0](bool* pending) mutable -> std::vector<uint8_t> {
      switch (step++) {
        case 0: case 1: case 3: *pending = true; return {};
        case 2: return bytes("abc");
        case 4: return bytes("def");
        default: return {};
      }
    };
    return std::optional<HttpStreamResponse>(std::move(s));
  });
  server->add_route("/small", [](const HttpRequest&) { return text_response("ok"); });

  std::vector<int> waiting;
  for (int i = 0; i < 12; ++i) {
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "GET /wait HTTP/1.1\r\n" + own_host(port) + "\r\n");
    waiting.push_back(fd);
  }
  // Reading exactly the head and the first piece proves that each stream is being served before
  // the count is checked.
  for (int fd : waiting) {
    // No Content-Length is set, so the head announces the identity encoding and the closing of the
    // connection marks the body's end.
    std::string head = read_exactly(fd, std::string("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                                    "Transfer-Encoding: identity\r\n\r\nhead").size());
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: identity\r\n\r\nhead");
  }
  EXPECT_EQ(server->long_lived_connection_count(), 12u);
  // All twelve streams are still waiting while these requests are served.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(curl_request(url("/small")).body, "ok");

  CurlResult pieces = curl_request(url("/pieces"));
  EXPECT_EQ(pieces.body, "abcdef");
  EXPECT_NE(pieces.headers.find("Transfer-Encoding: identity"), std::string::npos);

  release = true;
  for (int fd : waiting) {
    bool closed = false;
    // Nothing may follow the first piece: the pending rounds send no bytes, and the end is just
    // the close.
    EXPECT_EQ(read_until_close(fd, 20000, &closed), "");
    EXPECT_TRUE(closed);
    ::close(fd);
  }
  EXPECT_TRUE(eventually([&] { return server->long_lived_connection_count() == 0; }));
}

// A route that keeps the intake while it answers hands it on once its first
// bytes went out, or as soon as it says it will wait; until then nobody else
// is read. Either way a waiting answer holds no one else up.
TEST_F(ServerFixture, TheIntakeGoesOnOnceAnAnswerHasItsFirstBytesOrWaits) {
  start();
  // Shared by the handlers below: release lets them finish, and handlers tells the test that a
  // request has reached its handler.
  std::atomic<bool> release{false};
  std::atomic<int> handlers{0};
  auto wait_for_release = [&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // Its first bytes, then a body that waits.
  server->add_stream_route(
      "/first", [&](const HttpRequest&) {
        ++handlers;
        HttpStreamResponse s;
        s.first_bytes = bytes("head");
        // Stays pending after the first bytes, so the stream's own thread is waiting while the
        // next client is read.
        s.data_provider = [&](bool* pending) -> std::vector<uint8_t> {
          if (!release.load()) *pending = true;
          return {};
        };
        return std::optional<HttpStreamResponse>(std::move(s));
      },
      vp::IntakeHandover::after_first_bytes);
  // More first bytes than the sockets hold, for a client that does not read.
  const std::vector<uint8_t> big(32u << 20, 'b');
  server->add_stream_route(
      "/big", [&](const HttpRequest&) {
        ++handlers;
        HttpStreamResponse s;
        s.first_bytes = big;
        // The whole body is in the first bytes, so the provider has only to report the end.
        s.data_provider = [](bool*) { return std::vector<uint8_t>(); };
        return std::optional<HttpStreamResponse>(std::move(s));
      },
      vp::IntakeHandover::after_first_bytes);
  // Says so, then waits before its answer (as for an upstream).
  server->add_stream_route(
      "/upstream", [&](const HttpRequest&) {
        ++handlers;
        // Without this call the handler would wait with the intake in hand, and the request for
        // "/small" below would not be read.
        vp::release_intake_turn();
        wait_for_release();
        return std::optional<HttpStreamResponse>();
      },
      vp::IntakeHandover::after_first_bytes);
  // A route of the ordinary kind that waits in its handler.
  server->add_stream_route("/blocking", [&](const HttpRequest&) {
    ++handlers;
    wait_for_release();
    return std::optional<HttpStreamResponse>();
  });
  server->add_route("/small", [](const HttpRequest&) { return text_response("ok"); });

  std::vector<int> waiting;
  // The earlier connections stay open and waiting, so each round also runs behind all those before
  // it.
  for (const char* path : {"/first", "/big", "/upstream", "/blocking"}) {
    // Counted before the request goes out: the server may answer it before
    // this thread runs again.
    const int before = handlers.load();
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    send_text(fd, std::string("GET ") + path + " HTTP/1.1\r\n" + own_host(port) + "\r\n");
    waiting.push_back(fd);
    // Waits until the handler has really been entered; otherwise "/small" might be served before
    // the request that is meant to hold things up.
    ASSERT_TRUE(eventually([&] { return handlers.load() == before + 1; })) << path;
    // The limit of 5000 ms turns a blocked intake into a failed check instead of a test that
    // hangs.
    CurlResult small = curl_request(url("/small"), "GET", std::nullopt, {}, 5000);
    EXPECT_EQ(small.body, "ok") << "behind " << path;
  }
  release = true;
  std::vector<std::string> answers;
  // Reads in the order of the paths, so answers[0] belongs to "/first" and answers[1] to "/big".
  for (int fd : waiting) {
    answers.push_back(read_until_close(fd, 20000));
    ::close(fd);
  }
  EXPECT_NE(answers[0].find("\r\n\r\nhead"), std::string::npos) << answers[0];
  // The body's length is the total less the position of the blank line and its 4 bytes; it must
  // equal the 32 MiB although the client began to read late.
  EXPECT_EQ(answers[1].size() - answers[1].find("\r\n\r\n") - 4, big.size());
}

// The provider never ends by itself, so only a failed send can finish this stream.
TEST_F(ServerFixture, StreamEndsWhenClientVanishes) {
  start();
  std::atomic<int> calls{0};
  server->add_stream_route("/endless", [&](const HttpRequest&) {
    HttpStreamResponse s;
    s.data_provider = [&](bool*) {
      ++calls;
      return std::vector<uint8_t>(64 * 1024, 'x');
    };
    return std::optional<HttpStreamResponse>(std::move(s));
  });
  int fd = connect_loopback(port);
  send_text(fd, "GET /endless HTTP/1.1\r\n\r\n");
  // 100000 bytes are more than one piece of 65536, so the stream is well under way when the client
  // closes.
  EXPECT_FALSE(read_exactly(fd, 100000).empty());
  ::close(fd);
  // The next send fails without a signal (the process would die of SIGPIPE)
  // and the stream's thread ends.
  EXPECT_TRUE(eventually([&] { return server->long_lived_connection_count() == 0; }));
}

// Small limits let a few sockets reach each cap: 2 streams, 4 clients still sending a request and
// 3 that have sent nothing.
TEST_F(ServerFixture, CapsOnConnectionsThatStayOpen) {
  vp::ServerLimits limits;
  limits.long_lived_connections = 2;
  limits.reading_connections = 4;
  limits.silent_connections = 3;
  start(limits);
  std::atomic<bool> end{false};
  // Counts handler runs, so the test can tell a stream refused before its handler from one refused
  // after it.
  std::atomic<int> answers_made{0};
  server->add_stream_route("/live/", [&](const HttpRequest&) {
    ++answers_made;
    HttpStreamResponse s;
    // Never yields a byte and stays pending until end is set, which keeps both places taken.
    s.data_provider = [&](bool* pending) {
      *pending = !end.load();
      return std::vector<uint8_t>();
    };
    return std::optional<HttpStreamResponse>(std::move(s));
  });
  // A ranged answer with its first bytes ready, as a movie's is.
  server->add_stream_route(
      "/movie/", [&](const HttpRequest&) {
        ++answers_made;
        HttpStreamResponse s;
        s.status = 206;
        s.reason = "Partial Content";
        s.headers["Content-Length"] = "8";
        s.first_bytes = bytes("firs");
        // The first call returns "tend" and the second nothing. With the first bytes "firs" that
        // makes "firstend", the 8 bytes that Content-Length promises.
        s.data_provider = [sent = false](bool*) mutable {
          return std::exchange(sent, true) ? std::vector<uint8_t>() : bytes("tend");
        };
        return std::optional<HttpStreamResponse>(std::move(s));
      },
      vp::IntakeHandover::after_first_bytes);
  std::vector<int> streams;
  for (int i = 0; i < 2; ++i) {
    streams.push_back(connect_loopback(port));
    send_text(streams.back(), "GET /live/1 HTTP/1.1\r\n\r\n");
  }
  // Both places must be taken before the next requests, or one of those could slip in under the
  // cap.
  ASSERT_TRUE(eventually([&] { return server->long_lived_connection_count() == 2; }));
  // Past the cap a stream is refused before any of its bytes, and its
  // answer is never made: no first bytes under a length it cannot keep.
  for (const char* path : {"/live/1", "/movie/1"}) {
    std::string refused = raw_exchange(port, std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("\r\nRetry-After: 2\r\n"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\r\n\r\nToo many open streams"), std::string::npos) << refused;
  }
  // Still the two running streams: neither refused request reached its handler.
  EXPECT_EQ(answers_made.load(), 2);
  EXPECT_TRUE(logs.wait_for_text("[Server] Stream refused: 2 connections already open"));
  end = true;
  for (int fd : streams) {
    read_until_close(fd);
    ::close(fd);
  }
  // A place freed is a place again.
  ASSERT_TRUE(eventually([&] { return server->long_lived_connection_count() == 0; }));
  // The same path that was refused is now served, the first bytes and the provider's piece joined
  // without a gap.
  std::string served = raw_exchange(port, "GET /movie/1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(served.rfind("HTTP/1.1 206 Partial Content\r\nContent-Length: 8\r\n\r\nfirstend", 0), 0u) << served;

  // Past the number of clients allowed to be still sending, the oldest goes;
  // clients that have sent nothing are counted apart and push none of them out.
  std::vector<int> stalled;
  // Five unfinished heads against a limit of 4: the fifth pushes out the first.
  for (int i = 0; i < 5; ++i) {
    stalled.push_back(connect_loopback(port));
    send_text(stalled.back(), "GET /x HTTP/1.1\r\n");
  }
  bool closed = false;
  // The dropped client gets a plain close and no answer.
  EXPECT_EQ(read_until_close(stalled[0], 20000, &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(logs.wait_for_text("[Server] Connection dropped: too many clients still sending their request"));
  std::vector<int> silent;
  // Four silent clients against a limit of 3, so the first of them goes while the four remaining
  // senders keep their places.
  for (int i = 0; i < 4; ++i) silent.push_back(connect_loopback(port));
  closed = false;
  EXPECT_EQ(read_until_close(silent[0], 20000, &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(logs.wait_for_text("[Server] Connection dropped: too many clients connected without a request"));
  // Starts at 1 because sender 0 was dropped above. A poll that returns 0 means neither data nor a
  // close has come.
  for (size_t i = 1; i < stalled.size(); ++i) {
    pollfd p{stalled[i], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "sender " << i << " still waiting for its request";
  }
  for (int fd : stalled) ::close(fd);
  for (int fd : silent) ::close(fd);
}

// Checks how the body's length is settled and where the limits on body and head lie, each at the
// last size allowed and one byte past it.
TEST_F(ServerFixture, BodiesUpToTheCaps) {
  start();
  // Answers with the size the handler saw and at most 32 bytes of the body, which keeps the answer
  // short for large bodies.
  server->add_route("/echo", [](const HttpRequest& r) {
    return text_response(std::to_string(r.body.size()) + ":" + r.body.substr(0, 32));
  });
  const std::string head = "POST /echo HTTP/1.1\r\n" + own_host(port);

  // The body arrives in a second packet.
  int fd = connect_loopback(port);
  send_text(fd, head + "Content-Length: 10\r\n\r\n");
  // The pause makes it likely that the head is read alone, so the server has to wait for the body.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  send_text(fd, "0123456789");
  std::string answer = read_until_close(fd);
  ::close(fd);
  EXPECT_NE(answer.find("\r\n\r\n10:0123456789"), std::string::npos) << answer;

  // Twenty bytes follow a length of 10: the body is cut to the announced length and the rest is
  // not treated as another request.
  EXPECT_NE(raw_exchange(port, head + "Content-Length: 10\r\n\r\n0123456789ABCDEFGHIJ").find("\r\n\r\n10:0123456789"),
            std::string::npos);
  // A length that is not a number counts as no body, and the request is still served.
  EXPECT_NE(raw_exchange(port, head + "Content-Length: abc\r\n\r\nxyz").find("\r\n\r\n0:"), std::string::npos);
  // Without a length there is no body, whatever came with the head.
  EXPECT_NE(raw_exchange(port, head + "\r\nwith-head").find("\r\n\r\n0:"), std::string::npos);

  // Taken from the defaults the server was started with, so the test follows a change of the
  // limit.
  const size_t cap = vp::ServerLimits{}.body_bytes;
  CurlResult at_cap = curl_request(url("/echo"), "POST", std::string(cap, 'b'));
  EXPECT_EQ(at_cap.status, 200);
  EXPECT_EQ(at_cap.body, std::to_string(cap) + ":" + std::string(32, 'b'));
  CurlResult over = curl_request(url("/echo"), "POST", std::string(cap + 1, 'b'));
  EXPECT_EQ(over.status, 413);
  // The number exceeds the range of 64 bits, about 1.8e19; it must count as too large and not wrap
  // round to a small length.
  EXPECT_EQ(raw_exchange(port, head + "Content-Length: 99999999999999999999\r\n\r\n").rfind("HTTP/1.1 413 ", 0), 0u);
  // A client that sends its oversized body at once still reads the answer.
  fd = connect_loopback(port);
  // Closing a TCP socket with unread input can reset the connection and destroy an answer in
  // transit, so this checks that the 413 still arrives.
  send_text(fd, head + "Content-Length: " + std::to_string(cap + 1) + "\r\n\r\n" + std::string(1 << 20, 'b'));
  EXPECT_EQ(read_until_close(fd).rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u);
  ::close(fd);
  EXPECT_TRUE(logs.wait_for_text("POST /echo -> 413 Payload Too Large ("));

  // The head may take 16384 bytes, no more; a longer one is answered 431
  // however much of it the client sends at once.
  auto head_of_size = [&](size_t size) {
    std::string prefix = "GET /echo HTTP/1.1\r\n" + own_host(port) + "X-Pad: ";
    return prefix + std::string(size - prefix.size() - 4, 'p') + "\r\n\r\n";
  };
  EXPECT_EQ(raw_exchange(port, head_of_size(16384)).rfind("HTTP/1.1 200 OK", 0), 0u);
  // One byte past the limit, then 20 KiB and 1 MiB, where much of the head is still unread when
  // the limit is passed.
  for (size_t size : {size_t(16385), size_t(20 * 1024), size_t(1) << 20}) {
    fd = connect_loopback(port);
    send_text(fd, head_of_size(size));
    std::string refused = read_until_close(fd);
    ::close(fd);
    EXPECT_EQ(refused.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u) << size << ": " << refused;
    EXPECT_NE(refused.find("\r\nConnection: close\r\n"), std::string::npos) << size;
  }
  EXPECT_TRUE(logs.wait_for_text("[Server] Request head longer than 16384 bytes: answered 431"));
}

// Clients that stop in the middle of a head must cost the server a connection, not a thread.
TEST_F(ServerFixture, StalledClientsHoldNoWorker) {
  vp::ServerLimits limits;
  // Both limits are far longer than the test should take, so the stalled clients cannot be cut off
  // and thereby make room.
  limits.head_deadline_ms = 120000;
  limits.idle_ms = 120000;
  start(limits);
  server->add_route("/small", [](const HttpRequest&) { return text_response("ok"); });

  // Sixteen clients stop mid-head, twice the number of workers, and stay
  // connected while ordinary requests are served: had any of them taken a
  // worker, the requests could only be answered after the stalls ended.
  std::vector<int> stalled;
  for (int i = 0; i < 16; ++i) {
    stalled.push_back(connect_loopback(port));
    send_text(stalled.back(), "GET /small HTTP/1.1\r\nHo");
  }
  for (int i = 0; i < 10; ++i) {
    CurlResult r = curl_request(url("/small"));
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.body, "ok");
  }
  for (int fd : stalled) {
    pollfd p{fd, POLLIN, 0};
    // Nothing to read and no close: the client was still connected while the ten requests were
    // served.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "still waiting for its request";
    ::close(fd);
  }
}

// Checks the two time limits apart: one on the whole head, the other on the quiet between bytes.
TEST_F(ServerFixture, DrippingAndSilentClientsAreCutOff) {
  vp::ServerLimits limits;
  // The head deadline of 1500 ms is what should stop the dripping client; its gaps of about 20 ms
  // stay far below the idle time of 1000 ms.
  limits.head_deadline_ms = 1500;
  limits.idle_ms = 1000;
  start(limits);
  server->add_route("/small", [](const HttpRequest&) { return text_response("ok"); });

  // A client dripping a byte at a time never goes quiet, yet the head
  // deadline cuts it off unanswered.
  int drip = connect_loopback(port);
  // More than 400 bytes at about 20 ms each would take over 8 seconds, so the deadline passes long
  // before the head is complete.
  std::string request = "GET /small HTTP/1.1\r\n" + own_host(port) + "X-Long: " + std::string(400, 'z') + "\r\n\r\n";
  bool cut = false;
  for (char c : request) {
    if (!send_text(drip, std::string(1, c))) {
      cut = true;
      break;
    }
    pollfd p{drip, POLLIN, 0};
    // The poll both paces the bytes and notices the close. A failed send above is the other way in
    // which the cut can show.
    if (::poll(&p, 1, 20) > 0) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_EQ(read_until_close(drip), "");
  ::close(drip);

  // A silent client is closed after the idle time; one whose head arrived
  // but whose body stopped short is served with what arrived.
  int silent = connect_loopback(port);
  // A complete request line followed by silence: the head lacks its blank line, so no route may be
  // run for it.
  send_text(silent, "GET /small HTTP/1.1\r\n");
  bool closed = false;
  EXPECT_EQ(read_until_close(silent, 20000, &closed), "");
  EXPECT_TRUE(closed);
  ::close(silent);
  server->add_route("/echo", [](const HttpRequest& r) { return text_response("got " + r.body); });
  int short_body = connect_loopback(port);
  // 100 bytes are announced and 4 arrive; after the idle time the handler gets "part".
  send_text(short_body, "POST /echo HTTP/1.1\r\n" + own_host(port) + "Content-Length: 100\r\n\r\npart");
  EXPECT_NE(read_until_close(short_body).find("\r\n\r\ngot part"), std::string::npos);
  ::close(short_body);
  EXPECT_TRUE(logs.wait_for_text("[Server] Connection closed before full request header was received"));
}

// Fills the 8 workers and the 100 queue places exactly, then checks that one more connection is
// closed without an answer.
TEST_F(ServerFixture, FullQueueClosesTheNextConnection) {
  start();
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  // Waits on a condition variable, so all blocked handlers can be let go at one chosen moment.
  server->add_route("/block", [&](const HttpRequest&) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return release; });
    return text_response("done");
  });
  auto open_request = [&] {
    int fd = connect_loopback(port);
    send_text(fd, "GET /block HTTP/1.1\r\n" + own_host(port) + "\r\n");
    return fd;
  };
  std::vector<int> fds;
  for (int i = 0; i < 8; ++i) fds.push_back(open_request());
  // Queue places are filled only when all 8 workers are busy; otherwise early requests would leave
  // the queue again and the counts would not be exact.
  ASSERT_TRUE(eventually([&] { return server->active_connections() == 8; }));
  for (int i = 0; i < 100; ++i) fds.push_back(open_request());
  ASSERT_TRUE(eventually([&] { return server->queued_connections() == 100; }));

  // Request 109: 8 are being served and 100 are queued.
  int rejected = open_request();
  bool closed = false;
  EXPECT_EQ(read_until_close(rejected, 20000, &closed), "");
  EXPECT_TRUE(closed);
  ::close(rejected);
  EXPECT_TRUE(logs.wait_for_text("[Server] Connection rejected: thread pool queue full (active=8, queued=100)"));
  // From a depth of 64 on each queued request is logged, so the last one to get a place reports
  // 100.
  EXPECT_TRUE(logs.wait_for_text("[Server] Queue depth now 100 (active=8)"));

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  // The full queue cost only the one extra client; all 108 accepted requests still get their
  // answer.
  for (int fd : fds) {
    EXPECT_NE(read_until_close(fd).find("\r\n\r\ndone"), std::string::npos);
    ::close(fd);
  }
}

// A handler that takes 150 ms against a limit of 100 ms must leave a line that names the path
// without its query.
TEST_F(ServerFixture, SlowRequestIsLoggedWithoutQuery) {
  vp::ServerLimits limits;
  limits.slow_request_ms = 100;
  start(limits);
  server->add_route("/slow", [](const HttpRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return text_response("late");
  });
  EXPECT_EQ(curl_request(url("/slow?u=http://x/secret")).body, "late");
  EXPECT_TRUE(logs.wait_for([](const std::string& l) {
    // The request still counts itself as active while its line is written, hence active=1. The
    // text " took " directly after "/slow" shows that the query is gone.
    return l.rfind("[Server][SlowRequest] GET /slow took ", 0) == 0 && l.find("ms (active=1, queued=0)") != std::string::npos;
  }));
}

// Sends hand-written headers from a loopback peer and checks both verdicts: trusted or not as the
// handler sees it, and refused before any handler runs.
TEST_F(ServerFixture, TrustedOnlyForOwnHostAndOrigin) {
  start();
  server->add_route("/trust", [](const HttpRequest& r) {
    return text_response(std::string(r.is_loopback ? "trusted " : "untrusted ") + r.remote_addr);
  });
  const std::string p = std::to_string(port);
  // What the route sees, or the refusal of a request a browser marks as
  // sent for a page of another origin (refused whoever the peer is).
  const std::string trusted = "trusted 127.0.0.1", untrusted = "untrusted 127.0.0.1",
                    refused = "{\"success\":false,\"error\":\"Cross-site request refused\"}";
  struct Case {
    std::string headers;
    // A reference to one of the three strings above, so the loop can recognise the refused cases
    // by address.
    const std::string& expected;
  };
  // A Host without the port is untrusted because the free port is not 80. The cases that append
  // "0" to the port guard against comparing only the start of an origin.
  const Case cases[] = {
      {"Host: 127.0.0.1:" + p + "\r\n", trusted},
      {"Host: LOCALHOST:" + p + "\r\n", trusted},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\n", trusted},
      {"Host: localhost:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n", trusted},
      {"Host: 127.0.0.1:" + p + "\r\nReferer: http://127.0.0.1:" + p + "/?code=ab12\r\n", trusted},
      {"Host: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: same-origin\r\n", trusted},
      {"Host: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: none\r\n", trusted},
      {"", untrusted},
      {"Host: 127.0.0.1\r\n", untrusted},
      {"Host: rebound.example:" + p + "\r\n", untrusted},
      // A rebound name's own page is same-origin to the browser: untrusted, so a token is asked.
      {"Host: rebound.example:" + p + "\r\nOrigin: http://rebound.example:" + p + "\r\n", untrusted},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: null\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:1\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "0\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nReferer: http://127.0.0.2:8000/page.html\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nReferer: http://127.0.0.1:" + p + "0/\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: cross-site\r\n", refused},
      {"Host: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: Same-Site\r\n", refused},
      {"Referer: http://127.0.0.1:" + p + "/\r\n", refused},  // no Host to be the same origin as
  };
  for (const auto& c : cases) {
    // No Host is added here, so the case with empty headers really arrives without one.
    std::string answer = raw_exchange(port, "GET /trust HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_NE(answer.find("\r\n\r\n" + c.expected), std::string::npos) << c.headers << answer;
    if (&c.expected == &refused) {
      // The body alone does not show the status, so refused cases are checked for 403 as well.
      EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << answer;
    }
  }

  // The machine's own non-loopback address is another peer, whatever it names.
  std::string own = own_non_loopback_address();
  // The header cases have run by now, so a machine without such an address skips only the last
  // check.
  if (own.empty()) GTEST_SKIP() << "no non-loopback address on this machine";
  int fd = connect_loopback(port, own.c_str());
  ASSERT_GE(fd, 0);
  send_text(fd, "GET /trust HTTP/1.1\r\n" + own_host(port) + "\r\n");
  // The Host names this server, yet the peer's address is not loopback, and that alone withholds
  // trust.
  EXPECT_NE(read_until_close(fd).find("\r\n\r\nuntrusted " + own), std::string::npos);
  ::close(fd);
}

// Stops the server while it holds every kind of connection that can stay open: streams, a push
// client and an unfinished request.
TEST_F(ServerFixture, StopWhileClientsAreConnected) {
  start();
  server->add_stream_route("/forever", [](const HttpRequest&) {
    HttpStreamResponse s;
    // Pending for ever, so these streams can end only through stop.
    s.data_provider = [](bool* pending) {
      *pending = true;
      return std::vector<uint8_t>();
    };
    return std::optional<HttpStreamResponse>(std::move(s));
  });
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(connect_loopback(port));
    send_text(clients.back(), "GET /forever HTTP/1.1\r\n\r\n");
  }
  clients.push_back(connect_loopback(port));
  // The push channel wants a trusted request, so this one carries the server's own Host, which the
  // streams above do without.
  send_text(clients.back(), "GET /ws HTTP/1.1\r\n" + own_host(port) +
                                "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  clients.push_back(connect_loopback(port));
  // Still with the intake at the time of the stop; it counts neither as a long-lived connection
  // nor as an active request.
  send_text(clients.back(), "GET /half");
  // Three streams and one push client. The second wait is needed because the client's thread lists
  // it only after the handshake.
  ASSERT_TRUE(eventually([&] { return server->long_lived_connection_count() == 4; }));
  ASSERT_TRUE(eventually([&] { return server->websocket_client_count() == 1; }));

  // Taken before stop, so a line from the shutdown itself would show as well as one from the calls
  // after it.
  size_t lines_before = logs.lines().size();
  server->stop();
  EXPECT_FALSE(server->running());
  EXPECT_EQ(server->long_lived_connection_count(), 0u);
  EXPECT_EQ(server->websocket_client_count(), 0u);
  // Both calls must be harmless on a stopped server: the line is dropped and the broadcast finds
  // no clients.
  server->log("[Server] after stop");
  server->broadcast_text("nobody listens");
  EXPECT_EQ(logs.lines().size(), lines_before);
  for (int fd : clients) {
    bool closed = false;
    // What arrives before the close does not matter here, since the push client still has its
    // handshake to read; only the close counts.
    read_until_close(fd, 20000, &closed);
    EXPECT_TRUE(closed);
    ::close(fd);
  }
  // A stop with connections open must leave nothing behind that keeps the same object from
  // starting again.
  EXPECT_TRUE(server->start(0));
}
