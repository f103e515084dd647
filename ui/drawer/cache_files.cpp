#include "drawer/cache_files.h"

#include <functional>

#include <QDateTime>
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

// A cache's body still being written ("<name>.XXXXXX.tmp", renamed into
// place when complete) by a transfer that runs: deleting it makes that
// transfer fail ("Cannot write cache file"), a running sync among them. The
// caches sweep such files at their next start once they are older than
// this.
constexpr qint64 kBeingWrittenSecs = 120;

bool beingWritten(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (name.size() < 12 || !name.endsWith(QLatin1String(".tmp")) || name.at(name.size() - 11) != QLatin1Char('.')) {
    return false;
  }
  return QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < kBeingWrittenSecs;
}

}  // namespace

CacheFilesFreed deleteFilesBelow(const QStringList& folders) {
  return eachFileBelow(folders, [](const QString& path) { return !beingWritten(path) && QFile::remove(path); });
}

CacheFilesFreed countFilesBelow(const QStringList& folders) {
  return eachFileBelow(folders, [](const QString&) { return true; });
}

namespace {

// `step` once `first` has completed, the two answers summed.
toolkit::Future<CacheFilesFreed> andThen(toolkit::Future<CacheFilesFreed> first,
                                         std::function<toolkit::Future<CacheFilesFreed>()> step) {
  if (!step) return first;
  toolkit::Promise<CacheFilesFreed> all;
  auto failed = [all](const toolkit::FutureError& error) { all.fail(error); };
  first.then(
      nullptr,
      [step, all, failed](const CacheFilesFreed& before) {
        step().then(
            nullptr,
            [before, all](const CacheFilesFreed& more) {
              all.complete({before.files + more.files, before.bytes + more.bytes});
            },
            failed);
      },
      failed);
  return all.future();
}

}  // namespace

// One step after the other: the movie cache's clearing talks to the running
// proxy, which must not race the other deletions' threads for nothing.
toolkit::Future<CacheFilesFreed> deleteCaches(DrawerEnvironment& env, bool all) {
  toolkit::Future<CacheFilesFreed> files =
      env.deleteCacheFiles ? env.deleteCacheFiles() : toolkit::Future<CacheFilesFreed>::ready({});
  if (!all) return files;
  return andThen(andThen(files, env.deleteMovieCache), env.deleteSyncCache);
}

QString diskSizeText(qint64 bytes) {
  return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString cacheFilesFreedText(const CacheFilesFreed& freed) {
  if (freed.files == 0) return QStringLiteral("No cache files to delete.");
  return QStringLiteral("Deleted %1 cache file%2 (%3).")
      .arg(freed.files)
      .arg(freed.files == 1 ? "" : "s")
      .arg(diskSizeText(freed.bytes));
}

}  // namespace app
