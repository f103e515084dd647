#include "drawer/cache_files.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace app {

namespace {

// Every regular file below the folders that `take` accepts, counted.
template <typename Take>
CacheFilesFreed eachFileBelow(const QStringList& folders, Take take) {
  CacheFilesFreed found;
  for (const QString& folder : folders) {
    if (folder.trimmed().isEmpty()) continue;
    // Links are not followed: a link inside a cache folder must not lead the
    // deletion out of it.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const qint64 size = QFileInfo(path).size();
      if (take(path)) {
        ++found.files;
        found.bytes += size;
      }
    }
  }
  return found;
}

}  // namespace

CacheFilesFreed deleteFilesBelow(const QStringList& folders) {
  return eachFileBelow(folders, [](const QString& path) { return QFile::remove(path); });
}

CacheFilesFreed countFilesBelow(const QStringList& folders) {
  return eachFileBelow(folders, [](const QString&) { return true; });
}

// Two steps, one after the other: the movie cache's clearing talks to the
// running proxy, which must not race the other deletion's thread for nothing.
toolkit::Future<CacheFilesFreed> deleteCaches(DrawerEnvironment& env, bool movies) {
  toolkit::Future<CacheFilesFreed> files =
      env.deleteCacheFiles ? env.deleteCacheFiles() : toolkit::Future<CacheFilesFreed>::ready({});
  if (!movies || !env.deleteMovieCache) return files;
  toolkit::Promise<CacheFilesFreed> all;
  auto failed = [all](const toolkit::FutureError& error) { all.fail(error); };
  files.then(
      nullptr,
      [deleteMovieCache = env.deleteMovieCache, all, failed](const CacheFilesFreed& first) {
        deleteMovieCache().then(
            nullptr,
            [first, all](const CacheFilesFreed& chunks) {
              all.complete({first.files + chunks.files, first.bytes + chunks.bytes});
            },
            failed);
      },
      failed);
  return all.future();
}

QString cacheFilesFreedText(const CacheFilesFreed& freed) {
  if (freed.files == 0) return QStringLiteral("No cache files to delete.");
  return QStringLiteral("Deleted %1 cache file%2 (%3).")
      .arg(freed.files)
      .arg(freed.files == 1 ? "" : "s")
      .arg(QLocale(QLocale::English).formattedDataSize(freed.bytes, 1, QLocale::DataSizeSIFormat));
}

}  // namespace app
