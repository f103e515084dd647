#pragma once
// The proxy's table of live sessions. A session (iptv_context.h) is keyed
// "<provider id>_<channel id>" and is reached by players at
// "/live/<provider>/<channel>" (exactly that path, with or without a
// query), with its statistics at
// "/debug/live/<key>" and its log records at "/debug/live/<key>/logs".
//
// A player that opens such a path while no session runs for it gets one:
// serve_live_path looks the channel's URL up (set_channel_lookup), starts the
// session and answers the request from it, so the player's first request
// already receives the stream.
//
// Sessions end by stop_session, stop_all, a start of the same key with
// another URL, when no player has been connected for the idle time (20 s by
// default), or when the program's player zaps away from them. Sessions of
// other channels, of the same provider too, run side by side: another
// program, a phone or a tile may be reading them.
//
// The program's player starts its channels through the function table
// (start_held_session); a reader from outside reaches its channel by its path
// alone. A table start releases the session the player held before: it ends
// at once when at most the leaving player reads it (so a panel that allows
// one connection per account has its connection back before the new channel
// asks for it), else as soon as its last other reader leaves.
//
// Ownership: one manager per proxy, made by the proxy core; contexts are
// shared by the table and the route handlers registered for them. Threads:
// any thread may call the manager; engines are stopped outside its lock, and
// the reaper thread is joined by stop_all and the destructor.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content/records.h"
#include "proxy/live/iptv_context.h"
#include "proxy/live/iptv_log.h"
#include "proxy/live/stream_engine.h"
#include "server/http_request.h"
#include "server/http_response.h"

namespace vp {

class VodProxyServer;

class ProxyManager {
 public:
  using ProviderLookup = std::function<std::optional<catalog::content::ProviderRecord>(int64_t provider_id)>;
  static constexpr int64_t kDefaultIdleMs = 20000;

  ProxyManager(std::shared_ptr<VodProxyServer> server, std::shared_ptr<IptvLog> log,
               int64_t idle_ms = kDefaultIdleMs, StreamEngineHooks hooks = {});
  ~ProxyManager();
  ProxyManager(const ProxyManager&) = delete;
  ProxyManager& operator=(const ProxyManager&) = delete;

  void set_provider_lookup(ProviderLookup lookup);
  // The upstream URL of a catalogue channel; empty when it has none.
  using ChannelLookup = std::function<std::string(int64_t provider_id, int64_t channel_id)>;
  void set_channel_lookup(ChannelLookup lookup);
  // Answers "/live/<provider>/<channel>" (ids in plain decimal, any query):
  // from the running session of that path, else from a session started for
  // the channel's catalogue URL. Empty (the server's buffered routes then
  // answer) for a refused peer, another path or an unknown channel.
  std::optional<HttpStreamResponse> serve_live_path(const HttpRequest& request);

  // Decides, before any session or debug route answers, whether the peer may
  // use it (peers off the machine need a token); a returned response is the
  // refusal. Unset: everything passes.
  using AccessGate = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  void set_access_gate(AccessGate gate);
  static std::string session_key(int64_t provider_id, int64_t channel_id);
  std::string start_session(int64_t provider_id, int64_t channel_id, const std::string& url);
  // The program's player's start: releases the session it held, then starts.
  std::string start_held_session(int64_t provider_id, int64_t channel_id, const std::string& url);
  void stop_session(int64_t provider_id, int64_t channel_id);
  void seek(const std::string& key, const std::string& url);
  void seek_to_time(int64_t provider_id, int64_t channel_id, int64_t timestamp);
  void stop_all();
  // Stops every session that has had no player for the idle time.
  void reap_idle();
  std::shared_ptr<IptvContext> find(const std::string& key) const;
  IptvLog& log() { return *log_; }

  // The panel's catch-up URL for the minute of `timestamp` (UTC).
  static std::string timeshift_url(const catalog::content::ProviderRecord& provider, int64_t channel_id,
                                   int64_t timestamp);

 private:
  void register_routes(const std::string& key, const std::string& live_path, std::shared_ptr<IptvContext> context);
  void remove_routes(const std::string& key);
  void reaper_loop();
  void release_held(const std::string& next_key);
  void end_sessions(const std::vector<std::pair<std::string, std::shared_ptr<IptvContext>>>& ended);

  const std::shared_ptr<VodProxyServer> server_;
  const std::shared_ptr<IptvLog> log_;
  std::optional<HttpResponse> refused(const HttpRequest& request) const;
  mutable std::mutex gate_mutex_;
  std::shared_ptr<const AccessGate> gate_;  // under gate_mutex_
  const int64_t idle_ms_;
  const StreamEngineHooks hooks_;
  std::mutex start_mutex_;  // one start at a time, held across stopping the replaced session
  mutable std::mutex lock_;
  ProviderLookup provider_lookup_;
  ChannelLookup channel_lookup_;
  std::unordered_map<std::string, std::shared_ptr<IptvContext>> sessions_;
  std::string held_;                          // under lock_: the program's player's session
  std::unordered_set<std::string> released_;  // under lock_: left by the player, still read by others
  std::mutex reaper_mutex_;
  std::condition_variable reaper_wake_;
  bool reaper_stop_ = false;
  std::thread reaper_;
};

}  // namespace vp
