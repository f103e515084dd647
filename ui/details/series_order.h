#pragma once
// The series page's ordering rules, kept apart from the page so they can be
// checked alone: the order of season keys, which seasons open expanded, and
// the flat row index of the episodes of the expanded seasons.
//
// Season keys that read as integers come first, in numeric order (1, 2,
// 10); any other key follows them in text order, so a panel's odd key never
// fails the page. Plain functions; any thread.
#include <cstdint>
#include <optional>

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "records/watch_history_item.h"

namespace app::details {

// Season number (decimal text) → episode number → entry.
using SeriesWatchHistory = QMap<QString, QMap<int64_t, EpisodeWatchHistoryItem>>;

QStringList orderSeasonKeys(QStringList keys);

// First rule that applies: a single season; the resume season's key (also
// when no such key exists, then nothing opens); the first season, in the
// given order, with an unwatched entry that has a position; else none.
QSet<QString> determineExpandedSeasons(const QStringList& orderedKeys, std::optional<int64_t> resumeSeason,
                                       const SeriesWatchHistory& history);

// min(progress / 30 min, 0.95) for an unwatched episode with a position, else 0.
double episodeProgressFraction(int64_t progressMs, bool watched);

}  // namespace app::details
