#pragma once
// The descriptive block ("info") of a panel's get_vod_info and
// get_series_info answers: plot, cast, director, genre, release date,
// rating, duration, trailer, TMDB id, cover and backdrops. The catalogue rows
// hold little or none of it (a movie row has no text at all), so the details
// answers take it from the panel when they are asked.
//
// Panels differ in the keys and types they send: "plot" or "description",
// "cast" or "actors", "releasedate", "releaseDate" or "release_date", a
// rating as a number or as text ("7.5", "8/10"), a TMDB id as either.
//
// fetch_vod_info blocks: one HTTP request on the caller's thread, at most
// kPanelInfoTimeoutSeconds. Neither function throws; a provider that is not
// an Xtream panel, a failed request or an answer of another shape gives an
// empty PanelInfo (the failure is logged with the credentials masked).

#include <cstdint>
#include <string>
#include <vector>

#include <simdjson.h>

#include "content/records.h"

namespace catalog::api {

inline constexpr uint32_t kPanelInfoTimeoutSeconds = 15;

struct PanelInfo {
  std::string name;
  std::string plot;
  std::string cast;
  std::string director;
  std::string genre;
  std::string release_date;
  double rating = 0;
  std::string duration;  // as the panel writes it ("01:30:00")
  std::string youtube_trailer;
  int64_t tmdb_id = 0;
  std::string cover;
  std::vector<std::string> backdrops;
};

// The "info" object of a panel's answer; anything else gives an empty block.
PanelInfo panel_info_from(const simdjson::dom::element& info);

// The "info" block of a get_vod_info answer text.
PanelInfo vod_info_from_answer(const std::string& answer);

PanelInfo fetch_vod_info(const content::ProviderRecord& provider, int64_t stream_id);

}  // namespace catalog::api
