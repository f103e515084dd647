/*
 * Turns a panel's JSON answer into a PanelInfo. fetch_vod_info sends the request and passes the
 * body of a 200 answer to vod_info_from_answer, which parses it and hands the "info" object to
 * panel_info_from. A stage that cannot go on returns a default PanelInfo, so a caller sees empty
 * fields and zeros instead of an error.
 */
#include "api/panel_info.h"

#include "content/provider_kind.h"
#include "frame/credential_mask.h"
#include "frame/logger.h"
#include "http/http_client.h"
#include "ingest/xtream_values.h"
#include "parsers/json_document.h"
#include "parsers/json_members.h"
#include "xtream/url_builders.h"

namespace catalog::api {

namespace {

using simdjson::dom::element;

// The first non-empty text of the named members; numbers in decimal.
std::string first_text(const element& object, std::initializer_list<const char*> names) {
  // The order of the names is the order of preference. An empty member does not end the search:
  // {"plot": "", "description": "A heist"} gives "A heist".
  for (const char* name : names) {
    element storage;
    const element* value = parsers::find_member(object, name, storage);
    if (!value) continue;
    std::string text = parsers::json_value_to_string(*value);
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace

PanelInfo panel_info_from(const element& info) {
  PanelInfo out;
  if (!info.is_object()) return out;
  out.name = first_text(info, {"name", "o_name"});
  out.plot = first_text(info, {"plot", "description"});
  out.cast = first_text(info, {"cast", "actors"});
  out.director = first_text(info, {"director"});
  out.genre = first_text(info, {"genre"});
  out.release_date = first_text(info, {"releasedate", "releaseDate", "release_date"});
  element storage;
  out.rating = parsers::json_item_double(parsers::find_member(info, "rating", storage));
  // A rating of 0 or less counts as not given. A rating_5based of 3.5 then becomes 7, while a
  // positive rating is kept and the five-star value is not read.
  if (out.rating <= 0) {
    // Some panels send only the five-star scale.
    const double five = parsers::json_item_double(parsers::find_member(info, "rating_5based", storage));
    if (five > 0) out.rating = five * 2;
  }
  out.duration = first_text(info, {"duration", "episode_run_time"});
  out.youtube_trailer = first_text(info, {"youtube_trailer"});
  // Caught here, so an id that cannot be converted costs only the id and the other fields still
  // reach the caller.
  try {
    out.tmdb_id = parsers::json_item_int64(parsers::find_member(info, "tmdb_id", storage));
  } catch (const std::exception&) {
    out.tmdb_id = 0;  // beyond any real id
  }
  out.cover = first_text(info, {"movie_image", "cover_big", "cover"});
  simdjson::dom::array backdrops;
  // An array is taken entry by entry, skipping entries that are empty or not text. When the member
  // is no array, it is read as one single path.
  if (info.get_object().at_key("backdrop_path").get(backdrops) == simdjson::SUCCESS) {
    for (const element& path : backdrops) {
      std::string_view text;
      if (path.get_string().get(text) == simdjson::SUCCESS && !text.empty()) out.backdrops.emplace_back(text);
    }
  } else if (std::string single = first_text(info, {"backdrop_path"}); !single.empty()) {
    out.backdrops.push_back(std::move(single));
  }
  return out;
}

PanelInfo vod_info_from_answer(const std::string& answer) {
  // The parser owns the memory that root and info point into, so it must live until
  // panel_info_from has copied the texts out.
  simdjson::dom::parser parser;
  element root;
  if (parsers::parse_json(parser, answer, root) != simdjson::SUCCESS || !root.is_object()) return {};
  element info;
  if (root.get_object().at_key("info").get(info) != simdjson::SUCCESS) return {};
  return panel_info_from(info);
}

PanelInfo fetch_vod_info(const content::ProviderRecord& provider, int64_t stream_id) {
  if (content::provider_kind(provider.type) != content::ProviderKind::kXtream || provider.url.empty() || stream_id <= 0)
    return {};
  const std::string url =
      xtream::vod_info_url(provider.url, provider.username, provider.password, std::to_string(stream_id));
  try {
    http::HttpClient client(nullptr);
    auto result = client.get(url, {}, false, kPanelInfoTimeoutSeconds);
    // The URL carries the account's username and password, so it is masked before it goes into the
    // log line.
    if (result.status_code != 200) {
      log::warning("VOD info request failed (" + std::to_string(result.status_code) + " " + result.error +
                       "): " + log::mask_credentials(url),
                   "ManagementApi");
      return {};
    }
    return vod_info_from_answer(result.body);
  } catch (const std::exception& e) {
    log::warning(std::string("VOD info request failed: ") + e.what(), "ManagementApi");
    return {};
  }
}

}  // namespace catalog::api
