#pragma once
// The watch-history records the UI reads from the worker's answers: a movie
// or an episode with its resume position and watched flag.
//
// Reading (`fromJson`) is strict: a required key that is missing, or a value
// of another type than stated, raises zenthra::TypeError. Absent optional
// keys read as null, "watched" as false and "progressMs" as 0.
#include <cstdint>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace app {

class WatchHistoryItem {
 public:
  WatchHistoryItem() = default;
  virtual ~WatchHistoryItem() = default;

  QString title;
  std::optional<QString> imdbId;
  std::optional<QString> tmdbId;
  QString providerName;
  int64_t lastWatchedTimestamp = 0;
  bool watched = false;
  int64_t progressMs = 0;
  // How long it runs, as its player reported it; not part of the store's record.
  std::optional<int64_t> durationMs;

  static WatchHistoryItem fromJson(const QVariantMap& json);
  // "type" "movie" or "episode" picks the record, anything else the base.
  static std::shared_ptr<WatchHistoryItem> fromTypedJson(const QVariantMap& json);
  // Keys in a fixed order; nulls written as JSON null.
  virtual QJsonObject toJson() const;

 protected:
  void readBase(const QVariantMap& json);
};

class MovieWatchHistoryItem : public WatchHistoryItem {
 public:
  std::optional<int64_t> movieId;
  std::optional<int64_t> year;

  static MovieWatchHistoryItem fromJson(const QVariantMap& json);
  QJsonObject toJson() const override;
};

class EpisodeWatchHistoryItem : public WatchHistoryItem {
 public:
  QString seriesTitle;
  std::optional<QString> seriesImdbId;
  std::optional<QString> seriesTmdbId;
  int64_t seasonNumber = 0;
  int64_t episodeNumber = 0;
  std::optional<QString> episodeTitle;
  std::optional<int64_t> episodeId;

  // `title` is the episode title, else "SxxEyy"; `imdbId`/`tmdbId` are null.
  static EpisodeWatchHistoryItem fromJson(const QVariantMap& json);
  QJsonObject toJson() const override;
};

}  // namespace app
