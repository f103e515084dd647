#pragma once
// Pulls a live MPEG transport stream served as one endless HTTP response:
// one transfer per start, bytes handed on as they arrive. A transfer that
// ends normally calls no callback (the engine notices the silence); one that
// fails while running reports "CURL error: ..." to the error callback. stop
// aborts the transfer within about a second even on a silent connection.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "proxy/live/adapter_thread.h"
#include "proxy/live/iptv_log.h"
#include "proxy/live/upstream_adapter.h"

namespace vp {

class HttpTsAdapter : public UpstreamAdapter {
 public:
  HttpTsAdapter(std::string url, std::shared_ptr<IptvLog> log);
  ~HttpTsAdapter() override;

  void set_data_callback(DataCallback callback) override { data_callback_ = std::move(callback); }
  void set_error_callback(ErrorCallback callback) override { error_callback_ = std::move(callback); }
  bool start() override;
  void stop() override;
  std::string name() const override { return "HttpTsAdapter"; }

 private:
  void fetch();
  static size_t write_body(char* data, size_t size, size_t count, void* self);
  static int progress(void* self, long long, long long, long long, long long);

  const std::string url_;
  const std::shared_ptr<IptvLog> log_;
  DataCallback data_callback_;
  ErrorCallback error_callback_;
  AdapterThread thread_;  // the destructor stops it before any member goes
};

}  // namespace vp
