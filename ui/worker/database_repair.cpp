/*
 * Sorts the error text of a failed open, tests a file's first bytes, and renames a file out of the
 * way. The text openPlainSettingsStore throws contains a phrase classifyOpenFailure knows, so a
 * file refused here and one refused by SQLite are both classed as Unreadable.
 */
#include "worker/database_repair.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "zenthra/zenthra_exception.h"

namespace app::worker {

OpenFailure classifyOpenFailure(const QString& errorText) {
  const QString lower = errorText.toLower();
  // Busy first: a text that names both must never lead to a move.
  for (const char* busy : {"database is locked", "database table is locked", "database is busy", "sqlite_busy",
                           "sqlite_locked"}) {
    if (lower.contains(QLatin1String(busy))) return OpenFailure::Busy;
  }
  for (const char* unreadable : {"file is not a database", "database disk image is malformed"}) {
    if (lower.contains(QLatin1String(unreadable))) return OpenFailure::Unreadable;
  }
  return OpenFailure::Other;
}

bool isPlainDatabaseOrAbsent(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.size() == 0) return true;
  if (!file.open(QIODevice::ReadOnly)) return true;  // the open reports what is wrong
  // The length is given because the header's 16th byte is the terminating zero, which a plain
  // string constructor would drop. A file shorter than 16 bytes gives a shorter read and so does
  // not match.
  static const QByteArray kHeader("SQLite format 3\0", 16);
  return file.read(kHeader.size()) == kHeader;
}

std::unique_ptr<zenthra::SettingsStore> openPlainSettingsStore(const QString& path) {
  if (!isPlainDatabaseOrAbsent(path)) {
    throw zenthra::ZenthraException(QStringLiteral("Failed to open settings database: file is not a database"));
  }
  return std::make_unique<zenthra::SettingsStore>(path);
}

std::optional<QString> setDatabaseAside(const QString& path, int64_t epochMs, QString* error) {
  const QString aside = path + QStringLiteral(".corrupt.") + QString::number(epochMs);
  // The main file goes first: if it cannot be renamed, its companions have not been touched.
  if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  // SQLite finds these files by the database's name plus the suffix, so they must follow the new
  // name: "a.db-wal" becomes "a.db.corrupt.5-wal" for epochMs 5.
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString companion = path + QLatin1String(suffix);
    if (QFileInfo::exists(companion)) {
      std::rename(QFile::encodeName(companion).constData(), QFile::encodeName(aside + QLatin1String(suffix)).constData());
    }
  }
  return aside;
}

}  // namespace app::worker
