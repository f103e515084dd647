#include "catalog/provider_sync_states.h"

namespace app::catalog {

bool ProviderSyncStates::note(const QString& provider, const ProviderSyncRecord& record) {
  const auto previous = last_.constFind(provider);
  const bool opens = previous == last_.constEnd() || previous->stage != record.stage;
  last_.insert(provider, record);
  return opens;
}

std::optional<ProviderSyncRecord> ProviderSyncStates::last(const QString& provider) const {
  const auto it = last_.constFind(provider);
  if (it == last_.constEnd()) return std::nullopt;
  return *it;
}

ProviderSyncPhase ProviderSyncStates::phase(const QString& provider) const {
  const auto it = last_.constFind(provider);
  if (it == last_.constEnd()) return ProviderSyncPhase::unknown;
  if (it->stage == QLatin1String("failed")) return ProviderSyncPhase::failed;
  if (it->stage == QLatin1String("complete")) return ProviderSyncPhase::ended;
  // A refused account ends the sync right after this step: the lists do not
  // say "loading" for a provider that may never load.
  if (it->stage == QLatin1String("categories") && it->message == QLatin1String(kAccountCheckMessage))
    return ProviderSyncPhase::checkingAccount;
  return ProviderSyncPhase::running;
}

void ProviderSyncStates::noteTold(const QString& provider, const QString& text) {
  if (!text.trimmed().isEmpty()) told_.insert(provider, text);
}

bool ProviderSyncStates::takeTold(const QString& provider, const QString& reason) {
  const QString told = told_.take(provider);
  QString core = reason.trimmed();
  if (core.endsWith(QLatin1Char('.'))) core.chop(1);
  return !told.isEmpty() && !core.isEmpty() && told.contains(core, Qt::CaseInsensitive);
}

QStringList phasesOfRecord(const QString& stage, double progress, bool opensPhase) {
  const bool stored = progress >= 1.0;
  if (stage == QLatin1String("Complete"))
    return {QStringLiteral("coreReady"), QStringLiteral("vodSeriesReady"), QStringLiteral("fullReady")};
  if (stage == QLatin1String("Failed")) return {QStringLiteral("fullReady")};
  if (stage == QLatin1String("Categories")) return opensPhase ? QStringList{QStringLiteral("categoriesReady")} : QStringList{};
  if (stage == QLatin1String("Channels"))
    return opensPhase || stored ? QStringList{QStringLiteral("channelsReady")} : QStringList{};
  if (stage == QLatin1String("Vod") || stage == QLatin1String("Series")) {
    QStringList phases;
    if (opensPhase) phases << QStringLiteral("vodSeriesCategoriesReady");
    if (stored) phases << QStringLiteral("vodSeriesReady");
    return phases;
  }
  if (stage == QLatin1String("Epg")) return opensPhase ? QStringList{QStringLiteral("epgReady")} : QStringList{};
  return {};
}

}  // namespace app::catalog
