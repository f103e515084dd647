#pragma once
// Small JSON helpers shared by the catalogue records' readers and writers.
// Plain functions; any thread.

#include <optional>
#include <utility>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "rest/json_reader.h"

namespace app::catalog {

inline QJsonValue orNull(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }
inline QJsonValue orNull(const std::optional<qint64>& value) {
  return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue();
}

// A real number; an integer is taken as one, a text fails.
inline double realOf(const toolkit::JsonReader& reader, toolkit::JsonReader::Keys keys, double fallback) {
  return reader.real(keys, fallback);
}

// Each element's text form (7 becomes "7").
QStringList textsOfAny(const QJsonArray& array);
// Each element must be a text.
QStringList strictTexts(const QJsonArray& array, const char* key);
// Required JSON array under `key` (absent, null or another type fails).
QJsonArray requiredArray(const toolkit::JsonReader& reader, const char* key);
// Required JSON object under `key`.
toolkit::JsonReader requiredChild(const toolkit::JsonReader& reader, const char* key);

QJsonArray toArray(const QStringList& texts);

// The seasons list and the episode map ({"<season key>": [episodes]}) of a
// series answer, for any season and episode records with `toJson`.
template <typename Seasons, typename EpisodeSeasons>
std::pair<QJsonArray, QJsonObject> seasonsAndEpisodesJson(const Seasons& seasons, const EpisodeSeasons& episodes) {
  QJsonArray seasonList;
  for (const auto& season : seasons) seasonList.append(season.toJson());
  QJsonObject episodeMap;
  for (const auto& season : episodes) {
    QJsonArray list;
    for (const auto& episode : season.episodes) list.append(episode.toJson());
    episodeMap.insert(season.seasonKey, list);
  }
  return {seasonList, episodeMap};
}

}  // namespace app::catalog
