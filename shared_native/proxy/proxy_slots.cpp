// The streaming proxy's functions of the table. No error crosses the C
// boundary: failures give a null or negative result and, where the table
// says so, the thread's proxy error text (slot 214), which is separate from
// the catalogue's last error and is only ever overwritten, never cleared.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "frame/last_error.h"
#include "frame/logger.h"
#include "frame/vyk_functions.h"
#include "proxy/proxy_core.h"
#include "proxy/proxy_last_error.h"

namespace {

// Each thread has its own text, so a failure has to be read on the thread whose call failed.
// vod_proxy_get_last_error returns a pointer into this string, and the next failure on the same
// thread rewrites it.
thread_local std::string proxy_last_error;
thread_local std::string url_buffer;
thread_local std::string folder_buffer;

vp::ProxyCore* core_of(void* proxy) { return static_cast<vp::ProxyCore*>(proxy); }

void fail_with(const std::string& text) { proxy_last_error = text; }

// Empty text becomes null, so a caller has one check for "no answer". Other text is handed over as
// a copy that the caller owns and gives back through zenthra_free_string.
char* heap_or_null(const std::string& text) {
  return text.empty() ? nullptr : vyk::api::copy_to_c_string(text);
}

// Runs the body and turns an exception into the fail value plus the thread's error text. A body
// that returns the fail value itself leaves the text alone unless it calls fail_with. Callers that
// fail with null name Result explicitly, because a bare nullptr would be deduced as its own type.
template <typename Result, typename Body>
Result guarded(Result fail, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    fail_with(std::string("Exception: ") + e.what());
  } catch (...) {
    fail_with("Exception: unknown");
  }
  return fail;
}

// For functions with nothing to return: an exception ends the body early and leaves the error text
// as it was.
template <typename Body>
void swallowing(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// Fetches every missing span of [start, end); false at the first failure.
bool fetch_missing(vp::ProxyCore& core, vp::MediaContext& context, int64_t start, int64_t end, int32_t timeout_ms) {
  // An empty or reversed span counts as success, which priming relies on when the resume point
  // lies past the end of the file. The time-out is passed on to each fetch, not shared out between
  // the gaps.
  if (start >= end || !core.cache().has_gap(context.media_id(), start, end)) return true;
  for (const auto& [s, e] : core.cache().missing_ranges(context.media_id(), start, end)) {
    // Gaps are half-open while fetch_range takes the last byte itself: a gap of 0 to 65536 is
    // fetched as 0 to 65535.
    if (s < e && !context.fetch_range(s, e - 1, timeout_ms)) return false;
  }
  return true;
}

}  // namespace

void vp::set_proxy_last_error(const std::string& text) { fail_with(text); }

extern "C" {

void* vod_proxy_create(const char* cache_dir, const char* config_json) {
  // An empty folder would put the cache files at the file-system root.
  if (!cache_dir || !*cache_dir) {
    fail_with("cache_dir is required");
    return nullptr;
  }
  return guarded<void*>(nullptr, [&]() -> void* {
    vp::VodProxyConfig config = config_json ? vp::VodProxyConfig::parse(config_json) : vp::VodProxyConfig{};
    // Set after parsing, so the argument wins over a folder named in the JSON.
    config.cache_dir = cache_dir;
    // The unique_ptr frees the core if start fails or throws. Only release() below passes it to
    // the caller, who must hand it to vod_proxy_destroy.
    auto core = std::make_unique<vp::ProxyCore>(std::move(config));
    if (!core->start()) {
      fail_with("Failed to start proxy server");
      return nullptr;
    }
    return core.release();
  });
}

void vod_proxy_destroy(void* proxy) {
  if (!proxy) return;
  swallowing([&] {
    core_of(proxy)->stop();
    delete core_of(proxy);
  });
}

// The pointer is borrowed from the thread's buffer: the caller must not free it, and a later call
// on this thread, even for another proxy, rewrites the text.
const char* vod_proxy_get_url(void* proxy) {
  if (!proxy) return nullptr;
  return guarded<const char*>(nullptr, [&] {
    const std::string url = core_of(proxy)->base_url();
    url_buffer.assign(url.data(), url.size());  // copied into the same storage: the buffer stays put
    return url_buffer.c_str();
  });
}

uint16_t vod_proxy_get_port(void* proxy) { return proxy ? core_of(proxy)->port() : 0; }

char* vod_proxy_prepare_media(void* proxy, const char* media_id, const char* url, const char* headers_json,
                              int32_t resume_ms) {
  if (!proxy || !media_id || !url) {
    fail_with("Invalid arguments");
    return nullptr;
  }
  return guarded<char*>(nullptr, [&] {
    vp::PreparedMedia prepared =
        core_of(proxy)->prepare_media(media_id, url, headers_json ? headers_json : "", resume_ms);
    return heap_or_null(prepared.to_json());
  });
}

char* vod_proxy_prepare_hls_media(void* proxy, const char* media_id, const char* url, const char* headers_json,
                                  int32_t mode) {
  if (!proxy || !media_id || !url) {
    fail_with("Invalid arguments");
    return nullptr;
  }
  // Out-of-range modes are pulled to the nearest end: -3 becomes 0, 1 stays 1 and 5 becomes 2.
  int32_t variant_mode = mode > 1 ? 2 : (mode == 1 ? 1 : 0);
  return guarded<char*>(nullptr, [&] {
    vp::PreparedMedia prepared =
        core_of(proxy)->prepare_hls_media(media_id, url, headers_json ? headers_json : "", variant_mode);
    return heap_or_null(prepared.to_json());
  });
}

// Fetches the head, the resume area and the tail in that order, skipping what the cache already
// holds. Returns 0 when ready, -2 when the head fails, -3 when the resume area fails, and -1 for
// null arguments, an unknown media or an exception. Unknown media and failed fetches do not set
// the error text here.
int32_t vod_proxy_prime_for_resume(void* proxy, const char* media_id, int32_t position_ms, int32_t timeout_ms) {
  if (!proxy || !media_id) {
    fail_with("Invalid arguments");
    return -1;
  }
  return guarded<int32_t>(-1, [&]() -> int32_t {
    vp::ProxyCore& core = *core_of(proxy);
    std::shared_ptr<vp::MediaContext> context = core.find_media(media_id);
    if (!context) return -1;
    const vp::VodProxyConfig& config = core.config();
    // Estimates the byte from an average rate. The cast comes first because the product outgrows
    // 32 bits: 3,600,000 ms at 1,000,000 bytes per second is 3.6 million million before the
    // division, and byte 3,600,000,000 after it.
    int64_t target = int64_t(position_ms) * config.bytes_per_second_hint / 1000;
    context->log("[Media] Priming resume at " + std::to_string(position_ms) + "ms (~" + std::to_string(target) +
                 " bytes)");
    core.cache().set_seek_position(media_id, target);
    // A length stored earlier lets the spans below be cut at the real end of the file; zero or a
    // negative value is ignored.
    if (!context->total_known()) {
      if (auto stored = core.cache().get_total_length(media_id); stored && *stored > 0) {
        context->adopt_total_length(*stored);
        context->log("[Media] Loaded total length from cache: " + std::to_string(*stored));
      }
    }
    context->log("[Media] Fetching head (0-64KB)...");
    int64_t head_end = 65536;
    // The end is exclusive, so a file of 20000 bytes gives the span 0 to 20000 instead of 0 to
    // 65536.
    if (context->total_known() && context->total_length() < head_end) head_end = context->total_length();
    // The head gets at least 15 seconds even if the caller allows 1; the later spans use the
    // caller's value as it is.
    if (!fetch_missing(core, *context, 0, head_end, std::max(timeout_ms, 15000))) {
      context->log("[Media] Failed to fetch media head (rc=-2)");
      return -2;
    }
    if (config.read_ahead_bytes > 0) {
      int64_t end = target + config.read_ahead_bytes;
      int64_t total = context->total_length();
      // With a target of 9,000,000 and a total of 5,000,000 the end falls before the target, and
      // fetch_missing then succeeds without a request.
      if (context->total_known() && total > 0 && total < end) end = total;
      context->log("[Media] Fetching resume area (" + std::to_string(target) + "-" + std::to_string(end) + ")...");
      if (!fetch_missing(core, *context, target, end, timeout_ms)) {
        context->log("[Media] Failed to fetch resume area (rc=-3)");
        return -3;
      }
    }
    // Asked for again, so a length learned during the fetches above counts here.
    int64_t total = context->total_length();
    if (config.tail_prefetch_bytes > 0 && context->total_known() && total > 0) {
      // A file shorter than the tail is taken from byte 0 instead of from a negative offset.
      int64_t from = std::max<int64_t>(total - config.tail_prefetch_bytes, 0);
      context->log("[Media] Fetching tail (" + std::to_string(from) + "-" + std::to_string(total) + ")...");
      if (!fetch_missing(core, *context, from, total, timeout_ms)) context->log("[Media] Tail prefetch failed (non-fatal)");
    }
    return 0;
  });
}

void vod_proxy_release_media(void* proxy, const char* media_id) {
  if (!proxy || !media_id) return;
  swallowing([&] {
    core_of(proxy)->emit_log(std::string("[Core] Releasing media: ") + media_id);
    core_of(proxy)->release_media(media_id);
  });
}

char* vod_proxy_cache_stats(void* proxy) {
  if (!proxy) return nullptr;
  return guarded<char*>(nullptr, [&] { return heap_or_null(core_of(proxy)->cache().stats()); });
}

char* vod_proxy_cache_report(void* proxy, const char* media_id) {
  if (!proxy || !media_id) return nullptr;
  return guarded<char*>(nullptr, [&] { return heap_or_null(core_of(proxy)->cache().report(media_id).to_json()); });
}

void vod_proxy_clear_all_cache(void* proxy) {
  if (!proxy) return;
  // Returns nothing, yet uses guarded instead of swallowing so that a failure leaves its error
  // text. The int only gives the template a result.
  guarded<int>(-1, [&] {
    core_of(proxy)->emit_log("[Core] Clearing all cache");
    core_of(proxy)->cache().clear_all();
    // The HLS segment folders are part of the same cache.
    vp::SegmentCache::enforce_limit(core_of(proxy)->config().cache_dir, 0);
    return 0;
  });
}

void vod_proxy_clear_cache(void* proxy, const char* media_id) {
  if (!proxy || !media_id) return;
  swallowing([&] {
    core_of(proxy)->emit_log(std::string("[Core] Clearing cache for ") + media_id);
    core_of(proxy)->cache().clear(media_id);
  });
}

// The callback gets the user_data pointer back with its lines, so that object must stay alive
// until the callback is replaced or the proxy is destroyed.
void vod_proxy_set_log_callback(void* proxy, vod_proxy_log_callback callback, void* user_data) {
  if (!proxy) return;
  swallowing([&] { core_of(proxy)->log().set_c_callback(callback, user_data); });
}

// The text may stem from an earlier call, since success does not clear it; it says something only
// right after a failing result.
const char* vod_proxy_get_last_error(void) { return proxy_last_error.empty() ? nullptr : proxy_last_error.c_str(); }

void vod_proxy_set_platform_callbacks(void* proxy, const vod_proxy_platform_callback_table* table, void* user_data) {
  if (!proxy) return;
  swallowing([&] {
    catalog::log::Logger& logger = catalog::log::Logger::instance();
    if (!table) {
      if (logger.enabled(catalog::log::kInfo)) {
        char line[128];
        std::snprintf(line, sizeof line, "set_platform_callbacks clear proxy=%p user_data=%p", proxy, user_data);
        logger.log(catalog::log::kInfo, line, "vod_proxy_api");
      }
      core_of(proxy)->set_platform_callbacks(nullptr);
      return;
    }
    if (logger.enabled(catalog::log::kInfo)) {
      logger.log(catalog::log::kInfo, vyk::api::platform_callbacks_caps_line(proxy, table, user_data), "vod_proxy_api");
    }
    // The new set replaces the old one whole: an entry left null in this table is not carried over
    // from the previous one.
    core_of(proxy)->set_platform_callbacks(vyk::api::make_platform_callbacks(table, user_data));
  });
}

void vod_proxy_set_static_files_root(void* proxy, const char* root) {
  if (!proxy) return;
  swallowing([&] {
    // A null root acts like an empty one, which removes the file server.
    const std::string folder = root ? root : "";
    // Without a management API attached the folder is not kept anywhere.
    if (auto control = core_of(proxy)->static_files_control()) control->set_static_files_root(folder);
    core_of(proxy)->emit_log("[Core] Static files root set to: " + folder);
  });
}

const char* vod_proxy_get_static_files_root(void* proxy) {
  if (!proxy) return nullptr;
  // Cleared first, so that an exception or a missing management API gives null and not the folder
  // of an earlier call.
  folder_buffer.clear();
  swallowing([&] {
    if (auto control = core_of(proxy)->static_files_control()) folder_buffer = control->static_files_root();
  });
  return folder_buffer.empty() ? nullptr : folder_buffer.c_str();
}

}  // extern "C"
