#pragma once
// What a live engine pulls its bytes through: an adapter runs one thread of
// its own that delivers bytes to the data callback and trouble to the error
// callback, both on that thread, one call at a time, in arrival order.
//
// start returns at once (true); stop clears the run flag and joins the
// thread, and returns promptly: adapters keep every wait short or
// interruptible. An adapter keeps its state across stop and start. The
// callbacks are set before start and must not call stop or start of the
// adapter that calls them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vp {

class IptvLog;

class UpstreamAdapter {
 public:
  using DataCallback = std::function<void(const uint8_t* data, size_t count)>;
  using ErrorCallback = std::function<void(const std::string& message)>;

  virtual ~UpstreamAdapter() = default;
  virtual void set_data_callback(DataCallback callback) = 0;
  virtual void set_error_callback(ErrorCallback callback) = 0;
  // A stream of self-contained units that need an initialisation section
  // (fragmented MP4) reports each new section to `init` instead of sending
  // it as data, and calls `unit` before the data of each unit. Adapters of
  // other streams never call them. Same thread and order as the data.
  struct UnitCallbacks {
    DataCallback init;
    std::function<void()> unit;
  };
  virtual void set_unit_callbacks(UnitCallbacks) {}
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual std::string name() const = 0;
};

// ".m3u8" (any case), "protocol=hls" or "protocol%3dhls" anywhere in the URL.
bool is_hls_url(const std::string& url);

// The HLS poller for an HLS URL, the transport-stream fetch otherwise.
std::unique_ptr<UpstreamAdapter> make_upstream_adapter(const std::string& url, std::shared_ptr<IptvLog> log);

// The session field adapters log under: the first 32 characters of the URL
// once it is masked (its origin, so that no cut leaves a credential whole).
std::string adapter_log_session(const std::string& url);

}  // namespace vp
