#pragma once
// The episode after the window's last Plex episode, and playing it. The
// show and season are followed by the episode's own parent and grandparent
// rating keys; a title search finds the show only when the episode names
// none (a same-named show could win it). An episode missing from its
// season's list gives no next episode (no jump to another season).
//
// Every condition is logged with "[PlexNextEpisode] "; nothing is shown and
// nothing fails outward. GUI thread only.
#include <memory>
#include <optional>

#include <QList>

#include "models/plex_item.h"
#include "utils/plex_future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexService;

// `seasons` and episode lists in any order; the next of `current` or none.
std::optional<plex::PlexItem> pickNextPlexEpisode(const plex::PlexItem& current, QList<plex::PlexItem> seasons,
                                                  const QList<QList<plex::PlexItem>>& episodesBySeason);

// Finds the next episode of `current` on its server.
plex::Future<std::optional<plex::PlexItem>> findNextPlexEpisode(std::shared_ptr<PlexService> service,
                                                                const plex::PlexItem& current);

// From the saved playback context: finds and plays the next episode.
plex::Future<plex::Done> playNextPlexEpisodeIfAvailable(toolkit::WindowContext& context);

}  // namespace app
