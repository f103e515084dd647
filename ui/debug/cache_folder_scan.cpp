/*
 * Walks one cache folder on disk and turns what it finds into a report of counts, a byte total and
 * a few sample lines. An empty path, or one that is not a directory, ends early with the counts at
 * zero. Otherwise a recursive pass does the counting, and a second, flat listing of the same
 * folder supplies the samples. The functions share no mutable state.
 */
#include "debug/cache_folder_scan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace app {

namespace {
constexpr int kSampleCount = 10;
}

QString formatCacheBytes(qint64 bytes) {
  constexpr double kKb = 1024.0;
  // Below 1024 the count is printed exactly; from there on one decimal is kept, so 1536 gives "1.5
  // KB".
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(static_cast<double>(bytes) / kKb, 'f', 1) + QStringLiteral(" KB");
  if (bytes < 1073741824)
    return QString::number(static_cast<double>(bytes) / (kKb * kKb), 'f', 1) + QStringLiteral(" MB");
  return QString::number(static_cast<double>(bytes) / (kKb * kKb * kKb), 'f', 1) + QStringLiteral(" GB");
}

CacheFolderReport scanCacheFolder(const QString& label, const QString& path) {
  CacheFolderReport report;
  report.label = label;
  if (path.isEmpty()) {
    report.path = QStringLiteral("Not initialized");
    return report;
  }
  report.path = QDir::cleanPath(path);
  const QFileInfo root(report.path);
  report.exists = root.isDir();
  if (!report.exists) return report;
  QDirIterator walk(report.path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    walk.next();
    const QFileInfo entry = walk.fileInfo();
    // This test comes first because isDir() and isFile() answer for a link's target, which would
    // then be counted.
    if (entry.isSymLink()) continue;
    if (entry.isDir()) {
      ++report.folders;
    } else if (entry.isFile()) {
      ++report.files;
      report.bytes += entry.size();
    }
  }
  const QDir own(report.path);
  const QFileInfoList entries = own.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
  for (const QFileInfo& file : entries) {
    if (report.samples.size() >= kSampleCount) break;
    if (file.isSymLink() || !file.isFile()) continue;
    report.samples << file.filePath() + QStringLiteral(" (") + formatCacheBytes(file.size()) +
                          QStringLiteral(", modified: ") +
                          file.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                          QStringLiteral(")");
  }
  return report;
}

}  // namespace app
