#pragma once
// One live session: owns the stream engine of one channel URL, started when
// the context is made and stopped by stop (also by the destructor). Every
// player request opens a player of its own on the engine's ring.
//
// Ownership: shared by the session table (proxy_manager.h) and the route
// handlers registered for the session; the log must outlive the context.
// Threads: handle_request runs on server workers, several at once.

#include <memory>
#include <string>

#include "proxy/live/iptv_log.h"
#include "proxy/live/stream_engine.h"
#include "server/http_request.h"
#include "server/http_response.h"

namespace vp {

class IptvContext {
 public:
  IptvContext(std::string session_id, const std::string& url, StreamEngine::EventListener listener,
              std::shared_ptr<IptvLog> log, StreamEngineHooks hooks = {});
  ~IptvContext();
  IptvContext(const IptvContext&) = delete;
  IptvContext& operator=(const IptvContext&) = delete;

  void stop();
  std::string url() const { return engine_->url(); }
  HttpStreamResponse handle_request(const HttpRequest& request);
  StreamStats stats() const { return engine_->stats(); }
  const std::shared_ptr<StreamEngine>& engine() const { return engine_; }

 private:
  const std::string session_id_;
  const std::shared_ptr<IptvLog> log_;
  std::shared_ptr<StreamEngine> engine_;
};

}  // namespace vp
