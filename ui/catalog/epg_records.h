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

  // Throws `toolkit::JsonReadError` when the event cannot be decoded.
  static EpgEventDto fromJson(const QJsonObject& json);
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
  bool operator==(const EpgProg&) const = default;
};

}  // namespace app::catalog
