/*
 * Remembers each provider's latest sync record and the text last told about it, and translates
 * sync stages into phases. `note` stores a record and says whether it enters a new stage, which
 * `phase` and `last` then read back; `phasesOfRecord` keeps no state and gets that flag as an
 * argument. Stored stages are compared as lower-case keys, but `phasesOfRecord` compares the stage
 * exactly as the core spells it.
 */
#include "catalog/provider_sync_states.h"

#include "frame/push_channel.h"

namespace app::catalog {

QString syncStageKey(const QString& sentStage) {
  return sentStage.toLower();
}

bool isSyncStage(const QString& stageKey, const char* sentStage) {
  // Only the second argument is lowered here, so `stageKey` must already come from `syncStageKey`.
  return stageKey == syncStageKey(QLatin1String(sentStage));
}

bool ProviderSyncStates::note(const QString& provider, const ProviderSyncRecord& record) {
  const auto previous = last_.constFind(provider);
  // Compared before the insert below overwrites the old record. A provider's first record opens
  // its stage; Channels at 0.2 and then at 0.5 gives true, then false.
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
  if (isSyncStage(it->stage, push_channel::sync_stage::kFailed)) return ProviderSyncPhase::failed;
  if (isSyncStage(it->stage, push_channel::sync_stage::kComplete)) return ProviderSyncPhase::ended;
  // A refused account ends the sync right after this step: the lists do not
  // say "loading" for a provider that may never load.
  if (isSyncStage(it->stage, push_channel::sync_stage::kCategories) &&
      it->message == QLatin1String(kAccountCheckMessage))
    return ProviderSyncPhase::checkingAccount;
  return ProviderSyncPhase::running;
}

void ProviderSyncStates::noteTold(const QString& provider, const QString& text) {
  // A blank text is dropped and leaves an earlier one in place.
  if (!text.trimmed().isEmpty()) told_.insert(provider, text);
}

bool ProviderSyncStates::takeTold(const QString& provider, const QString& reason) {
  // The text is taken out whether or not it matches, so one told text can answer for one reason at
  // most.
  const QString told = told_.take(provider);
  QString core = reason.trimmed();
  // One closing full stop is cut so that the reason "Login refused." is still found within "TV:
  // login refused, try again".
  if (core.endsWith(QLatin1Char('.'))) core.chop(1);
  return !told.isEmpty() && !core.isEmpty() && told.contains(core, Qt::CaseInsensitive);
}

QStringList phasesOfRecord(const QString& stage, double progress, bool opensPhase) {
  namespace sent = push_channel::sync_stage;
  const auto is = [&stage](const char* name) { return stage == QLatin1String(name); };
  const bool stored = progress >= 1.0;
  // The end announces all three phases at once, whatever the earlier records announced.
  if (is(sent::kComplete))
    return {QStringLiteral("coreReady"), QStringLiteral("vodSeriesReady"), QStringLiteral("fullReady")};
  if (is(sent::kFailed)) return {QStringLiteral("fullReady")};
  if (is(sent::kCategories)) return opensPhase ? QStringList{QStringLiteral("categoriesReady")} : QStringList{};
  if (is(sent::kChannels))
    return opensPhase || stored ? QStringList{QStringLiteral("channelsReady")} : QStringList{};
  // A first record already at 1.0 gives both phases, categories first; a later one at 0.5 gives
  // none.
  if (is(sent::kVod) || is(sent::kSeries)) {
    QStringList phases;
    if (opensPhase) phases << QStringLiteral("vodSeriesCategoriesReady");
    if (stored) phases << QStringLiteral("vodSeriesReady");
    return phases;
  }
  if (is(sent::kEpg)) return opensPhase ? QStringList{QStringLiteral("epgReady")} : QStringList{};
  return {};
}

}  // namespace app::catalog
