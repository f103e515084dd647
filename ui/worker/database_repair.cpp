#include "worker/database_repair.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>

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

std::optional<QString> setDatabaseAside(const QString& path, int64_t epochMs, QString* error) {
  const QString aside = path + QStringLiteral(".corrupt.") + QString::number(epochMs);
  if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString companion = path + QLatin1String(suffix);
    if (QFileInfo::exists(companion)) {
      std::rename(QFile::encodeName(companion).constData(), QFile::encodeName(aside + QLatin1String(suffix)).constData());
    }
  }
  return aside;
}

}  // namespace app::worker
