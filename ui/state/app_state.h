#pragma once
// Two aggregate notifiers that screens listen to instead of several
// services: `AppState` notifies whenever the settings, playback, navigation
// or catalogue service of its window notifies, and gives read-only views
// of four settings and setters that pass values to the settings service;
// `DeviceState` follows the settings service alone. Both hold no data and
// live as long as the window (WindowContext services); the services they
// listen to must outlive them. GUI-thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "notify/change_notifier.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class AppConfigService;

class AppState : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  explicit AppState(toolkit::WindowContext& context);
  // Also follows `other`.
  void follow(toolkit::ChangeNotifier& other);
  // The catalogue service, handed over by the window's composition: followed
  // like the others, and the sort orders' setter.
  using SortingSetter = std::function<void(std::optional<bool> sortCategories, std::optional<bool> sortChannels)>;
  void followCatalogue(toolkit::ChangeNotifier& catalogue, SortingSetter setSorting);

  std::int64_t webServerPort() const;
  bool experimental() const;
  std::int64_t guideUpdateIntervalMs() const;
  bool forceLandscapeMode() const;

  struct AppSettingsUpdate {
    std::optional<bool> allowPiP;
    std::optional<QString> defaultAudioLanguage;
    std::optional<QString> defaultSubtitleLanguage;
    std::optional<bool> errorReportingEnabled;
    std::optional<bool> experimental;
    std::optional<bool> forceLandscapeMode;
    std::optional<std::int64_t> guideUpdateIntervalMs;
    std::optional<std::int64_t> networkCacheDurationMs;
    std::optional<bool> preferHighQualityStreams;
    std::optional<QString> updateChannel;
    std::optional<QString> webServerPassword;
    std::optional<std::int64_t> webServerPort;
  };
  // Passes each given value to the settings service's setter, in the
  // settings' order of storage.
  void updateAppSettings(const AppSettingsUpdate& update);
  // Passes the sort orders to the catalogue service, which acts only on a
  // change; nothing happens while the window has no catalogue.
  void updateSortingSettings(std::optional<bool> sortCategories, std::optional<bool> sortChannels);

 private:
  AppConfigService& config_;
  SortingSetter set_sorting_;
};

class DeviceState : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  explicit DeviceState(toolkit::WindowContext& context);
};

}  // namespace app
