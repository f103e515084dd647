/*
 * Builds the services behind one window's state and ties them together: the settings service
 * listens for the worker's stores to open, and the playback service keeps a reference back to this
 * object. The remaining functions turn stored values into safer forms, with -1 becoming none and
 * series ids becoming text or the empty string.
 */
#include "state/globals.h"

#include "state/playback_record.h"
#include "window_context/window_context.h"

#ifndef ORVEL_BUILD_TIME
#define ORVEL_BUILD_TIME "Sun Jan 18 14:42:20 UTC 2026"
#endif
#ifndef ORVEL_VEXEL_VERSION
#define ORVEL_VEXEL_VERSION "Vexel on Qt " QT_VERSION_STR
#endif

namespace app {

// The playback service receives `*this` while the object is still being built, so its constructor
// must not call back into the accessors here.
Globals::Globals()
    : route_observer_(std::make_unique<toolkit::RouteObserver>()),
      navigation_(std::make_unique<NavigationService>()),
      app_config_(std::make_unique<AppConfigService>()),
      playback_(std::make_unique<PlaybackService>(*this)) {
  // Settings changed before the worker's stores were ready exist only in the
  // preferences; the moment the stores open they go to the database too.
  nativeStoreReady.addListener(app_config_.get(), [this] {
    if (nativeStoreReady.value()) app_config_->pushToSettingsDatabase();
  });
}

Globals::Globals(toolkit::WindowContext& context) : Globals() { context.navigator().addObserver(route_observer_.get()); }

// Playback records are keyed by this object's address. One left behind would be found by a later
// Globals made at the same address.
Globals::~Globals() { forgetPlaybackRecord(*this); }

QString Globals::buildTime() { return QStringLiteral(ORVEL_BUILD_TIME); }

// Read at each call; an unset and an empty variable both give the built-in text.
QString Globals::vexelVersion() {
  const QByteArray fromEnvironment = qgetenv("VEXEL_VERSION");
  return fromEnvironment.isEmpty() ? QStringLiteral(ORVEL_VEXEL_VERSION) : QString::fromUtf8(fromEnvironment);
}

std::optional<int> Globals::currentSeasonNumber() const {
  if (playback_->seriesSeasonNum == -1) return std::nullopt;
  return static_cast<int>(playback_->seriesSeasonNum);
}

std::optional<int> Globals::currentEpisodeNumber() const {
  if (playback_->seriesEpisodeNum == -1) return std::nullopt;
  return static_cast<int>(playback_->seriesEpisodeNum);
}

void Globals::setIsSeries(bool value) {
  if (value) playback_->listType = "series";
}

toolkit::Future<toolkit::Done> Globals::saveAppSettings() { return app_config_->saveSettings(prefs); }

void Globals::resetPlaybackRequirements() {
  playback_->requireLocalProxy = false;
  playback_->requireAuthHeaders = false;
  playback_->playbackHeaderOverrides = {};
}

Globals& globals(toolkit::WindowContext& context) { return context.service<Globals>(); }

bool isValidSeriesId(const std::optional<QString>& id) { return id && !id->isEmpty() && *id != "0"; }

QString sanitizeSeriesId(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return QString();
  QString text;
  // A whole double loses its fraction sign: 12.0 gives "12", 12.5 gives "12.5", and 0.0 gives "0",
  // which is then refused.
  if (value.typeId() == QMetaType::Double) {
    const double number = value.toDouble();
    text = number == static_cast<double>(static_cast<qint64>(number)) ? QString::number(static_cast<qint64>(number))
                                                                       : QString::number(number);
  } else {
    text = value.toString();
  }
  return isValidSeriesId(text) ? text : QString();
}

}  // namespace app
