/*
 * Translates downloads between JSON and `DownloadItem`. Reading goes through small helpers that
 * try a snake_case key before its camelCase twin, treat null like a missing key and throw on a
 * wrong type, so one bad field rejects the whole record; unusable headers and date texts that do
 * not parse are tolerated instead. Writing uses camelCase keys alone and leaves out unset
 * optionals, which `fromJson` reads back as unset. The conversion to a catalogue stream goes one
 * way and flattens unset texts to empty strings.
 */
#include "downloads/download_item.h"

#include <QJsonDocument>

#include "rest/json_reader.h"

namespace app {

namespace {

using toolkit::JsonReadError;

// The result points into the caller's `holder`, because `json.value` returns a temporary; it is
// valid only while `holder` lives and is unchanged. A null under the first key falls through to
// the second: {"db_id": null, "dbId": 7} yields 7.
const QJsonValue* first(const QJsonObject& json, const char* a, const char* b, QJsonValue& holder) {
  for (const char* key : {a, b}) {
    // `b` is null for fields that have a single spelling.
    if (!key) continue;
    const QJsonValue v = json.value(key);
    if (!v.isUndefined() && !v.isNull()) {
      holder = v;
      return &holder;
    }
  }
  return nullptr;
}

std::optional<QString> text(const QJsonObject& json, const char* a, const char* b = nullptr) {
  QJsonValue holder;
  const QJsonValue* v = first(json, a, b, holder);
  if (!v) return std::nullopt;
  // The message names the first spelling, even when the offending value stood under the second.
  if (!v->isString()) throw JsonReadError(QStringLiteral("\"%1\" is not a text").arg(a).toStdString());
  return v->toString();
}

std::optional<int64_t> integer(const QJsonObject& json, const char* a, const char* b = nullptr) {
  QJsonValue holder;
  const QJsonValue* v = first(json, a, b, holder);
  if (!v) return std::nullopt;
  // JSON numbers may be fractions, and `toInteger` gives 0 for one it cannot represent. Comparing
  // both readings catches that: 3.0 passes as 3, while 2.5 is compared with 0 and throws.
  if (!v->isDouble() || v->toDouble() != static_cast<double>(v->toInteger())) {
    throw JsonReadError(QStringLiteral("\"%1\" is not an integer").arg(a).toStdString());
  }
  return v->toInteger();
}

// The core writes -1 for "no database row".
std::optional<int64_t> dbIdOf(const QJsonObject& json, const char* a, const char* b) {
  // Any negative id counts as none, while 0 is kept as a real id.
  const auto id = integer(json, a, b);
  return id && *id >= 0 ? id : std::nullopt;
}

// Unlike the other helpers this one does not throw: a header set that cannot be used is simply
// absent. The mere presence of "headers_json" decides the source, so "headers" is not consulted
// even when the former is null or malformed.
std::optional<QMap<QString, QString>> headersOf(const QJsonObject& json) {
  QJsonObject object;
  if (json.contains("headers_json")) {
    const QJsonValue raw = json.value("headers_json");
    if (!raw.isString()) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toString().toUtf8());
    if (!doc.isObject()) return std::nullopt;
    object = doc.object();
  } else if (json.value("headers").isObject()) {
    object = json.value("headers").toObject();
  } else {
    return std::nullopt;
  }
  QMap<QString, QString> headers;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // All or nothing: one value that is not a text drops the whole set, so no partial set of
    // headers is returned. An empty object still gives an empty map, not none.
    if (!it.value().isString()) return std::nullopt;
    headers.insert(it.key(), it.value().toString());
  }
  return headers;
}

}  // namespace

// These words are what `parseStatus` matches, so a new status must be added in both places. The
// last return serves only a value outside the enumerators.
QString toString(DownloadStatus status) {
  switch (status) {
    case DownloadStatus::queued: return "queued";
    case DownloadStatus::downloading: return "downloading";
    case DownloadStatus::paused: return "paused";
    case DownloadStatus::completed: return "completed";
    case DownloadStatus::failed: return "failed";
    case DownloadStatus::canceled: return "canceled";
  }
  return "queued";
}

// The match is case-sensitive, and an unknown or empty word becomes `queued` instead of an error.
DownloadStatus DownloadItem::parseStatus(const QString& t) {
  if (t == "downloading") return DownloadStatus::downloading;
  if (t == "paused") return DownloadStatus::paused;
  if (t == "completed") return DownloadStatus::completed;
  if (t == "failed") return DownloadStatus::failed;
  if (t == "canceled") return DownloadStatus::canceled;
  return DownloadStatus::queued;
}

DownloadItem DownloadItem::fromJson(const QJsonObject& json) {
  DownloadItem d;
  if (!json.value("id").isString()) throw JsonReadError("a download needs a text \"id\"");
  d.id = json.value("id").toString();
  d.providerName = text(json, "provider_name", "providerName").value_or(QString());
  d.title = text(json, "title").value_or(QString());
  d.url = text(json, "url").value_or(QString());
  d.localPath = text(json, "local_path", "localPath").value_or(QString());
  d.streamType = text(json, "stream_type", "streamType").value_or(QString());
  d.streamId = text(json, "stream_id", "streamId").value_or(QString());
  d.dbId = dbIdOf(json, "db_id", "dbId");
  // The key's presence picks the format: a null here means the epoch, not a look at "addedAt". In
  // the text form a missing or unparsable date becomes the current time, so `addedAt` is valid on
  // that path too.
  if (json.contains("added_at_ms")) {
    d.addedAt = QDateTime::fromMSecsSinceEpoch(integer(json, "added_at_ms").value_or(0));
  } else {
    const QDateTime parsed = QDateTime::fromString(text(json, "addedAt").value_or(QString()), Qt::ISODateWithMs);
    d.addedAt = parsed.isValid() ? parsed : QDateTime::currentDateTime();
  }
  d.seriesId = text(json, "series_id", "seriesId");
  d.seriesDbId = dbIdOf(json, "series_db_id", "seriesDbId");
  d.seriesName = text(json, "series_name", "seriesName");
  d.seriesYear = text(json, "series_year", "seriesYear");
  d.seriesSeasonNumber = integer(json, "series_season_number", "seriesSeasonNumber");
  d.seriesEpisodeNumber = integer(json, "series_episode_number", "seriesEpisodeNumber");
  d.streamIcon = text(json, "stream_icon", "streamIcon");
  d.categoryId = text(json, "category_id", "categoryId");
  d.containerExtension = text(json, "container_extension", "containerExtension");
  d.headers = headersOf(json);
  d.bytesTotal = integer(json, "bytes_total", "bytesTotal");
  d.bytesDownloaded = integer(json, "bytes_downloaded", "bytesDownloaded").value_or(0);
  // Speed may be a fraction, so it does not go through `integer`; when absent, the default of 0
  // stays.
  QJsonValue holder;
  if (const QJsonValue* speed = first(json, "speed_bps", "speedBps", holder)) {
    if (!speed->isDouble()) throw JsonReadError("\"speed_bps\" is not a number");
    d.speedBps = speed->toDouble();
  }
  d.status = parseStatus(text(json, "status").value_or(QString()));
  d.error = text(json, "error");
  if (json.contains("completed_at_ms")) {
    // Zero, null and negative times mean "not completed" and leave `completedAt` unset.
    const int64_t ms = integer(json, "completed_at_ms").value_or(0);
    if (ms >= 1) d.completedAt = QDateTime::fromMSecsSinceEpoch(ms);
  } else if (auto completed = text(json, "completedAt")) {
    const QDateTime parsed = QDateTime::fromString(*completed, Qt::ISODateWithMs);
    if (parsed.isValid()) d.completedAt = parsed;
  }
  return d;
}

// The `qint64` casts pick one `QJsonValue` constructor; where `int64_t` is `long`, the plain value
// would be ambiguous between the overloads.
QJsonObject DownloadItem::toJson() const {
  QJsonObject j{{"id", id},           {"providerName", providerName}, {"title", title},
                {"url", url},         {"localPath", localPath},       {"streamType", streamType},
                {"streamId", streamId}};
  if (dbId) j.insert("dbId", qint64(*dbId));
  j.insert("addedAt", addedAt.toString(Qt::ISODateWithMs));
  if (seriesId) j.insert("seriesId", *seriesId);
  if (seriesDbId) j.insert("seriesDbId", qint64(*seriesDbId));
  if (seriesName) j.insert("seriesName", *seriesName);
  if (seriesYear) j.insert("seriesYear", *seriesYear);
  if (seriesSeasonNumber) j.insert("seriesSeasonNumber", qint64(*seriesSeasonNumber));
  if (seriesEpisodeNumber) j.insert("seriesEpisodeNumber", qint64(*seriesEpisodeNumber));
  if (streamIcon) j.insert("streamIcon", *streamIcon);
  if (categoryId) j.insert("categoryId", *categoryId);
  if (containerExtension) j.insert("containerExtension", *containerExtension);
  // An empty map is written as an empty object, which keeps "no headers" and "not known" apart
  // when read back.
  if (headers) {
    QJsonObject h;
    for (auto it = headers->begin(); it != headers->end(); ++it) h.insert(it.key(), it.value());
    j.insert("headers", h);
  }
  if (bytesTotal) j.insert("bytesTotal", qint64(*bytesTotal));
  j.insert("bytesDownloaded", qint64(bytesDownloaded));
  j.insert("speedBps", speedBps);
  j.insert("status", toString(status));
  if (error) j.insert("error", *error);
  if (completedAt) j.insert("completedAt", completedAt->toString(Qt::ISODateWithMs));
  return j;
}

// Season and episode numbers are not carried over; `playLocalDownload` passes them beside the
// stream.
catalog::XStream DownloadItem::toXStream() const {
  catalog::XStream s;
  s.name = title;
  s.streamId = streamId;
  s.streamIcon = streamIcon.value_or(QString());
  s.categoryId = categoryId.value_or(QString());
  s.streamType = streamType;
  s.containerExtension = containerExtension.value_or(QString());
  s.seriesId = seriesId.value_or(QString());
  s.seriesName = seriesName.value_or(QString());
  s.seriesYear = seriesYear.value_or(QString());
  s.dbId = dbId;
  return s;
}

}  // namespace app
