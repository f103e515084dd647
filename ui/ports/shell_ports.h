#pragma once
// What the home shell needs of the services around it, each as the smallest
// interface the shell calls. The window's start-up gives the shell the real
// services behind them: the host bridge, the playback state, the catalogue
// and the app-side steps of a reset. A missing port (null) makes the steps
// that need it do nothing, as a missing host model does.
//
// All calls are made on the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QMap>
#include <QString>

#include "codec/encodable_value.h"
#include "future/future.h"
#include "notify/change_notifier.h"
#include "player_channel/player_channel.h"

namespace app {

// The host bridge of the window: calls on the main channel and the player
// state the host reports.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // A call whose answer the shell does not need.
  virtual void invoke(const QString& method, const toolkit::codec::EncodableValue& arguments = {}) = 0;
  // Completes when the host has answered (success or not).
  virtual toolkit::Future<toolkit::Done> call(const QString& method,
                                              const toolkit::codec::EncodableValue& arguments = {}) = 0;
  // The player's position in ms; a failed or missing answer is 0.
  virtual toolkit::Future<int64_t> getPosition() = 0;
  // Whether the host runs on a television device (never on the desktop).
  virtual toolkit::Future<bool> isTvDevice() { return toolkit::Future<bool>::ready(false); }
  // The desktop host has no picture-in-picture.
  virtual void togglePiP() {}
  // Toggles the player between playing and paused.
  virtual void playPause() { invoke(player_channel::method::kPlayPause); }
  // Stops the player (the reset's last step). The host refuses an empty
  // address, so an empty media would leave the video playing.
  virtual void clearMedia() { invoke(player_channel::method::kStop); }

  toolkit::ValueNotifier<bool> playing{false};
  toolkit::ChangeNotifier mediaActivity;
  toolkit::ChangeNotifier prepareForPiP;
  bool isMasterWindow = true;
};

// The saved playback state of the window.
class ShellPlayback {
 public:
  virtual ~ShellPlayback() = default;
  virtual QString url() const = 0;
  virtual bool isLiveStream() const = 0;
  virtual QString listType() const = 0;
  virtual void setWasPlaying(bool wasPlaying) = 0;
  virtual void setPositionMs(int64_t positionMs) = 0;
  // Copies the navigation and playback globals into the state.
  virtual void captureFromGlobals() = 0;
  virtual toolkit::Future<toolkit::Done> saveToPrefs() = 0;
};

struct ShellChannel {
  int64_t streamId = 0;
  QString name;
};

// A movie or series category of the catalogue's cached summaries.
struct CategorySummary {
  QString providerName;
  QString providerCategoryId;
  QString categoryId;  // the catalogue's own id, used to fetch its page
  int itemCount = 0;
  QString name;
};

// One tile of the movie and series grid.
struct GridItem {
  QString name;
  QString id;         // stream id (movies) or series id
  QString icon;
  QString categoryId;
  QString streamType; // "movie" or "series"
  // The core's row id: a details page asks the core for the row, and a
  // stream id is no row id.
  std::optional<qint64> dbId;
};

enum class GridKind { vods, series };

class ShellCatalog {
 public:
  virtual ~ShellCatalog() = default;
  virtual QStringList providerNames() const = 0;
  int providerCount() const { return static_cast<int>(providerNames().size()); }
  // The provider's live channels by category, in the catalogue's order.
  virtual std::vector<std::vector<ShellChannel>> channelsOf(const QString& provider) const = 0;
  // Stream ids of the favourite channels, in list order.
  virtual QList<int64_t> favoriteChannelIds() const = 0;
  virtual bool vodSeriesReady() const = 0;
  virtual bool hasCatalogClient() const = 0;
  virtual std::optional<CategorySummary> findCategory(GridKind kind, const QString& provider,
                                                      const QString& providerCategoryId) const = 0;
  virtual toolkit::Future<QList<GridItem>> fetchPage(GridKind kind, const CategorySummary& category, int limit) = 0;
  // Removes every provider from the service and saves the provider details.
  virtual toolkit::Future<toolkit::Done> removeAllProviders() = 0;
  virtual void startBackgroundLoading() = 0;
  // Refreshes the browse lists (which drop calls within 500 ms of the last).
  virtual void refreshDrawer() {}
};

// The app-side steps of "Reset App" that belong to other services: the HTTP
// cache, the preferences, the channel and watch histories, the favourites
// and the hidden categories.
class ShellAppReset {
 public:
  virtual ~ShellAppReset() = default;
  virtual void clearHttpCache() = 0;
  virtual toolkit::Future<toolkit::Done> clearGlobals() = 0;
};

// The core's side of a reset: providers, settings, console tokens.
class CoreResetPort {
 public:
  virtual ~CoreResetPort() = default;
  virtual toolkit::Future<toolkit::Done> resetCore() = 0;
};

struct ShellPorts {
  ShellHost* host = nullptr;
  ShellPlayback* playback = nullptr;
  ShellCatalog* catalog = nullptr;
  ShellAppReset* appReset = nullptr;
  CoreResetPort* coreReset = nullptr;
  // Stops the local proxy (and with it the core's local server) when the
  // shell is torn down while the window lives on.
  std::function<void()> disposeLocalProxy;
};

}  // namespace app
