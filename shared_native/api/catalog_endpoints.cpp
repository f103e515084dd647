// Read-only catalogue endpoints of the management API: search, browse,
// series and movie details, guide windows and a channel's location.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "api/series_episodes.h"
#include "content/catalog_reads.h"
#include "content/content_store.h"
#include "content/read_connections.h"
#include "epg/epg_store.h"
#include "epg/events_json.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "frame/text_util.h"
#include "parsers/json_document.h"

namespace catalog::api {

namespace {

constexpr const char* kComponent = "ManagementApi";

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string member_text(const simdjson::dom::element& row, std::string_view key) { return json_get_string(row, key); }

double member_number(const simdjson::dom::element& row, std::string_view key) {
  simdjson::dom::element member;
  if (row.get_object().at_key(key).get(member) != simdjson::SUCCESS) return 0;
  if (member.is_double()) return member.get_double().value();
  if (member.is_int64()) return double(member.get_int64().value());
  return 0;
}

std::optional<std::string> query_param(const vp::HttpRequest& request, std::string_view name) {
  return request.get_query_param(name);
}

// The first row of a statement's JSON answer, and whether the answer parsed.
struct FirstRow {
  bool parsed = false;
  bool found = false;
  simdjson::dom::element row;
};

FirstRow first_row(simdjson::dom::parser& parser, const std::string& json) {
  FirstRow out;
  simdjson::dom::element root;
  if (!parse_body(parser, json, root)) return out;
  out.parsed = true;
  simdjson::dom::array rows;
  if (root.get(rows) != simdjson::SUCCESS || rows.size() == 0) return out;
  out.row = rows.at(0).value();
  out.found = out.row.is_object();
  return out;
}

// A provider filter when the request names one; details otherwise look at
// the current generation of every provider.
std::string provider_clause(const std::optional<int64_t>& provider_id, std::vector<content::ContentStore::QueryValue>& params) {
  if (!provider_id) return {};
  params.emplace_back(*provider_id);
  return " AND t.provider_id = ?";
}

struct DetailRow {
  std::optional<vp::HttpResponse> refusal;
  simdjson::dom::element row;
};

// The row a details answer is made of, or the answer when there is none.
DetailRow detail_row(simdjson::dom::parser& parser, const std::string& handler, const std::string& id,
                     const std::string& rows, const char* table) {
  log::info(handler + ": Query result = " + rows, kComponent);
  auto first = first_row(parser, rows);
  if (!first.parsed) {
    log::error(handler + ": JSON parse error", kComponent);
    return {vp::HttpResponse::internal_error("DB Error"), {}};
  }
  if (!first.found) {
    log::warning(handler + ": ID " + id + " not found in " + table, kComponent);
    return {vp::HttpResponse::not_found(), {}};
  }
  return {std::nullopt, first.row};
}

std::optional<int64_t> requested_provider(const vp::HttpRequest& request) {
  auto text = request.get_query_param("provider_id");
  return text ? leading_integer(*text) : std::nullopt;
}

struct GuideWindow {
  std::string ids;
  int64_t from = 0;
  int64_t to = 0;
};

// The channel parameter `ids_key`, "start" and "end"; the error answer when
// one is missing or a time is not a number.
std::optional<vp::HttpResponse> read_window(const vp::HttpRequest& request, const std::string& ids_key,
                                            GuideWindow& window) {
  auto ids = request.get_query_param(ids_key);
  auto start = request.get_query_param("start");
  auto end = request.get_query_param("end");
  if (!ids || !start || !end) {
    return vp::HttpResponse::internal_error("Missing parameters (" + ids_key + ", start, end)");
  }
  auto from = leading_integer(*start);
  auto to = leading_integer(*end);
  if (!from || !to) return vp::HttpResponse::internal_error("Invalid timestamp format");
  window = GuideWindow{*ids, *from, *to};
  return std::nullopt;
}

}  // namespace

vp::HttpResponse ManagementApi::handle_search(const vp::HttpRequest& request) {
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (auto error = parsers::parse_json(parser, request.body, body); error != simdjson::SUCCESS) {
    return vp::HttpResponse::internal_error(std::string("Failed to parse JSON body: ") + simdjson::error_message(error));
  }
  const std::string query = json_get_string(body, "query");
  const int32_t limit = static_cast<int32_t>(json_get_int(body, "limit", 100));
  const bool include_hidden = json_get_bool(body, "include_hidden", false);
  const bool include_adult = json_get_bool(body, "include_adult", false);
  bool channels = true, movies = true, series = true;
  simdjson::dom::array kinds;
  if (body.is_object() && body.get_object().at_key("contentTypes").get(kinds) == simdjson::SUCCESS) {
    channels = movies = series = false;
    for (simdjson::dom::element kind : kinds) {
      std::string_view word;
      if (kind.get(word) != simdjson::SUCCESS) continue;
      channels |= word == "channels" || word == "live";
      movies |= word == "vod" || word == "movies";
      series |= word == "series";
    }
  } else {
    // The web console names the kinds with one flag each.
    channels = json_get_bool(body, "showLiveTV", true);
    movies = json_get_bool(body, "showMovies", true);
    series = json_get_bool(body, "showSeries", true);
  }
  std::string c = "[]", v = "[]", s = "[]";
  if (channels) c = search_kind_json("channels", query, limit, 0, include_hidden, include_adult);
  if (movies) v = search_kind_json("vod", query, limit, 0, include_hidden, include_adult);
  if (series) s = search_kind_json("series", query, limit, 0, include_hidden, include_adult);
  return json_response("{ \"success\": true, \"results\": { \"channels\": " + c + ", \"vod\": " + v +
                       ", \"series\": " + s + " } }");
}

vp::HttpResponse ManagementApi::handle_browse(const vp::HttpRequest& request, std::string kind) {
  const auto provider_id = resolve_provider_id(request);
  const auto category = query_param(request, "category_id");
  const auto pieces = request.split_path();
  if (pieces.size() >= 5 && pieces[0] == "api" && pieces[1] == "v1" && pieces[2] == "browse") kind = pieces[4];
  if (kind == "movies") kind = "vod";
  if (!provider_id) return vp::HttpResponse::internal_error("Missing provider ID");
  if (!content_store_) return vp::HttpResponse::internal_error("Browse failed");
  try {
    std::string provider_name;
    if (*provider_id > 0) {
      for (const auto& row : content_store_->get_all_providers()) {
        if (row.id == *provider_id) {
          provider_name = row.name;
          break;
        }
      }
    }
    auto write_items = [&](json::JsonWriter& writer, int64_t category_id) {
      auto item = [&](int64_t id, const std::string& name, const char* id_key, auto id_value) {
        writer.begin_object();
        writer.field_int("id", id);
        writer.field_string("name", name);
        if constexpr (std::is_same_v<decltype(id_value), int64_t>) {
          writer.field_int(id_key, id_value);
        } else {
          writer.field_string(id_key, id_value);
        }
        writer.field_string("provider", provider_name);
        writer.field_string("type", kind);
        writer.end_object();
      };
      if (kind == "live") {
        for (const auto& row : content_store_->get_channels_by_category(category_id)) {
          item(row.id, row.name, "streamId", row.stream_id);
        }
      } else if (kind == "vod") {
        for (const auto& row : content_store_->get_vod_by_category(category_id)) {
          item(row.id, row.name, "streamId", row.stream_id);
        }
      } else if (kind == "series") {
        for (const auto& row : content_store_->get_series_by_category(category_id)) {
          item(row.id, row.name, "seriesId", row.series_id);
        }
      }
    };
    json::JsonWriter writer;
    writer.begin_object();
    writer.field_bool("success", true);
    if (!category || category->empty()) {
      writer.key("categories");
      writer.begin_array();
      for (const auto& row : content_store_->get_categories(*provider_id, kind)) {
        writer.begin_object();
        writer.field_int("id", row.id);
        writer.field_string("name", row.name);
        const char* list = kind == "live" ? "channels" : kind == "vod" ? "movies" : kind == "series" ? "series" : nullptr;
        if (list) {
          writer.key(list);
          writer.begin_array();
          write_items(writer, row.id);
          writer.end_array();
        }
        writer.end_object();
      }
      writer.end_array();
    } else {
      auto category_id = leading_integer(*category);
      if (!category_id) return vp::HttpResponse::internal_error("Browse failed");
      writer.key("items");
      writer.begin_array();
      write_items(writer, *category_id);
      writer.end_array();
    }
    writer.end_object();
    return json_response(writer.str());
  } catch (const std::exception& e) {
    log::error(std::string("Browse failed: ") + e.what(), kComponent);
    return vp::HttpResponse::internal_error("Browse failed");
  }
}

vp::HttpResponse ManagementApi::handle_get_series_details(const vp::HttpRequest& request) {
  const std::string handler = "handle_get_series_details";
  std::string id = query_param(request, "id").value_or("");
  const auto pieces = request.split_path();
  if (id.empty() && pieces.size() >= 5 && pieces[0] == "api" && pieces[1] == "v1" && pieces[2] == "series") {
    id = util::url_decode(pieces[4]);
  }
  if (id.empty()) return vp::HttpResponse::internal_error("Missing series ID");
  log::info(handler + ": Requested ID = " + id, kComponent);
  // The current generation only, the exact row id before a series id that
  // happens to look the same, and the request's provider when it names one.
  std::vector<content::ContentStore::QueryValue> params;
  std::string sql =
      "SELECT t.id, t.provider_id, t.category_id, t.series_id, t.name, t.cover, t.plot, t.cast, t.director, "
      "t.genre, t.release_date, t.rating, t.last_modified FROM series t JOIN providers p ON p.id = t.provider_id "
      "WHERE t.generation = p.series_generation AND ";
  std::string order = " ORDER BY t.id LIMIT 1;";
  if (all_digits(id)) {
    sql += "(t.id = ? OR t.series_id = ?)";
    params.emplace_back(*leading_integer(id));
    params.emplace_back(id);
    order = " ORDER BY (t.id = ?) DESC, t.id LIMIT 1;";
  } else {
    sql += "t.series_id = ?";
    params.emplace_back(id);
  }
  std::optional<int64_t> provider = requested_provider(request);
  if (!provider && pieces.size() >= 5 && pieces[3] != "details" && content_store_) {
    // The console's form ".../series/<provider>/<series id>".
    const std::string reference = util::url_decode(pieces[3]);
    const int64_t found = all_digits(reference) ? *leading_integer(reference) : content_store_->get_provider_id(reference);
    if (found > 0) provider = found;
  }
  sql += provider_clause(provider, params);
  if (all_digits(id)) params.emplace_back(*leading_integer(id));
  const std::string rows = content_store_ ? content_store_->execute_query_json(sql + order, params) : "[]";
  simdjson::dom::parser parser;
  auto first = detail_row(parser, handler, id, rows, "series table");
  if (first.refusal) return *first.refusal;
  const auto& row = first.row;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("info");
  writer.begin_object();
  for (const char* key : {"name", "plot", "cast", "director", "genre"}) writer.field_string(key, member_text(row, key));
  writer.field_string("releaseDate", member_text(row, "release_date"));
  writer.field_double("rating", member_number(row, "rating"));
  const std::string cover = member_text(row, "cover");
  writer.field_string("cover", cover);
  writer.field_string("youtubeTrailer", "");
  writer.key("backdropPath");
  writer.begin_array();
  if (!cover.empty()) writer.value_string(cover);
  writer.end_array();
  writer.end_object();
  // The catalogue keeps no episodes: the provider's panel has them.
  SeriesEpisodes episodes;
  if (auto owner = content_store_->get_provider(json_get_int(row, "provider_id", 0))) {
    episodes = fetch_series_episodes(*owner, member_text(row, "series_id"));
  }
  writer.key("seasons");
  writer.value_raw(episodes.seasons_json);
  writer.key("episodes");
  writer.value_raw(episodes.episodes_json);
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_get_vod_details(const vp::HttpRequest& request) {
  const std::string handler = "handle_get_vod_details";
  auto id = query_param(request, "id");
  if (!id) return vp::HttpResponse::internal_error("Missing VOD ID");
  log::info(handler + ": Requested ID = " + *id, kComponent);
  std::string rows = "[]";
  if (all_digits(*id) && content_store_) {
    std::vector<content::ContentStore::QueryValue> params{*leading_integer(*id)};
    std::string sql =
        "SELECT t.id, t.provider_id, t.category_id, t.stream_id, t.name, t.logo, t.container_extension, t.rating, "
        "t.added_time FROM vod t JOIN providers p ON p.id = t.provider_id WHERE t.id = ? AND "
        "t.generation = p.vod_generation";
    sql += provider_clause(requested_provider(request), params);
    rows = content_store_->execute_query_json(sql + " LIMIT 1;", params);
  }
  simdjson::dom::parser parser;
  auto first = detail_row(parser, handler, *id, rows, "VOD table");
  if (first.refusal) return *first.refusal;
  const auto& row = first.row;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("info");
  writer.begin_object();
  writer.field_string("title", member_text(row, "name"));
  for (const char* key : {"plot", "cast", "director", "genre", "releaseDate"}) writer.field_string(key, "");
  writer.field_double("rating", member_number(row, "rating"));
  writer.field_string("youtubeTrailer", "");
  const std::string logo = member_text(row, "logo");
  writer.key("backdropPath");
  writer.begin_array();
  if (!logo.empty()) writer.value_string(logo);
  writer.end_array();
  writer.field_int("tmdbId", 0);
  writer.end_object();
  writer.key("movieData");
  writer.begin_object();
  writer.field_int("streamId", json_get_int(row, "stream_id", 0));
  writer.field_string("name", member_text(row, "name"));
  writer.field_string("containerExtension", member_text(row, "container_extension"));
  writer.field_string("directSource", "");
  writer.end_object();
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_epg_events(const vp::HttpRequest& request) {
  if (!epg_store_) return vp::HttpResponse::internal_error("EPG Store not available");
  GuideWindow window;
  if (auto error = read_window(request, "id", window)) return *error;
  return json_response(epg::events_to_json(epg_store_->get_window(window.ids, window.from, window.to)));
}

vp::HttpResponse ManagementApi::handle_epg_batch(const vp::HttpRequest& request) {
  if (!epg_store_) return vp::HttpResponse::internal_error("EPG Store not available");
  GuideWindow window;
  if (auto error = read_window(request, "ids", window)) return *error;
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  for (auto piece : util::split(window.ids, ',')) {
    std::string id(piece);
    if (!id.empty() && seen.insert(id).second) list.push_back(std::move(id));
  }
  return json_response(epg_store_->get_batch(list, window.from, window.to));
}

}  // namespace catalog::api
