#include "debug/epg_coverage_model.h"

#include <QPointer>

#include "catalog/catalog_client.h"
#include "utils/logger.h"
#include "worker/native_worker.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using Coverage = catalog::CatalogResult<QList<catalog::EpgCoverageSummaryDto>>;

EpgCoverageModel::EpgCoverageModel(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  source_ = [window] { return catalog::CatalogClient::instance(*window).getEpgCoverage(); };
  guideTime_ = [window] {
    toolkit::Promise<std::optional<QDateTime>> result;
    NativeWorker& worker = NativeWorker::instance(*window);
    if (!worker.isRunning() || !worker.storesReady()) return Future<std::optional<QDateTime>>::ready(std::nullopt);
    worker.execute(NativeWorkerAction::epgGetMeta)
        .then(
            nullptr,
            [result](const QVariant& answer) {
              const qint64 seconds = answer.toMap().value(QStringLiteral("updated_at")).toLongLong();
              result.complete(seconds > 0 ? std::optional(QDateTime::fromSecsSinceEpoch(seconds)) : std::nullopt);
            },
            [result](const toolkit::FutureError& error) {
              logW(QStringLiteral("EpgCoverageModel: guide time not read: ") + QString::fromStdString(error.message));
              result.complete(std::nullopt);
            });
    return result.future();
  };
}

EpgCoverageModel::EpgCoverageModel(CoverageSource source, GuideTimeSource guideTime)
    : source_(std::move(source)), guideTime_(std::move(guideTime)) {}

void EpgCoverageModel::applyGuideTime(const std::optional<QDateTime>& written) {
  cacheTimes_.clear();
  if (written) {
    for (auto it = withEpg_.begin(); it != withEpg_.end(); ++it)
      if (it.value() > 0) cacheTimes_.insert(it.key(), *written);
  }
  notifyListeners();
}

double EpgCoverageModel::percentOf(qint64 part, qint64 total) {
  // The core's own arithmetic, so the figures equal the route's to the bit.
  return total < 1 ? 0.0 : (100.0 / static_cast<double>(total)) * static_cast<double>(part);
}

void EpgCoverageModel::setUpdating(bool updating) {
  if (updating_ == updating) return;
  updating_ = updating;
  notifyListeners();
}

double EpgCoverageModel::coverageDrop() const {
  return overallBaseline_ > 0 ? std::max(0.0, overallBaseline_ - currentCoverage_) : 0.0;
}

Future<Done> EpgCoverageModel::resetCoverageBaseline() {
  baselines_.clear();
  overallBaseline_ = 0;
  notifyListeners();
  return Future<Done>::ready({});
}

bool EpgCoverageModel::shouldTriggerEpgUpdate() const {
  for (auto it = baselines_.begin(); it != baselines_.end(); ++it) {
    const double baseline = it.value();
    if (baseline <= 0) continue;
    if (baseline - current_.value(it.key(), 0.0) >= kUpdateDrop) return true;
  }
  return false;
}

QString EpgCoverageModel::coverageStatus() const {
  if (currentCoverage_ == 0) return QStringLiteral("No EPG Coverage");
  if (shouldTriggerEpgUpdate()) return QStringLiteral("EPG Coverage Dropped");
  if (currentCoverage_ < 30) return QStringLiteral("Low EPG Coverage");
  return QStringLiteral("EPG Coverage OK");
}

QList<QPair<QString, QVariant>> EpgCoverageModel::getCoverageReport() const {
  auto mapOf = [](const auto& map) {
    QVariantMap copy;
    for (auto it = map.begin(); it != map.end(); ++it) copy.insert(it.key(), QVariant::fromValue(it.value()));
    return QVariant(copy);
  };
  return {{QStringLiteral("overallBaseline"), overallBaseline_},
          {QStringLiteral("currentCoverage"), currentCoverage_},
          {QStringLiteral("coverageDrop"), coverageDrop()},
          {QStringLiteral("totalChannels"), totalChannels_},
          {QStringLiteral("channelsWithEpg"), channelsWithEpg_},
          {QStringLiteral("activeProviders"), static_cast<qint64>(current_.size())},
          {QStringLiteral("providerBaselines"), mapOf(baselines_)},
          {QStringLiteral("providerCurrentCoverage"), mapOf(current_)},
          {QStringLiteral("providerTotalChannels"), mapOf(totals_)},
          {QStringLiteral("providerChannelsWithEpg"), mapOf(withEpg_)},
          {QStringLiteral("providerEpgCacheAge"), mapOf(cacheTimes_)},
          {QStringLiteral("lastCheck"), lastCheck_ ? QVariant(*lastCheck_) : QVariant()},
          {QStringLiteral("needsUpdate"), shouldTriggerEpgUpdate()},
          {QStringLiteral("isChecking"), checking_},
          {QStringLiteral("isUpdating"), updating_},
          {QStringLiteral("status"), coverageStatus()}};
}

void EpgCoverageModel::applyCoverage(const QList<catalog::EpgCoverageSummaryDto>& providers) {
  current_.clear();
  totals_.clear();
  withEpg_.clear();
  qint64 total = 0;
  qint64 with = 0;
  for (const catalog::EpgCoverageSummaryDto& p : providers) {
    const double coverage = percentOf(p.channelsWithEpg, p.totalChannels);
    current_.insert(p.providerName, coverage);
    totals_.insert(p.providerName, p.totalChannels);
    withEpg_.insert(p.providerName, p.channelsWithEpg);
    if (coverage > 0 && !baselines_.contains(p.providerName)) baselines_.insert(p.providerName, coverage);
    total += p.totalChannels;
    with += p.channelsWithEpg;
  }
  totalChannels_ = total;
  channelsWithEpg_ = with;
  currentCoverage_ = percentOf(with, total);
  if (overallBaseline_ <= 0 && currentCoverage_ > 0) overallBaseline_ = currentCoverage_;
  lastCheck_ = QDateTime::currentDateTime();
  notifyListeners();
}

Future<bool> EpgCoverageModel::checkCoverage() {
  if (!source_) return Future<bool>::ready(false);
  checking_ = true;
  notifyListeners();
  QPointer<EpgCoverageModel> self(this);
  toolkit::Promise<bool> done;
  source_().then(
      nullptr,
      [self, done](const Coverage& result) {
        if (!self) return done.complete(false);
        self->checking_ = false;
        if (!result.answered()) {
          logW(QStringLiteral("EpgCoverageModel: coverage check failed: ") + result.error());
          self->notifyListeners();
          return done.complete(false);
        }
        self->applyCoverage(result.value());
        if (!self->guideTime_) return done.complete(true);
        self->guideTime_().then(
            nullptr,
            [self, done](const std::optional<QDateTime>& written) {
              if (self) self->applyGuideTime(written);
              done.complete(true);
            },
            [done](const toolkit::FutureError&) { done.complete(true); });
      },
      [self, done](const toolkit::FutureError& error) {
        if (self) {
          self->checking_ = false;
          logW(QStringLiteral("EpgCoverageModel: coverage check failed: ") + QString::fromStdString(error.message));
          self->notifyListeners();
        }
        done.complete(false);
      });
  return done.future();
}

void EpgCoverageModel::setFiguresForTesting(QMap<QString, double> baselines, QMap<QString, double> current) {
  baselines_ = std::move(baselines);
  current_ = std::move(current);
  notifyListeners();
}

}  // namespace app
