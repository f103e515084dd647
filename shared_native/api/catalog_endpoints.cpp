// Read-only catalogue endpoints of the management API: search, browse,
// series and movie details, guide windows and a channel's location.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "api/panel_info.h"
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
#include "parsers/text_encoding.h"

namespace catalog::api {

namespace {

constexpr const char* kComponent = "ManagementApi";

// Stricter than leading_integer alone: an empty text, a sign or any other character makes it
// false, so "12a" is not taken for an id.
bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> query_param(const vp::HttpRequest& request, std::string_view name) {
  return request.get_query_param(name);
}

// A provider_id that does not read as a number counts as absent, so callers treat the request as
// naming no provider.
std::optional<int64_t> requested_provider(const vp::HttpRequest& request) {
  auto text = request.get_query_param("provider_id");
  return text ? leading_integer(*text) : std::nullopt;
}

// `ids` holds what the caller's parameter contained: one channel for handle_epg_events, a
// comma-separated list for handle_epg_batch. The order of `from` and `to` is not checked here.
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
    return bad_request_response("Missing parameters (" + ids_key + ", start, end)");
  }
  auto from = leading_integer(*start);
  auto to = leading_integer(*end);
  // Tests whether a number was read, not its value, so a time of 0 is accepted.
  if (!from || !to) return bad_request_response("Invalid timestamp format");
  // The answer names the channels asked for: bytes of a query that are no
  // UTF-8 become U+FFFD there, so the JSON stays valid (no guide channel
  // has such an id, so nothing that would have matched is lost).
  std::string channel_ids;
  if (simdjson::validate_utf8(ids->data(), ids->size())) {
    channel_ids = std::move(*ids);
  } else {
    parsers::append_valid_utf8(*ids, channel_ids, false);
  }
  // Filled only once everything has been read, so on an error the caller's window is left as it
  // was.
  window = GuideWindow{std::move(channel_ids), *from, *to};
  return std::nullopt;
}

}  // namespace

// Accepts two request forms, a "contentTypes" list or one flag per kind, and reduces both to three
// booleans. Each chosen kind is then searched on its own, with the limit passed to each search
// rather than shared between them.
vp::HttpResponse ManagementApi::handle_search(const vp::HttpRequest& request) {
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (auto error = parsers::parse_json(parser, request.body, body); error != simdjson::SUCCESS) {
    return bad_request_response(std::string("Failed to parse JSON body: ") + simdjson::error_message(error));
  }
  const std::string query = json_get_string(body, "query");
  const int32_t limit = static_cast<int32_t>(json_get_int(body, "limit", 100));
  const bool include_hidden = json_get_bool(body, "include_hidden", false);
  const bool include_adult = json_get_bool(body, "include_adult", false);
  bool channels = true, movies = true, series = true;
  simdjson::dom::array kinds;
  if (body.is_object() && body.get_object().at_key("contentTypes").get(kinds) == simdjson::SUCCESS) {
    // A list names exactly what is wanted, so everything starts switched off: ["vod","live"]
    // searches movies and channels, and an empty list searches nothing. Unknown words and entries
    // that are not strings are ignored. A "contentTypes" that is not an array falls through to the
    // flags.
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
  // A kind that is not searched keeps its empty array, so the answer has all three keys whatever
  // was asked for. The results are joined in as raw text, so search_kind_json has to return
  // complete JSON.
  std::string c = "[]", v = "[]", s = "[]";
  if (channels) c = search_kind_json("channels", query, limit, 0, include_hidden, include_adult);
  if (movies) v = search_kind_json("vod", query, limit, 0, include_hidden, include_adult);
  if (series) s = search_kind_json("series", query, limit, 0, include_hidden, include_adult);
  return json_response("{ \"success\": true, \"results\": { \"channels\": " + c + ", \"vod\": " + v +
                       ", \"series\": " + s + " } }");
}

// Lists a provider's content in one of two shapes: without a category, every category with its
// items nested inside; with one, a flat "items" array. `kind` comes from the route and is replaced
// when the path names one.
vp::HttpResponse ManagementApi::handle_browse(const vp::HttpRequest& request, std::string kind) {
  const auto provider_id = resolve_provider_id(request);
  const auto category = query_param(request, "category_id");
  const auto pieces = request.split_path();
  // For "/api/v1/browse/7/movies" the pieces are api, v1, browse, 7 and movies, so the kind is
  // pieces[4]; the next line turns it into "vod", the word the store uses.
  if (pieces.size() >= 5 && pieces[0] == "api" && pieces[1] == "v1" && pieces[2] == "browse") kind = pieces[4];
  if (kind == "movies") kind = "vod";
  if (!provider_id) return bad_request_response("Missing provider ID");
  if (!content_store_) return unavailable_response("Browse failed");
  try {
    std::string provider_name;
    // Only the display name is looked up here. It stays empty when no provider has this id, and
    // the listing goes on.
    if (*provider_id > 0) {
      for (const auto& row : content_store_->get_all_providers()) {
        if (row.id == *provider_id) {
          provider_name = row.name;
          break;
        }
      }
    }
    // Expects the writer to be inside an open array. A kind other than live, vod or series writes
    // nothing, which leaves that array empty.
    auto write_items = [&](json::JsonWriter& writer, int64_t category_id) {
      auto item = [&](int64_t id, const std::string& name, const char* id_key, auto id_value) {
        writer.begin_object();
        writer.field_int("id", id);
        writer.field_string("name", name);
        // The type of the record's own id decides at compile time how it is written: an int64_t
        // becomes a JSON number, anything else goes out as a string.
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
    // An empty category_id counts as none given. This branch queries the items once for each
    // category, so its cost grows with the number of categories.
    if (!category || category->empty()) {
      writer.key("categories");
      writer.begin_array();
      for (const auto& row : content_store_->get_categories(*provider_id, kind)) {
        writer.begin_object();
        writer.field_int("id", row.id);
        writer.field_string("name", row.name);
        // The item list is named after the kind: "channels", "movies" or "series". For any other
        // kind the pointer is null and the category is written without a list.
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
      if (!category_id) return bad_request_response("Invalid category_id");
      writer.key("items");
      writer.begin_array();
      write_items(writer, *category_id);
      writer.end_array();
    }
    writer.end_object();
    return json_response(writer.str());
  } catch (const std::exception& e) {
    // The exception's text goes to the log only; the client gets the general message.
    log::error(std::string("Browse failed: ") + e.what(), kComponent);
    return server_error_response("Browse failed");
  }
}

// Finds the series row in the local catalogue, then asks the owning provider for episodes and
// extra details, and merges the two. The row's own value wins wherever it is set. The id comes
// from the query or, failing that, from the path; a provider named by either narrows the lookup.
vp::HttpResponse ManagementApi::handle_get_series_details(const vp::HttpRequest& request) {
  const std::string handler = "handle_get_series_details";
  std::string id = query_param(request, "id").value_or("");
  const auto pieces = request.split_path();
  if (id.empty() && pieces.size() >= 5 && pieces[0] == "api" && pieces[1] == "v1" && pieces[2] == "series") {
    id = util::url_decode(pieces[4]);
  }
  if (id.empty()) return bad_request_response("Missing series ID");
  log::info(handler + ": Requested ID = " + id, kComponent);
  std::optional<int64_t> provider = requested_provider(request);
  // A provider_id in the query takes precedence over the path. The word "details" in this position
  // belongs to the route, so it is not looked up as a provider.
  if (!provider && pieces.size() >= 5 && pieces[3] != "details" && content_store_) {
    // The console's form ".../series/<provider>/<series id>".
    const std::string reference = util::url_decode(pieces[3]);
    // Digits are taken as a provider id and anything else as a provider name. If neither gives a
    // positive id, `provider` stays empty and the series is looked up without one.
    const int64_t found = all_digits(reference) ? leading_integer(reference).value_or(0)
                                                : content_store_->get_provider_id(reference);
    if (found > 0) provider = found;
  }
  // The current generation only, the exact row id before a series id that
  // happens to look the same, and the request's provider when it names one.
  std::optional<content::SeriesRecord> found;
  if (content_store_) {
    found = content_store_->with_connection([&](sqlite3* db) { return content::current_series(db, id, provider); });
  }
  // Also covers an unavailable store, since `found` is then never filled. Past this point
  // content_store_ is known to be set and is used without another check.
  if (!found) {
    log::warning(handler + ": ID " + id + " not found in series table", kComponent);
    return vp::HttpResponse::not_found();
  }
  const content::SeriesRecord& row = *found;
  // The catalogue keeps no episodes and often little of the description:
  // the provider's panel has both.
  SeriesEpisodes episodes;
  // When the owning provider is no longer there, the fetch is skipped and the answer is built from
  // the row alone.
  if (auto owner = content_store_->get_provider(row.provider_id)) episodes = fetch_series_episodes(*owner, row.series_id);
  const PanelInfo& panel = episodes.info;
  // Returns a reference to one of its arguments, so both must outlive the result; `cover` below
  // relies on this. Passing a temporary would leave it dangling.
  auto either = [](const std::string& own, const std::string& fallback) -> const std::string& {
    return own.empty() ? fallback : own;
  };
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("info");
  writer.begin_object();
  writer.field_string("name", either(row.name, panel.name));
  writer.field_string("plot", either(row.plot, panel.plot));
  writer.field_string("cast", either(row.cast, panel.cast));
  writer.field_string("director", either(row.director, panel.director));
  writer.field_string("genre", either(row.genre, panel.genre));
  writer.field_string("releaseDate", either(row.release_date, panel.release_date));
  // A rating of 0 or less counts as missing and gives way to the panel's.
  writer.field_double("rating", row.rating > 0 ? row.rating : panel.rating);
  const std::string& cover = either(row.cover, panel.cover);
  writer.field_string("cover", cover);
  writer.field_string("youtubeTrailer", panel.youtube_trailer);
  writer.key("backdropPath");
  writer.begin_array();
  // The cover stands in when the panel has no backdrops; with neither, the array is written empty.
  if (!panel.backdrops.empty()) {
    for (const std::string& path : panel.backdrops) writer.value_string(path);
  } else if (!cover.empty()) {
    writer.value_string(cover);
  }
  writer.end_array();
  writer.end_object();
  writer.key("seasons");
  // Inserted unescaped, so seasons_json and episodes_json must each already be a complete JSON
  // value.
  writer.value_raw(episodes.seasons_json);
  writer.key("episodes");
  writer.value_raw(episodes.episodes_json);
  writer.end_object();
  return json_response(writer.str());
}

// Looks a movie up by stream id first and by row id second, then adds the description from the
// provider's panel. Only a request with neither parameter is a bad request; ids that are malformed
// or unknown end in a 404.
vp::HttpResponse ManagementApi::handle_get_vod_details(const vp::HttpRequest& request) {
  const std::string handler = "handle_get_vod_details";
  auto id = query_param(request, "id");
  // The web console names a movie by its provider and the panel's stream id.
  const auto stream_id = query_param(request, "stream_id");
  if (!id && !stream_id) return bad_request_response("Missing VOD ID");
  log::info(handler + ": Requested ID = " + (id ? *id : "stream " + *stream_id), kComponent);
  std::optional<content::VodRecord> found;
  const auto provider = requested_provider(request);
  // A stream id is used only together with a provider: stream_id=55 with provider_id=3 looks up
  // stream 55 of provider 3, while stream_id=55 alone skips this step and needs `id` to find
  // anything.
  if (stream_id && provider && all_digits(*stream_id) && content_store_) {
    const int64_t stream = leading_integer(*stream_id).value_or(0);
    found = content_store_->with_connection(
        [&](sqlite3* db) { return content::current_vod_by_stream(db, *provider, stream); });
  }
  const std::optional<int64_t> row_id = id && all_digits(*id) ? leading_integer(*id) : std::nullopt;
  // Tried only when the stream lookup gave nothing. Here the provider is optional and is passed on
  // as it is, empty or not.
  if (!found && row_id && content_store_) {
    found = content_store_->with_connection([&](sqlite3* db) { return content::current_vod(db, *row_id, provider); });
  }
  if (!found) {
    // One of the two is present, as checked at the top, so reading *stream_id when `id` is missing
    // is valid.
    log::warning(handler + ": ID " + (id ? *id : *stream_id) + " not found in VOD table", kComponent);
    return vp::HttpResponse::not_found();
  }
  const content::VodRecord& row = *found;
  // A movie row holds no description: the provider's panel has it.
  PanelInfo panel;
  if (auto owner = content_store_->get_provider(row.provider_id)) panel = fetch_vod_info(*owner, row.stream_id);
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("info");
  writer.begin_object();
  writer.field_string("title", row.name);
  writer.field_string("plot", panel.plot);
  writer.field_string("cast", panel.cast);
  writer.field_string("director", panel.director);
  writer.field_string("genre", panel.genre);
  writer.field_string("releaseDate", panel.release_date);
  writer.field_double("rating", row.rating > 0 ? row.rating : panel.rating);
  writer.field_string("duration", panel.duration);
  writer.field_string("youtubeTrailer", panel.youtube_trailer);
  writer.key("backdropPath");
  writer.begin_array();
  if (!panel.backdrops.empty()) {
    for (const std::string& path : panel.backdrops) writer.value_string(path);
  } else if (!row.logo.empty()) {
    // The row's logo is the fallback picture when the panel lists no backdrops.
    writer.value_string(row.logo);
  }
  writer.end_array();
  writer.field_int("tmdbId", panel.tmdb_id);
  writer.end_object();
  writer.key("movieData");
  writer.begin_object();
  writer.field_int("streamId", row.stream_id);
  writer.field_string("name", row.name);
  writer.field_string("containerExtension", row.container_extension);
  writer.field_string("directSource", "");
  writer.end_object();
  writer.end_object();
  return json_response(writer.str());
}

// Answers for the one channel in "id": the store returns the events of the window as records,
// which are turned into JSON here. The store is checked before the parameters, so without a guide
// even a malformed request gets the unavailable answer.
vp::HttpResponse ManagementApi::handle_epg_events(const vp::HttpRequest& request) {
  if (!epg_store_) return unavailable_response("EPG Store not available");
  GuideWindow window;
  if (auto error = read_window(request, "id", window)) return *error;
  return json_response(epg::events_to_json(epg_store_->get_window(window.ids, window.from, window.to)));
}

// The same window for several channels at once. Unlike get_window, get_batch returns finished JSON
// text, which is sent as it is.
vp::HttpResponse ManagementApi::handle_epg_batch(const vp::HttpRequest& request) {
  if (!epg_store_) return unavailable_response("EPG Store not available");
  GuideWindow window;
  if (auto error = read_window(request, "ids", window)) return *error;
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  for (auto piece : util::split(window.ids, ',')) {
    std::string id(piece);
    // Drops empty pieces and repeats while keeping the order of first appearance: "a,,b,a" becomes
    // a, b. The set takes its own copy before the id is moved into the list. If nothing is left,
    // the store is asked with an empty list.
    if (!id.empty() && seen.insert(id).second) list.push_back(std::move(id));
  }
  return json_response(epg_store_->get_batch(list, window.from, window.to));
}

}  // namespace catalog::api
