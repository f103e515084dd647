#pragma once
// Pulls a live HLS stream: polls the playlist about twice per target
// duration, downloads every segment not seen before and delivers each whole
// segment body, in playlist order, as one continuous byte stream.
//
// A master playlist is followed to its first variant. AES-128 segments are
// decrypted; an fMP4 initialisation section (EXT-X-MAP) is delivered before
// the first segment that needs it and again whenever it changes: to the
// unit callbacks when they are set (each segment then a unit), else as data. A playlist
// that cannot be delivered faithfully (another key method) is reported to the
// error callback with its reason. Segments already handled are remembered in
// arrival order (the newest 100), so names that do not sort in playlist
// order ("seg100" after "seg99") are never fetched twice.
//
// stop returns promptly even while a playlist, key or segment transfer hangs.
//
// The adapter keeps its state (playlist URL, seen segments, failure count,
// target duration) across stop and start.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "proxy/http_fetcher.h"
#include "proxy/live/adapter_thread.h"
#include "proxy/live/iptv_log.h"
#include "proxy/live/upstream_adapter.h"

namespace vp {

class HlsAdapter : public UpstreamAdapter {
 public:
  static constexpr size_t kSeenLimit = 100;

  HlsAdapter(std::string url, std::shared_ptr<IptvLog> log);
  ~HlsAdapter() override;

  void set_data_callback(DataCallback callback) override { data_callback_ = std::move(callback); }
  void set_error_callback(ErrorCallback callback) override { error_callback_ = std::move(callback); }
  void set_unit_callbacks(UnitCallbacks callbacks) override { unit_callbacks_ = std::move(callbacks); }
  bool start() override;
  void stop() override;
  std::string name() const override { return "HlsAdapter"; }

  // The pause between polls for a target duration: half of it, 0.5 s to 5 s.
  static int64_t poll_pause_ms(double target_duration);

 private:
  void poll_loop();
  void poll_once(int depth);
  bool fetch_segment(const std::string& url, std::vector<uint8_t>& body);
  // The bytes of a segment or section, decrypted.
  bool fetch_plain(const std::string& url, const std::string& key_url, const std::array<uint8_t, 16>& iv,
                   std::vector<uint8_t>& body);
  bool key_for(const std::string& key_url, std::array<uint8_t, 16>& key);
  bool remember(const std::string& id);
  void report(const std::string& message) const;

  std::string playlist_url_;
  const std::shared_ptr<IptvLog> log_;
  const HttpFetcher fetcher_;  // ends a transfer as soon as stop clears the run flag
  DataCallback data_callback_;
  ErrorCallback error_callback_;
  UnitCallbacks unit_callbacks_;
  AdapterThread thread_;  // the destructor stops it before any member goes
  std::mutex seen_lock_;
  std::set<std::string> seen_;
  std::deque<std::string> seen_order_;
  int32_t consecutive_failures_ = 0;
  double target_duration_ = 2.0;
  std::string sent_map_url_;
  std::map<std::string, std::array<uint8_t, 16>> keys_;
};

}  // namespace vp
