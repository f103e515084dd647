#include "proxy/live/iptv_context.h"

#include <utility>
#include <vector>

namespace vp {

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
  response.headers = {{"Content-Type", "video/mp2t"}, {"Cache-Control", "no-cache"}, {"Connection", "keep-alive"}};
  std::shared_ptr<StreamEngine::Player> player = engine_->open_player();
  response.data_provider = [player, key = session_id_, log = log_](bool* pending) {
    std::vector<uint8_t> bytes = player->next_chunk(pending);
    if (bytes.empty() && !*pending) log->log(key, "IptvContext", kIptvInfo, "Data provider returning EOF");
    return bytes;
  };
  return response;
}

}  // namespace vp
