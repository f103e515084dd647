// The live road's pieces on their own: the ring and its cursors, the engine's
// state machine on a fake clock with a fake adapter, the IPTV log's JSON,
// the adapter choice and the catch-up URL.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "proxy/live/hls_adapter.h"
#include "proxy/live/iptv_log.h"
#include "proxy/live/proxy_manager.h"
#include "proxy/live/ring_buffer.h"
#include "proxy/live/stream_engine.h"

namespace vp {
namespace {

std::vector<uint8_t> counting(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(RingBufferTest, WriterDropsOldestAndCursorsReadIndependently) {
  auto ring = RingBuffer::create(16, 1);
  auto first = ring->open_cursor();
  auto data = counting(20);
  ring->write(data.data(), 10);
  auto second = ring->open_cursor();  // joins at the oldest byte held
  ring->write(data.data() + 10, 10);
  EXPECT_EQ(ring->size(), 16u);
  uint8_t out[64];
  ASSERT_EQ(first->read(out, sizeof out), 16u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), counting(16, 5));
  ASSERT_EQ(second->read(out, sizeof out), 16u);  // the other player gets the same bytes
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(first->read(out, sizeof out), 0u);
  ring->write(data.data(), 0);
  EXPECT_EQ(ring->size(), 0u);

  auto big = counting(40);
  ring->write(big.data(), big.size());  // longer than the storage: its first 16 bytes stay
  ASSERT_EQ(first->read(out, sizeof out), 16u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[15], 16);

  ring->close();
  ring->clear();
  EXPECT_TRUE(ring->is_closed());
  ring->write(data.data(), 3);
  EXPECT_EQ(first->read(out, sizeof out), 3u);
}

TEST(RingBufferTest, OvertakenCursorResumesOnAPacketBoundary) {
  auto ring = RingBuffer::create(188 * 4);
  auto slow = ring->open_cursor();
  std::vector<uint8_t> packets(188 * 7);
  for (size_t i = 0; i < packets.size(); i += 188) {
    packets[i] = 0x47;
    packets[i + 1] = static_cast<uint8_t>(i / 188);
  }
  // 1228 bytes in pieces of 100: the oldest byte held (476) lies inside packet 2.
  for (size_t at = 0; at < 1228; at += 100) ring->write(packets.data() + at, std::min<size_t>(100, 1228 - at));
  std::vector<uint8_t> out(4096);
  size_t n = slow->read(out.data(), out.size());
  ASSERT_EQ(n, 1228u - 188 * 3);
  EXPECT_EQ(out[0], 0x47);
  EXPECT_EQ(out[1], 3);  // the slow reader lost packets 0 to 2 whole
}

// Units with an initialisation section (fragmented MP4): a reader that
// joins late, or is overtaken, starts at a unit with the section in effect
// there; every reader gets a new section where it changes, and only once.
TEST(RingBufferTest, UnitReadersGetTheSectionInEffectFirstAndEachChange) {
  auto ring = RingBuffer::create(50);
  auto whole = ring->open_cursor();
  auto read_all = [](RingBuffer::Cursor& cursor) {
    std::string got;
    char out[7];  // small reads: a section and a unit span several
    for (size_t n; (n = cursor.read(reinterpret_cast<uint8_t*>(out), sizeof out)) > 0;) got.append(out, n);
    return got;
  };
  auto unit = [&](const std::string& bytes) {
    ring->begin_unit();
    ring->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  auto section = [&](const std::string& bytes) { ring->set_header(std::vector<uint8_t>(bytes.begin(), bytes.end())); };
  section("[init-A]");
  unit("aaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(read_all(*whole), "[init-A]aaaaaaaaaaaaaaaaaaaa");
  unit("bbbbbbbbbbbbbbbbbbbb");
  unit("cccccccccccccccccccc");
  unit("dddddddddddddddddddd");  // 80 bytes written, 50 held: "a" gone, "b" cut
  auto late = ring->open_cursor();
  EXPECT_EQ(read_all(*late), "[init-A]ccccccccccccccccccccdddddddddddddddddddd");
  section("[init-B]");
  unit("eeee");
  EXPECT_EQ(read_all(*late), "[init-B]eeee");
  // Overtaken: resumes at the oldest whole unit, whose section it has read already.
  EXPECT_EQ(read_all(*whole), "ccccccccccccccccccccdddddddddddddddddddd[init-B]eeee");
}

struct FakeAdapter : UpstreamAdapter {
  std::atomic<bool> start_result{true};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  void set_data_callback(DataCallback) override {}
  void set_error_callback(ErrorCallback) override {}
  bool start() override {
    ++starts;
    return start_result.load();
  }
  void stop() override { ++stops; }
  std::string name() const override { return "FakeAdapter"; }
};

class EngineTest : public ::testing::Test {
 protected:
  void make(bool start_result = true) {
    StreamEngineHooks hooks;
    hooks.now_ms = [this] { return clock_ms.load(); };
    hooks.make_adapter = [this, start_result](const std::string&) {
      auto adapter = std::make_unique<FakeAdapter>();
      adapter->start_result = start_result;
      adapters.push_back(adapter.get());
      return adapter;
    };
    hooks.wait_backoff = [this](int64_t ms) {
      backoffs.push_back(ms);
      clock_ms += ms;
      return true;
    };
    hooks.run_monitor = false;
    engine = std::make_shared<StreamEngine>("1_1", "http://upstream/live.ts", nullptr, log, hooks);
    engine->start();
    player = engine->open_player();
  }
  void feed(size_t count) {
    std::vector<uint8_t> bytes(count, 0x47);
    engine->on_upstream_data(bytes.data(), bytes.size());
  }
  size_t drain() {
    size_t total = 0;
    bool pending = false;
    // Reads only what is there: an empty read of a steady player counts as starvation.
    for (int i = 0; i < 10000 && engine->ring().size() > 0; ++i) total += player->next_chunk(&pending).size();
    return total;
  }
  void tick_at(int64_t ms) {
    clock_ms = ms;
    engine->monitor_tick();
  }

  std::atomic<int64_t> clock_ms{1000000};
  std::shared_ptr<IptvLog> log = std::make_shared<IptvLog>();
  std::vector<FakeAdapter*> adapters;
  std::vector<int64_t> backoffs;
  std::shared_ptr<StreamEngine> engine;
  std::unique_ptr<StreamEngine::Player> player;
};

TEST_F(EngineTest, ARefillBuffersUntilTheStartThresholdThenItAdaptsToTheConsumerRate) {
  make();
  feed(188);
  ASSERT_EQ(drain(), 188u) << "a fresh start answers its first bytes";
  engine->set_state(kBuffering, "reconnect_success");
  feed(StreamEngine::kInitialStartThreshold - 1);
  bool pending = false;
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_TRUE(pending);
  feed(1);
  // No rate sample yet: the buffer is reported as if played at 2 Mbit/s.
  EXPECT_DOUBLE_EQ(engine->stats().buffer_seconds, StreamEngine::kInitialStartThreshold * 8 / 2e6);
  EXPECT_EQ(drain(), StreamEngine::kInitialStartThreshold);
  EXPECT_EQ(engine->state(), kSteady);

  struct Case {
    size_t consumed_in_one_second;
    uint64_t threshold;
  };
  // Five seconds of the measured rate, up to 8 MiB; a low-rate channel's too (18 kB/s: 90 kB, not 1 MiB).
  for (const Case& c : {Case{500000, 2500000}, Case{125000, 625000}, Case{18000, 90000}, Case{2500000, 8388608}}) {
    make();
    engine->set_state(kSteady, "test");
    int64_t t = clock_ms;
    feed(c.consumed_in_one_second);
    drain();
    tick_at(t + 500);  // too early for a rate sample
    EXPECT_EQ(engine->dynamic_start_threshold(), StreamEngine::kInitialStartThreshold);
    tick_at(t + 1000);
    EXPECT_EQ(engine->dynamic_start_threshold(), c.threshold) << c.consumed_in_one_second;
  }
}

// A zap's first byte is what the user waits for: a start or a seek hands out
// what has arrived at once; only a refill after a stall holds a cushion.
TEST_F(EngineTest, AStartOrASeekAnswersItsFirstBytesWhileARefillKeepsTheCushion) {
  bool pending = false;
  make();
  feed(188);
  EXPECT_EQ(drain(), 188u);
  EXPECT_EQ(engine->state(), kSteady);
  feed(188);
  EXPECT_EQ(drain(), 188u) << "a steady player reads what arrives";

  // A refill after a reconnect waits for the cushion.
  engine->set_state(kBuffering, "reconnect_success");
  feed(188 * 4);
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_TRUE(pending);

  // A seek starts a new stream: answered at its first bytes again.
  engine->restart_upstream("http://upstream/live.ts?seek=1");
  feed(188);
  EXPECT_GT(drain(), 0u);
  EXPECT_EQ(engine->state(), kSteady);
}

TEST_F(EngineTest, SilenceStallsThenReconnectsWithDoublingJitteredBackoffAndGivesUp) {
  make();
  int64_t t0 = clock_ms;
  feed(1000);
  tick_at(t0 + 3200);
  EXPECT_EQ(engine->state(), kUpstreamStalled);
  EXPECT_EQ(engine->stall_count(), 1);
  tick_at(t0 + 10001);
  // Reconnected at once: the fake adapter starts, so the engine buffers again.
  EXPECT_EQ(engine->state(), kBuffering);
  ASSERT_EQ(backoffs.size(), 1u);
  EXPECT_GE(backoffs[0], 400);
  EXPECT_LT(backoffs[0], 600);
  EXPECT_EQ(adapters.back()->starts.load(), 2);

  // An adapter that never comes back: every tick is another attempt, then FAILED.
  adapters.back()->start_result = false;
  engine->on_upstream_error("CURL error: test");
  EXPECT_EQ(engine->state(), kReconnecting);
  for (int i = 0; i < 30 && engine->state() != kFailed; ++i) tick_at(clock_ms + 500);
  EXPECT_EQ(engine->state(), kFailed);
  ASSERT_EQ(backoffs.size(), 20u);
  EXPECT_GE(backoffs[1], 800);
  EXPECT_LT(backoffs[1], 1200);
  for (size_t i = 6; i < 20; ++i) {
    EXPECT_GE(backoffs[i], 24000) << i;
    EXPECT_LT(backoffs[i], 36000) << i;
  }
  EXPECT_EQ(drain(), 1000u);  // what was buffered is still handed out
  bool pending = true;
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_FALSE(pending);  // a failed session ends the player's stream
  EXPECT_NE(log->to_json("1_1", 100).find("Max reconnect attempts exceeded"), std::string::npos);
}

TEST_F(EngineTest, UpstreamDataEndsAReconnectionSeriesAndBufferBeatsSilence) {
  make(false);  // the first start fails
  EXPECT_EQ(engine->state(), kReconnecting);
  tick_at(clock_ms + 500);
  tick_at(clock_ms + 500);
  EXPECT_EQ(engine->reconnect_attempts(), 2);
  feed(StreamEngine::kInitialStartThreshold);
  EXPECT_EQ(engine->reconnect_attempts(), 0);
  backoffs.clear();
  tick_at(clock_ms + 500);
  ASSERT_EQ(backoffs.size(), 1u);
  EXPECT_LT(backoffs[0], 600);  // the base delay is back at 500 ms

  // Upstream silent for 11 s but the buffer above half the threshold: STEADY, no reconnect.
  engine->set_state(kUpstreamStalled, "test");
  int64_t last = clock_ms;
  feed(StreamEngine::kInitialStartThreshold);
  tick_at(last + 11000);
  EXPECT_EQ(engine->state(), kSteady);

  // A steady player that finds nothing twice reports a playback stall and waits.
  drain();
  bool pending = false;
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_TRUE(pending);
  EXPECT_EQ(engine->state(), kPlaybackStalled);

  // After stop the player gets what is left, then the end of the stream.
  feed(100);
  engine->stop();
  EXPECT_EQ(drain(), 100u);
  pending = true;
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_FALSE(pending);
}

// A player held open on an upstream that never answered waits out every
// back-off with nothing to show; its stream ends instead, so the player's own
// retries (counted, with a give-up) take over. One already fed is held across
// a cut, and a seek's fresh stream is judged afresh.
TEST_F(EngineTest, APlayerOfAnUpstreamThatNeverAnsweredEndsWhileAFedOneIsHeld) {
  bool pending = true;
  make(false);  // the first start fails: no byte, reconnecting
  EXPECT_TRUE(engine->upstream_unreachable());
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_FALSE(pending) << "an unfed player of an unreachable upstream ends";
  EXPECT_NE(log->to_json("1_1", 100).find("Upstream unreachable"), std::string::npos);

  // Still connecting (no error yet): the player waits.
  make();
  EXPECT_FALSE(engine->upstream_unreachable());
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_TRUE(pending);
  engine->on_upstream_error("CURL error: Couldn't connect to server");
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_FALSE(pending) << "the error ends the waiting player";
  auto late = engine->open_player();  // a retry's request on the same session
  EXPECT_TRUE(late->next_chunk(&pending).empty());
  EXPECT_FALSE(pending);

  // Fed, then cut: held through the reconnects.
  make();
  feed(188);
  EXPECT_EQ(drain(), 188u);
  engine->on_upstream_error("CURL error: connection reset");
  EXPECT_FALSE(engine->upstream_unreachable()) << "the upstream did answer";
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_TRUE(pending);

  // A seek to a stream that never answers: the fed player is still held, a new one ends.
  engine->restart_upstream("http://upstream/timeshift.ts");
  engine->on_upstream_error("CURL error: HTTP 404");
  EXPECT_TRUE(engine->upstream_unreachable());
  EXPECT_TRUE(player->next_chunk(&pending).empty());
  EXPECT_TRUE(pending);
  auto fresh = engine->open_player();
  EXPECT_TRUE(fresh->next_chunk(&pending).empty());
  EXPECT_FALSE(pending);
}

TEST_F(EngineTest, AnUpstreamWithoutTheStreamIsNotAskedAgainWhereOtherFailuresAreRetried) {
  struct Case {
    const char* error;
    bool retried;
  };
  for (const Case& c : {Case{"CURL error: HTTP 404", false}, Case{"CURL error: HTTP 403", false},
                        Case{"CURL error: HTTP 410", false}, Case{"CURL error: HTTP 4040", true},
                        Case{"CURL error: HTTP 502", true},
                        Case{"CURL error: Couldn't connect to server (connection refused or timeout)", true}}) {
    backoffs.clear();
    adapters.clear();
    make();
    engine->on_upstream_error(c.error);
    for (int i = 0; i < 4; ++i) tick_at(clock_ms + 500);
    EXPECT_EQ(adapters.back()->starts.load() > 1, c.retried) << c.error;
    EXPECT_EQ(engine->state() == kFailed, !c.retried) << c.error;
    bool pending = true;
    if (!c.retried) {
      EXPECT_TRUE(player->next_chunk(&pending).empty());
      EXPECT_FALSE(pending) << "the player's stream ends: " << c.error;
    }
    engine->stop();
  }
  // A seek starts a new playback of the session: its upstream is asked again.
  make();
  engine->on_upstream_error("CURL error: HTTP 404");
  tick_at(clock_ms + 500);
  ASSERT_EQ(engine->state(), kFailed);
  engine->restart_upstream("http://upstream/timeshift.ts");
  feed(188);
  EXPECT_NE(engine->state(), kFailed);
  engine->stop();
}

TEST(EngineStopTest, StopCutsAReconnectBackoffShort) {
  std::shared_ptr<IptvLog> log = std::make_shared<IptvLog>();
  StreamEngineHooks hooks;
  hooks.make_adapter = [](const std::string&) {
    auto adapter = std::make_unique<FakeAdapter>();
    adapter->start_result = false;
    return adapter;
  };
  auto engine = std::make_shared<StreamEngine>("1_2", "http://upstream/x.ts", nullptr, log, hooks);
  engine->start();
  // Attempts 1 and 2 wait about 0.5 s and 1 s; attempt 3 waits 1.6 to 2.4 s.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (engine->reconnect_attempts() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(engine->reconnect_attempts(), 3);
  auto began = std::chrono::steady_clock::now();
  engine->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
}

TEST(IptvLogTest, KeepsTheNewestRecordsAsMaskedOrderedJson) {
  IptvLog log;
  std::vector<std::string> forwarded;
  log.set_listener([&](const LogEntry& entry) { forwarded.push_back(entry.message); });
  log.log("9_9", "C", kIptvDebug, "not stored at the default level");
  EXPECT_TRUE(forwarded.empty());
  for (int i = 0; i < 1005; ++i) log.log(i == 1004 ? "7_1" : "", "C", kIptvInfo, "record " + std::to_string(i));
  auto all = log.entries("", 2000);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().message, "record 5");
  EXPECT_EQ(log.entries("", 200).front().message, "record 805");
  log.log("7_1", "C", kIptvWarning, "say \"hi\"", {{"b", "2"}, {"a", "http://user:pw@panel:8080/live/u/p/1.ts"}});
  EXPECT_EQ(log.to_json("7_2", 10), "[]");
  std::string json = log.to_json("7_1", 10);
  EXPECT_NE(json.find("\"message\":\"record 1004\"}"), std::string::npos) << json;  // no metadata key
  EXPECT_NE(json.find("\"level\":\"WARNING\",\"message\":\"say \\\"hi\\\"\",\"metadata\":{\"a\":\"http://panel:8080\","
                      "\"b\":\"2\"}}]"),
            std::string::npos)
      << json;
  log.set_min_level(kIptvError);
  log.log("", "C", kIptvWarning, "dropped");
  EXPECT_EQ(forwarded.back(), "say \"hi\"");
}

TEST(LiveHelpersTest, AdapterChoiceCatchUpUrlAndPollPause) {
  struct Case {
    const char* url;
    bool hls;
  };
  for (const Case& c : {Case{"http://h/tv/live.m3u8?token=1", true}, Case{"http://h/play?protocol=hls", true},
                        Case{"http://h/play?x=protocol%3dhls", true}, Case{"http://h/tv/live.M3U8", true},
                        Case{"http://h/tv/stream.ts", false}}) {
    EXPECT_EQ(is_hls_url(c.url), c.hls) << c.url;
  }
  catalog::content::ProviderRecord provider;
  provider.url = "http://panel:8080/";
  provider.username = "me@home";
  provider.password = "p w";
  EXPECT_EQ(ProxyManager::timeshift_url(provider, 1042, 1700000000),
            "http://panel:8080/timeshift/me%40home/p%20w/61/2023-11-14:22-13/1042.ts");
  provider.is_m3u8 = true;
  EXPECT_EQ(ProxyManager::timeshift_url(provider, 5, 1704067200), "http://panel:8080/timeshift/me%40home/p%20w/61/"
                                                                  "2024-01-01:00-00/5.m3u8");
  EXPECT_EQ(HlsAdapter::poll_pause_ms(10), 5000);
  EXPECT_EQ(HlsAdapter::poll_pause_ms(4), 2000);
  EXPECT_EQ(HlsAdapter::poll_pause_ms(0.5), 500);
}

}  // namespace
}  // namespace vp
