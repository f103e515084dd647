#pragma once
// What the progress events have told of each provider's sync: its last
// record, so that a screen opened later still knows, and whether a sync of
// it is under way (its last record is neither Complete nor Failed); and
// the catalogue phases one record brings about.
//
// Plain value; GUI thread only (the bridge that feeds it runs there).
#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>

namespace app::catalog {

enum class ProviderSyncPhase {
  unknown,          // no record heard since the start
  checkingAccount,  // a panel's sync asking whether the account is let in: nothing is read yet
  running,
  failed,
  ended,    // its last record was Complete
};

// The stages are kept in lower case, the keys of the drawer's stage texts;
// the core sends them as frame/push_channel.h spells them. The kept form of
// a stage that the core sent:
QString syncStageKey(const QString& sentStage);
// Whether `stageKey` (a kept stage) is the core's `sentStage` (a
// push_channel::sync_stage name).
bool isSyncStage(const QString& stageKey, const char* sentStage);

struct ProviderSyncRecord {
  QString stage;  // syncStageKey, as `LoadProgress::stage`
  QString message;
  double progress = 0;
};

class ProviderSyncStates {
 public:
  // Keeps the record; true when it opens a phase for its provider (a stage
  // other than that of the provider's record before it).
  bool note(const QString& provider, const ProviderSyncRecord& record);
  std::optional<ProviderSyncRecord> last(const QString& provider) const;
  ProviderSyncPhase phase(const QString& provider) const;

  // The user was told `text` of the provider's coming sync (the Save that
  // starts it said its test failed): the sync's failure, when it says the
  // same, is not said again. One failure or completion uses the note up.
  void noteTold(const QString& provider, const QString& text);
  bool takeTold(const QString& provider, const QString& reason);
  void dropTold(const QString& provider) { told_.remove(provider); }

 private:
  QHash<QString, ProviderSyncRecord> last_;
  QHash<QString, QString> told_;
};

// The core's words for a panel sync's first step, the account check.
inline constexpr const char* kAccountCheckMessage = "Checking the account...";

// The catalogue phases of one record of stage `stage` (as the core writes it):
// at the start of a phase, "categoriesReady", "channelsReady",
// "vodSeriesCategoriesReady" or "epgReady"; once a kind is stored (progress
// 1.0), "channelsReady" or "vodSeriesReady", so each list is read as soon as
// it is usable; at "Complete", "coreReady", "vodSeriesReady" and "fullReady";
// at "Failed", "fullReady", so the lists end their waiting.
QStringList phasesOfRecord(const QString& stage, double progress, bool opensPhase);

}  // namespace app::catalog
