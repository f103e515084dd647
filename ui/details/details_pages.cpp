/*
 * Turns a movie or series record into a page on the window's navigator, by two paths. Callers that
 * hold a record construct the page and push it directly. Callers that use a route name pass a map,
 * which the registered builders decode before they construct the same page classes. Both paths use
 * the same route names, and registerDetailsPages has to run before the pages can be opened by
 * name.
 */
#include "details/details_pages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "details/series_details.h"
#include "details/series_helper.h"
#include "details/stream_details.h"
#include "navigator/navigator.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::details {

catalog::XSeriesInfo seriesInfoFromJson(const QJsonObject& json) {
  catalog::XSeriesInfo info;
  // Numbers are accepted as well as strings, so a numeric id isn't lost. Fifteen significant
  // digits keep 12345678 as "12345678"; the default six would give "1.23457e+07". Other types, and
  // a missing key, read as empty.
  auto text = [&](const char* key) {
    const QJsonValue v = json.value(key);
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'g', 15) : QString();
  };
  info.cast = text("cast");
  info.categoryId = text("category_id");
  info.cover = text("cover");
  info.director = text("director");
  info.episodeRunTime = text("episode_runtime");
  info.genre = text("genre");
  info.name = text("name");
  info.plot = text("plot");
  info.rating = json.value("rating").toDouble();
  info.releaseDate = text("releaseDate");
  info.seriesId = text("series_id");
  info.youtubeTrailer = text("youtube_trailer");
  const QJsonValue backdrop = json.value("backdropPath");
  // The list may be a real array or a string that holds an array as JSON text. Text that doesn't
  // parse gives an empty array, so the record simply has no backdrops.
  const QJsonArray paths =
      backdrop.isArray() ? backdrop.toArray() : QJsonDocument::fromJson(backdrop.toString().toUtf8()).array();
  for (const QJsonValue& path : paths)
    if (path.isString() && !path.toString().isEmpty()) info.backdropPath << path.toString();
  const QJsonValue dbId = json.value("db_id");
  if (dbId.isDouble()) info.dbId = dbId;
  return info;
}

namespace {

QWidget* buildStream(toolkit::WindowContext& context, const QVariant& arguments) {
  const QVariantMap map = arguments.toMap();
  try {
    return new StreamDetails(context, catalog::XStream::fromJson(map.value("item").toJsonObject()),
                             map.value("providerName").toString());
  } catch (const std::exception& error) {
    // A record that throws while it is decoded ends here as a log line and a null page, so the
    // exception doesn't reach the code that asked for the route.
    logW(QStringLiteral("StreamDetails: unreadable movie record: ") + error.what());
    return nullptr;
  }
}

QWidget* buildSeries(toolkit::WindowContext& context, const QVariant& arguments) {
  const QVariantMap map = arguments.toMap();
  return new SeriesDetails(context, seriesInfoFromJson(map.value("item").toJsonObject()),
                           map.value("providerName").toString());
}

toolkit::Route* push(toolkit::WindowContext& context, QWidget* page, const char* name) {
  toolkit::RouteOptions options;
  options.name = name;
  return context.navigator().push(page, options);
}

}  // namespace

void registerDetailsPages(toolkit::WindowContext& context) {
  // The builders run after this call has returned, so the context must outlive their registration.
  toolkit::WindowContext* window = &context;
  context.navigator().registerPage(StreamDetails::kRouteName,
                                   [window](const QVariant& arguments) { return buildStream(*window, arguments); });
  context.navigator().registerPage(SeriesDetails::kRouteName,
                                   [window](const QVariant& arguments) { return buildSeries(*window, arguments); });
  SeriesHelper::install(context);
}

toolkit::Route* openStreamDetails(toolkit::WindowContext& context, const catalog::XStream& movie,
                                  const QString& providerName) {
  return push(context, new StreamDetails(context, movie, providerName), StreamDetails::kRouteName);
}

toolkit::Route* openSeriesDetails(toolkit::WindowContext& context, const catalog::XSeriesInfo& series,
                                  const QString& providerName) {
  return push(context, new SeriesDetails(context, series, providerName), SeriesDetails::kRouteName);
}

}  // namespace app::details
