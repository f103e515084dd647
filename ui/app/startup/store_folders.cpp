/*
 * Tells whether one of the database folders refuses writing, and words the first refusal for the
 * user: each path is climbed to a folder that exists, and the system is asked about that one.
 */
#include "app/startup/store_folders.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace app {

std::optional<QString> unwritableStoreFolder(const QStringList& databasePaths) {
  for (const QString& path : databasePaths) {
    if (path.isEmpty()) continue;
    // A folder not made yet is made in its nearest existing parent.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(folder)) {
      const QString parent = QFileInfo(folder).absolutePath();
      // The root is its own parent; without this stop the climb could loop forever.
      if (parent == folder) break;
      folder = parent;
    }
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) continue;
    const QString reason = QString::fromLocal8Bit(std::strerror(errno)).toLower();
    return QStringLiteral("The folder %1 cannot be written (%2), so providers, the guide and settings cannot be kept.")
        .arg(QDir::toNativeSeparators(folder), reason);
  }
  return std::nullopt;
}

}  // namespace app
