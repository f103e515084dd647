// Catalogue counts, category index, summaries, category pages and guide
// coverage. The first four run on the API's reader connections: an ingest
// holds the content store's lock for its whole transaction, and these are
// the reads a browsing client makes while a sync runs.

#include "api/json_fields.h"
#include "api/management_api.h"
#include "content/catalog_reads.h"
#include "content/channel_location.h"
#include "content/content_store.h"
#include "content/read_connections.h"
#include "epg/epg_store.h"
#include "frame/json_writer.h"

namespace catalog::api {

namespace {

// Present and exactly "true" or "1".
bool flag_param(const vp::HttpRequest& request, std::string_view name) {
  // The match is exact and case-sensitive, so "True", "yes" or an empty value counts as false,
  // just like an absent parameter. A misspelt flag does not fail the request.
  auto value = request.get_query_param(name);
  return value && (*value == "true" || *value == "1");
}

// The fallback stands in only for an absent parameter. A value that arrives as an empty text stays
// empty: handle_catalog_items would refuse it as an invalid type rather than read it as "live".
std::string text_param(const vp::HttpRequest& request, std::string_view name, const char* fallback) {
  return request.get_query_param(name).value_or(fallback);
}

// One of the two members is set, not both. Callers test error first and return it; only after that
// may value be dereferenced.
struct NumberParam {
  std::optional<int64_t> value;
  std::optional<vp::HttpResponse> error;
};

// strtoll's reading; a value without a number, or outside [low, high],
// is the request's error.
NumberParam number_param(const vp::HttpRequest& request, std::string_view name, int64_t fallback, int64_t low,
                         int64_t high) {
  auto text = request.get_query_param(name);
  // The fallback is returned without the range check, so each caller has to pass one that lies
  // within its own bounds.
  if (!text) return {fallback, std::nullopt};
  // The bounds are inclusive. With the search limit of 0 to 1000, "1000" passes and "1001" becomes
  // a 400 answer; values are refused, not clamped.
  auto value = leading_integer(*text);
  if (!value || *value < low || *value > high) {
    return {std::nullopt, bad_request_response("Invalid " + std::string(name) + ": not a number in range")};
  }
  return {value, std::nullopt};
}

}  // namespace

vp::HttpResponse ManagementApi::handle_catalog_stats(const vp::HttpRequest&) {
  // Without reader connections the answer is an empty object with a normal status, so a client
  // sees no statistics rather than an error.
  if (!readers_) return json_response("{}");
  return json_response(readers_->with([](sqlite3* db) { return content::catalog_stats_json(db); }));
}

vp::HttpResponse ManagementApi::handle_catalog_categories(const vp::HttpRequest& request) {
  const std::string type = text_param(request, "type", "live");
  const bool hidden = flag_param(request, "include_hidden");
  const bool adult = flag_param(request, "include_adult");
  const std::string sort = text_param(request, "sort", "");
  // The type is handed on unchecked here, unlike in handle_catalog_items, which refuses unknown
  // types itself. The empty answer is an array, matching the index, where the summaries use an
  // object.
  if (!readers_) return json_response("[]");
  return json_response(readers_->with(
      [&](sqlite3* db) { return content::category_index_json(db, type, hidden, adult, sort); }));
}

vp::HttpResponse ManagementApi::handle_catalog_summaries(const vp::HttpRequest& request) {
  const bool hidden = flag_param(request, "include_hidden");
  const bool adult = flag_param(request, "include_adult");
  const std::string sort = text_param(request, "sort", "");
  if (!readers_) return json_response("{}");
  // The lambda builds the whole text while it has the connection, and with passes the result out.
  // The db pointer belongs to that call and should not be kept beyond it.
  return json_response(
      readers_->with([&](sqlite3* db) { return content::category_summaries_json(db, hidden, adult, sort); }));
}

vp::HttpResponse ManagementApi::handle_catalog_items(const vp::HttpRequest& request) {
  // Presence is tested separately because number_param would quietly turn a missing category_id
  // into its fallback, category 0.
  if (!request.get_query_param("category_id")) return bad_request_response("Missing category_id");
  // The full 64-bit range leaves only unreadable text to be refused here; negative ids go on to
  // the query.
  auto category = number_param(request, "category_id", 0, INT64_MIN, INT64_MAX);
  if (category.error) return *category.error;
  // The 32-bit bounds make the int32_t casts further down lossless: 3000000000 is refused instead
  // of wrapping to a negative number. Negative limits and offsets are within range and reach the
  // page function as they are.
  auto limit = number_param(request, "limit", 100, INT32_MIN, INT32_MAX);
  if (limit.error) return *limit.error;
  auto offset = number_param(request, "offset", 0, INT32_MIN, INT32_MAX);
  if (offset.error) return *offset.error;
  const bool hidden = flag_param(request, "include_hidden");
  const bool adult = flag_param(request, "include_adult");
  const std::string type = text_param(request, "type", "live");
  const std::string sort = text_param(request, "sort", "");
  using Page = std::string (*)(sqlite3*, int64_t, int32_t, int32_t, bool, bool, const std::string&);
  // The three page functions share one signature, so the type only selects a pointer and the call
  // is written once. The aliases that search accepts, such as "movie", are not known here and give
  // nullptr.
  Page page = type == "live"     ? &content::channels_page_json
              : type == "vod"    ? &content::vod_page_json
              : type == "series" ? &content::series_page_json
                                 : nullptr;
  // This comes before the reader check, so a wrong type is a 400 even when there are no readers to
  // ask.
  if (!page) return bad_request_response("Invalid content type");
  if (!readers_) return json_response("[]");
  return json_response(readers_->with([&](sqlite3* db) {
    return page(db, *category.value, int32_t(*limit.value), int32_t(*offset.value), hidden, adult, sort);
  }));
}

std::string ManagementApi::search_kind_json(std::string_view kind, const std::string& query, int limit, int offset,
                                            bool include_hidden, bool include_adult) {
  using StoreSearch = std::string (content::ContentStore::*)(const std::string&, int, int, bool, bool);
  using ReaderSearch = std::string (*)(sqlite3*, const std::string&, int, int, bool, bool);
  // Each branch below sets both pointers as a pair, because which one is used depends on the lock
  // taken later. A new kind needs a function for the store and one for the readers.
  StoreSearch store_search = nullptr;
  ReaderSearch reader_search = nullptr;
  if (kind == "channels") {
    store_search = &content::ContentStore::search_channels_json;
    reader_search = &content::search_channels_json;
  } else if (kind == "vod") {
    store_search = &content::ContentStore::search_vod_json;
    reader_search = &content::search_vod_json;
  } else if (kind == "series") {
    store_search = &content::ContentStore::search_series_json;
    reader_search = &content::search_series_json;
  } else {
    return "[]";
  }
  std::string rows;
  // It starts out owning nothing, so a missing content store takes the same path as a busy one.
  // try_to_lock does not wait, and once taken the lock is held until this method returns. The
  // mutex is recursive, so code called on this thread may lock it again.
  std::unique_lock<std::recursive_mutex> store_free;
  if (content_store_) store_free = std::unique_lock(content_store_->mutex, std::try_to_lock);
  if (store_free.owns_lock()) {
    // The store is free: its own connection, with indexes an ingest left
    // stale rebuilt first.
    rows = (content_store_->*store_search)(query, limit, offset, include_hidden, include_adult);
  } else if (readers_) {
    // An ingest holds the store: the committed indexes answer at once
    // rather than after the ingest and a rebuild.
    rows = readers_->with([&](sqlite3* db) { return reader_search(db, query, limit, offset, include_hidden, include_adult); });
  }
  // An empty text is not valid JSON. It arises when there is neither a free store nor any readers,
  // and is turned into an empty array.
  return rows.empty() ? std::string("[]") : rows;
}

vp::HttpResponse ManagementApi::handle_catalog_favorites(const vp::HttpRequest& request) {
  if (request.method != "GET") return vp::HttpResponse::not_found();
  const std::string type = text_param(request, "type", "");
  // Favourites come from the content store itself, not from the reader connections. An absent type
  // is passed on as an empty text.
  if (!content_store_) return json_response("[]");
  return json_response(content_store_->get_favorites_json(type));
}

vp::HttpResponse ManagementApi::handle_catalog_search(const vp::HttpRequest& request) {
  if (request.method != "GET") return vp::HttpResponse::not_found();
  std::string kind = text_param(request, "type", "");
  // The aliases are folded into the names search_kind_json knows: "live" becomes "channels",
  // "movies" becomes "vod". An absent type is empty and so refused below, which keeps that
  // method's "[]" for unknown kinds out of this path.
  if (kind == "live") kind = "channels";
  if (kind == "movie" || kind == "movies") kind = "vod";
  if (kind != "channels" && kind != "vod" && kind != "series") {
    return bad_request_response("Invalid content type");
  }
  auto limit = number_param(request, "limit", 100, 0, 1000);
  if (limit.error) return *limit.error;
  auto offset = number_param(request, "offset", 0, 0, INT32_MAX);
  if (offset.error) return *offset.error;
  return json_response(search_kind_json(kind, text_param(request, "q", ""), int(*limit.value), int(*offset.value),
                                        flag_param(request, "include_hidden"), flag_param(request, "include_adult")));
}

vp::HttpResponse ManagementApi::handle_catalog_location(const vp::HttpRequest& request) {
  auto text = request.get_query_param("stream_id");
  if (!text) return bad_request_response("Missing stream_id");
  auto stream_id = leading_integer(*text);
  if (!stream_id) return bad_request_response("Invalid stream_id format");
  content::ChannelLocationQuery query;
  query.stream_id = *stream_id;
  query.provider_id = resolve_provider_id(request);
  query.include_hidden = flag_param(request, "include_hidden");
  query.include_adult = flag_param(request, "include_adult");
  query.sort = text_param(request, "sort", "");
  // A lookup has no empty form as the lists do, so missing readers and an unknown channel both end
  // in a 404.
  if (!readers_) return vp::HttpResponse::not_found();
  auto location = readers_->with([&](sqlite3* db) { return content::find_channel_location(db, query); });
  if (!location) return vp::HttpResponse::not_found();
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_string("providerName", location->provider_name);
  // Despite its key, categoryIndex is a text holding the category's source id, the same field
  // handle_play files a queued channel under. channelIndex is a real integer.
  writer.field_string("categoryIndex", location->category_source_id);
  writer.field_int("channelIndex", location->channel_index);
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_epg_coverage(const vp::HttpRequest&) {
  // Both stores are needed: the content store computes the coverage and is given the guide store's
  // path to do it. A missing guide is reported as unavailable, a missing catalogue as an empty
  // object.
  if (!epg_store_) return unavailable_response("EPG Store not available");
  if (!content_store_) return json_response("{}");
  return json_response(content_store_->get_epg_data_coverage_json(epg_store_->path));
}

}  // namespace catalog::api
