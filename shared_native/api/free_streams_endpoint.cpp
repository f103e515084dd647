// GET /api/v1/catalog/free-streams: the free-streams document of the index
// that CATALOG_FREE_STREAMS_INDEX names, else of the community site's lists
// (free_streams_community_index.h); the settings are read at every request
// so that a change needs no restart. A source whose host gave no answer is
// 504, so that the page can tell a missing connection from a broken source.

#include <cstdlib>

#include "api/free_streams_community_index.h"
#include "api/free_streams_index.h"
#include "api/json_fields.h"
#include "api/management_api.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/http_client.h"

namespace catalog::api {

namespace {

vp::HttpResponse unavailable(const FreeStreamsOutcome& outcome) {
  log::warning("Free streams: " + outcome.error, "ManagementApi");
  json::JsonWriter out;
  out.begin_object();
  out.field_bool("success", false);
  out.field_string("error", outcome.error);
  out.end_object();
  if (outcome.unreachable) return json_response(out.take(), 504, "Gateway Timeout");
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
  std::string lang = request.get_query_param("lang").value_or("");
  const std::string country = request.get_query_param("country").value_or("");
  const std::string force = request.get_query_param("force").value_or("");
  std::shared_ptr<http::HttpClient> client;
  {
    std::lock_guard lock(http_client_mutex_);
    client = http_client_;
  }
  if (!client) client = std::make_shared<http::HttpClient>(nullptr);
  const bool fresh = force == "true" || force == "1";
  FreeStreamsOutcome index;
  if (source.empty()) {
    index = load_community_free_streams_index(community_free_streams_origin(), client.get(), fresh);
    lang = community_language_code(lang);
  } else {
    index = load_free_streams_index(source, client.get(), fresh);
  }
  if (!index.text) return unavailable(index);
  FreeStreamsOutcome document = build_free_streams_document(*index.text, lang, country);
  if (!document.text) return unavailable(document);
  return json_response(std::move(*document.text));
}

}  // namespace catalog::api
