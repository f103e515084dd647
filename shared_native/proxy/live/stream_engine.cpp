/*
 * Runs one live channel: adapter callbacks write upstream bytes into the ring, players pull chunks
 * out through their own cursors, and a monitor thread measures rates and repairs a silent
 * upstream. The three meet in state_, which callbacks, players and the monitor all change through
 * set_state. control_mutex_ orders the starting and stopping of adapters, while adapter_mutex_
 * just guards the pointer and the URL. Raising generation_ cancels waits and reconnects begun
 * before it, so stop and restart_upstream do that before they take control_mutex_.
 */
#include "proxy/live/stream_engine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "proxy/live/iptv_metrics.h"

namespace vp {
namespace {

int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_stall_state(int32_t state) { return state == kPlaybackStalled || state == kUpstreamStalled; }

// The adapters name an HTTP failure "HTTP <status>": these say the stream is
// not there, which no reconnect can change.
bool names_missing_stream(const std::string& message) {
  for (const char* status : {"HTTP 404", "HTTP 403", "HTTP 410"}) {
    const size_t at = message.find(status);
    // The status texts are 8 characters long, and a digit right after one means a longer number:
    // "HTTP 404" and "HTTP 404 Not Found" match, "HTTP 4041" does not.
    if (at != std::string::npos && (at + 8 == message.size() || !std::isdigit(static_cast<unsigned char>(message[at + 8]))))
      return true;
  }
  return false;
}

constexpr int64_t kTickMs = 500;
constexpr int64_t kRateSampleMs = 1000;
// Both silences are measured from the last upstream byte, so a stall noticed after 3 s turns into
// a reconnect about 7 s later, not 10.
constexpr int64_t kStallSilenceMs = 3000;
constexpr int64_t kReconnectSilenceMs = 10000;
constexpr int64_t kInitialDelayMs = 500;
constexpr int64_t kMaxDelayMs = 30000;
// A player that has read everything waits this long for the next bytes
// before its server thread is told to come back: the bytes leave as they
// arrive, and an idle player costs a few wake-ups a second, not twenty.
constexpr std::chrono::milliseconds kDataWait{250};

}  // namespace

// The names are indexed by state value, so their order must follow the state constants, with
// kFailed last.
std::string state_name(int32_t state) {
  static const char* const kNames[] = {"IDLE",           "CONNECTING",       "BUFFERING",    "STEADY",
                                       "PLAYBACK_STALLED", "UPSTREAM_STALLED", "RECONNECTING", "FAILED"};
  return state >= 0 && state <= kFailed ? kNames[state] : "UNKNOWN";
}

StreamEngine::Player::Player(std::shared_ptr<StreamEngine> engine, std::unique_ptr<RingBuffer::Cursor> cursor)
    : engine_(std::move(engine)), cursor_(std::move(cursor)) {
  engine_->player_joined();
}

StreamEngine::Player::~Player() {
  // The cursor goes first, so the ring's size no longer counts this reader when the engine records
  // that the player left.
  cursor_.reset();
  engine_->player_left();
}

std::vector<uint8_t> StreamEngine::Player::next_chunk(bool* pending) {
  return engine_->next_chunk(*cursor_, pending, &fed_);
}

StreamEngine::StreamEngine(std::string session_id, std::string url, EventListener listener,
                           std::shared_ptr<IptvLog> log, StreamEngineHooks hooks)
    : session_id_(std::move(session_id)),
      log_(std::move(log)),
      hooks_(std::move(hooks)),
      listener_(std::move(listener)),
      ring_(RingBuffer::create(kRingCapacity)),
      url_(std::move(url)),
      random_(std::random_device{}()) {
  if (!hooks_.now_ms) hooks_.now_ms = steady_now_ms;
  if (!hooks_.make_adapter) {
    hooks_.make_adapter = [log = log_](const std::string& url) { return make_upstream_adapter(url, log); };
  }
  // Starting these clocks at the present keeps a new engine from looking long silent, and lets
  // idle time count from construction when no player ever comes.
  int64_t t = now();
  state_entered_ms_.store(t);
  last_upstream_byte_ms_.store(t);
  last_rate_sample_ms_.store(t);
  last_player_ms_.store(t);
}

StreamEngine::~StreamEngine() { stop(); }

void StreamEngine::log(int32_t level, const std::string& message, const std::map<std::string, std::string>& metadata) {
  log_->log(session_id_, "StreamEngine", level, message, metadata);
}

// The listener runs on the calling thread, and start, restart_upstream and a successful reconnect
// hold control_mutex_ at that point. A listener must therefore not call start, stop or
// restart_upstream from inside an event. Kind 0 is a state change, 1 a new health level, 3 a
// reconnect attempt and 4 an upstream error.
void StreamEngine::send_event(int32_t kind, const std::string& message) {
  if (!listener_) return;
  StreamStats snapshot = stats();
  StreamEvent event;
  event.kind = kind;
  event.state = snapshot.state;
  event.buffer_health = buffer_health();
  event.buffer_seconds = snapshot.buffer_seconds;
  event.upstream_bps = snapshot.upstream_bps;
  event.consumer_bps = snapshot.consumer_bps;
  event.reconnect_attempts = snapshot.reconnect_attempts;
  event.message = message;
  event.timestamp_ms = wall_now_ms();
  event.health_level = health_level_.load();
  listener_(event);
}

std::string StreamEngine::url() const {
  std::lock_guard<std::mutex> guard(adapter_mutex_);
  return url_;
}

std::shared_ptr<UpstreamAdapter> StreamEngine::current_adapter() const {
  std::lock_guard<std::mutex> guard(adapter_mutex_);
  return adapter_;
}

// The callbacks hold a plain pointer to the engine, so an adapter has to be stopped before the
// engine's members go; the destructor does this through stop.
std::shared_ptr<UpstreamAdapter> StreamEngine::make_adapter(const std::string& url) {
  std::shared_ptr<UpstreamAdapter> adapter = hooks_.make_adapter(url);
  adapter->set_data_callback([this](const uint8_t* data, size_t count) { on_upstream_data(data, count); });
  adapter->set_error_callback([this](const std::string& message) { on_upstream_error(message); });
  adapter->set_unit_callbacks({[this](const uint8_t* data, size_t count) { on_upstream_init(data, count); },
                               [this] { ring_->begin_unit(); }});
  return adapter;
}

void StreamEngine::start() {
  std::lock_guard<std::mutex> control(control_mutex_);
  if (running_.load()) return;
  // Assigning to a std::thread that is still joinable ends the program, so a monitor left from an
  // earlier run is joined first.
  if (monitor_.joinable()) monitor_.join();
  running_.store(true);
  set_state(kConnecting, "start_connecting");
  const std::string url = this->url();
  log(kIptvInfo, "Session started", {{"url", url}, {"is_hls", is_hls_url(url) ? "true" : "false"}});
  std::shared_ptr<UpstreamAdapter> adapter = make_adapter(url);
  std::shared_ptr<UpstreamAdapter> old;
  {
    std::lock_guard<std::mutex> guard(adapter_mutex_);
    old = std::exchange(adapter_, adapter);
  }
  if (old) old->stop();
  arm_fresh_start();
  if (adapter->start()) {
    set_state(kBuffering, "start_buffering");
  } else {
    // A failed start is not reported to the caller: the monitor's next tick finds this state and
    // begins the reconnect attempts.
    set_state(kReconnecting, "upstream_start_failed");
  }
  if (hooks_.run_monitor) monitor_ = std::thread([this] { monitor_loop(); });
}

// The monitor is joined before control_mutex_ is taken, because reconnect_step takes that mutex
// too and a join under it could wait forever. Closing the ring comes last and wakes waiting
// players, which read what is still held and then see their stream end.
void StreamEngine::stop() {
  running_.store(false);
  {
    // Raising the number under wait_mutex_ means a waiter is either before its check, and sees the
    // change, or already asleep, and gets the notification.
    std::lock_guard<std::mutex> guard(wait_mutex_);
    ++generation_;
  }
  wake_.notify_all();
  if (monitor_.joinable()) {
    // On the monitor's own thread, for example from a listener, the join could never finish, so
    // the call throws. running_ is already false by then, so the loop still ends.
    if (monitor_.get_id() == std::this_thread::get_id()) {
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    monitor_.join();
  }
  std::lock_guard<std::mutex> control(control_mutex_);
  if (auto adapter = current_adapter()) adapter->stop();
  ring_->close();
}

// True means the full time passed; false means a stop or a newer generation. The caller reads the
// generation before its work, so a change made before the wait begins ends it at once.
bool StreamEngine::wait_interruptible(int64_t ms, uint64_t generation) {
  std::unique_lock<std::mutex> guard(wait_mutex_);
  return !wake_.wait_for(guard, std::chrono::milliseconds(ms),
                         [&] { return !running_.load() || generation_.load() != generation; });
}

void StreamEngine::set_state(int32_t new_state, const std::string& reason) {
  // The exchange lets just one of several threads setting the same state report the change.
  int32_t old_state = state_.exchange(new_state);
  if (old_state == new_state) return;
  int64_t t = now();
  int64_t previous = state_entered_ms_.exchange(t);
  int64_t in_previous = t - previous;
  // Entering or leaving a stall state within 50 ms of the last change is kept out of the log, but
  // its event is still sent. STEADY to PLAYBACK_STALLED after 20 ms is not logged; CONNECTING to
  // BUFFERING after 20 ms is.
  bool flapping = (in_previous < 50 || previous <= 0) && (is_stall_state(old_state) || is_stall_state(new_state));
  if (!flapping) {
    char health[32];
    std::snprintf(health, sizeof health, "%f", buffer_health());
    log(kIptvInfo,
        "State: " + state_name(old_state) + " -> " + state_name(new_state) + " (" + std::to_string(in_previous) + "ms)",
        {{"old_state", state_name(old_state)},
         {"new_state", state_name(new_state)},
         {"buffer_bytes", std::to_string(ring_->size())},
         {"buffer_health", health},
         {"dynamic_start_threshold", std::to_string(dynamic_start_threshold_.load())},
         {"low_watermark", std::to_string(kLowWatermark)},
         {"high_watermark", std::to_string(kHighWatermark)},
         {"last_byte_ms_ago", std::to_string(t - last_upstream_byte_ms_.load())},
         {"ms_in_prev_state", std::to_string(in_previous)},
         {"state_reason", reason}});
  }
  send_event(0);
}

void StreamEngine::on_upstream_data(const uint8_t* data, size_t count) {
  last_upstream_byte_ms_.store(now());
  total_bytes_received_ += static_cast<int64_t>(count);
  upstream_bytes_since_sample_ += static_cast<int64_t>(count);
  IptvMetrics::instance().add_transferred(count);
  // A single arriving byte ends the run of failures, so the attempt limit counts reconnects in a
  // row that brought no data.
  if (reconnect_attempts_.load() > 0) {
    reconnect_attempts_.store(0);
    reconnect_delay_ms_.store(kInitialDelayMs);
  }
  // The bytes are in the ring before the kind is announced, so a thread woken from
  // wait_for_media_type finds data there. Fragmented MP4 has set its kind through on_upstream_init
  // by the time its section is handed over, and plain data then leaves it alone.
  ring_->write(data, count);
  if (media_kind_.load() == kUnknownMedia) learn_media_kind(kTransportStream);
}

void StreamEngine::on_upstream_init(const uint8_t* data, size_t count) {
  ring_->set_header(std::vector<uint8_t>(data, data + count));
  learn_media_kind(kFragmentedMp4);
}

void StreamEngine::learn_media_kind(int32_t kind) {
  {
    // Storing under the mutex keeps a waiter from missing the change between its check and its
    // sleep.
    std::lock_guard<std::mutex> guard(media_kind_mutex_);
    if (media_kind_.load() == kind) return;
    media_kind_.store(kind);
  }
  media_kind_known_.notify_all();
}

std::string StreamEngine::media_type() const {
  return media_kind_.load() == kFragmentedMp4 ? "video/mp4" : "video/mp2t";
}

// False means the kind is still unknown. The deadline is looked at between waits, so a timeout of
// 250 ms can end at about 300 ms.
bool StreamEngine::wait_for_media_type(int64_t timeout_ms) {
  // Woken by the first bytes; looked at again every 100 ms for a stop or an
  // upstream that cannot be reached.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> guard(media_kind_mutex_);
  while (media_kind_.load() == kUnknownMedia) {
    if (!running_.load() || upstream_unreachable() || std::chrono::steady_clock::now() >= deadline) return false;
    media_kind_known_.wait_for(guard, std::chrono::milliseconds(100));
  }
  return true;
}

void StreamEngine::arm_fresh_start() { fresh_start_.store(true); }

// After a start or a change of URL the first byte is enough, for a quick picture. After a
// reconnect the cursor must first have the whole threshold ahead of it, so playback does not
// starve again at once.
bool StreamEngine::ready_to_answer(const RingBuffer::Cursor& cursor) const {
  const uint64_t available = cursor.available();
  if (fresh_start_.load() && available > 0) return true;
  return available >= dynamic_start_threshold_.load();
}

void StreamEngine::on_upstream_error(const std::string& message) {
  log(kIptvError, "Upstream error", {{"error", message}});
  // The flag is set before the state, so a monitor that sees RECONNECTING because of this error
  // also sees that retrying is pointless. The adapter is not restarted here, inside its own
  // callback, but by the monitor.
  if (names_missing_stream(message)) upstream_gone_.store(true);
  send_event(4, message);
  set_state(kReconnecting, "upstream_error");
}

void StreamEngine::monitor_loop() {
  uint64_t generation = generation_.load();
  while (running_.load()) {
    if (wait_interruptible(kTickMs, generation)) {
      monitor_tick();
    }
    // After an interrupted wait the tick is skipped and the new generation taken up; with the old
    // one every later wait would end immediately.
    generation = generation_.load();
  }
}

void StreamEngine::monitor_tick() {
  int64_t t = now();
  int64_t dt = t - last_rate_sample_ms_.load();
  if (dt >= kRateSampleMs) {
    // Bytes times 8 times 1000 over milliseconds gives bits per second: 500,000 bytes in 1000 ms
    // are 4 Mbit/s. Taking the counter with exchange leaves bytes that arrive meanwhile to the
    // next sample. After an average of 2 Mbit/s this sample moves it to 2.4; an average of 0 is
    // replaced outright.
    double up = upstream_bytes_since_sample_.exchange(0) * 8.0 * 1000.0 / dt;
    double down = consumer_bytes_since_sample_.exchange(0) * 8.0 * 1000.0 / dt;
    double old_up = upstream_bps_.load();
    double old_down = consumer_bps_.load();
    upstream_bps_.store(old_up == 0 ? up : 0.8 * old_up + 0.2 * up);
    consumer_bps_.store(old_down == 0 ? down : 0.8 * old_down + 0.2 * down);
    last_rate_sample_ms_.store(t);
    int32_t level = health_level();
    if (health_level_.exchange(level) != level) send_event(1);
    double consumer = consumer_bps_.load();
    if (consumer > 0) {
      auto threshold = static_cast<uint64_t>(consumer * kTargetBufferSeconds / 8);
      // The cushion is five seconds of the channel: a floor of 1 MiB would make
      // a low-rate channel (radio, a still picture) wait a minute or more for
      // its refill, frozen, after every stall.
      threshold = std::min<uint64_t>(threshold, 8388608);
      // Each stall adds a quarter to the cushion. At 8 Mbit/s five seconds are 5,000,000 bytes,
      // and two stalls make that 7,500,000, as far as kHighWatermark allows.
      if (int32_t stalls = stall_count_.load(); stalls > 0) {
        threshold = std::min<uint64_t>(kHighWatermark, static_cast<uint64_t>(threshold * (1 + 0.25 * stalls)));
      }
      dynamic_start_threshold_.store(threshold);
    }
  }
  int64_t silence = t - last_upstream_byte_ms_.load();
  uint64_t half = dynamic_start_threshold_.load() / 2;
  int32_t state = state_.load();
  // Silence alone is no stall: while at least half the threshold is still buffered, players can go
  // on without new bytes.
  if ((state == kSteady || state == kBuffering) && silence > kStallSilenceMs && ring_->size() < half) {
    ++stall_count_;
    IptvMetrics::instance().count_stall();
    set_state(kUpstreamStalled, "upstream_no_data_buffer_low");
  }
  // The state is loaded again for each step, so one tick can walk the whole chain. With 11 s of
  // silence and a low buffer, PLAYBACK_STALLED becomes UPSTREAM_STALLED, then RECONNECTING, and
  // the reconnect begins in the same tick.
  if (state_.load() == kPlaybackStalled) {
    if (ring_->size() > half) {
      set_state(kSteady, "buffer_recovered");
    } else if (silence > kReconnectSilenceMs) {
      set_state(kUpstreamStalled, "playback_stalled_upstream_timeout");
    }
  }
  if (state_.load() == kUpstreamStalled) {
    if (ring_->size() > half) {
      set_state(kSteady, "buffer_recovered");
    } else if (silence > kReconnectSilenceMs) {
      set_state(kReconnecting, "stall_timeout");
    }
  }
  if (state_.load() == kReconnecting) reconnect_step();
}

void StreamEngine::reconnect_step() {
  // Read before the adapter is fetched, so that a restart_upstream at any later point shows as a
  // changed generation after the back-off.
  uint64_t generation = generation_.load();
  std::shared_ptr<UpstreamAdapter> adapter = current_adapter();
  {
    // The mutex is held for the stop but not for the back-off, so restart_upstream need not wait
    // up to half a minute for it.
    std::lock_guard<std::mutex> control(control_mutex_);
    if (adapter) adapter->stop();
  }
  if (upstream_gone_.load()) {
    log(kIptvWarning, "Upstream has no such stream: not asked again");
    set_state(kFailed, "upstream_gone");
    return;
  }
  if (reconnect_attempts_.load() >= kMaxReconnectAttempts) {
    log(kIptvError, "Max reconnect attempts exceeded", {{"attempts", std::to_string(reconnect_attempts_.load())}});
    set_state(kFailed, "max_reconnects");
    return;
  }
  int32_t attempt = ++reconnect_attempts_;
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  // The first wait is 500 ms times 0.8 to 1.2, so 400 to 600 ms. The base doubles to 1000, 2000
  // and so on up to 30000; the jitter comes after that cap, so a wait can reach 36 s.
  auto backoff = static_cast<int64_t>(reconnect_delay_ms_.load() * jitter(random_));
  log(kIptvInfo, "Reconnect attempt", {{"attempt", std::to_string(attempt)}, {"backoff_ms", std::to_string(backoff)}});
  send_event(3);
  bool waited = hooks_.wait_backoff ? hooks_.wait_backoff(backoff) : wait_interruptible(backoff, generation);
  reconnect_delay_ms_.store(std::min(2 * reconnect_delay_ms_.load(), kMaxDelayMs));
  if (!waited || !running_.load()) return;
  std::lock_guard<std::mutex> control(control_mutex_);
  // A restart on another URL meanwhile has its own adapter running already.
  if (generation_.load() != generation || !running_.load() || !adapter) return;
  // The same adapter is started again and the ring is not cleared, so players keep their place. If
  // the start fails the state stays RECONNECTING and the next tick tries again with the longer
  // delay.
  bool started = adapter->start();
  IptvMetrics::instance().count_reconnect(started);
  if (started) set_state(kBuffering, "reconnect_success");
}

void StreamEngine::restart_upstream(const std::string& url) {
  log(kIptvInfo, "Seeking to new URL: " + url);
  {
    std::lock_guard<std::mutex> guard(wait_mutex_);
    ++generation_;
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> control(control_mutex_);
  std::shared_ptr<UpstreamAdapter> old = current_adapter();
  // The old adapter is stopped before the ring is cleared, so its bytes do not land in the new
  // stream. The counters, the media kind and the state are likewise reset before the new adapter
  // starts, as its first bytes change them.
  if (old) old->stop();
  {
    std::lock_guard<std::mutex> guard(adapter_mutex_);
    url_ = url;
  }
  ring_->clear();
  learn_media_kind(kUnknownMedia);
  arm_fresh_start();
  total_bytes_received_.store(0);
  upstream_bytes_since_sample_.store(0);
  consumer_bytes_since_sample_.store(0);
  reconnect_attempts_.store(0);
  reconnect_delay_ms_.store(kInitialDelayMs);
  upstream_gone_.store(false);
  set_state(kBuffering, "seek_restart");
  // An engine that was never started has no adapter to replace; the stored URL is used when start
  // is called.
  if (!old) return;
  std::shared_ptr<UpstreamAdapter> fresh = make_adapter(url);
  {
    std::lock_guard<std::mutex> guard(adapter_mutex_);
    adapter_ = fresh;
  }
  // If stop came in meanwhile, the new adapter is left unstarted.
  if (running_.load()) fresh->start();
}

// shared_from_this requires the engine to be owned by a shared_ptr; the player then keeps it
// alive.
std::unique_ptr<StreamEngine::Player> StreamEngine::open_player() {
  return std::unique_ptr<Player>(new Player(shared_from_this(), ring_->open_cursor()));
}

void StreamEngine::player_joined() {
  ++players_;
  last_player_ms_.store(now());
}

void StreamEngine::player_left() {
  // The time is stored before the count drops. The other way round, idle_ms could see no players
  // together with an old time and report a long idle period for a player that has just left.
  last_player_ms_.store(now());
  --players_;
}

int64_t StreamEngine::idle_ms() const {
  if (players_.load() > 0) return 0;
  return std::max<int64_t>(0, now() - last_player_ms_.load());
}

bool StreamEngine::upstream_unreachable() const {
  const int32_t state = state_.load();
  // The byte count starts over in restart_upstream, so this speaks of the current URL.
  return (state == kReconnecting || state == kFailed) && total_bytes_received_.load() == 0;
}

// An empty result with pending set means come back later; an empty one without it ends the
// player's stream. Bytes still held are handed out before the state is looked at, so a failed or
// closed session is drained first.
std::vector<uint8_t> StreamEngine::next_chunk(RingBuffer::Cursor& cursor, bool* pending, bool* fed) {
  *pending = false;
  // The first player with enough ahead of it moves the engine to STEADY for all players. A closed
  // ring skips this gate, since its buffer will not fill any further.
  if (state_.load() == kBuffering && !ring_->is_closed()) {
    if (!ready_to_answer(cursor)) {
      *pending = true;
      return {};
    }
    // The quick start is used up here, so a later return to BUFFERING waits for the full threshold
    // unless the URL changes.
    fresh_start_.store(false);
    set_state(kSteady, "buffer_filled");
  }
  std::vector<uint8_t> bytes(kMaxChunk);
  size_t n = cursor.read(bytes.data(), bytes.size());
  if (n == 0 && ring_->wait_readable(cursor, kDataWait)) n = cursor.read(bytes.data(), bytes.size());
  if (n > 0) {
    consumer_bytes_since_sample_ += static_cast<int64_t>(n);
    *fed = true;
    bytes.resize(n);
    return bytes;
  }
  if (ring_->is_closed()) return {};
  // A player that has had nothing, of an upstream that never answered: its
  // stream ends, so that the player reports the failure and its own retry
  // policy (counted, with a give-up) takes over. Held open, the player would
  // wait out every reconnect back-off with nothing to show. A player already
  // fed is held across a cut: the picture comes back when the upstream does.
  if (!*fed && upstream_unreachable()) {
    log(kIptvWarning, "Upstream unreachable: ending a player that has had no byte");
    return {};
  }
  switch (state_.load()) {
    case kSteady:
      *pending = true;
      // Bytes may have arrived since the failed read, so the cursor is asked again before a stall
      // is declared.
      if (cursor.available() == 0) set_state(kPlaybackStalled, "playback_starved");
      break;
    case kPlaybackStalled:
    case kUpstreamStalled:
    case kReconnecting:
    case kConnecting:
    case kBuffering:
      *pending = true;
      break;
    // IDLE and FAILED leave pending false, which ends the stream.
    default:
      break;
  }
  return {};
}

// Two straight lines: 0 to 0.2 up to the low watermark, then 0.2 to 1.0 up to the high one.
// Halfway between the watermarks gives 0.6.
double StreamEngine::buffer_health() const {
  double s = static_cast<double>(ring_->size());
  constexpr double low = kLowWatermark;
  constexpr double high = kHighWatermark;
  if (s >= high) return 1.0;
  if (s > low) return 0.2 + 0.8 * (s - low) / (high - low);
  return 0.2 * s / low;
}

// 0 is best and 4 worst. Level 0 also needs an upstream over 20 % faster than consumption: 5
// Mbit/s against 4 passes, as 5 is above 4.8.
int32_t StreamEngine::health_level() const {
  int32_t state = state_.load();
  if (state == kPlaybackStalled || state == kUpstreamStalled || state == kFailed) return 4;
  double h = buffer_health();
  if (h > 0.8) return upstream_bps_.load() > 1.2 * consumer_bps_.load() ? 0 : 1;
  if (h > 0.5) return 1;
  if (h > 0.2) return 2;
  return 3;
}

StreamStats StreamEngine::stats() const {
  StreamStats s;
  s.state = state_.load();
  s.buffer_bytes = ring_->size();
  s.consumer_bps = consumer_bps_.load();
  // The divisor is at least 2 Mbit/s, which avoids dividing by zero before anything is consumed:
  // 1,000,000 bytes then count as 4 seconds.
  s.buffer_seconds = s.buffer_bytes * 8.0 / std::max(s.consumer_bps, 2000000.0);
  s.upstream_bps = upstream_bps_.load();
  s.total_bytes_received = total_bytes_received_.load();
  s.last_upstream_byte_ms_ago = now() - last_upstream_byte_ms_.load();
  s.reconnect_attempts = reconnect_attempts_.load();
  return s;
}

std::string StreamEngine::stats_json() const {
  StreamStats s = stats();
  // Keys and state names are fixed text and the other values are numbers, so nothing needs
  // escaping.
  return "{\"state\":\"" + state_name(s.state) + "\",\"buffer_bytes\":" + std::to_string(s.buffer_bytes) +
         ",\"buffer_seconds\":" + format_double(s.buffer_seconds) + ",\"upstream_bps\":" +
         format_double(s.upstream_bps) + ",\"consumer_bps\":" + format_double(s.consumer_bps) +
         ",\"total_bytes_received\":" + std::to_string(s.total_bytes_received) +
         ",\"last_upstream_byte_ms_ago\":" + std::to_string(s.last_upstream_byte_ms_ago) +
         ",\"reconnect_attempts\":" + std::to_string(s.reconnect_attempts) + "}";
}

}  // namespace vp
