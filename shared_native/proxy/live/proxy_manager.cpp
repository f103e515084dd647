/*
 * Runs live channel sessions keyed by provider and channel, and answers player requests for them
 * through routes on the proxy server. A request goes from its route to the session's context; when
 * no session exists, a channel lookup supplies the upstream URL and one is started on the spot.
 * Sessions end by an explicit stop, by a zap away from the held channel, or by a background thread
 * that collects those without players. The session map, held key, released set and lookups share
 * one mutex, and sessions are taken out of the map under it but stopped after it is released.
 * Starts are serialized by a second mutex, acquired before the first.
 */
#include "proxy/live/proxy_manager.h"

#include "xtream/url_builders.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <utility>
#include <vector>

#include "frame/text_util.h"
#include "proxy/live/iptv_metrics.h"
#include "server/vod_proxy_server.h"
#include "xtream/url_builders.h"

namespace vp {
namespace {

constexpr size_t kSessionLogEntries = 100;
constexpr size_t kAllSessionsLogEntries = 200;

// Without a query, find gives npos and substr keeps the whole target.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// Turns "3_1042" back into "/live/3/1042", the path start_session registered. A key without an
// underscore gives an empty string, which remove_routes skips.
std::string live_path_of(const std::string& key) {
  auto split = key.find('_');
  if (split == std::string::npos) return {};
  return "/live/" + key.substr(0, split) + "/" + key.substr(split + 1);
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The id written as plain decimal ("12", not "012", "+12" or "12x").
std::optional<int64_t> plain_id(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = std::stoll(text);
  // Printing the value back exposes leading zeros: "012" parses to 12, prints as "12" and is
  // rejected. Each channel thus has one accepted path spelling and one session key.
  if (std::to_string(value) != text) return std::nullopt;
  return value;
}

}  // namespace

// A null server is allowed: sessions then run without any routes.
ProxyManager::ProxyManager(std::shared_ptr<VodProxyServer> server, std::shared_ptr<IptvLog> log, int64_t idle_ms,
                           StreamEngineHooks hooks)
    : server_(std::move(server)), log_(std::move(log)), idle_ms_(idle_ms), hooks_(std::move(hooks)) {
  if (server_) {
    server_->add_route("/debug/iptv/metrics", [this](const HttpRequest& request) {
      if (auto denied = refused(request)) return *denied;
      return HttpResponse::ok(bytes_of(IptvMetrics::instance().to_json()), "application/json");
    });
    server_->add_route("/debug/iptv/logs", [this, log = log_](const HttpRequest& request) {
      if (auto denied = refused(request)) return *denied;
      return HttpResponse::ok(bytes_of(log->to_json("", kAllSessionsLogEntries)), "application/json");
    });
  }
  // Started last, once the members it uses are initialized. An idle time of zero or less starts no
  // thread, so sessions then end only through explicit calls.
  if (idle_ms_ > 0) reaper_ = std::thread([this] { reaper_loop(); });
}

void ProxyManager::set_access_gate(AccessGate gate) {
  // An empty function becomes a null pointer, which refused() reads as no gate at all.
  auto shared = gate ? std::make_shared<const AccessGate>(std::move(gate)) : nullptr;
  std::lock_guard<std::mutex> guard(gate_mutex_);
  gate_ = std::move(shared);
}

// Gives the gate's refusal, or nothing when the request may go on. The handlers ask on each
// request, so a gate set later also applies to routes already registered.
std::optional<HttpResponse> ProxyManager::refused(const HttpRequest& request) const {
  std::shared_ptr<const AccessGate> gate;
  {
    std::lock_guard<std::mutex> guard(gate_mutex_);
    // The copied pointer keeps the gate alive if it is replaced during the call, and lets it run
    // without holding the mutex.
    gate = gate_;
  }
  if (!gate) return std::nullopt;
  return (*gate)(request);
}

// The reaper is joined before the sessions are stopped, so no pass can run on a manager being torn
// down. The two general debug routes go last; their handlers hold a pointer to this object.
ProxyManager::~ProxyManager() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the reaper's check
    // of the flag and its wait.
    std::lock_guard<std::mutex> guard(reaper_mutex_);
    reaper_stop_ = true;
  }
  reaper_wake_.notify_all();
  if (reaper_.joinable()) reaper_.join();
  stop_all();
  if (server_) {
    server_->remove_route("/debug/iptv/metrics");
    server_->remove_route("/debug/iptv/logs");
  }
}

void ProxyManager::set_provider_lookup(ProviderLookup lookup) {
  std::lock_guard<std::mutex> guard(lock_);
  provider_lookup_ = std::move(lookup);
}

void ProxyManager::set_channel_lookup(ChannelLookup lookup) {
  std::lock_guard<std::mutex> guard(lock_);
  channel_lookup_ = std::move(lookup);
}

// Serves a live path that may have no session yet. An empty result means the request was not
// taken: refused, not a live path, an unknown channel or a handler that threw.
std::optional<HttpStreamResponse> ProxyManager::serve_live_path(const HttpRequest& request) {
  if (refused(request)) return std::nullopt;
  // Must stay a named variable, because the pieces below are views into it.
  const std::string path = path_of(request.path);
  std::vector<std::string_view> pieces = catalog::util::split(path, '/');
  // "/live/3/1042" splits into an empty piece, "live", "3" and "1042"; the empty one comes from
  // the leading slash.
  if (pieces.size() != 4 || !pieces[0].empty() || pieces[1] != "live") return std::nullopt;
  std::optional<int64_t> provider_id = plain_id(std::string(pieces[2]));
  std::optional<int64_t> channel_id = plain_id(std::string(pieces[3]));
  if (!provider_id || !channel_id) return std::nullopt;
  const std::string key = session_key(*provider_id, *channel_id);
  std::shared_ptr<IptvContext> context = find(key);
  if (!context) {
    ChannelLookup lookup;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Copied so the callback runs without lock_, which start_session and find below need to take
      // themselves.
      lookup = channel_lookup_;
    }
    std::string url = lookup ? lookup(*provider_id, *channel_id) : std::string();
    if (url.empty()) return std::nullopt;
    log_->log(key, "ProxyManager", kIptvInfo, "Starting session for a player request");
    context = find(start_session(*provider_id, *channel_id, url));
    // Another thread may have stopped the new session before find looked it up.
    if (!context) return std::nullopt;
  }
  try {
    return context->handle_request(request);
  } catch (const std::exception& e) {
    log_->log(key, "ProxyManager", kIptvError, std::string("Request handler exception: ") + e.what());
    return std::nullopt;
  }
}

std::string ProxyManager::session_key(int64_t provider_id, int64_t channel_id) {
  return std::to_string(provider_id) + "_" + std::to_string(channel_id);
}

std::shared_ptr<IptvContext> ProxyManager::find(const std::string& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : it->second;
}

// Returns the key of a running session for this URL, reusing the present one if it is alive and
// has the same URL. Otherwise the old session is stopped and a new one takes its key. Callers must
// not hold lock_.
std::string ProxyManager::start_session(int64_t provider_id, int64_t channel_id, const std::string& url) {
  const std::string key = session_key(provider_id, channel_id);
  // Held to the end, so two starts for one channel cannot both find it absent and each open an
  // upstream.
  std::lock_guard<std::mutex> one_start(start_mutex_);
  std::shared_ptr<IptvContext> replaced;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = sessions_.find(key); it != sessions_.end()) {
      const std::shared_ptr<StreamEngine>& engine = it->second->engine();
      // A session that never reached its upstream is no use to a player's
      // retry: the retry gets an attempt of its own, not the old session's
      // back-off.
      bool alive = engine->running() && engine->state() != kFailed && !engine->upstream_unreachable();
      std::string old_url = it->second->url();
      // A new start cancels a pending release; otherwise the reaper would end the session as soon
      // as it had no players.
      released_.erase(key);
      if (old_url == url && alive) return key;
      log_->log(key, "ProxyManager", kIptvInfo,
                old_url == url ? "Session ended, restarting" : "URL changed for existing session, restarting",
                {{"old_url", old_url}, {"new_url", url}});
      replaced = it->second;
      sessions_.erase(it);
    }
  }
  // The replaced session releases the upstream before the new one connects.
  if (replaced) replaced->stop();
  std::lock_guard<std::mutex> guard(lock_);
  auto context = std::make_shared<IptvContext>(key, url, nullptr, log_, hooks_);
  sessions_[key] = context;
  // Routes are added with lock_ still held, so find cannot return the new session before its
  // routes exist.
  register_routes(key, "/live/" + std::to_string(provider_id) + "/" + std::to_string(channel_id), context);
  return key;
}

// Starts the channel the program's own player moves to. At most one key is held, and the previous
// one is released first so that its upstream can close before the new one connects.
std::string ProxyManager::start_held_session(int64_t provider_id, int64_t channel_id, const std::string& url) {
  const std::string key = session_key(provider_id, channel_id);
  release_held(key);
  start_session(provider_id, channel_id, url);
  std::lock_guard<std::mutex> guard(lock_);
  held_ = key;
  return key;
}

void ProxyManager::release_held(const std::string& next_key) {
  std::vector<std::pair<std::string, std::shared_ptr<IptvContext>>> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The hold is cleared on every path, even when the player stays on its channel;
    // start_held_session sets it again afterwards.
    std::string left = std::exchange(held_, std::string());
    if (left.empty() || left == next_key) return;
    auto it = sessions_.find(left);
    if (it == sessions_.end()) return;
    // The player is still reading the channel it leaves until it takes the
    // new one: a second reader is someone else's.
    if (it->second->engine()->players() > 1) {
      released_.insert(left);
      return;
    }
    ended.emplace_back(left, it->second);
    sessions_.erase(it);
  }
  log_->log(ended.front().first, "ProxyManager", kIptvInfo, "Player zapped away, stopping session");
  end_sessions(ended);
}

// Expects sessions already taken out of the map and lock_ not held, since stopping may take time.
void ProxyManager::end_sessions(const std::vector<std::pair<std::string, std::shared_ptr<IptvContext>>>& ended) {
  for (auto& [key, context] : ended) {
    context->stop();
    remove_routes(key);
  }
}

// The handlers capture the context, so a session stays alive as long as its routes do, even after
// it has left the map.
void ProxyManager::register_routes(const std::string& key, const std::string& live_path,
                                   std::shared_ptr<IptvContext> context) {
  if (!server_) return;
  server_->add_stream_route(live_path, [this, context, live_path, key, log = log_](const HttpRequest& request)
                                           -> std::optional<HttpStreamResponse> {
    // A refused peer falls through to the proxy's router, which answers the refusal.
    if (refused(request)) return std::nullopt;
    // Routes match by prefix; "/live/3/10420" is not the session 3_1042.
    if (path_of(request.path) != live_path) return serve_live_path(request);
    try {
      return context->handle_request(request);
    } catch (const std::exception& e) {
      log->log(key, "ProxyManager", kIptvError, std::string("Request handler exception: ") + e.what());
      return std::nullopt;
    }
  });
  const std::string stats_path = "/debug/live/" + key;
  server_->add_route(stats_path, [this, context, stats_path](const HttpRequest& request) {
    if (auto denied = refused(request)) return *denied;
    // The same prefix matching would let "/debug/live/1_10" show the figures of session 1_1.
    if (path_of(request.path) != stats_path) return HttpResponse::not_found();
    try {
      return HttpResponse::ok(bytes_of(context->engine()->stats_json()), "application/json");
    } catch (const std::exception& e) {
      return HttpResponse::internal_error(e.what());
    }
  });
  const std::string logs_path = stats_path + "/logs";
  // Reads the shared log by session key and needs no context.
  server_->add_route(logs_path, [this, key, logs_path, log = log_](const HttpRequest& request) {
    if (auto denied = refused(request)) return *denied;
    if (path_of(request.path) != logs_path) return HttpResponse::not_found();
    return HttpResponse::ok(bytes_of(log->to_json(key, kSessionLogEntries)), "application/json");
  });
}

void ProxyManager::remove_routes(const std::string& key) {
  if (!server_) return;
  if (std::string live = live_path_of(key); !live.empty()) server_->remove_route(live);
  server_->remove_route("/debug/live/" + key);
  server_->remove_route("/debug/live/" + key + "/logs");
}

// An unknown session is no error: its marks are cleared and its routes removed all the same.
void ProxyManager::stop_session(int64_t provider_id, int64_t channel_id) {
  const std::string key = session_key(provider_id, channel_id);
  std::shared_ptr<IptvContext> context;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = sessions_.find(key); it != sessions_.end()) {
      context = it->second;
      sessions_.erase(it);
    }
    released_.erase(key);
    if (held_ == key) held_.clear();
  }
  if (context) context->stop();
  remove_routes(key);
}

void ProxyManager::stop_all() {
  std::unordered_map<std::string, std::shared_ptr<IptvContext>> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Swapping empties the map in one step, so a find from another thread sees no session that is
    // about to be stopped.
    taken.swap(sessions_);
    released_.clear();
    held_.clear();
  }
  end_sessions({taken.begin(), taken.end()});
}

void ProxyManager::reap_idle() {
  std::vector<std::pair<std::string, std::shared_ptr<IptvContext>>> idle;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      const StreamEngine& engine = *it->second->engine();
      // A session the program's player left ends with its last other reader.
      const bool released = released_.count(it->first) > 0 && engine.players() == 0;
      // A released session without players goes at the next pass, however short its idle time.
      // Others must have been idle for at least idle_ms_.
      if (released || engine.idle_ms() >= idle_ms_) {
        released_.erase(it->first);
        // Key and context are copied before the erase, which invalidates the iterator and hands
        // back the next one.
        idle.emplace_back(it->first, it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [key, context] : idle) {
    log_->log(key, "ProxyManager", kIptvInfo, "Stopping session without players",
              {{"idle_ms", std::to_string(idle_ms_)}});
  }
  end_sessions(idle);
}

void ProxyManager::reaper_loop() {
  // A quarter of the idle time, kept between 50 and 1000 ms: 1500 gives 375, 120000 gives 1000 and
  // 100 gives 50. A session can therefore outlive its limit by about one period.
  const auto period = std::chrono::milliseconds(std::max<int64_t>(50, std::min<int64_t>(1000, idle_ms_ / 4)));
  std::unique_lock<std::mutex> guard(reaper_mutex_);
  while (!reaper_wake_.wait_for(guard, period, [this] { return reaper_stop_; })) {
    // Released during the pass so the destructor can set the stop flag while sessions are being
    // stopped.
    guard.unlock();
    reap_idle();
    guard.lock();
  }
}

// Moves a running session to another upstream URL under the same key, without replacing the
// session. An unknown key does nothing.
void ProxyManager::seek(const std::string& key, const std::string& url) {
  std::shared_ptr<IptvContext> context = find(key);
  if (context) context->engine()->restart_upstream(url);
}

std::string ProxyManager::timeshift_url(const catalog::content::ProviderRecord& provider, int64_t channel_id,
                                        int64_t timestamp) {
  std::time_t seconds = static_cast<std::time_t>(timestamp);
  std::tm utc{};
  // The start is written in UTC, whatever the machine's time zone.
  gmtime_r(&seconds, &utc);
  char start[64];
  // tm counts years from 1900 and months from 0. The timestamp 1704103200 gives
  // "2024-01-01:10-00"; seconds are dropped, so a seek lands on the start of its minute.
  std::snprintf(start, sizeof start, "%d-%02d-%02d:%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min);
  return catalog::xtream::timeshift_url(provider.url, provider.username, provider.password, 61, start, channel_id,
                                        provider.is_m3u8 ? "m3u8" : "ts");
}

void ProxyManager::seek_to_time(int64_t provider_id, int64_t channel_id, int64_t timestamp) {
  const std::string key = session_key(provider_id, channel_id);
  ProviderLookup lookup;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lookup = provider_lookup_;
  }
  std::optional<catalog::content::ProviderRecord> provider;
  if (lookup) provider = lookup(provider_id);
  // Reached with no lookup set or an unknown provider; the session keeps playing what it had.
  if (!provider) {
    log_->log(key, "ProxyManager", kIptvError, "Failed to generate timeshift URL for seek");
    return;
  }
  seek(key, timeshift_url(*provider, channel_id, timestamp));
}

}  // namespace vp
