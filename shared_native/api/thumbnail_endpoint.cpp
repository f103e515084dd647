#include "api/thumbnail_endpoint.h"

#include <cstdint>
#include <future>

#include "api/json_fields.h"
#include "api/management_api.h"

namespace catalog::api {

std::shared_ptr<ThumbnailWorker> ThumbnailWorker::instance() {
  static const std::shared_ptr<ThumbnailWorker> worker = std::make_shared<ThumbnailWorker>();
  return worker;
}

void ThumbnailWorker::set_generator(Generator generator) {
  std::lock_guard guard(lock_);
  generator_ = std::move(generator);
}

bool ThumbnailWorker::has_generator() {
  std::lock_guard guard(lock_);
  return static_cast<bool>(generator_);
}

std::vector<uint8_t> ThumbnailWorker::generate(const std::string& media_id, const std::string& proxy_url,
                                               double time_seconds, int32_t width, int32_t height) {
  Generator generator;
  {
    std::lock_guard guard(lock_);
    generator = generator_;
  }
  return generator ? generator(media_id, proxy_url, time_seconds, width, height) : std::vector<uint8_t>();
}

namespace {

// A present size must be a whole number that fits 32 bits.
bool read_size(const simdjson::dom::object& object, const char* key, int32_t& size) {
  simdjson::dom::element member;
  if (object.at_key(key).get(member) != simdjson::SUCCESS) return true;
  int64_t value = 0;
  if (member.get(value) != simdjson::SUCCESS || value < INT32_MIN || value > INT32_MAX) return false;
  size = static_cast<int32_t>(value);
  return true;
}

}  // namespace

vp::HttpResponse ManagementApi::handle_generate_thumbnail(const vp::HttpRequest& request) {
  // Nothing in this program produces pictures for the web console: say so
  // plainly rather than fail every request as if something had broken.
  // Only a POST names a thumbnail to make; any other method finds nothing here.
  if (request.method != "POST") return vp::HttpResponse::not_found();
  if (!ThumbnailWorker::instance()->has_generator()) {
    return json_failure_response(501, "Not Implemented", "Thumbnail generation is not available in this program");
  }
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON body");
  const std::string media_id = json_get_string(body, "mediaId");
  const std::string proxy_url = json_get_string(body, "proxyUrl");
  double time_seconds = 0;
  int32_t width = 320, height = 180;
  if (body.is_object()) {
    auto object = body.get_object().value();
    simdjson::dom::element member;
    if (object.at_key("timeSeconds").get(member) == simdjson::SUCCESS) {
      if (member.is_double()) time_seconds = member.get_double().value();
      else if (member.is_int64()) time_seconds = double(member.get_int64().value());
      else if (member.is_uint64()) time_seconds = double(member.get_uint64().value());
    }
    // A present size of another type is an error of the request, not a default.
    if (!read_size(object, "width", width)) return bad_request_response("width must be a whole number");
    if (!read_size(object, "height", height)) return bad_request_response("height must be a whole number");
  }
  if (media_id.empty() || proxy_url.empty()) {
    return bad_request_response("Missing parameters for thumbnail generation");
  }
  auto worker = ThumbnailWorker::instance();
  auto bytes = std::async(std::launch::async, [=] {
                 return worker->generate(media_id, proxy_url, time_seconds, width, height);
               }).get();
  if (bytes.empty()) return server_error_response("Failed to generate thumbnail");
  return vp::HttpResponse::ok(std::move(bytes), "image/jpeg");
}

}  // namespace catalog::api
