/*
 * Asks a provider's panel for one series and reshapes the answer into two JSON texts, a season
 * list and a map from season number to episodes. fetch_series_episodes makes the request and hands
 * the body to series_episodes_from_answer. There, declared seasons and listed episodes meet in one
 * map ordered by season number, so either source alone can create a season. Episodes become JSON
 * text as they are read, and the final loop only joins those texts.
 */
#include "api/series_episodes.h"

#include <map>
#include <vector>

#include <simdjson.h>

#include "content/provider_kind.h"
#include "frame/credential_mask.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/http_client.h"
#include "ingest/xtream_values.h"
#include "parsers/json_document.h"
#include "parsers/json_members.h"
#include "parsers/xtream_answer.h"
#include "xtream/url_builders.h"

namespace catalog::api {

namespace {

using simdjson::dom::element;

// What is gathered for one season number. A count of -1 means no declaration was seen, as for a
// season known only from its episodes.
struct Season {
  std::string name;
  int64_t declared_count = -1;
  std::vector<std::string> episodes;  // each a written episode object
};

// Text members as they are; numbers in decimal (panels send both).
std::string text_of(const element& object, const char* name) {
  element storage;
  const element* value = parsers::find_member(object, name, storage);
  if (!value) return {};
  if (value->is_string()) return std::string(parsers::json_string_value(value));
  // A whole number 123 becomes "123"; a fraction, boolean, null, array or object falls through to
  // the empty text.
  if (value->is_int64() || value->is_uint64()) return std::to_string(parsers::json_int64_value(value));
  return {};
}

// The episode must be an object, which the caller checks. The season is passed in so that the
// written field agrees with the key the episode is filed under.
std::string write_episode(const element& episode, int64_t season) {
  json::JsonWriter w;
  w.begin_object();
  std::string id = text_of(episode, "id");
  if (id.empty()) id = text_of(episode, "episode_id");
  w.field_string("id", id);
  w.field_int("episodeNum", parsers::get_json_int64(episode, "episode_num"));
  w.field_string("title", parsers::get_json_string_view(episode, "title"));
  w.field_int("season", season);
  w.key("info");
  w.begin_object();
  element info;
  // An info that is missing or of another type, such as an empty array, still gives an info block,
  // with empty texts and a rating of 0.
  const bool has_info = episode.get_object().at_key("info").get(info) == simdjson::SUCCESS && info.is_object();
  w.field_string("name", has_info ? parsers::get_json_string_view(info, "name") : std::string_view());
  w.field_string("duration", has_info ? text_of(info, "duration") : std::string());
  // Panels send the rating as a number or as its text.
  element rating_storage;
  w.field_double("rating", has_info ? parsers::json_item_double(parsers::find_member(info, "rating", rating_storage)) : 0.0);
  w.field_string("plot", has_info ? parsers::get_json_string_view(info, "plot") : std::string_view());
  w.end_object();
  // The player's address ends in the episode's own container: without it an
  // .mkv or .mp4 episode would be asked for as .ts.
  w.field_string("containerExtension", text_of(episode, "container_extension"));
  w.field_string("directSource", text_of(episode, "direct_source"));
  w.end_object();
  return w.take();
}

}  // namespace

SeriesEpisodes series_episodes_from_answer(const std::string& answer) {
  SeriesEpisodes out;
  // The parser owns the document and the elements only point into it, so it must outlive the last
  // episode written below.
  simdjson::dom::parser parser;
  element root;
  if (parsers::parse_json(parser, answer, root) != simdjson::SUCCESS || !root.is_object()) return out;
  element info;
  if (root.get_object().at_key("info").get(info) == simdjson::SUCCESS) out.info = panel_info_from(info);
  std::map<int64_t, Season> seasons;
  simdjson::dom::array declared;
  if (root.get_object().at_key("seasons").get(declared) == simdjson::SUCCESS) {
    parsers::for_each_object(declared, [&](const element& season) {
      // A season number declared twice shares one entry, and the later name and count win.
      Season& entry = seasons[parsers::get_json_int64(season, "season_number")];
      entry.name = parsers::get_json_string(season, "name");
      entry.declared_count = parsers::get_json_int64(season, "episode_count");
    });
  }
  element episodes;
  if (root.get_object().at_key("episodes").get(episodes) == simdjson::SUCCESS) {
    parsers::for_each_episode(episodes, [&](const element& episode) {
      if (!episode.is_object()) return;
      element storage;
      const int64_t season = parsers::find_member(episode, "season", storage)
                                 ? parsers::get_json_int64(episode, "season")
                                 : parsers::get_json_int64(episode, "season_num");
      // Creates the entry when the season was not declared; its name stays empty and is written
      // below as, say, "Season 3".
      seasons[season].episodes.push_back(write_episode(episode, season));
    });
  }
  json::JsonWriter list;
  list.begin_array();
  std::string by_season = "{";
  for (const auto& [number, season] : seasons) {
    list.begin_object();
    list.field_int("seasonNumber", number);
    list.field_string("name", season.name.empty() ? "Season " + std::to_string(number) : season.name);
    // Listed episodes outrank the declaration: 10 declared and 8 listed gives 8, 10 declared and
    // none listed gives 10, and neither gives 0.
    list.field_int("episodeCount", season.episodes.empty() && season.declared_count > 0
                                       ? season.declared_count
                                       : int64_t(season.episodes.size()));
    list.end_object();
    // A season without episodes stays in the list but gets no key in the episode map.
    if (season.episodes.empty()) continue;
    // Anything beyond the opening brace means a season was already written, so a comma is due, as
    // in {"1":[a,b],"2":[c]}.
    if (by_season.size() > 1) by_season += ",";
    by_season += "\"" + std::to_string(number) + "\":[";
    for (size_t i = 0; i < season.episodes.size(); ++i) by_season += (i ? "," : "") + season.episodes[i];
    by_season += "]";
  }
  list.end_array();
  out.seasons_json = list.take();
  out.episodes_json = by_season + "}";
  return out;
}

SeriesEpisodes fetch_series_episodes(const content::ProviderRecord& provider, const std::string& series_id) {
  if (content::provider_kind(provider.type) != content::ProviderKind::kXtream || provider.url.empty() || series_id.empty()) return {};
  const std::string url = xtream::series_info_url(provider.url, provider.username, provider.password, series_id);
  try {
    http::HttpClient client(nullptr);
    auto result = client.get(url, {}, false, kSeriesInfoTimeoutSeconds);
    if (result.status_code != 200) {
      log::warning("Series info request failed (" + std::to_string(result.status_code) + " " + result.error +
                       "): " + log::mask_credentials(url),
                   "ManagementApi");
      return {};
    }
    // Inside the try, so an exception while the answer is reshaped also ends in the empty result.
    return series_episodes_from_answer(result.body);
  } catch (const std::exception& e) {
    log::warning(std::string("Series info request failed: ") + e.what(), "ManagementApi");
    return {};
  }
}

}  // namespace catalog::api
