/*
 * Joins several services of a window into single notifiers and passes changed settings back to
 * their owner. A notification from a followed service is repeated to the listeners here, who then
 * read current values through the getters. Updates go the other way, into the settings service,
 * whose own notification comes back along the same path.
 */
#include "state/app_state.h"

#include "state/globals.h"
#include "window_context/window_context.h"

namespace app {

AppState::AppState(toolkit::WindowContext& context)
    : config_(globals(context).appConfigService()) {
  Globals& g = globals(context);
  follow(g.appConfigService());
  follow(g.playbackService());
  follow(g.navigationService());
}

// A later call replaces the sorting setter but keeps following the earlier catalogue.
void AppState::followCatalogue(toolkit::ChangeNotifier& catalogue, SortingSetter setSorting) {
  follow(catalogue);
  set_sorting_ = std::move(setSorting);
}

void AppState::follow(toolkit::ChangeNotifier& other) {
  other.addListener(this, [this] { notifyListeners(); });
}

std::int64_t AppState::webServerPort() const { return config_.webServerPort(); }
bool AppState::experimental() const { return config_.experimental(); }
std::int64_t AppState::guideUpdateIntervalMs() const { return config_.guideUpdateIntervalMs(); }
bool AppState::forceLandscapeMode() const { return config_.forceLandscapeMode(); }

// Each test asks whether a value was given, not what it is: `experimental` holding false is still
// passed on, and an empty passcode still clears the stored one. Every setter called notifies by
// itself, so one update can cause several notifications.
void AppState::updateAppSettings(const AppSettingsUpdate& u) {
  if (u.networkCacheDurationMs) config_.setNetworkCacheDurationMs(*u.networkCacheDurationMs);
  if (u.guideUpdateIntervalMs) config_.setGuideUpdateIntervalMs(*u.guideUpdateIntervalMs);
  if (u.forceLandscapeMode) config_.setForceLandscapeMode(*u.forceLandscapeMode);
  if (u.updateChannel) config_.setUpdateChannel(*u.updateChannel);
  if (u.experimental) config_.setExperimental(*u.experimental);
  if (u.allowPiP) config_.setAllowPiP(*u.allowPiP);
  if (u.errorReportingEnabled) config_.setErrorReportingEnabled(*u.errorReportingEnabled);
  if (u.defaultAudioLanguage) config_.setDefaultAudioLanguage(*u.defaultAudioLanguage);
  if (u.defaultSubtitleLanguage) config_.setDefaultSubtitleLanguage(*u.defaultSubtitleLanguage);
  if (u.preferHighQualityStreams) config_.setPreferHighQualityStreams(*u.preferHighQualityStreams);
  if (u.webServerPort) config_.setWebServerPort(*u.webServerPort);
  if (u.webServerPassword) config_.setWebServerPassword(*u.webServerPassword);
}

DeviceState::DeviceState(toolkit::WindowContext& context) {
  globals(context).appConfigService().addListener(this, [this] { notifyListeners(); });
}

void AppState::updateSortingSettings(std::optional<bool> sortCategories, std::optional<bool> sortChannels) {
  // Calling an empty `std::function` throws, hence the check.
  if (set_sorting_) set_sorting_(sortCategories, sortChannels);
}

}  // namespace app
