#pragma once
// The catalogue side as the start-up sees it: what the background loading
// needs of the catalogue service, its client and the bootstrap's caches and
// streams. The catalogue fills it (`CatalogWindow::fillPorts`); the start-up
// only calls it, so neither includes the other.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QMap>
#include <QString>

#include "future/future.h"

namespace app {

using toolkit::Done;

// What the background catalogue loading needs of the catalogue side (the
// catalogue service, its client and the bootstrap's caches and streams).
// Absent members mean that part does not exist in this build.
struct CatalogPorts {
  using Providers = std::vector<std::pair<QString, std::optional<QJsonObject>>>;  // name, record; in order
  std::function<toolkit::Future<Done>()> initializeService;
  std::function<Providers()> providers;
  // Calls `listener` whenever the catalogue service notifies.
  std::function<void(std::function<void()> listener)> addServiceListener;
  std::function<bool()> hasClient;
  // Starts the client for these providers (the local server, the progress
  // socket, the providers posted to the API) and stores it.
  std::function<toolkit::Future<Done>(const QMap<QString, QJsonObject>& enabled)> startForProviders;
  std::function<void(std::function<void(const QString& phase)> listener)> subscribePhases;
  std::function<void()> initEventBridge;
  std::function<toolkit::Future<int>()> preloadCatalogSummaries;  // value: cached categories
  std::function<toolkit::Future<Done>()> preloadTvCategorySummaries;
  std::function<toolkit::Future<Done>()> preloadEpgCoverageSummaries;
  std::function<toolkit::Future<Done>()> startGuideLoading;
  std::function<void()> setVodSeriesCategoriesReady;
  std::function<void()> setVodSeriesReady;
  std::function<void(const QString& scope)> notifyCategoryUpdate;
  std::function<void(const QString& scope)> notifyChannelUpdate;
  std::function<void()> notifyEpgUpdate;
};

}  // namespace app
