/*
 * Starts the core once, remembers the outcome and lets log lines through only while that outcome
 * is good. The first initialize settles two flags that later calls merely report. logMessage reads
 * one of them, so the migration check's own messages are dropped until initialize has succeeded.
 */
#include "zenthra/native_catalog_parser.h"

#include <exception>

#include <QFileInfo>

#include "zenthra/binding_log.h"
#include "zenthra/zenthra.h"

namespace zenthra {
namespace {

const QString kTag = QStringLiteral("App");
QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

NativeCatalogParser& NativeCatalogParser::instance() {
  static NativeCatalogParser parser;
  return parser;
}

bool NativeCatalogParser::initialize() {
  if (attempted_) return available_;
  try {
    Zenthra::initialize();
    const QString version = Zenthra::version();
    // Set ahead of the log lines below, since logMessage drops everything while this is false. If
    // building those lines raises, the catch block takes it back.
    available_ = true;
    attempted_ = true;
    logMessage(VykLogLevel::info, kTag,
               QStringLiteral("[NativeCatalogParser] SQLCipher available: ") + yesNo(Zenthra::hasSqlcipher()) +
                   QStringLiteral("; key set: ") + yesNo(Zenthra::hasEncryptionKey()));
    logMessage(VykLogLevel::info, kTag, QStringLiteral("[NativeCatalogParser] Initialized zenthra v") + version);
  } catch (const std::exception& error) {
    available_ = false;
    attempted_ = true;
    // Goes through bindingLog because logMessage would discard the text now that available_ is
    // false.
    bindingLog(VykLogLevel::error, QStringLiteral("[NativeCatalogParser] Failed to initialize: ") + QString::fromUtf8(error.what()));
  }
  return available_;
}

bool NativeCatalogParser::migrateDatabaseIfNeeded(const QString& path) {
  if (!Zenthra::hasSqlcipher()) return true;
  if (!Zenthra::hasEncryptionKey()) {
    logMessage(VykLogLevel::info, kTag,
               QStringLiteral("[NativeCatalogParser] No encryption key set; leaving DB unencrypted"));
    return true;
  }
  // A store that does not exist yet has nothing to convert, so a first run passes; only a failed
  // migrateDatabase gives false.
  if (!QFileInfo::exists(path)) return true;
  const bool migrated = Zenthra::migrateDatabase(path);
  if (!migrated) {
    logMessage(VykLogLevel::error, kTag, QStringLiteral("[NativeCatalogParser] Failed to migrate database: ") + path);
  }
  return migrated;
}

// Matches two SQLite error texts anywhere in the message and in any letter case; "database is
// locked" does not match.
bool NativeCatalogParser::looksLikeInvalidDbError(const QString& errorText) {
  const QString lower = errorText.toLower();
  return lower.contains(QLatin1String("file is not a database")) ||
         lower.contains(QLatin1String("database disk image is malformed"));
}

void NativeCatalogParser::logMessage(VykLogLevel level, const QString& context, const QString& message) {
  if (!available_) return;
  try {
    Zenthra::logMessage(level, context, message);
  } catch (...) {
  }
}

}  // namespace zenthra
