#pragma once
// How the end of an episode finds the one that follows, without asking the
// core: every episode is numbered (an "SxxEyy" in its title wins over its
// own fields, a number below 1 falls back to the field, a negative result is
// skipped), the list is ordered by season then episode, and the episode
// after the current pair is the first one that differs from it. So
// same-number twins are passed over and the next season follows the last
// episode of a season; after the last episode there is none. Plain
// functions; any thread.
#include <cstdint>
#include <optional>

#include <QList>

#include "records/xseries.h"

namespace app::details {

struct NumberedEpisode {
  catalog::XSeriesEpisode episode;
  int64_t season = 0;
  int64_t number = 0;
};

QList<NumberedEpisode> numberEpisodes(const catalog::XSeries& series);
std::optional<NumberedEpisode> episodeAfter(const catalog::XSeries& series, int64_t season, int64_t episode);

// The first integer of "[?&]series_id=(\d+)" in a link, or none.
std::optional<QString> seriesIdFromLink(const QString& link);
// The season of an "SxxEyy" in a title when it parses, else `fallback`.
int64_t seasonFromTitle(const QString& title, int64_t fallback);

}  // namespace app::details
