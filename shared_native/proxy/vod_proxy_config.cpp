/*
 * Turns the JSON text into a VodProxyConfig that starts out with the struct's default values. Each
 * key goes through a reader for its type, which writes the field only when the key is present with
 * a fitting value, so a bad entry costs that one setting and not the rest. Once the keys are read,
 * chunk_size is checked and a short summary is logged.
 */
#include "proxy/vod_proxy_config.h"

#include <cstdio>

#include <simdjson.h>

#include "frame/logger.h"
#include "parsers/json_document.h"

namespace vp {

namespace {

void read_int64(const simdjson::dom::object& root, const char* key, int64_t& field) {
  simdjson::dom::element value;
  // The type is tested first because the conversion below throws on a mismatch; returning here
  // leaves the caller's value in place.
  if (root[key].get(value) != simdjson::SUCCESS || value.type() != simdjson::dom::element_type::INT64) return;
  field = int64_t(value);
}

void read_int32(const simdjson::dom::object& root, const char* key, int32_t& field) {
  // Seeded with the current field, so that when read_int64 writes nothing the narrowing below
  // gives the same value back.
  int64_t wide = field;
  read_int64(root, key, wide);
  // Going through unsigned types keeps the low 32 bits: 4294967297 (2^32 + 1) becomes 1, while -1
  // stays -1.
  field = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

void read_bool(const simdjson::dom::object& root, const char* key, bool& field) {
  simdjson::dom::element value;
  if (root[key].get(value) != simdjson::SUCCESS || value.type() != simdjson::dom::element_type::BOOL) return;
  field = bool(value);
}

void read_text(const simdjson::dom::object& root, const char* key, std::string& field) {
  std::string_view text;
  // The view points into the parser's memory, which ends with parse, so the field takes its own
  // copy.
  if (root[key].get_string().get(text) == simdjson::SUCCESS) field = std::string(text);
}

}  // namespace

VodProxyConfig VodProxyConfig::parse(std::string_view json_text) {
  VodProxyConfig config;
  // simdjson reports empty input as an error, which would throw below; this return also skips the
  // log line.
  if (json_text.empty()) return config;
  // Must outlive root and object, which only refer to the document it holds.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::error_code error = catalog::parsers::parse_json(parser, json_text, root);
  if (error != simdjson::SUCCESS) throw simdjson::simdjson_error(error);
  simdjson::dom::object object;
  if (root.get_object().get(object) == simdjson::SUCCESS) {
    read_text(object, "cache_dir", config.cache_dir);
    read_text(object, "db_path", config.db_path);
    read_int64(object, "global_max_bytes", config.global_max_bytes);
    read_int64(object, "per_asset_max_bytes", config.per_asset_max_bytes);
    read_int32(object, "chunk_size", config.chunk_size);
    read_int32(object, "read_ahead_bytes", config.read_ahead_bytes);
    read_int32(object, "bytes_per_second_hint", config.bytes_per_second_hint);
    read_int32(object, "tail_prefetch_bytes", config.tail_prefetch_bytes);
    read_int64(object, "max_response_bytes", config.max_response_bytes);
    read_int32(object, "min_buffer_for_playback_ms", config.min_buffer_for_playback_ms);
    read_int32(object, "max_http_retries", config.max_http_retries);
    read_int32(object, "http_retry_backoff_ms", config.http_retry_backoff_ms);
    read_bool(object, "retry_on_410_gone", config.retry_on_410_gone);
    read_text(object, "user_agent", config.user_agent);
    read_int32(object, "stall_timeout_ms", config.stall_timeout_ms);
    read_int32(object, "min_bytes_per_second", config.min_bytes_per_second);
    read_bool(object, "enable_stall_detection", config.enable_stall_detection);
    read_int32(object, "buffer_lead_target_bytes", config.buffer_lead_target_bytes);
    read_int32(object, "rewind_buffer_bytes", config.rewind_buffer_bytes);
    read_bool(object, "enable_parallel_fetch", config.enable_parallel_fetch);
    read_int32(object, "parallel_chunk_count", config.parallel_chunk_count);
    read_bool(object, "enable_first_request_prefetch", config.enable_first_request_prefetch);
    read_int32(object, "first_request_prefetch_bytes", config.first_request_prefetch_bytes);
    read_int32(object, "log_level", config.log_level);
    read_int32(object, "preferred_port", config.preferred_port);
    read_text(object, "control_key", config.control_key);
  }
  // Runs after the narrowing, so it also catches wrapped values: 4294967296 arrives as 0 and
  // 2147483648 as a negative number, and both give 4194304.
  if (config.chunk_size < 1) config.chunk_size = VodProxyConfig{}.chunk_size;
  // Asked first so that the string is not built when info is off. control_key is a secret and must
  // stay out of this line.
  if (catalog::log::Logger::instance().enabled(catalog::log::kInfo)) {
    catalog::log::info("Config parsed: max_http_retries=" + std::to_string(config.max_http_retries) +
                           ", user_agent=" + config.user_agent + ", log_level=" + std::to_string(config.log_level),
                       "VodProxy");
  }
  return config;
}

}  // namespace vp
