#pragma once
// The cache debug page's walk of one cache folder: files and folders below
// it (other kinds of entry count as neither), the sum of the files' sizes
// (files whose status cannot be read are skipped), and up to 10 sample lines
// for the folder's own files, in listing order. Symbolic links are counted
// by what they are, never followed. Blocking: run it off the GUI thread.
// Plain values; any thread.
#include <QString>
#include <QStringList>

namespace app {

struct CacheFolderReport {
  QString label;
  QString path;  // "Not initialized" when the cache has no location
  bool exists = false;
  qint64 files = 0;
  qint64 folders = 0;
  qint64 bytes = 0;
  QStringList samples;
};

// `path` empty gives the "Not initialized" report.
CacheFolderReport scanCacheFolder(const QString& label, const QString& path);

// "1023 B", "1.0 KB", "1.0 MB", "1.0 GB".
QString formatCacheBytes(qint64 bytes);

}  // namespace app
