/*
 * Answers an image request from memory, then disk, then network, and reports through a future. A
 * memory miss enters the single-flight map and then `fetch`; a disk miss there passes the same
 * promise on to `download`, so one promise settles the request whichever source answers. Disk
 * access and decoding run as pool tasks that hold the shared disk store and plain values, not the
 * cache object.
 */
#include "images/image_cache.h"

#include <QUrl>
#include <QUrlQuery>

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QThreadPool>

namespace toolkit {

QImage decodeImageAtSize(const QByteArray& bytes, QSize size) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize natural = reader.size();
  if (natural.isValid() && (size.width() > 0 || size.height() > 0)) {
    QSize target = size;
    // At least one side is positive here, so the missing one can follow from it: a 600x900 image
    // asked for at 300x0 gets the height 900 * 300 / 600 = 450. The lower bound of 1 keeps a very
    // flat image from rounding to 0.
    if (target.width() <= 0) target.setWidth(std::max(1, natural.width() * target.height() / natural.height()));
    if (target.height() <= 0) target.setHeight(std::max(1, natural.height() * target.width() / natural.width()));
    reader.setScaledSize(target);
  }
  return reader.read();
}

ImageCache::ImageCache(QNetworkAccessManager& network, std::shared_ptr<ImageDiskCache> disk, Clock& clock,
                       QObject* parent)
    : QObject(parent), network_(network), disk_(std::move(disk)), clock_(clock) {}

QString ImageCache::storedUrlOf(const QString& url) {
  static const QLatin1String kSecret("X-Plex-Token");
  if (!url.contains(kSecret, Qt::CaseInsensitive)) return url;
  QUrl parsed(url);
  if (!parsed.isValid() || !parsed.hasQuery()) return url;
  QList<QPair<QString, QString>> kept;
  // Items are read and written back fully encoded, so an escaped `&` or `=` inside a remaining
  // value does not turn into a separator.
  for (const auto& item : QUrlQuery(parsed).queryItems(QUrl::FullyEncoded)) {
    if (item.first.compare(kSecret, Qt::CaseInsensitive) != 0) kept.append(item);
  }
  QUrlQuery rest;
  rest.setQueryItems(kept);
  // A null string removes the question mark too when the token was the sole parameter.
  parsed.setQuery(kept.isEmpty() ? QString() : rest.toString(QUrl::FullyEncoded));
  return parsed.toString(QUrl::FullyEncoded);
}

QString ImageCache::keyOf(const QString& url, QSize size) {
  // The size is part of the key, so one URL decoded at two sizes takes two entries; the default
  // size gives "-1x-1 ". The URL is appended after the `arg` calls, so its percent escapes are not
  // taken for place markers.
  return QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height()) + storedUrlOf(url);
}

const QImage* ImageCache::cached(const QString& url, QSize size) { return memory_.find(keyOf(url, size)); }

Future<QImage> ImageCache::load(const QString& url, QSize size) {
  const QString key = keyOf(url, size);
  if (const QImage* image = memory_.find(key)) {
    ++stats_.memoryHits;
    return Future<QImage>::ready(*image);
  }
  return flights_.run(key, [this, url, size] { return fetch(url, size); });
}

Future<QImage> ImageCache::fetch(const QString& url, QSize size) {
  Promise<QImage> promise;
  const QString key = keyOf(url, size);
  // Store in memory before the callers' continuations run (attached first).
  promise.future().then(this, [this, key](const QImage& image) {
    memory_.insert(key, image);
  });

  // Disk first, off the GUI thread.
  Promise<std::optional<QImage>> from_disk;
  QThreadPool::globalInstance()->start([disk = disk_, stored = storedUrlOf(url), size, from_disk] {
    auto bytes = disk->read(stored);
    if (!bytes) return from_disk.complete(std::nullopt);
    QImage image = decodeImageAtSize(*bytes, size);
    // A stored file that does not decode counts as a miss, so the image is downloaded again and a
    // good download overwrites the file.
    from_disk.complete(image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image)));
  });
  from_disk.future().then(
      this,
      [this, url, size, promise](const std::optional<QImage>& image) {
        if (image) {
          ++stats_.diskHits;
          promise.complete(*image);
        } else {
          download(url, size, promise);
        }
      },
      [promise](const FutureError& error) { promise.fail(error); });
  return promise.future();
}

void ImageCache::download(const QString& url, QSize size, Promise<QImage> promise) {
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_.get(request);
  ++stats_.networkLoads;
  auto timer = std::make_shared<Timer>();
  // The flag is set before `abort()`, which itself makes the reply emit `finished`; the handler
  // can then tell a time-out from other network errors.
  auto timed_out = std::make_shared<bool>(false);
  QPointer<QNetworkReply> weak_reply(reply);
  *timer = clock_.start(kDownloadTimeout, [weak_reply, timed_out] {
    *timed_out = true;
    if (weak_reply) weak_reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [reply, timer, timed_out, promise, url, size, disk = disk_] {
    timer->cancel();
    reply->deleteLater();
    // This is 0 when no HTTP response arrived, and the failure text then reports HTTP 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*timed_out) return promise.fail(FutureError{FutureError::Kind::TimedOut, "image download timed out"});
    if (reply->error() != QNetworkReply::NoError || status != 200) {
      // Qt's error text quotes the URL, which may carry credentials: the code only.
      return promise.fail(QStringLiteral("image download failed (HTTP %1, network error %2)")
                              .arg(status)
                              .arg(int(reply->error()))
                              .toStdString());
    }
    QByteArray bytes = reply->readAll();
    QThreadPool::globalInstance()->start([bytes, url, size, promise, disk] {
      QImage image = decodeImageAtSize(bytes, size);
      // Decoding comes before the write, so bytes that are no image never reach the disk store.
      // The write comes before the promise completes, so whoever sees the result can already
      // expect the disk entry.
      if (image.isNull()) return promise.fail("the downloaded bytes are no image");
      disk->write(storedUrlOf(url), bytes);
      promise.complete(std::move(image));
    });
  });
}

}  // namespace toolkit
