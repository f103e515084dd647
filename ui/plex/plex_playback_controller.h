#pragma once
// Starts a Plex movie or episode in the window's player: the token goes
// into the stream URL and into the playback's header overrides (never into
// the window's default headers, which every other request sends), the
// playback and navigation state describe the item like any other movie or
// episode, the window's tracker starts reporting, and the URL goes to the
// window's launch functions (VideoControl).
//
// Stateless apart from the window's tracker; callers plan the item first
// (`PlexRepository::planPlayback`). GUI thread only; the service is shared
// with the tracker, which keeps it while it reports.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "models/plex_item.h"
#include "models/plex_playback.h"
#include "records/provider_details.h"
#include "utils/plex_future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexService;

struct PlexPlaybackController {
  // Completes when the player was handed the URL; a failing token read or
  // launch fails it.
  static plex::Future<plex::Done> play(toolkit::WindowContext& context, const plex::PlexItem& item,
                                       const plex::PlexPlayPlan& plan, const QString& providerName,
                                       std::optional<int64_t> resumePositionMs,
                                       const std::optional<QString>& categoryName,
                                       std::shared_ptr<PlexService> service);

  // The provider record every Plex VOD playback is handed to the player with.
  static catalog::ProviderDetails providerDetails();
  // "S01E02"; empty unless both numbers are at least 1.
  static QString episodeCode(std::optional<int64_t> season, std::optional<int64_t> episode);
  static QString displayTitle(const plex::PlexItem& item);
  static QString seriesTitle(const plex::PlexItem& item);
  // The URL with "X-Plex-Token" added when it has none.
  static QString withToken(const QUrl& url, const QString& token);
};

}  // namespace app
