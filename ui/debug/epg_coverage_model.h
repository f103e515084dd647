#pragma once
// `EpgCoverageModel`: per provider, how much of its live line-up has guide
// data (coverage in percent, total channels, channels with guide data), the
// baseline to compare it with and the time its guide was cached, and from
// them whether a guide update is recommended (a drop of 25 points or more
// below a positive baseline).
//
// The check action (`checkCoverage`) reads the core's coverage route through
// the window's catalogue client and fills the figures per provider and
// overall; a provider's baseline is its first positive coverage after a
// reset (the overall baseline likewise). Coverage is the route's own figure:
// 100 / total × channels with guide data. After the figures, the guide
// store's last write time becomes the cache time of every provider with
// guide data (the route's own "cacheAge" carries nothing).
//
// A WindowContext service (one per window; the right drawer and the debug
// page reach the same one). Map getters hand out copies. GUI thread only.
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include "future/future.h"
#include "notify/change_notifier.h"
#include "records/catalog_result.h"
#include "records/epg_records.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class EpgCoverageModel : public toolkit::ChangeNotifier {
 public:
  static constexpr double kUpdateDrop = 25.0;
  using CoverageSource = std::function<toolkit::Future<catalog::CatalogResult<QList<catalog::EpgCoverageSummaryDto>>>()>;
  // When the guide store was last written; none when unknown.
  using GuideTimeSource = std::function<toolkit::Future<std::optional<QDateTime>>()>;

  explicit EpgCoverageModel(toolkit::WindowContext& context);
  // A model on its own sources (tests, benches).
  explicit EpgCoverageModel(CoverageSource source, GuideTimeSource guideTime = {});

  QMap<QString, double> providerCoverageBaselines() const { return baselines_; }
  QMap<QString, double> providerCurrentCoverage() const { return current_; }
  QMap<QString, qint64> providerTotalChannels() const { return totals_; }
  QMap<QString, qint64> providerChannelsWithEpg() const { return withEpg_; }
  QMap<QString, QDateTime> providerEpgCacheAge() const { return cacheTimes_; }

  double currentCoverage() const { return currentCoverage_; }
  double overallBaseline() const { return overallBaseline_; }
  qint64 totalChannels() const { return totalChannels_; }
  qint64 channelsWithEpg() const { return channelsWithEpg_; }
  bool isUpdating() const { return updating_; }
  bool isChecking() const { return checking_; }
  void setUpdating(bool updating);
  // The overall drop below the overall baseline (0 without a baseline).
  double coverageDrop() const;

  toolkit::Future<toolkit::Done> resetCoverageBaseline();
  bool shouldTriggerEpgUpdate() const;
  QString coverageStatus() const;
  // Ordered pairs, key → value, as the debug page lists them.
  QList<QPair<QString, QVariant>> getCoverageReport() const;

  // Reads the route and fills the figures; true when the core answered.
  toolkit::Future<bool> checkCoverage();
  // Fills the figures from one answer (what `checkCoverage` does with it).
  void applyCoverage(const QList<catalog::EpgCoverageSummaryDto>& providers);

  // Test seam: the rule on explicit figures.
  void setFiguresForTesting(QMap<QString, double> baselines, QMap<QString, double> current);

  static double percentOf(qint64 part, qint64 total);

 private:
  void applyGuideTime(const std::optional<QDateTime>& written);

  CoverageSource source_;
  GuideTimeSource guideTime_;
  double currentCoverage_ = 0;
  double overallBaseline_ = 0;
  qint64 totalChannels_ = 0;
  qint64 channelsWithEpg_ = 0;
  QMap<QString, double> baselines_;
  QMap<QString, double> current_;
  QMap<QString, qint64> totals_;
  QMap<QString, qint64> withEpg_;
  QMap<QString, QDateTime> cacheTimes_;
  std::optional<QDateTime> lastCheck_;
  bool updating_ = false;
  bool checking_ = false;
};

}  // namespace app
