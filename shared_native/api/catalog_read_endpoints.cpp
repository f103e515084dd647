// Catalogue counts, category index, summaries, category pages and guide
// coverage. The first four run on the API's reader connections: an ingest
// holds the content store's lock for its whole transaction, and these are
// the reads a browsing client makes while a sync runs.

#include "api/json_fields.h"
#include "api/management_api.h"
#include "content/catalog_reads.h"
#include "content/content_store.h"
#include "content/read_connections.h"
#include "epg/epg_store.h"

namespace catalog::api {

namespace {

// Present and exactly "true" or "1".
bool flag_param(const vp::HttpRequest& request, std::string_view name) {
  auto value = request.get_query_param(name);
  return value && (*value == "true" || *value == "1");
}

std::string text_param(const vp::HttpRequest& request, std::string_view name, const char* fallback) {
  return request.get_query_param(name).value_or(fallback);
}

struct NumberParam {
  std::optional<int64_t> value;
  std::optional<vp::HttpResponse> error;
};

// strtoll's reading; a value without a number, or outside [low, high],
// is the request's error.
NumberParam number_param(const vp::HttpRequest& request, std::string_view name, int64_t fallback, int64_t low,
                         int64_t high) {
  auto text = request.get_query_param(name);
  if (!text) return {fallback, std::nullopt};
  auto value = leading_integer(*text);
  if (!value || *value < low || *value > high) {
    return {std::nullopt, vp::HttpResponse::internal_error("Invalid " + std::string(name) + ": not a number in range")};
  }
  return {value, std::nullopt};
}

}  // namespace

vp::HttpResponse ManagementApi::handle_catalog_stats(const vp::HttpRequest&) {
  if (!readers_) return json_response("{}");
  return json_response(readers_->with([](sqlite3* db) { return content::catalog_stats_json(db); }));
}

vp::HttpResponse ManagementApi::handle_catalog_categories(const vp::HttpRequest& request) {
  const std::string type = text_param(request, "type", "live");
  const bool hidden = flag_param(request, "include_hidden");
  const bool adult = flag_param(request, "include_adult");
  const std::string sort = text_param(request, "sort", "");
  if (!readers_) return json_response("[]");
  return json_response(readers_->with(
      [&](sqlite3* db) { return content::category_index_json(db, type, hidden, adult, sort); }));
}

vp::HttpResponse ManagementApi::handle_catalog_summaries(const vp::HttpRequest& request) {
  const bool hidden = flag_param(request, "include_hidden");
  const bool adult = flag_param(request, "include_adult");
  const std::string sort = text_param(request, "sort", "");
  if (!readers_) return json_response("{}");
  return json_response(
      readers_->with([&](sqlite3* db) { return content::category_summaries_json(db, hidden, adult, sort); }));
}

vp::HttpResponse ManagementApi::handle_catalog_items(const vp::HttpRequest& request) {
  if (!request.get_query_param("category_id")) return vp::HttpResponse::internal_error("Missing category_id");
  auto category = number_param(request, "category_id", 0, INT64_MIN, INT64_MAX);
  if (category.error) return *category.error;
  auto limit = number_param(request, "limit", 100, INT32_MIN, INT32_MAX);
  if (limit.error) return *limit.error;
  auto offset = number_param(request, "offset", 0, INT32_MIN, INT32_MAX);
  if (offset.error) return *offset.error;
  const bool hidden = flag_param(request, "include_hidden");
  const bool adult = flag_param(request, "include_adult");
  const std::string type = text_param(request, "type", "live");
  const std::string sort = text_param(request, "sort", "");
  using Page = std::string (*)(sqlite3*, int64_t, int32_t, int32_t, bool, bool, const std::string&);
  Page page = type == "live"     ? &content::channels_page_json
              : type == "vod"    ? &content::vod_page_json
              : type == "series" ? &content::series_page_json
                                 : nullptr;
  if (!page) return vp::HttpResponse::internal_error("Invalid content type");
  if (!readers_) return json_response("[]");
  return json_response(readers_->with([&](sqlite3* db) {
    return page(db, *category.value, int32_t(*limit.value), int32_t(*offset.value), hidden, adult, sort);
  }));
}

vp::HttpResponse ManagementApi::handle_epg_coverage(const vp::HttpRequest&) {
  if (!epg_store_) return vp::HttpResponse::internal_error("EPG Store not available");
  if (!content_store_) return json_response("{}");
  return json_response(content_store_->get_epg_data_coverage_json(epg_store_->path));
}

}  // namespace catalog::api
