#include "proxy/live/iptv_context.h"

#include <utility>
#include <vector>

namespace vp {

namespace {

// Longer than a slow channel's first segment takes; a player waits this long
// for its answer's head at most.
constexpr int64_t kMediaTypeWaitMs = 15000;

}  // namespace

IptvContext::IptvContext(std::string session_id, const std::string& url, StreamEngine::EventListener listener,
                         std::shared_ptr<IptvLog> log, StreamEngineHooks hooks)
    : session_id_(std::move(session_id)), log_(std::move(log)) {
  log_->log(session_id_, "IptvContext", kIptvInfo, "Context created for URL: " + url);
  engine_ = std::make_shared<StreamEngine>(session_id_, url, std::move(listener), log_, std::move(hooks));
  engine_->start();
}

IptvContext::~IptvContext() {
  try {
    stop();
  } catch (...) {
  }
}

void IptvContext::stop() {
  if (!engine_) return;
  log_->log(session_id_, "IptvContext", kIptvInfo, "Context stopping");
  engine_->stop();
}

HttpStreamResponse IptvContext::handle_request(const HttpRequest& request) {
  log_->log(session_id_, "IptvContext", kIptvInfo, "Handling HTTP request: " + request.path);
  HttpStreamResponse response;
  // An HLS channel may carry either kind of media: its head waits for the
  // first bytes to tell which (a channel's start takes that long anyway).
  if (is_hls_url(engine_->url())) engine_->wait_for_media_type(kMediaTypeWaitMs);
  response.headers = {{"Content-Type", engine_->media_type()}, {"Cache-Control", "no-cache"},
                      {"Connection", "keep-alive"}};
  std::shared_ptr<StreamEngine::Player> player = engine_->open_player();
  response.data_provider = [player, key = session_id_, log = log_](bool* pending) {
    std::vector<uint8_t> bytes = player->next_chunk(pending);
    if (bytes.empty() && !*pending) log->log(key, "IptvContext", kIptvInfo, "Data provider returning EOF");
    return bytes;
  };
  return response;
}

}  // namespace vp
