#pragma once
// The guide records the catalogue client hands out: one event of a guide
// window (`EpgEventDto`), the guide coverage of one provider
// (`EpgCoverageSummaryDto`) and the UI's compact programme record
// (`EpgProg`, written with one-letter keys). Immutable values; any thread.

#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace app::catalog {

struct EpgEventDto {
  qint64 id = 0;      // "id", else the start in seconds
  QDateTime start;    // local time from "start" (seconds since the epoch, required)
  QDateTime end;      // local time from "end" (seconds since the epoch, required)
  QString title;      // required
  std::optional<QString> description;

  qint64 startSecs() const { return start.toSecsSinceEpoch(); }
  qint64 endSecs() const { return end.toSecsSinceEpoch(); }

  // Strict: "start" and "end" must be JSON integers (1.5 or "1500" fail)
  // within the range of dates, "title" a text, "id" (when present) an
  // integer, "description" a text or null. A failure is logged with the
  // object and its "epg_channel_id", then thrown as `toolkit::JsonReadError`.
  static EpgEventDto fromJson(const QJsonObject& json);
  // "start" and "end" in milliseconds since the epoch (nothing reads it back).
  QJsonObject toJson() const;
  bool operator==(const EpgEventDto&) const = default;
};

struct EpgCoverageSummaryDto {
  QString providerName;
  qint64 totalChannels = 0;
  qint64 channelsWithEpg = 0;  // channels that have guide data
  bool operator==(const EpgCoverageSummaryDto&) const = default;
};

struct EpgProg {
  QString t;      // title
  QString d;      // description
  qint64 s = 0;   // start, seconds since the epoch
  qint64 e = 0;   // end, seconds since the epoch
  qint64 o = 0;   // offset
  QString i;

  static EpgProg fromEvent(const EpgEventDto& event);
  static EpgProg fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  // Title, description, start and end make a programme; `o` and `i` do not.
  bool operator==(const EpgProg& other) const { return t == other.t && d == other.d && s == other.s && e == other.e; }
};

size_t qHash(const EpgProg& prog, size_t seed = 0);

}  // namespace app::catalog
