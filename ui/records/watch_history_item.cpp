/*
 * Converts watch-history records between variant maps and JSON objects, checking the type of every
 * value it stores. The typed reader looks at "type" and hands the map to the movie, episode or
 * base reader; each of these fills the shared fields through `readBase` and then adds its own.
 * Small helpers do the checks and throw on the first bad value, so a caller gets a whole record or
 * none. Writing goes the other way: the derived records start from the base object and insert
 * their own keys on top.
 */
#include "records/watch_history_item.h"

#include <cmath>

#include <QJsonValue>

#include "zenthra/zenthra_exception.h"

namespace app {
namespace {

// Never returns, which lets the readers below go on after a failed check as if the value were
// good.
[[noreturn]] void wrongType(const QString& key, const char* wanted) {
  throw zenthra::TypeError(QStringLiteral("watch history \"%1\" must be %2").arg(key, QLatin1String(wanted)));
}

// Two cases count as null: an absent key, for which `QVariantMap::value` gives an invalid variant,
// and a JSON null, which is held as `Nullptr`.
bool isNull(const QVariant& value) { return !value.isValid() || value.typeId() == QMetaType::Nullptr; }

// Gives no value for anything that is not a whole number; the callers turn that into an exception,
// since only they know the key.
std::optional<int64_t> asInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
      return value.toLongLong();
    case QMetaType::Double: {
      // JSON has one number kind; a whole number read as double is still one.
      const double number = value.toDouble();
      // The limit lies just under 2^53 (about 9.007e15), up to which a double holds each whole
      // number exactly, and it keeps the cast in range. So 5.0 gives 5, while 5.5, an infinity or
      // NaN gives nothing.
      if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.0e15) {
        return static_cast<int64_t>(number);
      }
      return std::nullopt;
    }
    // Texts and booleans end here too: "7" is not converted to 7.
    default:
      return std::nullopt;
  }
}

QString requiredText(const QVariantMap& json, const QString& key) {
  const QVariant value = json.value(key);
  if (value.typeId() != QMetaType::QString) wrongType(key, "a text");
  return value.toString();
}

std::optional<QString> optionalText(const QVariantMap& json, const QString& key) {
  const QVariant value = json.value(key);
  if (isNull(value)) return std::nullopt;
  if (value.typeId() != QMetaType::QString) wrongType(key, "a text or null");
  return value.toString();
}

// A missing key needs no test of its own: its invalid variant has none of the number types, so
// `asInteger` gives nothing and the same error is raised.
int64_t requiredInteger(const QVariantMap& json, const QString& key) {
  const auto number = asInteger(json.value(key));
  if (!number) wrongType(key, "an integer");
  return *number;
}

std::optional<int64_t> optionalInteger(const QVariantMap& json, const QString& key) {
  const QVariant value = json.value(key);
  if (isNull(value)) return std::nullopt;
  const auto number = asInteger(value);
  if (!number) wrongType(key, "an integer or null");
  return number;
}

QJsonValue orNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }
QJsonValue orNull(const std::optional<int64_t>& number) {
  return number ? QJsonValue(static_cast<qint64>(*number)) : QJsonValue();
}

// Two is the least width, not the greatest: 7 gives "07" and 123 gives "123".
QString padded(int64_t number) { return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')); }

}  // namespace

// Leaves `title` to the callers, because an episode builds its title instead of reading one.
void WatchHistoryItem::readBase(const QVariantMap& json) {
  imdbId = optionalText(json, QStringLiteral("imdbId"));
  tmdbId = optionalText(json, QStringLiteral("tmdbId"));
  providerName = requiredText(json, QStringLiteral("providerName"));
  lastWatchedTimestamp = requiredInteger(json, QStringLiteral("lastWatchedTimestamp"));
  const QVariant watchedValue = json.value(QStringLiteral("watched"));
  if (isNull(watchedValue)) {
    watched = false;
  } else if (watchedValue.typeId() == QMetaType::Bool) {
    watched = watchedValue.toBool();
  } else {
    wrongType(QStringLiteral("watched"), "a boolean");
  }
  progressMs = optionalInteger(json, QStringLiteral("progressMs")).value_or(0);
}

WatchHistoryItem WatchHistoryItem::fromJson(const QVariantMap& json) {
  WatchHistoryItem item;
  item.title = requiredText(json, QStringLiteral("title"));
  item.readBase(json);
  return item;
}

std::shared_ptr<WatchHistoryItem> WatchHistoryItem::fromTypedJson(const QVariantMap& json) {
  // An absent "type" reads as an empty text and so falls through to the base record.
  const QString type = json.value(QStringLiteral("type")).toString();
  if (type == QLatin1String("movie")) return std::make_shared<MovieWatchHistoryItem>(MovieWatchHistoryItem::fromJson(json));
  if (type == QLatin1String("episode")) {
    return std::make_shared<EpisodeWatchHistoryItem>(EpisodeWatchHistoryItem::fromJson(json));
  }
  // The pointer is to the base class, but `toJson` is virtual, so a movie or an episode still
  // writes its full record through it.
  return std::make_shared<WatchHistoryItem>(fromJson(json));
}

QJsonObject WatchHistoryItem::toJson() const {
  QJsonObject json;
  json.insert(QStringLiteral("title"), title);
  json.insert(QStringLiteral("imdbId"), orNull(imdbId));
  json.insert(QStringLiteral("tmdbId"), orNull(tmdbId));
  json.insert(QStringLiteral("providerName"), providerName);
  json.insert(QStringLiteral("lastWatchedTimestamp"), static_cast<qint64>(lastWatchedTimestamp));
  json.insert(QStringLiteral("watched"), watched);
  json.insert(QStringLiteral("progressMs"), static_cast<qint64>(progressMs));
  return json;
}

MovieWatchHistoryItem MovieWatchHistoryItem::fromJson(const QVariantMap& json) {
  MovieWatchHistoryItem item;
  item.title = requiredText(json, QStringLiteral("title"));
  item.readBase(json);
  item.movieId = optionalInteger(json, QStringLiteral("movieId"));
  item.year = optionalInteger(json, QStringLiteral("year"));
  return item;
}

QJsonObject MovieWatchHistoryItem::toJson() const {
  QJsonObject json = WatchHistoryItem::toJson();
  json.insert(QStringLiteral("type"), QStringLiteral("movie"));
  json.insert(QStringLiteral("movieId"), orNull(movieId));
  json.insert(QStringLiteral("year"), orNull(year));
  return json;
}

EpisodeWatchHistoryItem EpisodeWatchHistoryItem::fromJson(const QVariantMap& json) {
  EpisodeWatchHistoryItem item;
  // Must come before the two resets below, since it fills those ids. They are still type-checked
  // on the way: a number under "imdbId" fails even though the value is then dropped.
  item.readBase(json);
  item.imdbId.reset();
  item.tmdbId.reset();
  item.seriesTitle = requiredText(json, QStringLiteral("seriesTitle"));
  item.seriesImdbId = optionalText(json, QStringLiteral("seriesImdbId"));
  item.seriesTmdbId = optionalText(json, QStringLiteral("seriesTmdbId"));
  item.seasonNumber = requiredInteger(json, QStringLiteral("seasonNumber"));
  item.episodeNumber = requiredInteger(json, QStringLiteral("episodeNumber"));
  item.episodeTitle = optionalText(json, QStringLiteral("episodeTitle"));
  item.episodeId = optionalInteger(json, QStringLiteral("episodeId"));
  // Season 1, episode 2 without an episode title gives "S01E02". Only an absent or null title
  // takes this fallback; an empty text counts as a title. Both numbers must have been read by now.
  item.title = item.episodeTitle.value_or(QStringLiteral("S") + padded(item.seasonNumber) + QStringLiteral("E") +
                                          padded(item.episodeNumber));
  return item;
}

QJsonObject EpisodeWatchHistoryItem::toJson() const {
  QJsonObject json = WatchHistoryItem::toJson();
  // `insert` replaces the value of an existing key, so these two nulls override whatever the base
  // wrote, even if the ids were set after reading. The "title" from the base stays, though the
  // episode reader ignores it and derives it again.
  json.insert(QStringLiteral("imdbId"), QJsonValue());
  json.insert(QStringLiteral("tmdbId"), QJsonValue());
  json.insert(QStringLiteral("type"), QStringLiteral("episode"));
  json.insert(QStringLiteral("seriesTitle"), seriesTitle);
  json.insert(QStringLiteral("seriesImdbId"), orNull(seriesImdbId));
  json.insert(QStringLiteral("seriesTmdbId"), orNull(seriesTmdbId));
  json.insert(QStringLiteral("seasonNumber"), static_cast<qint64>(seasonNumber));
  json.insert(QStringLiteral("episodeNumber"), static_cast<qint64>(episodeNumber));
  json.insert(QStringLiteral("episodeTitle"), orNull(episodeTitle));
  json.insert(QStringLiteral("episodeId"), orNull(episodeId));
  return json;
}

}  // namespace app
