#pragma once
// The heart of one live session: owns the upstream adapter and the byte ring,
// and runs a monitor thread (a tick every 500 ms) that measures the upstream
// and player rates and drives the states
//   IDLE -> CONNECTING -> BUFFERING -> STEADY <-> PLAYBACK_STALLED,
//   UPSTREAM_STALLED -> RECONNECTING (jittered, doubling back-off) -> FAILED.
// Players read through Player objects of their own (each its own ring
// cursor); a read decides whether to hand out bytes, ask the server to wait
// or end the stream.
//
// Ownership: shared by the session's context and every open Player. Threads:
// the monitor thread, the adapter's thread (callbacks), the server workers
// (Player reads) and the session manager's threads (start, stop,
// restart_upstream, stats). The adapter and the URL are guarded by a lock;
// start, stop, restart and the monitor's reconnect step are serialised by a
// second one that is never held while waiting out a back-off, and stop cuts
// every wait short, so stop returns within about a second.
//
// Media type: a transport stream unless the adapter reports an
// initialisation section (fragmented MP4, the ring then hands every player
// the section in effect before its first unit and again where it changes).
//
// For tests the clock, the adapter factory and the back-off wait can be
// replaced, and the monitor thread left out (call monitor_tick instead).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "proxy/live/iptv_log.h"
#include "proxy/live/ring_buffer.h"
#include "proxy/live/upstream_adapter.h"

namespace vp {

enum StreamState : int32_t {
  kIdle = 0,
  kConnecting = 1,
  kBuffering = 2,
  kSteady = 3,
  kPlaybackStalled = 4,
  kUpstreamStalled = 5,
  kReconnecting = 6,
  kFailed = 7,
};

std::string state_name(int32_t state);

struct StreamEvent {
  int32_t kind = 0;  // 0 state changed, 1 health level changed, 3 reconnect attempt, 4 upstream error
  int32_t state = 0;
  double buffer_health = 0;
  double buffer_seconds = 0;
  double upstream_bps = 0;
  double consumer_bps = 0;
  int32_t reconnect_attempts = 0;
  std::string message;
  int64_t timestamp_ms = 0;
  int32_t health_level = 0;
};

struct StreamStats {
  int32_t state = 0;
  uint64_t buffer_bytes = 0;
  double buffer_seconds = 0;
  double upstream_bps = 0;
  double consumer_bps = 0;
  int64_t total_bytes_received = 0;
  int64_t last_upstream_byte_ms_ago = 0;
  int32_t reconnect_attempts = 0;
};

struct StreamEngineHooks {
  std::function<int64_t()> now_ms;  // steady milliseconds; default: the steady clock
  std::function<std::unique_ptr<UpstreamAdapter>(const std::string& url)> make_adapter;
  // Waits out a back-off; false when interrupted. Default: a wait that stop
  // and restart_upstream cut short.
  std::function<bool(int64_t ms)> wait_backoff;
  bool run_monitor = true;
};

class StreamEngine : public std::enable_shared_from_this<StreamEngine> {
 public:
  using EventListener = std::function<void(const StreamEvent&)>;

  static constexpr uint64_t kLowWatermark = 524288;
  static constexpr uint64_t kHighWatermark = 8388608;
  static constexpr uint64_t kRingCapacity = 16777216;
  static constexpr double kTargetBufferSeconds = 5.0;
  // A refill after a stall or a reconnect waits for this cushion (then for
  // the threshold that follows the consumer rate). A fresh start or a seek
  // answers with its first bytes: the player reads them all either way, and
  // holding them back only delays the zap (the player's own cache smooths
  // the start).
  static constexpr uint64_t kInitialStartThreshold = 2097152;
  static constexpr int32_t kMaxReconnectAttempts = 20;
  static constexpr size_t kMaxChunk = 65536;

  // One connected player: its own cursor into the ring. Keeps the engine alive.
  class Player {
   public:
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    // Bytes for the player's connection; see StreamDataProvider for *pending.
    std::vector<uint8_t> next_chunk(bool* pending);

   private:
    friend class StreamEngine;
    Player(std::shared_ptr<StreamEngine> engine, std::unique_ptr<RingBuffer::Cursor> cursor);
    std::shared_ptr<StreamEngine> engine_;
    std::unique_ptr<RingBuffer::Cursor> cursor_;
    bool fed_ = false;  // has been handed a byte
  };

  StreamEngine(std::string session_id, std::string url, EventListener listener, std::shared_ptr<IptvLog> log,
               StreamEngineHooks hooks = {});
  ~StreamEngine();
  StreamEngine(const StreamEngine&) = delete;
  StreamEngine& operator=(const StreamEngine&) = delete;

  void start();
  void stop();
  bool running() const { return running_.load(); }
  void restart_upstream(const std::string& url);
  std::unique_ptr<Player> open_player();

  void set_state(int32_t new_state, const std::string& reason);
  int32_t state() const { return state_.load(); }
  // Since the start (or the last restart_upstream) not one byte came from
  // the upstream, and the engine is between reconnect attempts or has given
  // up: a player waiting on it would wait for nothing.
  bool upstream_unreachable() const;
  void on_upstream_data(const uint8_t* data, size_t count);
  void on_upstream_init(const uint8_t* data, size_t count);
  // "video/mp4" for fragmented MP4, "video/mp2t" otherwise (also while unknown).
  std::string media_type() const;
  // Waits until the upstream's first bytes tell the media type, the
  // upstream is unreachable, the engine stops or `timeout_ms` passes; true
  // when the type is known.
  bool wait_for_media_type(int64_t timeout_ms);
  void on_upstream_error(const std::string& message);
  // One pass of the monitor (rates, stall rules, reconnect step).
  void monitor_tick();

  std::string url() const;
  StreamStats stats() const;
  std::string stats_json() const;
  double buffer_health() const;
  int32_t health_level() const;
  uint64_t dynamic_start_threshold() const { return dynamic_start_threshold_.load(); }
  int32_t stall_count() const { return stall_count_.load(); }
  int32_t reconnect_attempts() const { return reconnect_attempts_.load(); }
  // Milliseconds since the last player left (or since construction); 0 while a player is connected.
  int64_t idle_ms() const;
  int32_t players() const { return players_.load(); }
  RingBuffer& ring() { return *ring_; }

 private:
  int64_t now() const { return hooks_.now_ms(); }
  void log(int32_t level, const std::string& message, const std::map<std::string, std::string>& metadata = {});
  void send_event(int32_t kind, const std::string& message = {});
  std::shared_ptr<UpstreamAdapter> current_adapter() const;
  std::shared_ptr<UpstreamAdapter> make_adapter(const std::string& url);
  void monitor_loop();
  void reconnect_step();
  bool wait_interruptible(int64_t ms, uint64_t generation);
  std::vector<uint8_t> next_chunk(RingBuffer::Cursor& cursor, bool* pending, bool* fed);
  void arm_fresh_start();
  bool ready_to_answer(const RingBuffer::Cursor& cursor) const;
  void player_joined();
  void player_left();

  const std::string session_id_;
  const std::shared_ptr<IptvLog> log_;
  StreamEngineHooks hooks_;
  const EventListener listener_;
  const std::shared_ptr<RingBuffer> ring_;

  mutable std::mutex adapter_mutex_;  // adapter_ and url_
  std::string url_;
  std::shared_ptr<UpstreamAdapter> adapter_;
  std::mutex control_mutex_;  // start, stop, restart and the reconnect step's adapter calls

  std::mutex wait_mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> generation_{0};  // bumped by restart_upstream and stop

  enum MediaKind : int32_t { kUnknownMedia = 0, kTransportStream = 1, kFragmentedMp4 = 2 };
  void learn_media_kind(int32_t kind);
  std::atomic<int32_t> media_kind_{kUnknownMedia};
  std::mutex media_kind_mutex_;
  std::condition_variable media_kind_known_;

  std::atomic<int32_t> state_{kIdle};
  std::atomic<int64_t> state_entered_ms_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> total_bytes_received_{0};
  std::atomic<int64_t> last_upstream_byte_ms_;
  std::atomic<double> upstream_bps_{0};
  std::atomic<double> consumer_bps_{0};
  std::atomic<int64_t> last_rate_sample_ms_;
  std::atomic<int64_t> upstream_bytes_since_sample_{0};
  std::atomic<int64_t> consumer_bytes_since_sample_{0};
  std::atomic<int32_t> health_level_{1};
  std::atomic<uint64_t> dynamic_start_threshold_{kInitialStartThreshold};
  // Set at a start or a seek until the first player is answered.
  std::atomic<bool> fresh_start_{false};
  std::atomic<int32_t> stall_count_{0};
  std::atomic<int32_t> reconnect_attempts_{0};
  // The upstream answered that it has no such stream (404, 403, 410): it is
  // not asked again; the next playback's start makes a new session.
  std::atomic<bool> upstream_gone_{false};
  std::atomic<int64_t> reconnect_delay_ms_{500};
  std::mt19937 random_;
  std::atomic<int32_t> players_{0};
  std::atomic<int64_t> last_player_ms_;
  std::thread monitor_;
};

}  // namespace vp
