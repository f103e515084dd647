#pragma once
// The timeshift clock's guide: which programme airs at a moment and which
// one ended last before it, read from the window's catalogue (the core's
// guide through `CatalogClient`). The picking rules are pure; the lookups
// answer none for a channel without a guide id or a window without a
// catalogue. The window context must outlive the lookups' futures; GUI
// thread only.
#include <optional>

#include <QList>

#include "catalog/epg_records.h"
#include "playback/video_control.h"

namespace toolkit {
class WindowContext;
}

namespace app::timeshift_guide {

// The event with start <= at < end.
std::optional<TimeshiftProgramme> airingAt(const QList<catalog::EpgEventDto>& events, int64_t atSeconds);
// The event with the latest end <= before.
std::optional<TimeshiftProgramme> latestEndedBy(const QList<catalog::EpgEventDto>& events, int64_t beforeSeconds);

// Lookups over the catalogue of `context`; the previous programme is
// searched in the 6 hours before the moment.
VideoControl::Guide fromCatalogue(toolkit::WindowContext& context);

}  // namespace app::timeshift_guide
