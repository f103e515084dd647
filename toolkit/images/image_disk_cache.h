#pragma once
// The process-wide store of downloaded image bytes: one file per URL (named
// by the SHA-1 of the URL, so no URL text reaches the file system) in one
// folder, kept for `max_age` and trimmed, oldest first, to `max_bytes`.
// Shared by every window of the process (hold it in a shared_ptr).
//
// Thread-safe: reads and writes run on pool threads. Writes are atomic
// (QSaveFile), so a reader never sees half a file. The folder is made 0700.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>

namespace toolkit {

class ImageDiskCache {
 public:
  explicit ImageDiskCache(QString directory, std::int64_t max_bytes = 256ll * 1024 * 1024,
                          std::chrono::hours max_age = std::chrono::hours(24 * 30));

  // The stored bytes of `url`, unless missing or older than the maximum age.
  std::optional<QByteArray> read(const QString& url) const;
  void write(const QString& url, const QByteArray& bytes);
  void clear();

  const QString& directory() const { return directory_; }
  QString fileFor(const QString& url) const;

 private:
  void trim();
  QString directory_;
  std::int64_t max_bytes_;
  std::chrono::hours max_age_;
  std::int64_t known_bytes_ = -1;  // the folder's size as of the last trim plus writes; -1 unknown
  mutable std::mutex mutex_;  // serialises writes and trims with each other
};

}  // namespace toolkit
