/*
 * Keeps one file per URL, named by a hash, and bounds the folder with a running byte total.
 * Writing, clearing and trimming share a mutex; `read` takes none and relies on `QSaveFile`
 * putting a finished file in place on commit.
 */
#include "images/image_disk_cache.h"

#include <algorithm>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace toolkit {

ImageDiskCache::ImageDiskCache(QString directory, std::int64_t max_bytes, std::chrono::hours max_age)
    : directory_(std::move(directory)), max_bytes_(max_bytes), max_age_(max_age) {
  QDir().mkpath(directory_);
  QFile::setPermissions(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString ImageDiskCache::fileFor(const QString& url) const {
  const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
  return directory_ + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".img");
}

std::optional<QByteArray> ImageDiskCache::read(const QString& url) const {
  const QString path = fileFor(url);
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  const auto age_ms = info.lastModified().msecsTo(QDateTime::currentDateTime());
  // An expired file is just a miss here; it stays in the folder until it is overwritten, trimmed
  // or cleared.
  if (age_ms > std::chrono::duration_cast<std::chrono::milliseconds>(max_age_).count()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

void ImageDiskCache::write(const QString& url, const QByteArray& bytes) {
  std::lock_guard lock(mutex_);
  const QString path = fileFor(url);
  // Taken before the commit replaces the file: overwriting 100 bytes with 150 must add 50 to the
  // total, not 150.
  const qint64 replaced = QFileInfo(path).size();  // 0 when new
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(bytes);
  if (!file.commit()) return;
  // Listing the folder costs a pass over every file: keep a running total and
  // list only when it passes the limit (or is not known yet).
  if (known_bytes_ >= 0) known_bytes_ += bytes.size() - replaced;
  // The unknown total makes the first write list the folder, so files left by an earlier run are
  // counted.
  if (known_bytes_ < 0 || known_bytes_ > max_bytes_) trim();
}

void ImageDiskCache::clear() {
  std::lock_guard lock(mutex_);
  const QDir dir(directory_);
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.img")}, QDir::Files)) QFile::remove(info.filePath());
  known_bytes_ = 0;
}

// Called with the mutex held. A file that does not fit is removed and the pass goes on, so with a
// limit of 1000 and sizes 600, 500, 300 from the newest, the 600 and the 300 stay.
void ImageDiskCache::trim() {
  const QDir dir(directory_);
  auto files = dir.entryInfoList({QStringLiteral("*.img")}, QDir::Files, QDir::Time);  // newest first
  std::int64_t kept = 0;
  for (const QFileInfo& info : files) {
    if (kept + info.size() > max_bytes_) {
      QFile::remove(info.filePath());
    } else {
      kept += info.size();
    }
  }
  known_bytes_ = kept;
}

}  // namespace toolkit
