/*
 * Follows download events from the manager to their two receivers, the C callback and the proxy's
 * WebSocket clients, and exercises the C functions around the manager. The fixture test runs a
 * real transfer from a loopback server and compares what both receivers got. The slot test feeds
 * the C functions unusual arguments and checks the texts and the last error they leave. The last
 * test sends a text through a proxy handle without a manager.
 */
#include <gtest/gtest.h>

#include "downloads/download_test_support.h"
#include "downloads/proxy_event_broadcaster.h"
#include "frame/last_error.h"
#include "frame/vyk_functions.h"
#include "proxy/proxy_core.h"
#include "server/server_test_support.h"
#include "support/loopback_http_server.h"

using namespace downloads_test;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {

// Serves 300 KiB in 32 KiB pieces with 100 ms between them, about ten pieces and close to a
// second, so progress events can occur before the end. The answer reads body from the server's
// side, so body is declared first and is destroyed after the server.
struct DownloadEventsTest : ManagerFixture {
  std::string body = patterned(300 * 1024);
  LoopbackHttpServer server{[this](const RecordedRequest&) {
    auto answer = testing_support::reply(200, body, "video/mp4");
    answer.trickle_bytes = 32 * 1024;
    answer.trickle_delay_ms = 100;
    return answer;
  }};
};

}  // namespace

// The manager hands each event to the broadcaster and then to the callback under one lock, so both
// must see the same sequence. The recorded callback events serve as the expected frames.
TEST_F(DownloadEventsTest, ReachTheCallbackAndThePushClientsInTheSameOrder) {
  vp::test::LogCollector logs;
  auto proxy = std::make_shared<vp::VodProxyServer>(logs.sink());
  // Port 0 lets the system choose a free port, which port() then reports.
  ASSERT_TRUE(proxy->start(0));
  auto [client, head] = vp::test::ws_connect(proxy->port(), "/events");
  // 101 is the HTTP status that accepts the switch to WebSocket.
  ASSERT_NE(head.find("101"), std::string::npos);
  // The client may see the handshake answer before the server counts it as connected, and events
  // sent in that gap would be missed.
  ASSERT_TRUE(vp::test::eventually([&] { return proxy->websocket_client_count() == 1; }));
  manager->set_event_broadcaster(catalog::downloads::broadcaster_for(proxy));

  const std::string id_json = "say \\\"hi\\\"";  // the JSON text of: say "hi"
  manager->start();
  manager->enqueue(item_text(id_json, server.url("/m.mp4"), path("hi.mp4")));
  const std::string& escaped = id_json;  // events carry the id escaped the same way
  ASSERT_TRUE(events.wait_for_status(escaped, "completed"));

  const auto received = events.events();
  // At least "downloading", one progress event and "completed".
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received.front(), EventRecorder::status_event(escaped, "downloading"));
  EXPECT_EQ(received.back(), EventRecorder::status_event(escaped, "completed"));
  // Starts below zero so that a first progress event with 0 bytes would still count as an
  // increase.
  int64_t last_bytes = -1;
  // Skips the first and last event, which are the status changes: with five events it checks 1 to
  // 3.
  for (size_t i = 1; i + 1 < received.size(); ++i) {
    const std::string prefix = EventRecorder::progress_prefix(escaped) + "\"bytes_downloaded\":";
    ASSERT_EQ(received[i].rfind(prefix, 0), 0u) << received[i];
    const int64_t bytes = std::stoll(received[i].substr(prefix.size()));
    EXPECT_GT(bytes, last_bytes);
    // The total is the body's size, 307200, known from the size probe or left out of no progress
    // event.
    EXPECT_NE(received[i].find(",\"bytes_total\":" + std::to_string(body.size()) + ",\"speed_bps\":"),
              std::string::npos);
    last_bytes = bytes;
  }
  for (const auto& expected : received) {
    auto frame = vp::test::read_frame(client);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, expected);
  }

  // A cleared callback hears nothing more; the store still gets every change.
  manager->set_event_callback(nullptr, nullptr);
  // Methods take the plain id, while event texts carry the escaped one.
  manager->pause("say \"hi\"");
  // The callback's record has not grown, yet the push client still receives the pause.
  EXPECT_EQ(events.events().size(), received.size());
  EXPECT_EQ(vp::test::read_frame(client)->payload, EventRecorder::status_event(escaped, "paused"));
  ::close(client);
  // The old manager is destroyed before the new one is made, so the status can come just from the
  // stored row that emit_status() wrote.
  manager.reset();
  manager = make_manager();
  manager->start();
  EXPECT_NE(manager->item_json("say \"hi\"").find("\"status\":\"paused\""), std::string::npos);
}

TEST(DownloadSlots, HandlesTextsAndNullArguments) {
  void* handle = download_manager_create(nullptr);
  ASSERT_NE(handle, nullptr);
  // Returned texts belong to the caller: they are copied, then given back with
  // zenthra_free_string(). Null becomes "(null)" so a missing text fails a comparison instead of
  // crashing.
  auto take = [](char* text) {
    std::string copy = text ? text : "(null)";
    zenthra_free_string(text);
    return copy;
  };
  EXPECT_EQ(take(download_manager_get_all_items(handle)), "[]");
  // An unknown id gives the JSON text null, not a null pointer.
  EXPECT_EQ(take(download_manager_get_item(handle, "absent")), "null");
  download_manager_set_max_concurrent(handle, 9);
  // The 9 asked for is cut to the upper limit of 4.
  EXPECT_EQ(download_manager_get_max_concurrent(handle), 4);
  // A null handle still gets a usable answer, 1 slot and 0 bytes.
  EXPECT_EQ(download_manager_get_max_concurrent(nullptr), 1);
  EXPECT_EQ(download_manager_get_completed_bytes(nullptr), 0);

  // An array is valid JSON, so this reaches the check for an object rather than a parse failure.
  EXPECT_EQ(download_manager_enqueue(handle, "[1]"), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Download item is not a JSON object");
  // Without a downloads folder nothing may be written anywhere.
  EXPECT_EQ(download_manager_enqueue(handle, R"({"stream_id":"1","local_path":"/tmp/x.mp4"})"), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Download path must be one file name inside the downloads folder");
  EXPECT_EQ(download_manager_create("not json"), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Download manager configuration is not a JSON object");

  testing_support::ScopedTempDir dir("download-slots");
  void* stored = download_manager_create(
      ("{\"downloads_dir\":\"" + dir.path().string() + "\",\"metadata_path\":\"" + dir.file("d.db") + "\"}").c_str());
  const std::string added = take(download_manager_enqueue(
      stored, ("{\"provider_name\":\"p\",\"stream_type\":\"movie\",\"stream_id\":\"7\",\"status\":\"completed\","
               "\"local_path\":\"" + dir.file("a.mp4") + "\"}").c_str()));
  // The id is joined from provider, type and stream id: "p", "movie" and "7" give "p:movie:7".
  EXPECT_EQ(added.rfind("{\"id\":\"p:movie:7\",", 0), 0u) << added;
  // The "completed" in the request is not taken over; a new item starts as queued.
  EXPECT_NE(added.find("\"status\":\"queued\""), std::string::npos);
  // Stopping before any start, starting twice and passing null must all be harmless, as must
  // destroying null below.
  download_manager_stop(stored);
  download_manager_start(stored);
  download_manager_start(stored);
  download_manager_pause(stored, nullptr);
  download_manager_pause(nullptr, "p:movie:7");
  download_manager_set_event_broadcaster(stored, nullptr);
  download_manager_destroy(stored);
  download_manager_destroy(handle);
  download_manager_destroy(nullptr);
}

TEST(DownloadEventsThroughTheProxy, ReachTheProxysPushClients) {
  testing_support::ScopedTempDir dir("download-proxy-events");
  void* proxy = vod_proxy_create(dir.file("cache").c_str(), nullptr);
  ASSERT_NE(proxy, nullptr) << (vod_proxy_get_last_error() ? vod_proxy_get_last_error() : "");
  const uint16_t port = vod_proxy_get_port(proxy);
  auto [client, head] = vp::test::ws_connect(port, "/events");
  ASSERT_NE(head.find("101"), std::string::npos) << head;

  auto server = static_cast<vp::ProxyCore*>(proxy)->shared_server();
  // Waits until the client is registered, since a broadcast does not reach clients that join
  // later.
  ASSERT_TRUE(vp::test::eventually([&] { return server->websocket_client_count() == 1; }));
  auto broadcast = catalog::downloads::broadcaster_for_proxy(proxy);
  ASSERT_TRUE(broadcast);
  broadcast(R"({"type":"download_status"})");
  const auto frame = vp::test::read_frame(client);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, R"({"type":"download_status"})");
  // A null proxy yields an empty function, which tests as false.
  EXPECT_FALSE(catalog::downloads::broadcaster_for_proxy(nullptr));
  ::close(client);
  vod_proxy_destroy(proxy);
}
