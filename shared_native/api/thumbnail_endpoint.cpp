#include "api/thumbnail_endpoint.h"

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

std::vector<uint8_t> ThumbnailWorker::generate(const std::string& media_id, const std::string& proxy_url,
                                               double time_seconds, int32_t width, int32_t height) {
  Generator generator;
  {
    std::lock_guard guard(lock_);
    generator = generator_;
  }
  return generator ? generator(media_id, proxy_url, time_seconds, width, height) : std::vector<uint8_t>();
}

vp::HttpResponse ManagementApi::handle_generate_thumbnail(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return vp::HttpResponse::internal_error("Invalid JSON body");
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
    if (object.at_key("width").get(member) == simdjson::SUCCESS) width = static_cast<int32_t>(member.get_int64().value());
    if (object.at_key("height").get(member) == simdjson::SUCCESS) height = static_cast<int32_t>(member.get_int64().value());
  }
  if (media_id.empty() || proxy_url.empty()) {
    return vp::HttpResponse::internal_error("Missing parameters for thumbnail generation");
  }
  auto worker = ThumbnailWorker::instance();
  auto bytes = std::async(std::launch::async, [=] {
                 return worker->generate(media_id, proxy_url, time_seconds, width, height);
               }).get();
  if (bytes.empty()) return vp::HttpResponse::internal_error("Failed to generate thumbnail");
  return vp::HttpResponse::ok(std::move(bytes), "image/jpeg");
}

}  // namespace catalog::api
