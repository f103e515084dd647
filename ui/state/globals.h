#pragma once
// The shared state of one window's UI: its services, the preferences handle,
// the notifiers several screens watch, the current playback item, and short
// accessors over the playback, navigation and settings services. Windows
// share the GUI thread, so none of this is static: each window's
// WindowContext owns one Globals (`globals(context)`), made on first use.
//
// Accessors on the playback record never notify. Settings accessors go
// through the settings service's setters (which store and notify).
//
// When `nativeStoreReady` turns true (the start-up opened the worker's
// stores), the settings service pushes the current settings to the core's
// settings database, so settings changed before that moment reach it too.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "navigator/route_observer.h"
#include "notify/change_notifier.h"
#include "records/channel_launch.h"
#include "records/provider_details.h"
#include "records/xchannel.h"
#include "records/xstream.h"
#include "state/app_config_service.h"
#include "state/navigation_service.h"
#include "state/playback_service.h"
#include "utils/preferences.h"

namespace toolkit {
class WindowContext;
}

namespace app {

namespace catalog {
class CatalogWindow;
}

class Globals {
 public:
  Globals();
  // As a window service: also watches the window's navigator with
  // `routeObserver`.
  explicit Globals(toolkit::WindowContext& context);
  ~Globals();
  Globals(const Globals&) = delete;
  Globals& operator=(const Globals&) = delete;

  // ---- services and handles ----
  std::shared_ptr<Preferences> prefs;  // set by the start-up
  AppConfigService& appConfigService() { return *app_config_; }
  PlaybackService& playbackService() { return *playback_; }
  NavigationService& navigationService() { return *navigation_; }
  // Route-aware screens subscribe here (the window's navigator reports to it).
  toolkit::RouteObserver& routeObserver() { return *route_observer_; }
  // The host bridge's playing state (`isPlayingNotifier` of the bridge);
  // null until the start-up has made the bridge.
  QPointer<toolkit::ValueNotifier<bool>> naCommIsPlayingNotifier;
  // The window's catalogue layer (service, caches, client); set while it lives.
  catalog::CatalogWindow* catalog = nullptr;

  // ---- state ----
  std::optional<catalog::XStream> currentStream;
  std::int64_t currentStreamId = -1;
  std::int64_t initialSeekPositionMs = 0;
  std::optional<std::int64_t> currentStreamTotalDurationMillis;
  std::optional<QString> lastWatchedSeriesName;
  std::optional<QString> lastWatchedVodName;
  std::optional<double> displayDensity;
  QMap<QString, QString> defaultHeaders;
  QJsonObject hdhomerunMap;
  QMap<QString, bool> receivedDataChunks{{"providers", false}, {"categories", false}, {"channels", false},
                                         {"series", false},    {"vod", false},        {"epg", false}};
  toolkit::ValueNotifier<bool> nativeStoreReady{false};
  toolkit::ValueNotifier<std::optional<QString>> nativeStoreError{std::nullopt};
  toolkit::ValueNotifier<bool> isOtaUpdateInProgress{false};
  toolkit::ValueNotifier<bool> showInstructionsOverlay{true};
  toolkit::ValueNotifier<std::optional<QString>> mvAddedNotifier{std::nullopt};
  toolkit::ValueNotifier<std::optional<QString>> mvReplacedNotifier{std::nullopt};
  // ---- playback launch state (written by VideoControl) ----
  // Live channels played, oldest first, at most 50.
  QList<catalog::XChannelHistory> channelHistory;
  QString currentChannelName;
  // The live channel now playing, as its launch carried it (none for a movie).
  std::optional<ChannelLaunch> currentChannel;
  std::optional<catalog::ProviderDetails> currentProviderDetails;
  // Retry times (ms since the epoch), oldest first.
  QList<std::int64_t> videoRetryHistory;
  // The server's HLS form of the current Plex playback, which a retry
  // switches to once; used is true once it plays (or when the playback is
  // already HLS, as a tuned live channel is).
  std::optional<QString> plexHlsFallbackUrl;
  bool plexHlsFallbackUsed = false;
  // A pending multiview pick: the next picked channel adds or replaces a tile.
  bool mvSelectionMode = false;
  bool mvIsReplace = false;
  // Tiles of the multiview overlay while it lives (the added tile's index).
  int mvTileCount = 1;
  // The channel of each tile in tile order (0: not known), so that a pick
  // starts on a channel not yet shown; and the channel the last add or
  // replace put in, read with its notifier.
  QList<std::int64_t> mvTileStreamIds;
  std::int64_t mvPickedStreamId = 0;
  QVariantList audioTracks;
  QVariantList spuTracks;
  int epgFutureHours = 8;
  static QString buildTime();
  static QString vexelVersion();

  // ---- playback accessors ----
  QString currentUrl() const { return playback_->url; }
  void setCurrentUrl(const QString& value) { playback_->url = value; }
  bool currentLiveStream() const { return playback_->isLiveStream; }
  void setCurrentLiveStream(bool value) { playback_->isLiveStream = value; }
  bool currentIsTimeshifting() const { return playback_->isInTimeshiftMode; }
  void setCurrentIsTimeshifting(bool value) { playback_->isInTimeshiftMode = value; }
  QString currentUpstreamUrl() const { return playback_->upstreamUrl; }
  void setCurrentUpstreamUrl(const QString& value) { playback_->upstreamUrl = value; }
  std::optional<QString> currentLocalProxyMediaId() const { return playback_->mediaId; }
  void setCurrentLocalProxyMediaId(const std::optional<QString>& value) { playback_->mediaId = value; }
  bool currentLocalProxyRequired() const { return playback_->requireLocalProxy; }
  void setCurrentLocalProxyRequired(bool value) { playback_->requireLocalProxy = value; }
  bool currentPlaybackRequiresAuthHeaders() const { return playback_->requireAuthHeaders; }
  void setCurrentPlaybackRequiresAuthHeaders(bool value) { playback_->requireAuthHeaders = value; }
  QMap<QString, QString> currentPlaybackHeaderOverrides() const { return playback_->playbackHeaderOverrides; }
  void setCurrentPlaybackHeaderOverrides(const QMap<QString, QString>& value) {
    playback_->playbackHeaderOverrides = value;
  }
  QString currentSeriesId() const { return playback_->seriesId; }
  void setCurrentSeriesId(const std::optional<QString>& value) { playback_->seriesId = value.value_or(QString()); }
  std::optional<int> currentSeasonNumber() const;
  void setCurrentSeasonNumber(std::optional<int> value) { playback_->seriesSeasonNum = value.value_or(-1); }
  std::optional<int> currentEpisodeNumber() const;
  void setCurrentEpisodeNumber(std::optional<int> value) { playback_->seriesEpisodeNum = value.value_or(-1); }
  void setCurrentVodStreamId(const QString& value) { playback_->vodStreamId = value; }
  QString currentVodName() const { return playback_->streamName; }
  void setCurrentVodName(const QString& value) { playback_->streamName = value; }
  void setCurrentVodStreamType(const QString& value) { playback_->listType = value; }
  bool isSeries() const { return playback_->listType == "series"; }
  // True sets the list type to "series"; false changes nothing.
  void setIsSeries(bool value);

  // ---- navigation accessors ----
  QString currentProviderName() const { return navigation_->currentProviderName(); }
  void setCurrentProviderName(const QString& value) { navigation_->setCurrentProviderName(value); }
  QString currentCategoryIndex() const { return navigation_->currentCategoryIndex(); }
  void setCurrentCategoryIndex(const QString& value) { navigation_->setCurrentCategoryIndex(value); }
  std::optional<QString> currentCategoryName() const { return navigation_->currentCategoryName(); }
  void setCurrentCategoryName(const std::optional<QString>& value) { navigation_->setCurrentCategoryName(value); }
  QString lastListType() const { return navigation_->lastListType(); }
  void setLastListType(const QString& value) { navigation_->setLastListType(value); }
  std::optional<QString> lastSeriesId() const { return navigation_->lastSeriesId(); }
  void setLastSeriesId(const std::optional<QString>& value) { navigation_->setLastSeriesId(value); }
  std::optional<QString> lastVodStreamId() const { return navigation_->lastVodStreamId(); }
  void setLastVodStreamId(const std::optional<QString>& value) { navigation_->setLastVodStreamId(value); }
  std::optional<int> lastSeriesSeasonNum() const { return navigation_->lastSeriesSeasonNum(); }
  void setLastSeriesSeasonNum(const std::optional<int>& value) { navigation_->setLastSeriesSeasonNum(value); }
  std::optional<int> lastSeriesEpisodeNum() const { return navigation_->lastSeriesEpisodeNum(); }
  void setLastSeriesEpisodeNum(const std::optional<int>& value) { navigation_->setLastSeriesEpisodeNum(value); }
  std::optional<QString> lastSeriesName() const { return navigation_->lastSeriesName(); }
  void setLastSeriesName(const std::optional<QString>& value) { navigation_->setLastSeriesName(value); }
  std::optional<QString> lastSeriesYear() const { return navigation_->lastSeriesYear(); }
  void setLastSeriesYear(const std::optional<QString>& value) { navigation_->setLastSeriesYear(value); }
  bool isSubScreenActive() const { return navigation_->isSubScreenActive(); }
  void setIsSubScreenActive(bool value) { navigation_->setIsSubScreenActive(value); }
  QMap<QString, QString>& lastCategoryIdMap() { return navigation_->lastCategoryIdMap(); }
  QMap<QString, QString>& lastCategoryNameMap() { return navigation_->lastCategoryNameMap(); }

  // ---- settings accessors (through the settings service's setters) ----
  bool allowPiP() const { return app_config_->allowPiP(); }
  void setAllowPiP(bool value) { app_config_->setAllowPiP(value); }
  bool errorReportingEnabled() const { return app_config_->errorReportingEnabled(); }
  void setErrorReportingEnabled(bool value) { app_config_->setErrorReportingEnabled(value); }
  bool preferHighQualityStreams() const { return app_config_->preferHighQualityStreams(); }
  void setPreferHighQualityStreams(bool value) { app_config_->setPreferHighQualityStreams(value); }
  std::int64_t networkCacheDurationMs() const { return app_config_->networkCacheDurationMs(); }
  void setNetworkCacheDurationMs(std::int64_t value) { app_config_->setNetworkCacheDurationMs(value); }
  QString webServerPassword() const { return app_config_->webServerPassword(); }
  void setWebServerPassword(const QString& value) { app_config_->setWebServerPassword(value); }
  QString userAgent() const { return app_config_->userAgent(); }
  void setUserAgent(const QString& value) { app_config_->setUserAgent(value); }
  QString defaultAudioLanguage() const { return app_config_->defaultAudioLanguage(); }
  void setDefaultAudioLanguage(const QString& value) { app_config_->setDefaultAudioLanguage(value); }
  QString defaultSubtitleLanguage() const { return app_config_->defaultSubtitleLanguage(); }
  void setDefaultSubtitleLanguage(const QString& value) { app_config_->setDefaultSubtitleLanguage(value); }
  QString updateChannel() const { return app_config_->updateChannel(); }
  void setUpdateChannel(const QString& value) { app_config_->setUpdateChannel(value); }
  QVariantList tracksInfo() const { return app_config_->tracksInfo(); }
  void setTracksInfo(const QVariantList& value) { app_config_->setTracksInfo(value); }
  std::optional<QVariantMap> lastErrorDetails() const { return app_config_->lastErrorDetails(); }
  void setLastErrorDetails(const std::optional<QVariantMap>& value) { app_config_->setLastErrorDetails(value); }
  void setExperimental(bool value) { app_config_->setExperimental(value); }
  void setWebServerPort(std::int64_t value) { app_config_->setWebServerPort(value); }
  void setForceLandscapeMode(bool value) { app_config_->setForceLandscapeMode(value); }
  void setGuideUpdateIntervalMs(std::int64_t value) { app_config_->setGuideUpdateIntervalMs(value); }
  double aspectRatio() const { return app_config_->aspectRatio(); }
  toolkit::ValueNotifier<QString>& orientationNotifier() { return app_config_->orientationNotifier(); }
  // Only notify the settings' listeners; the values are not kept.
  void setDebugFPS(bool) { app_config_->notifyListeners(); }
  void setIsWindows(bool) { app_config_->notifyListeners(); }
  static constexpr bool isAndroidTV() { return false; }
  static constexpr bool isDesktop() { return true; }

  // ---- functions ----
  toolkit::Future<toolkit::Done> saveAppSettings();
  void scheduleOrientationUpdate(const QString& reason) { app_config_->scheduleOrientationUpdate(reason); }
  // Before every new playback: no proxy, no auth headers, no overrides.
  void resetPlaybackRequirements();

 private:
  std::unique_ptr<toolkit::RouteObserver> route_observer_;
  std::unique_ptr<NavigationService> navigation_;
  std::unique_ptr<AppConfigService> app_config_;
  std::unique_ptr<PlaybackService> playback_;
};

// The window's globals (a WindowContext service).
Globals& globals(toolkit::WindowContext& context);

// True when the id is present, not empty and not "0".
bool isValidSeriesId(const std::optional<QString>& id);
// The empty text for none and for an id `isValidSeriesId` refuses;
// otherwise the value's text form (12 becomes "12").
QString sanitizeSeriesId(const QVariant& value);

}  // namespace app
