#pragma once
// The image cache of one window: network, disk and memory, decoded at size.
//
// `load(url, size)` answers from memory when that URL was decoded at that
// size before; else from the shared disk store; else it downloads the image
// (through the window's QNetworkAccessManager, bounded by a time-out on the
// window's Clock) and stores the bytes on disk. Decoding runs on a pool
// thread, scaled while decoding to `size` (a zero width or height follows
// the image's aspect; an empty size keeps the natural size), never on the
// GUI thread. Loads of one URL and size in flight share one request.
//
// Memory holds decoded images up to a count and a byte limit, evicting the
// least recently used (DecodedImageLru). Entries are named by the URL
// without its "X-Plex-Token" parameter (`storedUrlOf`). Failures (HTTP errors, time-outs, bytes that are no image)
// fail the future and are not cached. GUI-thread only; the network manager
// and clock must outlive the cache.

#include <memory>

#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSize>

#include "clock/clock.h"
#include "future/future.h"
#include "future/single_flight.h"
#include "images/decoded_image_lru.h"
#include "images/image_disk_cache.h"

namespace toolkit {

class ImageCache : public QObject {
  Q_OBJECT
 public:
  struct Stats {
    int memoryHits = 0;
    int diskHits = 0;
    int networkLoads = 0;
  };

  ImageCache(QNetworkAccessManager& network, std::shared_ptr<ImageDiskCache> disk, Clock& clock,
             QObject* parent = nullptr);

  Future<QImage> load(const QString& url, QSize size = QSize());
  // The decoded image when it is in memory now (for painting without waiting).
  // Valid until the next load completes or the memory is cleared.
  const QImage* cached(const QString& url, QSize size = QSize());

  DecodedImageLru& memory() { return memory_; }
  const Stats& stats() const { return stats_; }

  static constexpr Millis kDownloadTimeout{30000};
  static constexpr int kDefaultMemoryImages = 1000;
  static constexpr qint64 kDefaultMemoryBytes = 100ll * 1024 * 1024;

  // The URL the memory and disk entries are named by: without its
  // "X-Plex-Token" query parameter, so no account token is kept on disk.
  static QString storedUrlOf(const QString& url);

 private:
  static QString keyOf(const QString& url, QSize size);
  Future<QImage> fetch(const QString& url, QSize size);
  void download(const QString& url, QSize size, Promise<QImage> promise);

  QNetworkAccessManager& network_;
  std::shared_ptr<ImageDiskCache> disk_;
  Clock& clock_;
  DecodedImageLru memory_{kDefaultMemoryImages, kDefaultMemoryBytes};
  SingleFlight<QString, QImage> flights_;
  Stats stats_;
};

// Decodes `bytes`, scaled while decoding as ImageCache::load describes; a
// null image when the bytes are no image.
QImage decodeImageAtSize(const QByteArray& bytes, QSize size);

}  // namespace toolkit
