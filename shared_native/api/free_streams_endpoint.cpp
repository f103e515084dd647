// GET /api/v1/catalog/free-streams: the free-streams document of the index
// that CATALOG_FREE_STREAMS_INDEX names, read at every request so that a
// changed setting needs no restart.

#include <cstdlib>

#include "api/free_streams_index.h"
#include "api/json_fields.h"
#include "api/management_api.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/http_client.h"

namespace catalog::api {

namespace {

vp::HttpResponse unavailable(const std::string& message) {
  json::JsonWriter out;
  out.begin_object();
  out.field_bool("success", false);
  out.field_string("error", message);
  out.end_object();
  return json_response(out.take(), 503, "Service Unavailable");
}

}  // namespace

void ManagementApi::set_http_client(std::shared_ptr<http::HttpClient> client) {
  std::lock_guard lock(http_client_mutex_);
  http_client_ = std::move(client);
}

vp::HttpResponse ManagementApi::handle_free_streams(const vp::HttpRequest& request) {
  if (request.method != "GET") return vp::HttpResponse::not_found();
  const char* configured = std::getenv(kFreeStreamsIndexVariable);
  const std::string source = configured ? configured : "";
  if (source.empty()) return unavailable("Free streams are not configured on this system");
  const std::string lang = request.get_query_param("lang").value_or("");
  const std::string country = request.get_query_param("country").value_or("");
  const std::string force = request.get_query_param("force").value_or("");
  std::shared_ptr<http::HttpClient> client;
  {
    std::lock_guard lock(http_client_mutex_);
    client = http_client_;
  }
  if (!client) client = std::make_shared<http::HttpClient>(nullptr);
  FreeStreamsOutcome index = load_free_streams_index(source, client.get(), force == "true" || force == "1");
  if (!index.text) {
    log::warning("Free streams: " + index.error, "ManagementApi");
    return unavailable(index.error);
  }
  FreeStreamsOutcome document = build_free_streams_document(*index.text, lang, country);
  if (!document.text) {
    log::warning("Free streams: " + document.error, "ManagementApi");
    return unavailable(document.error);
  }
  return json_response(std::move(*document.text));
}

}  // namespace catalog::api
