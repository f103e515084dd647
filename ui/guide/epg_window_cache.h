#pragma once
// One cached programme window of one guide channel: the events that the
// catalogue answered for [start, end), sorted by start. The guide keeps these
// for key stepping and the channel list for painting its rows. Plain value.
#include <QDateTime>
#include <QList>

#include "records/epg_records.h"

namespace app::guide {

struct EpgWindowCache {
  QDateTime start;
  QDateTime end;
  QList<catalog::EpgEventDto> events;  // sorted by start

  // The cached window holds all of [from, to].
  bool covers(const QDateTime& from, const QDateTime& to) const { return from >= start && to <= end; }
};

// A copy of `events` sorted by start (stable, so equal starts keep their order).
QList<catalog::EpgEventDto> sortedByStart(QList<catalog::EpgEventDto> events);

}  // namespace app::guide
