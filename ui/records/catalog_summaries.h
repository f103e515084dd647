#pragma once
// The summary records of the core's catalogue answers: a live channel, a
// category (live, movie and series forms), a movie and a series, and the
// combined search answer. Each reads the answer's keys in the order listed
// beside its fields (the first present and not null wins) and writes them
// under the first key, so `fromJson(toJson())` gives the same record.
// `fromJson` throws `toolkit::JsonReadError` when a required field is
// missing or any field has the wrong JSON type. Immutable values; any thread.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>

namespace app::catalog {

struct ChannelSummaryDto {
  qint64 id = 0;                                   // "id": database id
  QString providerName = QStringLiteral("Unknown");  // "providerName"
  QString providerCategoryId = QStringLiteral("0");  // "providerCategoryId"
  qint64 sourceStreamId = 0;                       // "sourceStreamId": the provider's stream id
  QString name = QStringLiteral("Unknown Channel");  // "name"
  QString number;                                  // "number", "num" (text of any value)
  std::optional<QString> logoUrl;                  // "logoUrl"
  std::optional<QString> epgChannelId;             // "epgChannelId", "epg_id" (text of any value)
  std::optional<QString> streamUrl;                // "streamUrl", "url" (text of any value)
  bool isHidden = false;
  bool isAdult = false;
  qint64 tvArchive = 0;          // "tvArchive": 1 when the panel keeps catch-up
  qint64 tvArchiveDuration = 0;  // "tvArchiveDuration": days kept

  static ChannelSummaryDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const ChannelSummaryDto&) const = default;
};

struct CategorySummaryDto {
  qint64 id = 0;               // "id", "dbCategoryId" (required)
  QString providerName;        // required
  QString providerCategoryId;  // required
  QString name;                // required
  qint64 channelCount = 0;     // "channelCount", "count"
  std::optional<qint64> lastUpdated;  // left out of `toJson` when none
  bool isHidden = false;
  bool isAdult = false;

  static CategorySummaryDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const CategorySummaryDto&) const = default;
};

// A movie or series category: the count is "itemCount", else "count".
struct ItemCategorySummaryDto {
  qint64 id = 0;
  QString providerName;
  QString providerCategoryId;
  QString name;
  qint64 itemCount = 0;
  std::optional<qint64> lastUpdated;
  bool isHidden = false;
  bool isAdult = false;

  QJsonObject toJson() const;
  bool operator==(const ItemCategorySummaryDto&) const = default;

 protected:
  void read(const QJsonObject& json);
  // Field by field from a live-form category; lastUpdated is not carried.
  void copyFrom(const CategorySummaryDto& category);
};

struct VodCategorySummaryDto : ItemCategorySummaryDto {
  static VodCategorySummaryDto fromJson(const QJsonObject& json);
  static VodCategorySummaryDto fromCategory(const CategorySummaryDto& category);
};

struct SeriesCategorySummaryDto : ItemCategorySummaryDto {
  static SeriesCategorySummaryDto fromJson(const QJsonObject& json);
  static SeriesCategorySummaryDto fromCategory(const CategorySummaryDto& category);
};

struct VodSummaryDto {
  qint64 id = 0;
  QString providerName;
  QString providerCategoryId;
  // "sourceStreamId", else "stream_id" (the combined search's form; a number
  // or its text).
  qint64 sourceStreamId = 0;
  QString title;                    // "title", "name"
  std::optional<QString> posterUrl;  // "posterUrl", "logo"
  std::optional<qint64> runtimeMinutes;
  bool isHidden = false;
  bool isAdult = false;

  static VodSummaryDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const VodSummaryDto&) const = default;
};

struct SeriesSummaryDto {
  qint64 id = 0;
  QString providerName;
  QString providerCategoryId;
  QString seriesId;                  // "seriesId", "series_id"
  QString title;                     // "title", "name"
  std::optional<QString> posterUrl;  // "posterUrl", "cover"
  bool isHidden = false;
  bool isAdult = false;

  static SeriesSummaryDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const SeriesSummaryDto&) const = default;
};

// The combined search's answer; the empty value stands for "nothing found"
// and is also what a failed search gives (the client tells the two apart).
struct SearchAllResult {
  QList<ChannelSummaryDto> channels;
  QList<VodSummaryDto> vod;
  QList<SeriesSummaryDto> series;

  qsizetype totalCount() const { return channels.size() + vod.size() + series.size(); }
  bool isEmpty() const { return totalCount() == 0; }
  bool isNotEmpty() const { return !isEmpty(); }
  bool operator==(const SearchAllResult&) const = default;
};

}  // namespace app::catalog
