#pragma once
// The status line under each provider entry of the right drawer: how far the
// provider's catalogue has loaded and how much of its live channel list has
// guide data, following the catalogue's load progress and guide updates
// while the drawer is shown.
//
// The model lives and dies with one drawer; at its opening it knows each
// provider's sync from the catalogue's last record of it. Progress events store at once and cause at most one rebuild per
// 250 ms; a burst of guide updates costs one coverage read 3 s after the
// last one; both only while the drawer is open. Refreshes happen only while
// a catalogue client exists; the last coverage answer to arrive wins, and a
// failed read keeps the coverage held.
//
// The sources are read at each use; the clock and sources must outlive the
// model. Destroying it cancels its subscriptions and timers. GUI thread only.
#include <functional>
#include <optional>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "catalog/catalog_bootstrap.h"
#include "clock/clock.h"
#include "notify/broadcast_stream.h"

namespace app {

struct ProviderStatusSources {
  std::function<catalog::CatalogBootstrap*()> bootstrap{};
  std::function<bool()> hasClient{};                  // `globalCatalogClient` exists
  std::function<bool()> drawerOpen{};                 // the home scaffold's end drawer is open
  std::function<bool(const QString&)> hasProvider{};  // the provider map has the name
};

class ProviderStatusModel : public QObject {
 public:
  using Coverage = QHash<QString, QHash<QString, qint64>>;

  ProviderStatusModel(toolkit::Clock& clock, ProviderStatusSources sources, std::function<void()> rebuild,
                      QObject* parent = nullptr);

  // Subscribes to the four streams and makes the initial refresh.
  void start();

  QString _buildProviderStatus(const QString& provider) const;
  static QString _formatProgressStatus(const catalog::LoadProgress& progress);
  static QString _formatProgressSuffix(const catalog::LoadProgress& progress);
  static QString _stageLabel(const QString& stage);
  static qint64 percentOf(const catalog::LoadProgress& progress);
  void _updateEpgCoverage(const QJsonObject& answer);

  bool _isProviderItem(const QString& label) const;
  QString _extractProviderName(const QString& label) const;

  const Coverage& coverage() const { return _providerCoverage; }
  void onProgress(const catalog::LoadProgress& progress);
  void onCategoryUpdate(const QString& scope);
  void onChannelUpdate(const QString& scope);
  void onEpgUpdate(const QString& channelId);

 private:
  catalog::CatalogBootstrap* bootstrap() const { return sources_.bootstrap ? sources_.bootstrap() : nullptr; }
  bool hasClient() const { return sources_.hasClient && sources_.hasClient(); }
  bool drawerOpen() const { return sources_.drawerOpen && sources_.drawerOpen(); }
  bool hasProvider(const QString& name) const { return sources_.hasProvider && sources_.hasProvider(name); }
  // Preload of the summaries (not awaited), then the coverage.
  void refresh(std::function<void()> onDone, std::function<void(const QString&)> onError);
  void readCoverage(std::function<void()> onDone, std::function<void(const QString&)> onError);
  // This drawer's latest record of the provider, else the catalogue's, else the global one.
  std::optional<catalog::LoadProgress> progressOf(const QString& provider) const;

  toolkit::Clock& clock_;
  ProviderStatusSources sources_;
  std::function<void()> rebuild_;
  QHash<QString, catalog::LoadProgress> _providerProgress;
  std::optional<catalog::LoadProgress> _globalProgress;
  Coverage _providerCoverage;
  bool coverageRead_ = false;
  toolkit::Timer _progressRebuildTimer;
  toolkit::Timer _epgRefreshTimer;
  std::vector<toolkit::Subscription> subscriptions_;
};

}  // namespace app
