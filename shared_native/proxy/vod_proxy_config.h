#pragma once
// The streaming proxy's configuration: defaults, then the keys of the JSON
// text given when the proxy is made. Plain value type, fixed after creation.

#include <cstdint>
#include <string>
#include <string_view>

namespace vp {

struct VodProxyConfig {
  std::string cache_dir;
  std::string db_path;
  int64_t global_max_bytes = 536870912;
  int64_t per_asset_max_bytes = 268435456;
  int32_t chunk_size = 4194304;
  int32_t read_ahead_bytes = 33554432;
  int32_t bytes_per_second_hint = 524288;
  int32_t tail_prefetch_bytes = 524288;
  int64_t max_response_bytes = 0;
  int32_t min_buffer_for_playback_ms = 5000;
  int32_t max_http_retries = 3;
  int32_t http_retry_backoff_ms = 100;
  bool retry_on_410_gone = true;
  std::string user_agent = "VodProxy/1.0";
  // Parsed and kept; nothing reads them yet.
  int32_t stall_timeout_ms = 10000;
  int32_t min_bytes_per_second = 51200;
  bool enable_stall_detection = true;
  int32_t buffer_lead_target_bytes = 16777216;
  int32_t rewind_buffer_bytes = 4194304;
  bool enable_parallel_fetch = false;
  int32_t parallel_chunk_count = 2;
  bool enable_first_request_prefetch = true;
  int32_t first_request_prefetch_bytes = 8388608;
  int32_t log_level = 2;
  // Tried before the usual ports when it is 1..65535 (the web console's
  // port the user chose); 0 for none.
  int32_t preferred_port = 0;
  // The secret the management API's internal control routes ask for: the
  // host hands the same text to its UI, and no web page can know it. Empty:
  // the API keeps a random one of its own.
  std::string control_key;

  // Defaults for an empty text. A key of the wrong JSON type, a fraction, an
  // unsigned value beyond int64 and a root that is not an object leave the
  // default; int32 fields keep the low 32 bits. Throws simdjson's error for
  // text that is not well-formed JSON. A chunk_size below 1 would divide by
  // zero in the cache, so it falls back to the default.
  static VodProxyConfig parse(std::string_view json_text);
};

}  // namespace vp
