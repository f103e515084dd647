#pragma once
// Seasons, episodes and the descriptive block of one series, for the series
// details answer. The
// catalogue keeps series rows but no episodes, so they are asked of the
// provider's Xtream panel (get_series_info) when the details are requested.
//
// Blocking: one HTTP request on the caller's thread, at most
// kSeriesInfoTimeoutSeconds. Never throws; a provider that is not an Xtream
// panel, a failed request or an answer of another shape gives no seasons and
// no episodes (the failure is logged with the credentials masked).

#include <cstdint>
#include <string>

#include "api/panel_info.h"
#include "content/records.h"

namespace catalog::api {

inline constexpr uint32_t kSeriesInfoTimeoutSeconds = 15;

struct SeriesEpisodes {
  // [{"seasonNumber","name","episodeCount"}], by season number.
  std::string seasons_json = "[]";
  // {"<season>":[{"id","episodeNum","title","season","info":{"name","duration","rating","plot"}}]}
  std::string episodes_json = "{}";
  // The answer's own "info" block: what the catalogue row lacks comes from it.
  PanelInfo info;
};

SeriesEpisodes fetch_series_episodes(const content::ProviderRecord& provider, const std::string& series_id);

// The two documents made from a panel's get_series_info answer text.
SeriesEpisodes series_episodes_from_answer(const std::string& answer);

}  // namespace catalog::api
