#pragma once
// The cells of one channel row across the shown time window: programme
// cells cut to the window and to each other (an event that overlaps an
// earlier one starts where that one ends; one hidden by it is skipped) and
// empty cells for the gaps. Widths follow the times in whole seconds,
// 1800 s to a slot. A row without events is one full-width cell that reads
// "Information Unavailable", or the channel's name when that is longer than
// 30 characters. Pure function.
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "records/epg_records.h"

namespace app::guide {

inline const QString kInformationUnavailable = QStringLiteral("Information Unavailable");

struct GuideCell {
  bool programme = false;  // false: an empty cell
  double width = 0;
  QString title;
  bool focused = false;  // the selected row's programme at the window start
  bool live = false;     // focused, on the channel playing here, airing now
};

struct GuideRowInput {
  const QList<catalog::EpgEventDto>* events = nullptr;  // null: none cached
  QString channelName;
  QDateTime windowStart;
  QDateTime windowEnd;
  double stripWidth = 0;
  int slotCount = 3;
  bool selected = false;
  bool playingHere = false;
  QDateTime now;
};

QList<GuideCell> layoutGuideRow(const GuideRowInput& input);

// The now line's x in an area `width` wide (the channel column included) for
// `slotCount` slotCount from `windowStart`; none outside the window.
std::optional<double> nowLineX(double width, double height, const QDateTime& now, const QDateTime& windowStart,
                               int slotCount);

}  // namespace app::guide
