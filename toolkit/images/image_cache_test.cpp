/*
 * Runs the image cache against a loopback HTTP server and a temporary folder, and the disk store
 * and memory LRU on their own. Network and pool work happen in real time, so the tests pump the
 * event loop until a future settles, while the download time-out follows a fake clock that moves
 * when a test advances it. Request counts on the server and the cache's own counters show which
 * layer answered.
 */
#include "images/image_cache.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include "support/event_loop_wait.h"
#include "support/loopback_http_server.h"

namespace toolkit {
namespace {

// Encodes a real PNG, so the tests go through the actual decoder and can check the scaled sizes.
std::string pngOf(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

template <typename T>
Future<T> settled(Future<T> future) {
  // The expectation records a failure but does not stop the test, so a future that never settles
  // is still returned, unready. Callers check its outcome themselves.
  EXPECT_TRUE(testing::run_until([&] { return future.isReady(); }));
  return future;
}

TEST(ImageCacheTest, ServesFromNetworkThenDiskThenMemoryDecodedAtSize) {
  const std::string png = pngOf(600, 900);
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest& request) {
    if (request.target == "/poster.png") return testing_support::reply(200, png, "image/png");
    if (request.target == "/not-an-image") return testing_support::reply(200, "<html>", "text/html");
    return testing_support::reply(404, "no");
  });
  QTemporaryDir dir;
  auto disk = std::make_shared<ImageDiskCache>(dir.path());
  QNetworkAccessManager network;
  FakeClock clock;
  const QString url = QString::fromStdString(server.url("/poster.png"));

  ImageCache first(network, disk, clock);
  auto a = settled(first.load(url, QSize(300, 0)));
  auto b = first.load(url, QSize(300, 0));  // from memory now
  ASSERT_TRUE(a.hasValue()) << a.error().message;
  EXPECT_EQ(a.value().size(), QSize(300, 450));  // width given, aspect kept
  EXPECT_TRUE(b.isReady());
  EXPECT_EQ(first.stats().networkLoads, 1);
  EXPECT_EQ(first.stats().memoryHits, 1);
  ASSERT_NE(first.cached(url, QSize(300, 0)), nullptr);

  // Another window: nothing in its memory, the bytes come from the shared disk.
  ImageCache second(network, disk, clock);
  // With both sides given the aspect is not kept: the 600x900 source becomes a square.
  auto c = settled(second.load(url, QSize(100, 100)));
  ASSERT_TRUE(c.hasValue());
  EXPECT_EQ(c.value().size(), QSize(100, 100));
  EXPECT_EQ(second.stats().diskHits, 1);
  EXPECT_EQ(second.stats().networkLoads, 0);
  // Counted before the failing loads below, which send requests of their own.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(QFileInfo(disk->fileFor(url)).fileName().endsWith(".img"));

  // Failures fail the future and are not kept.
  auto missing = settled(second.load(QString::fromStdString(server.url("/missing.png"))));
  EXPECT_TRUE(missing.hasError());
  auto garbage = settled(second.load(QString::fromStdString(server.url("/not-an-image"))));
  EXPECT_TRUE(garbage.hasError());
  // The server answered this one with status 200, so it is the failed decode that must keep the
  // bytes off the disk.
  EXPECT_FALSE(disk->read(QString::fromStdString(server.url("/not-an-image"))).has_value());
}

TEST(ImageDiskCacheTest, OldFilesAreMissesAndTheFolderIsTrimmedToItsSize) {
  QTemporaryDir dir;
  ImageDiskCache disk(dir.path() + "/images", 1000);
  EXPECT_EQ(QFileInfo(disk.directory()).permissions() & 0x0077, 0);  // no group or other bits
  disk.write("http://a/old.png", QByteArray(100, 'x'));
  QFile old(disk.fileFor("http://a/old.png"));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  // One day past the default maximum age of 30 days.
  old.setFileTime(QDateTime::currentDateTime().addDays(-31), QFileDevice::FileModificationTime);
  old.close();
  EXPECT_FALSE(disk.read("http://a/old.png").has_value());

  // The stale file is still in the folder and counts 100 bytes, so the writes up to i = 8 bring
  // the total to exactly 1000. The write for i = 9 makes it 1100 and starts the first trim that
  // removes anything; each later write passes the limit again and trims too.
  for (int i = 0; i < 33; ++i) disk.write(QString("http://a/%1.png").arg(i), QByteArray(100, 'y'));
  qint64 total = 0;
  for (const QFileInfo& info : QDir(disk.directory()).entryInfoList(QDir::Files)) total += info.size();
  EXPECT_LE(total, 1000);
  EXPECT_EQ(disk.read("http://a/32.png"), QByteArray(100, 'y'));
  disk.clear();
  EXPECT_FALSE(disk.read("http://a/32.png").has_value());
}

TEST(DecodedImageLruTest, EvictsTheLeastRecentlyUsedBeyondCountOrBytes) {
  const QImage small(10, 10, QImage::Format_ARGB32);  // 400 bytes
  const QImage big(20, 20, QImage::Format_ARGB32);    // 1600 bytes
  // Three small images take 1200 bytes, so the count limit binds first; adding the big one makes
  // the byte limit bind as well.
  DecodedImageLru lru(3, 2000);
  lru.insert("a", small);
  lru.insert("b", small);
  lru.insert("c", small);
  ASSERT_NE(lru.find("a"), nullptr);  // a is now the most recent
  lru.insert("d", small);             // count limit: b goes
  EXPECT_EQ(lru.find("b"), nullptr);
  EXPECT_EQ(lru.count(), 3);
  lru.insert("e", big);  // order e d a c: c goes for the count, a for the bytes
  EXPECT_EQ(lru.find("c"), nullptr);
  EXPECT_EQ(lru.find("a"), nullptr);
  EXPECT_NE(lru.find("d"), nullptr);
  // Inserting e gave 1200 + 1600 = 2800 bytes. Dropping c leaves 2400 and dropping a leaves 2000,
  // which equals the limit and is therefore allowed.
  EXPECT_EQ(lru.bytes(), 2000);
  lru.insert("huge", QImage(30, 30, QImage::Format_ARGB32));  // above the byte limit: not kept
  EXPECT_EQ(lru.find("huge"), nullptr);
  lru.setLimits(50, 15 * 1024 * 1024);
  lru.clear();
  EXPECT_EQ(lru.count(), 0);
  EXPECT_EQ(lru.bytes(), 0);
}

TEST(ImageCacheTest, ConcurrentLoadsShareOneDownloadAndStallsTimeOut) {
  const std::string png = pngOf(10, 10);
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest& request) {
    auto answer = testing_support::reply(200, png, "image/png");
    if (request.target == "/slow.png") answer.delay_ms = 1500;
    return answer;
  });
  QTemporaryDir dir;
  QNetworkAccessManager network;
  FakeClock clock;
  ImageCache cache(network, std::make_shared<ImageDiskCache>(dir.path()), clock);
  const QString url = QString::fromStdString(server.url("/logo.png"));
  // Both loads are issued before the event loop runs again, so the second finds the first still in
  // flight.
  auto a = cache.load(url);
  auto b = cache.load(url);
  settled(a);
  settled(b);
  EXPECT_TRUE(a.hasValue() && b.hasValue());
  EXPECT_EQ(server.requests().size(), 1u);

  auto slow = cache.load(QString::fromStdString(server.url("/slow.png")));
  // The counter rises in the same call that starts the time-out timer. Waiting for it ensures the
  // timer exists before the clock is advanced; advancing earlier, during the disk lookup, would
  // not expire it.
  ASSERT_TRUE(testing::run_until([&] { return cache.stats().networkLoads == 2; }));
  clock.advance(ImageCache::kDownloadTimeout);
  settled(slow);
  ASSERT_TRUE(slow.hasError());
  // The aborted reply also carries a network error, so the kind proves that the time-out was
  // reported in its place.
  EXPECT_EQ(slow.error().kind, FutureError::Kind::TimedOut);
}

}  // namespace
}  // namespace toolkit
