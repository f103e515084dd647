/*
 * Builds the playback record for an item known only by provider, kind and id. consoleItemById
 * makes a record at once from what the caller has; consoleItemRecord starts from that record and
 * improves it with names and numbers from the catalogue. Every lookup that finds nothing or fails
 * completes with the first record, so a caller gets a usable record either way.
 */
#include "webconsole/console_launch_record.h"

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "records/xseries.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

PlaybackLaunch consoleItemById(const QString& provider, const QString& kind, const QString& id,
                               const QString& seriesId, const ConsoleEpisodeFacts& facts) {
  catalog::XStream stream;
  stream.streamId = id;
  // Any kind other than exactly "series" is treated as a movie. Kind "series" with id "812" gives
  // the name "Episode 812", and any other kind gives "Movie 812".
  stream.streamType = kind == QLatin1String("series") ? QStringLiteral("series") : QStringLiteral("movie");
  stream.name = (kind == QLatin1String("series") ? QStringLiteral("Episode ") : QStringLiteral("Movie ")) + id;
  stream.seriesId = seriesId;
  // Series name, season and number are used together or not at all; with one of them missing the
  // record keeps only the name made from the id. The optionals are tested for presence, so season
  // 0 counts as given.
  if (stream.streamType == QLatin1String("series") && !facts.seriesName.isEmpty() && facts.season && facts.episode) {
    stream.seriesName = facts.seriesName;
    return PlaybackLaunch::ofStream(provider, stream, facts.season, facts.episode);
  }
  return PlaybackLaunch::ofStream(provider, stream);
}

namespace {

catalog::CatalogClient* clientOf(toolkit::WindowContext& context) {
  // The service is checked for before of() is used, and the window's client before the shared
  // instance, so a window without a catalogue gives null here and the caller keeps its fallback.
  if (!context.hasService<catalog::CatalogWindow>() || !catalog::CatalogWindow::of(context).client()) return nullptr;
  return &catalog::CatalogClient::instance(context);
}

}  // namespace

toolkit::Future<PlaybackLaunch> consoleItemRecord(toolkit::WindowContext& context, const QString& provider,
                                                  int64_t providerId, const QString& kind, const QString& id,
                                                  const QString& seriesId, const ConsoleEpisodeFacts& facts) {
  const PlaybackLaunch fallback = consoleItemById(provider, kind, id, seriesId, facts);
  catalog::CatalogClient* client = clientOf(context);
  if (!client) return toolkit::Future<PlaybackLaunch>::ready(fallback);
  toolkit::Promise<PlaybackLaunch> answer;
  // Shared by both lookups. A failed request is logged and then answered with the fallback, so it
  // never reaches the caller as an error.
  const auto failed = [answer, fallback](const toolkit::FutureError& error) {
    logW(QStringLiteral("Console start: the catalogue did not name the item: ") + QString::fromStdString(error.message));
    answer.complete(fallback);
  };
  if (kind != QLatin1String("series")) {
    // A movie is looked up by the provider's id and its own, so without a positive provider id no
    // request is made. An episode is looked up by its series and does not need it.
    if (providerId <= 0) return toolkit::Future<PlaybackLaunch>::ready(fallback);
    client->getVodDetailsByStream(providerId, id.toLongLong()).then(
        nullptr,
        [answer, fallback, provider](const catalog::CatalogResult<std::optional<catalog::VodDetailsDto>>& result) {
          const auto& details = result.value();
          if (!details) return answer.complete(fallback);
          catalog::XStream stream = fallback.stream;
          // The name of the movie data comes first, then the title of its details. If both are
          // empty, the name made from the id stays.
          const QString name = !details->movieData.name.isEmpty() ? details->movieData.name : details->info.title;
          if (!name.isEmpty()) stream.name = name;
          stream.containerExtension = details->movieData.containerExtension;
          answer.complete(PlaybackLaunch::ofStream(provider, stream));
        },
        failed);
    return answer.future();
  }
  if (seriesId.isEmpty()) return toolkit::Future<PlaybackLaunch>::ready(fallback);
  client->fetchSeriesDetails(seriesId).then(
      nullptr,
      [answer, fallback, provider, id, seriesId](
          const catalog::CatalogResult<std::optional<catalog::SeriesDetailsDto>>& result) {
        if (!result.value()) return answer.complete(fallback);
        catalog::XSeries series;
        try {
          // Reading the details can throw on data it can't take. It is caught here because the
          // promise would otherwise stay unanswered.
          series = catalog::XSeries::fromDto(*result.value(), seriesId);
        } catch (const std::exception&) {
          return answer.complete(fallback);
        }
        // The series lookup gives all seasons, so the episode is searched for by its id; the first
        // match completes the promise and ends both loops.
        for (const auto& season : series.episodes) {
          for (const auto& episode : season.episodes) {
            if (episode.id != id) continue;
            catalog::XStream stream = fallback.stream;
            stream.name = episode.title.isEmpty() ? stream.name : episode.title;
            stream.seriesId = seriesId;
            stream.seriesName = series.info.name;
            stream.containerExtension = episode.containerExtension;
            // The episode's own season wins when it is 1 or more, else the key of the season it is
            // listed under. An episode with season 0 under key "2" gets season 2.
            const int number = static_cast<int>(episode.season >= 1 ? episode.season : season.seasonKey.toInt());
            return answer.complete(PlaybackLaunch::ofStream(provider, stream, number, static_cast<int>(episode.episodeNum)));
          }
        }
        // The series is known but does not list this episode.
        answer.complete(fallback);
      },
      failed);
  return answer.future();
}

}  // namespace app
