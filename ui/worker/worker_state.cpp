/*
 * Opens and replaces the worker's databases from the paths in a request. For the EPG, content and
 * history databases the file is prepared, then migrated unless encryption is off for this worker,
 * and only then is the store constructed. History is built on the content facade, so content has
 * to be opened first. History and settings retry one failed open after clearing away an unreadable
 * file, but they report a lasting failure differently: history yields a null store, settings
 * throws.
 */
#include "worker/worker_state.h"

#include <exception>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "utils/db_paths.h"
#include "utils/logger.h"
#include "worker/database_repair.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace app::worker {
namespace {

using zenthra::VykLogLevel;

const QString kEpgPath = QStringLiteral("epgDbPath");
const QString kContentPath = QStringLiteral("contentDbPath");
const QString kHistoryPath = QStringLiteral("historyDbPath");
const QString kSettingsPath = QStringLiteral("settingsDbPath");

void log(VykLogLevel level, const QString& line) { logAt(level, QStringLiteral("[NativeWorker] ") + line); }

// Gives the text that classifyOpenFailure judges, so it adds no type prefix of its own for other
// exceptions.
QString errorText(const std::exception& error) {
  if (auto* core = dynamic_cast<const zenthra::ZenthraException*>(&error)) return core->toString();
  return QString::fromUtf8(error.what());
}

template <typename Facade>
void closeHeld(Facade& facade) {
  if (facade) facade->close();
}

}  // namespace

WorkerState::WorkerState() { parser_.initialize(); }

zenthra::EpgStore& WorkerState::epg() {
  if (!epgStore) throw zenthra::StateError(QStringLiteral("EPG store is not open in the worker"));
  return *epgStore;
}

zenthra::ContentStore& WorkerState::content() {
  if (!contentStore) throw zenthra::StateError(QStringLiteral("Content store is not open in the worker"));
  return *contentStore;
}

zenthra::HistoryStore& WorkerState::history() {
  if (!historyStore) throw zenthra::StateError(QStringLiteral("History store is not open in the worker"));
  return *historyStore;
}

zenthra::SettingsStore& WorkerState::settings() {
  if (!settingsStore) throw zenthra::StateError(QStringLiteral("Settings store is not open in the worker"));
  return *settingsStore;
}

void WorkerState::ensureParentDirExists(const QString& path) {
  QString error;
  // A failure here is only logged; the caller still goes on to open the database, and that step
  // reports its own error.
  if (!ensurePrivateDatabaseFile(path, &error)) {
    log(VykLogLevel::warn, QStringLiteral("Failed to create parent directory for ") + path + QStringLiteral(": ") + error);
  }
}

// Migrates one database, or gives up encryption for this worker. If the EPG migration fails during
// initStores, the key is cleared and the flag set, so the content and history databases opened
// next return at the first line and are not migrated.
void WorkerState::ensureDbReady(const QString& path, const QString& label) {
  if (encryptionDisabled) return;
  if (parser_.migrateDatabaseIfNeeded(path)) return;
  log(VykLogLevel::error, label + QStringLiteral(" migration failed; disabling encryption for this session."));
  // Done before the caller constructs its store, so the key is already gone when that file is
  // opened.
  zenthra::Zenthra::clearEncryptionKey();
  encryptionDisabled = true;
}

void WorkerState::openContent(const QString& path) {
  ensureParentDirExists(path);
  ensureDbReady(path, QStringLiteral("Content"));
  // Assigning drops this slot's share of the old facade; historyContent_ may still hold another.
  contentStore = std::make_shared<zenthra::ContentStore>(path);
}

// Returns null when the store cannot be opened, so initStores can go on to the settings and
// history() later raises its StateError. Only a missing content store is thrown to the caller.
std::unique_ptr<zenthra::HistoryStore> WorkerState::openHistoryStore(const QString& path) {
  if (!contentStore) throw zenthra::StateError(QStringLiteral("historyDbPath requires contentDbPath"));
  const std::shared_ptr<zenthra::ContentStore> content = contentStore;
  auto open = [&] {
    ensureDbReady(path, QStringLiteral("History"));
    auto store = std::make_unique<zenthra::HistoryStore>(path, *content);
    // Reached only once the constructor has returned, so a failed open leaves the earlier share in
    // place.
    historyContent_ = content;
    return store;
  };
  try {
    return open();
  } catch (const std::exception& error) {
    const QString text = errorText(error);
    log(VykLogLevel::error, QStringLiteral("HistoryStore open failed: ") + text);
    // Only a file SQLite cannot read is moved; a busy one (another window's
    // worker holds it) keeps the user's history where it is.
    if (classifyOpenFailure(text) != OpenFailure::Unreadable || !QFileInfo::exists(path)) return nullptr;
    QString moveError;
    const auto aside = setDatabaseAside(path, QDateTime::currentMSecsSinceEpoch(), &moveError);
    if (!aside) {
      log(VykLogLevel::error, QStringLiteral("HistoryStore repair failed: ") + moveError);
      return nullptr;
    }
    log(VykLogLevel::warn, QStringLiteral("HistoryStore corrupted; moved to ") + *aside);
    try {
      // The retry repeats the whole lambda, migration check included, on a path the old file has
      // left.
      return open();
    } catch (const std::exception& again) {
      log(VykLogLevel::error, QStringLiteral("HistoryStore repair failed: ") + errorText(again));
      return nullptr;
    }
  }
}

std::unique_ptr<zenthra::SettingsStore> WorkerState::openSettingsStore(const QString& path) {
  // The settings database is plain SQLite (the core never keys it), so it is
  // not migrated to an encrypted file: that would make it unreadable. The
  // core opens any file as a settings store that then answers only defaults,
  // so an unreadable one is recognised here.
  auto open = [&path] { return openPlainSettingsStore(path); };
  try {
    return open();
  } catch (const std::exception& error) {
    const QString text = errorText(error);
    log(VykLogLevel::error, QStringLiteral("SettingsStore open failed: ") + text);
    // Unlike history, a failure of another kind goes on to the caller, and initStores ends with
    // it.
    if (classifyOpenFailure(text) != OpenFailure::Unreadable) throw;
    QString moveError;
    // Moving keeps the old contents, so deletion is tried only when the move fails.
    if (const auto aside = setDatabaseAside(path, QDateTime::currentMSecsSinceEpoch(), &moveError)) {
      log(VykLogLevel::warn, QStringLiteral("SettingsStore corrupted; moved to ") + *aside);
    } else if (QFile::remove(path)) {
      log(VykLogLevel::warn, QStringLiteral("SettingsStore corrupted; deleted ") + path);
    } else {
      log(VykLogLevel::error, QStringLiteral("SettingsStore delete failed: ") + moveError);
    }
    // Also reached when both the move and the deletion failed; an exception from this second
    // attempt is not caught here.
    return open();
  }
}

void WorkerState::initStores(const PayloadReader& payload) {
  const auto epgPath = payload.optionalText(kEpgPath);
  const auto contentPath = payload.optionalText(kContentPath);
  const auto historyPath = payload.optionalText(kHistoryPath);
  const auto settingsPath = payload.optionalText(kSettingsPath);
  // Checked before anything is closed, so a payload with historyDbPath alone is refused while the
  // held stores stay open.
  if (historyPath && !contentPath) throw zenthra::StateError(QStringLiteral("historyDbPath requires contentDbPath"));

  // Every slot is closed, whether or not its path was given: a payload with only contentDbPath
  // leaves the EPG, history and settings facades closed.
  closeHeld(epgStore);
  closeHeld(contentStore);
  closeHeld(historyStore);
  closeHeld(settingsStore);

  if (epgPath) {
    ensureParentDirExists(*epgPath);
    ensureDbReady(*epgPath, QStringLiteral("EPG"));
    epgStore = std::make_unique<zenthra::EpgStore>(*epgPath);
  }
  if (contentPath) openContent(*contentPath);
  if (historyPath) {
    ensureParentDirExists(*historyPath);
    historyStore = openHistoryStore(*historyPath);
  }
  if (settingsPath) {
    ensureParentDirExists(*settingsPath);
    settingsStore = openSettingsStore(*settingsPath);
  }
}

void WorkerState::initHistoryStore(const PayloadReader& payload) {
  const auto contentPath = payload.optionalText(kContentPath);
  const auto historyPath = payload.optionalText(kHistoryPath);
  // A content store already held is enough, so historyDbPath may then come alone.
  if (historyPath && !contentPath && !contentStore) {
    throw zenthra::StateError(QStringLiteral("historyDbPath requires contentDbPath"));
  }
  if (contentPath && !contentStore) openContent(*contentPath);
  // A filled slot is left as it is, so a repeated request opens nothing twice; a failed open left
  // it null and is tried again.
  if (historyPath && !historyStore) {
    ensureParentDirExists(*historyPath);
    historyStore = openHistoryStore(*historyPath);
  }
}

}  // namespace app::worker
