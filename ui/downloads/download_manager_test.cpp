// The download client: its records and texts as case tables, the file
// names it makes, and the fixture catalogue's movie (an ffmpeg-made MP4
// behind the panel's redirect) downloaded by the core's real download
// manager into a private folder.
#include "downloads/download_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "rest/json_reader.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/future_wait.h"
#include "utils/preferences.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

// The cases pin both ends of the scale. 1536 / 1024 = 1.5 keeps one decimal while 10240 / 1024 =
// 10 shows none, and five steps of 1024 give 5120 TB because the units end at TB.
TEST(DownloadTexts, SizesAndSpeeds) {
  struct Case { double bytes; const char* text; } sizes[] = {
      {0, "0.0 B"}, {1536, "1.5 KB"}, {10240, "10 KB"}, {5.0 * 1024 * 1024 * 1024 * 1024 * 1024, "5120 TB"}};
  for (const auto& c : sizes) EXPECT_EQ(DownloadManager::formatBytes(c.bytes).toStdString(), c.text);
  // Zero and negative speeds share one text without a decimal, unlike the size "0.0 B". A positive
  // speed scales as sizes do: 2048.4 / 1024 is about 2.0004, shown as 2.0.
  EXPECT_EQ(DownloadManager::formatSpeed(0).toStdString(), "0 B/s");
  EXPECT_EQ(DownloadManager::formatSpeed(-5).toStdString(), "0 B/s");
  EXPECT_EQ(DownloadManager::formatSpeed(2048.4).toStdString(), "2.0 KB/s");
}

TEST(DownloadPaths, EveryPartIsCleanedAndThePathStaysInsideTheFolder) {
  QTemporaryDir dir;
  const QString root = dir.filePath("downloads");
  // A name is title, underscore, id, dot, extension. Characters are replaced one for one, so ": "
  // becomes two underscores and "é" one. Dots inside a part survive, but a leading dot of the
  // title does not. The extension is lowered, and one that is empty, "exe" or holds a path gives
  // way to the fallback. Only the title is shortened: "_9.mp4" takes 6 of the 150 bytes and leaves
  // 144 for it, whereas an id of 200 digits leaves no valid name and gives nullopt.
  struct Case { QString title, id, extension, fallback; std::optional<QString> name; } cases[] = {
      {"Harbor Lights: Return (2017)", "77", "", "mp4", "Harbor_Lights__Return__2017__77.mp4"},
      {"", "5001", "mkv", "ts", "_5001.mkv"},
      {"Episode 3", "5001", "MKV", "ts", "Episode_3_5001.mkv"},
      {"Film", "../../x", "mp4", "mp4", "Film_.._.._x.mp4"},
      {"..", "..", "mp4", "mp4", "_._...mp4"},
      {"Film", "1", "exe", "mp4", "Film_1.mp4"},
      {"Film", "1", "mp4/../../y", "mp4", "Film_1.mp4"},
      {QString::fromUtf8("Amélie"), "2", "mp4", "mp4", "Am_lie_2.mp4"},
      {QString(400, 'a'), "9", "mp4", "mp4", QString(150 - 6, 'a') + "_9.mp4"},
      {"x", QString(200, '1'), "mp4", "mp4", std::nullopt},
  };
  // A link standing under a download's name never leads out of the folder.
  ASSERT_TRUE(QDir().mkpath(root));
  // The link's target is not created, so the refusal has to come from the link itself and not from
  // a file found behind it.
  ASSERT_TRUE(QFile::link(dir.filePath("outside.mp4"), root + "/Film_2.mp4"));
  EXPECT_FALSE(DownloadManager::buildLocalPath(root, "Film", "2", "mp4", "mp4"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.left(40).toStdString());
    const auto path = DownloadManager::buildLocalPath(root, c.title, c.id, c.extension, c.fallback);
    // This has to be fatal, because a path returned where none was expected would reach the
    // dereference of an empty c.name below.
    ASSERT_EQ(path.has_value(), c.name.has_value());
    if (!path) continue;
    EXPECT_EQ(QFileInfo(*path).fileName().toStdString(), c.name->toStdString());
    // Comparing the parent folder also catches a name that opens a subfolder, which a check of the
    // prefix alone would let pass.
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir::cleanPath(root));
    EXPECT_LE(QFileInfo(*path).fileName().toUtf8().size(), DownloadManager::kMaxNameBytes);
  }
}

TEST(DownloadRecords, CoreKeysAndOwnKeysRead) {
  // The record holds conflicting and broken values on purpose: added_at_ms beats the text in
  // addedAt, a completion time of 0 means none, and headers that do not parse are dropped without
  // failing the whole record.
  const QJsonObject core{{"id", "P:movie:7"},      {"provider_name", "P"},     {"title", "T"},
                         {"stream_type", "movie"}, {"stream_id", "7"},         {"db_id", -1},
                         {"series_db_id", -1},     {"added_at_ms", 1000},      {"addedAt", "2020-01-01T00:00:00"},
                         {"completed_at_ms", 0},   {"headers_json", "{nope"},  {"status", "QUEUED"},
                         {"bytes_downloaded", 5},  {"speed_bps", 1.5}};
  const DownloadItem d = DownloadItem::fromJson(core);
  EXPECT_FALSE(d.dbId) << "-1 is the core's none";
  EXPECT_FALSE(d.seriesDbId);
  EXPECT_EQ(d.addedAt.toMSecsSinceEpoch(), 1000);
  EXPECT_FALSE(d.completedAt);
  EXPECT_FALSE(d.headers);
  EXPECT_EQ(d.status, DownloadStatus::queued);
  // Comparing the JSON of both records shows that each field toJson writes is read back unchanged
  // by fromJson.
  const DownloadItem back = DownloadItem::fromJson(d.toJson());
  EXPECT_EQ(back.toJson(), d.toJson());
  EXPECT_EQ(DownloadItem::fromJson(QJsonObject{{"id", "x"}, {"db_id", 12}}).dbId, 12);
  // A status that is not known reads as queued instead of throwing, so the record stays usable. A
  // missing id or a number sent as text is an error, as the last two checks show.
  for (const char* status : {"Queued", "whatever", ""}) {
    EXPECT_EQ(DownloadItem::parseStatus(status), DownloadStatus::queued);
  }
  EXPECT_EQ(DownloadItem::parseStatus("canceled"), DownloadStatus::canceled);
  EXPECT_THROW(DownloadItem::fromJson(QJsonObject{{"title", "no id"}}), toolkit::JsonReadError);
  EXPECT_THROW(DownloadItem::fromJson(QJsonObject{{"id", "x"}, {"bytes_total", "12"}}), toolkit::JsonReadError);
}

// SetUp registers the fixture's panel as a provider and keeps the movie's id, its URL and the
// bytes of its file, which the test compares with what was downloaded.
class DownloadManagerCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(window.isActive());
    zenthra::Zenthra::ensureInitialized();
    globals(window.context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    const auto& panel = fixture.panel();
    catalog::ProviderDetails details;
    // The app knows the provider under this name, and the enqueue calls must pass it. The fixture
    // counts its requests under a name of its own, "Fixture Panel".
    details.name = "Panel";
    details.url = QString::fromStdString(panel.url);
    details.username = QString::fromStdString(panel.username);
    details.password = QString::fromStdString(panel.password);
    catalog::CatalogWindow::of(window.context()).service().putProvider(details);
    const auto& record = fixture.catalogue().providers.at(0).vod.at(0).movies.at(0);
    movieId = QString::number(record.stream_id);
    movieUrl = QString::fromStdString(fixture.movie_url(panel.name, record.stream_id));
    QFile file(QString::fromStdString(catalog_fixture::FixtureMedia(catalog_fixture::default_media_folder())
                                          .path(catalog_fixture::FixtureMedia::movie_name())));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    media = file.readAll();
  }
  // The panel's log of the movie's URL (its redirect to the file follows).
  size_t movieRequests() { return fixture.count_prefix("Fixture Panel", "/movie/"); }

  // Members are destroyed in reverse order, so the window goes first and the fixture and the
  // folder outlive it.
  QTemporaryDir dir;
  catalog_fixture::CatalogFixture fixture;
  QByteArray media;
  QString movieId, movieUrl;
  toolkit::testing::UiTestWindow window;
};

TEST_F(DownloadManagerCoreTest, AMovieCompletesWithEventsInsideTheFolderAndPlaysAsAFile) {
  QStringList played;
  DownloadManager::Options options;
  options.root = dir.filePath("downloads");
  options.playFile = [&](const QString& url, const DownloadItem&) { played << url; };
  // A file where the folder should be: the core's manager cannot be made.
  QFile blocker(options.root);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  DownloadManager manager(window.context(), options);
  EXPECT_FALSE(manager.ensureInitialized());
  EXPECT_FALSE(manager.isInitialized()) << "a failed creation is not initialised";
  ASSERT_TRUE(QFile::remove(options.root));
  ASSERT_TRUE(manager.ensureInitialized()) << "and the next call tries again";

  int events = 0;
  manager.addListener(nullptr, [&] { ++events; });
  catalog::XStream movie;
  movie.name = "Harbor Lights";
  movie.streamId = movieId;
  movie.streamType = "movie";
  movie.containerExtension = "mp4";
  // The lookup by database id further down relies on this 4.
  movie.dbId = 4;
  const auto item = manager.enqueueVodDownload("Panel", movie);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "Panel:movie:" + movieId);
  EXPECT_EQ(item->url, movieUrl) << "the panel's own movie URL";
  EXPECT_FALSE(manager.enqueueVodDownload("Unknown", movie)) << "an unknown provider gives none";
  EXPECT_EQ(manager.lastRefusal(), "the provider Unknown is unknown");
  // The wait ends at any status other than queued or downloading, so a failed download is reported
  // at once instead of using up the time limit. The text after it is built only when the assertion
  // fails.
  ASSERT_TRUE(toolkit::testing::run_until([&] {
    const auto found = manager.findItemById(item->id);
    return found && found->status != DownloadStatus::queued && found->status != DownloadStatus::downloading;
  }, 60000) && manager.findItemById(item->id)->status == DownloadStatus::completed) << [&] {
    std::string all;
    for (const auto& d : manager.items()) all += toString(d.status).toStdString() + " " + d.error.value_or("").toStdString() + "; ";
    return all + " movie requests=" + std::to_string(movieRequests());
  }();
  EXPECT_GE(movieRequests(), 1u);
  EXPECT_GT(events, 1) << "the core's progress and status events reach the listeners";
  // The stream id "other" matches nothing, so the item can be found only through database id 4.
  const auto done = manager.findItem(4, "Panel", "other", "movie");
  ASSERT_TRUE(done) << "found by its database id";
  // The trailing slash matters: without it a sibling folder such as "downloads2" would pass as
  // well.
  EXPECT_TRUE(QFileInfo(done->localPath).absoluteFilePath().startsWith(QDir(options.root).absolutePath() + "/"));
  QFile landed(done->localPath);
  ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files into the log.
  EXPECT_TRUE(landed.readAll() == media) << "the fixture's MP4, byte for byte";
  EXPECT_EQ(manager.downloadedItems().size(), 1);

  catalog::XStream escaping = movie;
  escaping.streamId = "../../x";
  escaping.link = movieUrl;
  const auto inside = manager.enqueueVodDownload("Panel", escaping);
  ASSERT_TRUE(inside);
  EXPECT_EQ(QFileInfo(inside->localPath).absolutePath(), QDir(options.root).absolutePath());

  catalog::XSeriesEpisode episode;
  // One id is treated in two ways. In the URL it is percent-encoded, the space to %20 and each
  // slash to %2F, so it stays a single path segment. In the file name the same characters become
  // underscores.
  episode.id = "5 001/../x";
  episode.episodeNum = 3;
  episode.containerExtension = "mkv";
  catalog::XSeriesInfo show;
  show.name = "Show";
  show.seriesId = "12";
  const auto queued = manager.enqueueSeriesEpisodeDownload(episode, "Panel", show);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->title, "Episode 3");
  EXPECT_TRUE(queued->url.endsWith(QString::fromStdString("/series/" + fixture.panel().username + "/" +
                                                           fixture.panel().password + "/5%20001%2F..%2Fx.mkv")))
      << queued->url.toStdString();
  EXPECT_EQ(QFileInfo(queued->localPath).fileName(), "Episode_3_5_001_.._x.mkv");
  EXPECT_EQ(queued->seriesId, "12");
  EXPECT_FALSE(queued->dbId);

  manager.playLocalDownload(*done);
  EXPECT_EQ(played, (QStringList{QUrl::fromLocalFile(done->localPath).toString()}));
  EXPECT_TRUE(played.first().startsWith("file://"));
  EXPECT_EQ(globals(window.context()).playbackService().listType, "movie");

  // The limit is clamped to 1 through 4 and not refused: 9 becomes 4 and 0 becomes 1.
  manager.setMaxConcurrentDownloads(9);
  EXPECT_EQ(manager.maxConcurrentDownloads(), 4);
  manager.setMaxConcurrentDownloads(0);
  EXPECT_EQ(manager.maxConcurrentDownloads(), 1);
  // The two later downloads were not waited for, so they are deleted before the manager is
  // disposed of.
  for (const auto& d : manager.items()) manager.deleteDownload(d.id);
  manager.dispose();
}

}  // namespace
}  // namespace app
