#pragma once
// What the details pages and the next-episode flow use of the rest of the
// window, gathered in one WindowContext service so that each use has one
// seam: the catalogue client and the provider records, the launch API
// (VideoControl), the watch history, the downloads and the watch-options
// menu. Made empty; the window's composition (app/window_ports.cpp) binds
// every member to the window's real services before any page opens, and
// tests replace single members. An empty watch-options menu makes the
// options button do nothing.
//
// GUI thread only; the service lives as long as the window's context.
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "downloads/download_item.h"
#include "records/provider_details.h"
#include "records/watch_history_item.h"
#include "records/xseries.h"
#include "records/xstream.h"

namespace toolkit {
class WindowContext;
class ChangeNotifier;
}  // namespace toolkit

namespace app {
class WatchHistoryManager;
namespace catalog {
class CatalogClient;
}
}  // namespace app

namespace app::details {

// The download questions and commands of the pages.
struct DetailsDownloads {
  std::function<void()> ensureInitialized;
  std::function<std::optional<DownloadItem>(std::optional<int64_t> dbId, const QString& provider,
                                            const QString& streamId, const QString& streamType)>
      findItem;
  // Both may throw std::exception when the core refuses the request.
  std::function<void(const QString& provider, const catalog::XStream& movie)> enqueueVodDownload;
  std::function<void(const catalog::XSeriesEpisode& episode, const QString& provider,
                     const catalog::XSeriesInfo& series)>
      enqueueSeriesEpisodeDownload;
  std::function<void(const QString& id)> resumeDownload;
  std::function<void(const DownloadItem& item)> playLocalDownload;
  // Notifies on every change of a download; may be null.
  std::function<toolkit::ChangeNotifier*()> changes;
};

struct DetailsServices {
  // Null while no catalogue client runs (no provider yet).
  std::function<catalog::CatalogClient*()> catalogClient;
  // The provider's record by name (the providers map), or none.
  std::function<std::optional<catalog::ProviderDetails>(const QString& name)> providerDetails;
  std::function<void(const QString& provider, const catalog::XStream& stream, int64_t progressMs)> launchVideoStream;
  std::function<void(const QString& url, bool live, const std::optional<catalog::ProviderDetails>& details)>
      launchVideoURLAndPopContext;
  // Null when the window has no preferences yet.
  std::function<WatchHistoryManager*()> history;
  DetailsDownloads downloads;
  // The watch-options menu of a movie: its entry, the watched toggle and
  // the clear action (progress 0). Empty: the button does nothing.
  std::function<void(const std::optional<MovieWatchHistoryItem>& item, std::function<void(bool)> updateWatched,
                     std::function<void()> clearProgress)>
      showWatchOptionsMenu;

  static DetailsServices& of(toolkit::WindowContext& context);
};

}  // namespace app::details
