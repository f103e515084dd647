#pragma once
// What selecting a Plex item does, wherever it was picked (the library
// grid, a children dialog, the search drawer): the full record is fetched;
// a playable item (movie, episode or track with a part) shows its details
// dialog, whose Play plans it and starts it through PlexPlaybackController;
// anything else shows its children (15 s limit on the window's clock), so a
// show leads to its seasons and a season to its episodes.
//
// `guard` ends the flow quietly when it is destroyed (the screen that
// started it). The service is shared with the playback it starts.
// GUI thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "models/plex_item.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexService;

struct PlexOpenOptions {
  QString providerName;
  std::optional<QString> categoryName;
  std::optional<QString> token;  // for image URLs
  // Run once the player has the item (not after a failure), while the
  // guard still exists: an opaque page steps aside for the video.
  std::function<void()> onStarted;
};

bool isDirectlyPlayablePlexItem(const plex::PlexItem& item);
void openPlexItemDetails(toolkit::WindowContext& context, QObject* guard, std::shared_ptr<PlexService> service,
                         const plex::PlexItem& item, const PlexOpenOptions& options);
void playPlexItem(toolkit::WindowContext& context, QObject* guard, std::shared_ptr<PlexService> service,
                  const plex::PlexItem& item, bool resume, const PlexOpenOptions& options);

}  // namespace app
