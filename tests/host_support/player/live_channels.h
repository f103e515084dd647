#pragma once
// Live channels on 127.0.0.1 that ffmpeg makes in real time (one plain
// colour, a 440 Hz tone, H.264 + AAC), so that a test can watch a player
// for minutes and tell from any picture which channel it shows.
//   - LiveHlsChannel: ffmpeg writes a live HLS playlist (1 s segments, a
//     sliding window of six) into a folder that nginx serves.
//   - LiveTsChannel: one endless MPEG-TS answer (testing_support::LiveTsRelay).
// Both end their processes when they go.
#include <memory>
#include <string>

#include "host_support/player/child_process.h"
#include "support/live_ts_relay.h"
#include "support/nginx_server.h"

namespace orvel::player::testing {

// ffmpeg's input and codec options for a live colour channel.
std::string LiveColourSource(const std::string& colour);

class LiveHlsChannel {
 public:
  explicit LiveHlsChannel(const std::string& colour);
  // Waits until the playlist lists three segments; false when ffmpeg ended
  // or 30 s passed.
  bool WaitReady();
  std::string url() const { return server_->url("/index.m3u8"); }

 private:
  std::string folder_;
  std::unique_ptr<testing_support::NginxServer> server_;
  std::unique_ptr<ChildProcess> writer_;
};

class LiveTsChannel {
 public:
  explicit LiveTsChannel(const std::string& colour);
  bool WaitReady() { return relay_.wait_for_bytes(64 * 1024, 30000); }
  std::string url() const { return relay_.url(); }

 private:
  testing_support::LiveTsRelay relay_;
};

}  // namespace orvel::player::testing
