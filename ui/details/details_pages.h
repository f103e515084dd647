#pragma once
// The details pages' entry points: the named routes "/stream_details" and
// "/series_details" on the window's navigator (arguments: a map with "item",
// the movie's or series' record as JSON, and "providerName"), direct
// openers for callers that hold the records, and the next-episode hooks.
// GUI thread only.
#include <QString>

#include "records/xseries.h"
#include "records/xstream.h"

namespace toolkit {
class Route;
class WindowContext;
}  // namespace toolkit

namespace app::details {

// Registers both routes and fills the window's next-episode hooks.
void registerDetailsPages(toolkit::WindowContext& context);

toolkit::Route* openStreamDetails(toolkit::WindowContext& context, const catalog::XStream& movie,
                                  const QString& providerName);
toolkit::Route* openSeriesDetails(toolkit::WindowContext& context, const catalog::XSeriesInfo& series,
                                  const QString& providerName);

// The series record as `XSeriesInfo::toJson` writes it (missing keys empty).
catalog::XSeriesInfo seriesInfoFromJson(const QJsonObject& json);

}  // namespace app::details
