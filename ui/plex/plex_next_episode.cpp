/*
 * Works out which episode follows the one last played in a window and starts it. Playback begins
 * with the saved context, fetches that item afresh, and looks up its show, seasons and episode
 * lists through a chain of futures, one request after another. The final choice is made by a plain
 * function that does no fetching, so it can be used on lists alone. Finding nothing is an ordinary
 * empty result along the way, and the outermost call logs both that and reported errors, then
 * completes normally.
 */
#include "plex/plex_next_episode.h"

#include <algorithm>

#include "plex/plex_playback_controller.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
const QString kTag = QStringLiteral("[PlexNextEpisode] ");
// An item without a number counts as 0, so it sorts ahead of numbered ones and equals a missing
// number on the current episode.
int64_t indexOf(const plex::PlexItem& i) { return i.index.value_or(0); }
void sortByIndex(QList<plex::PlexItem>& list) {
  // Stable, so items sharing a number keep the order in which they were received.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return indexOf(a) < indexOf(b); });
}
QList<plex::PlexItem> ofType(const QList<plex::PlexItem>& list, plex::PlexItemType type) {
  QList<plex::PlexItem> out;
  for (const auto& i : list)
    if (i.type == type) out << i;
  return out;
}
}  // namespace

// Finds the current season, then the current episode within it, and takes what comes after in
// sorted order. With season 1 holding episodes 1 and 2, season 2 empty and season 3 holding
// episode 1, the item after season 1 episode 2 is season 3 episode 1.
std::optional<plex::PlexItem> pickNextPlexEpisode(const plex::PlexItem& current, QList<plex::PlexItem> seasons,
                                                  const QList<QList<plex::PlexItem>>& episodesBySeason) {
  // The two lists belong together by position, so differing lengths leave no way to tell which
  // episodes go with which season.
  if (seasons.size() != episodesBySeason.size()) return std::nullopt;
  QList<std::pair<plex::PlexItem, QList<plex::PlexItem>>> paired;
  // Paired before sorting, so that each season carries its episode list along when the order
  // changes.
  for (int i = 0; i < seasons.size(); ++i) paired.append({seasons[i], episodesBySeason[i]});
  std::stable_sort(paired.begin(), paired.end(), [](const auto& a, const auto& b) { return indexOf(a.first) < indexOf(b.first); });
  int season = -1;
  // The rating key decides if it can. The season number is tried only when the key is missing or
  // matches no season, because both loops stop once a season is set.
  for (int i = 0; i < paired.size() && season < 0; ++i) {
    if (current.parentRatingKey && paired[i].first.ratingKey == *current.parentRatingKey) season = i;
  }
  for (int i = 0; i < paired.size() && season < 0; ++i) {
    if (indexOf(paired[i].first) == current.parentIndex.value_or(0)) season = i;
  }
  if (season < 0) return std::nullopt;
  // A season's children may include other types, which must not be counted as the current or the
  // next episode.
  QList<plex::PlexItem> episodes = ofType(paired[season].second, plex::PlexItemType::episode);
  sortByIndex(episodes);
  int position = -1;
  for (int i = 0; i < episodes.size() && position < 0; ++i)
    if (episodes[i].ratingKey == current.ratingKey) position = i;
  // Falls back to the episode number when the rating key is not in the list. If several share the
  // number, the first one is taken.
  for (int i = 0; i < episodes.size() && position < 0; ++i)
    if (indexOf(episodes[i]) == current.index.value_or(0)) position = i;
  // Not in its own season's list: nothing is known to follow it.
  if (position < 0) return std::nullopt;
  // Takes the neighbour in sorted order rather than looking for number plus one, so in a list of
  // 1, 2, 3, 5 the episode after 3 is 5.
  if (position + 1 < episodes.size()) return episodes[position + 1];
  // Reached when the current episode is the last of its season. Later seasons without episodes are
  // passed over, and after the last season the result is empty.
  for (int s = season + 1; s < paired.size(); ++s) {
    QList<plex::PlexItem> next = ofType(paired[s].second, plex::PlexItemType::episode);
    sortByIndex(next);
    if (!next.isEmpty()) return next.first();
  }
  return std::nullopt;
}

namespace {

using Seasons = QList<plex::PlexItem>;

// The children of every season, in the seasons' order.
plex::Future<QList<QList<plex::PlexItem>>> episodesOf(std::shared_ptr<PlexService> service, const plex::PlexServer& server,
                                                      Seasons seasons, QList<QList<plex::PlexItem>> done = {}) {
  // The number of lists gathered so far is both the progress and the position of the next season
  // to fetch. The lists therefore end up in the order of the seasons, as the pairing in
  // pickNextPlexEpisode requires. With no seasons it is ready at once.
  if (done.size() == seasons.size()) return plex::Future<QList<QList<plex::PlexItem>>>::ready(done);
  const QString key = seasons[done.size()].ratingKey;
  return plex::chain(service->repository().fetchItemChildren(server, key),
                     [service, server, seasons, done](const QList<plex::PlexItem>& children) {
                       QList<QList<plex::PlexItem>> more = done;
                       more.append(children);
                       return episodesOf(service, server, seasons, more);
                     });
}

// Gives the show's rating key: the episode's own grandparent key without a request, or else a
// title search. No match is an empty result, not a failure.
plex::Future<std::optional<QString>> showKeyOf(std::shared_ptr<PlexService> service, const plex::PlexItem& item) {
  if (item.grandparentRatingKey && !item.grandparentRatingKey->isEmpty())
    return plex::Future<std::optional<QString>>::ready(item.grandparentRatingKey);
  const QString title = PlexPlaybackController::seriesTitle(item);
  return service->repository().search(item.server, title, 50).map([title](const plex::PlexItemsPage& page) {
    // Takes the first show whose whole title equals the wanted one, ignoring case. Other item
    // types and titles that merely contain the text are skipped.
    for (const auto& r : page.items)
      if (r.type == plex::PlexItemType::show && r.title.compare(title, Qt::CaseInsensitive) == 0)
        return std::optional<QString>(r.ratingKey);
    return std::optional<QString>();
  });
}

}  // namespace

plex::Future<std::optional<plex::PlexItem>> findNextPlexEpisode(std::shared_ptr<PlexService> service,
                                                                const plex::PlexItem& current) {
  using Result = std::optional<plex::PlexItem>;
  // An empty show key ends the search here, with a log line. The same empty result follows when
  // the show has no seasons or the pick finds nothing, so callers need just one check.
  return plex::chain(showKeyOf(service, current), [service, current](const std::optional<QString>& show) {
    if (!show) {
      logI(kTag + "Could not locate series entry for \"" + PlexPlaybackController::seriesTitle(current) + "\"");
      return plex::Future<Result>::ready(std::nullopt);
    }
    return plex::chain(service->repository().fetchItemChildren(current.server, *show),
                       [service, current](const QList<plex::PlexItem>& children) {
                         // This filtered list is used both for fetching the episodes and for the
                         // pick, which keeps the two lists equally long.
                         const Seasons seasons = ofType(children, plex::PlexItemType::season);
                         if (seasons.isEmpty()) return plex::Future<Result>::ready(std::nullopt);
                         return episodesOf(service, current.server, seasons)
                             .map([current, seasons](const QList<QList<plex::PlexItem>>& episodes) {
                               return pickNextPlexEpisode(current, seasons, episodes);
                             });
                       });
  });
}

plex::Future<plex::Done> playNextPlexEpisodeIfAvailable(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  const PlexEnvironment env = plexEnvironmentOf(context);
  plex::Promise<plex::Done> finished;
  // Used as the error handler at each stage, so a reported failure completes the promise like any
  // other ending, and a caller cannot tell the two apart.
  auto quietly = [finished](const plex::FutureError& e) {
    logI(kTag + "Error while trying to play next episode: " + plex::errorText(e));
    finished.complete({});
  };
  PlexService::bootstrap(env, env.clock ? *env.clock : context.clock(), PlexServiceOptions::standard())
      .then(nullptr, [window, finished, quietly](const std::shared_ptr<PlexService>& service) {
        const std::optional<PlexPlaybackContext> saved = service->loadLastPlaybackContext();
        // A saved context with an empty rating key is treated like none, because there would be
        // nothing to fetch.
        if (!saved || saved->ratingKey.isEmpty()) {
          logI(kTag + "No playback context available; cannot advance");
          finished.complete({});
          return;
        }
        // The saved context supplies the server and the key. The type and the parent keys that the
        // search depends on are read from the freshly fetched item.
        service->repository().fetchItemDetails(saved->server, saved->ratingKey).then(nullptr,
            [window, service, finished, quietly](const plex::PlexItem& item) {
              if (item.type != plex::PlexItemType::episode) {
                logI(kTag + "Current item is not an episode; skipping");
                return finished.complete({});
              }
              findNextPlexEpisode(service, item).then(nullptr,
                  [window, service, finished, quietly, item](const std::optional<plex::PlexItem>& next) {
                    if (!next) {
                      logI(kTag + "No next episode available for \"" + PlexPlaybackController::seriesTitle(item) + "\"");
                      return finished.complete({});
                    }
                    logI(kTag + "Advancing to " + next->title + " (ratingKey=" + next->ratingKey + ")");
                    service->repository().planPlayback(*next).then(nullptr,
                        [window, service, finished, quietly, next](const plex::PlexPlayPlan& plan) {
                          // The service is passed along to the player, and the promise completes
                          // when starting the episode is done, not when the episode ends.
                          PlexPlaybackController::play(*window, *next, plan, QStringLiteral("Plex"), 0, std::nullopt, service)
                              .then(nullptr, [finished](const plex::Done&) { finished.complete({}); }, quietly);
                        }, quietly);
                  }, quietly);
            }, quietly);
      }, quietly);
  return finished.future();
}

}  // namespace app
