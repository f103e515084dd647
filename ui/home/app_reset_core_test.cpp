// The app's side of "Reset App" over the real core: the window's worker and
// history store in a private home, the preferences on disk. What the reset
// must leave behind: no resume point, no watch history, no channel history
// no last category and no Plex link, neither stored nor still held in memory (the favourites are the
// core's: core_reset_test.cpp); no download (a running one stopped, its record
// and file gone) and no cache file, while every other file of the home stays.
#include <gtest/gtest.h>

#include <iostream>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "app/shell_mount.h"
#include "app/window_port_fills.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "downloads/download_manager.h"
#include "drawer/drawer_environment.h"
#include "platform/secret_store.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "ports/shell_ports.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "utils/db_paths.h"
#include "worker/native_worker.h"
#include "utils/error_handler.h"
#include "window_context/window_context.h"
#include "zenthra/sync_engine.h"

namespace app {
namespace {

class AppResetOverTheCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The downloads folder lies in the documents folder below HOME.
    saved_home = qgetenv("HOME");
    qputenv("HOME", dir.filePath("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    ErrorHandler::setToastPresenter([](const QString&) {});
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    fillScreenPorts(ctx());  // the reset deletes the caches through the drawer's port
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx(), dir));
    history = ctx().service<WatchHistoryService>().manager();
    ASSERT_NE(history, nullptr);
    valueOf(history->initialize());
  }
  void TearDown() override {
    window.reset();
    ErrorHandler::setToastPresenter(nullptr);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", saved_home);
  }
  toolkit::WindowContext& ctx() { return window->context(); }
  template <typename T>
  T valueOf(const toolkit::Future<T>& future) {
    EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
    if (!future.hasValue()) {
      ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
      return T{};
    }
    return future.value();
  }

  QByteArray saved_home;
  QTemporaryDir dir;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  WatchHistoryManager* history = nullptr;
};

TEST_F(AppResetOverTheCore, LeavesNoHistoryResumePointChannelLastCategoryOrPlexLink) {
  Globals& g = globals(ctx());
  valueOf(history->updateMovieHistory("Panel", "Heat", std::nullopt, qint64(9), 4'200'000));
  valueOf(history->updateEpisodeHistory("Dark", 1, 5, "Panel", 7000, std::nullopt, std::nullopt, false));
  catalog::XChannelHistory channel;
  channel.providerName = "Panel";
  channel.channel.name = "News One";
  channel.channel.streamId = 11;
  valueOf(history->addChannelHistory("Panel", QString("1"), channel.channel.toJson()));
  g.channelHistory.append(channel);
  NavigationService& nav = g.navigationService();
  nav.setCurrentProviderName("Panel");
  nav.setCurrentCategoryIndex("3");
  nav.lastCategoryIdMap()["Panel"] = "3";
  nav.lastCategoryNameMap()["Panel"] = "News";
  // A linked Plex server and its token, over the window's preferences.
  PlexProviderRegistry registry(g.prefs);
  plex::SecurePlexTokenStore::Options tokenOptions;
  tokenOptions.keyFile = dir.filePath("plex_token").toStdString();
  tokenOptions.backend = orvel::platform::SecretStore::Backend::keyFileOnly;
  auto tokens = std::make_shared<plex::SecurePlexTokenStore>(tokenOptions);
  PlexEnvironment plexEnv;
  plexEnv.preferences = g.prefs;
  plexEnv.tokenStore = tokens;
  plexEnv.registry = &registry;
  ctx().service<PlexEnvironmentHolder>().environment = plexEnv;
  valueOf(tokens->write("plex-token-1"));
  plex::PlexServer den;
  den.name = "Den";
  den.clientIdentifier = "abcdef123";
  valueOf(registry.syncWithServers({den}));
  ASSERT_EQ(registry.entries().size(), 1u);
  ASSERT_TRUE(valueOf(tokens->read()).has_value());
  PlaybackService& playback = g.playbackService();
  playback.url = "http://127.0.0.1:9/movie/Panel/9.mp4";
  playback.positionMs = 4'200'000;
  valueOf(playback.saveToPrefs());
  ASSERT_GE(valueOf(history->getRecentItems()).size(), 2);
  ASSERT_EQ(valueOf(history->getChannelHistory()).size(), 1);

  ShellPorts ports = ctx().service<ShellMount>().ports();
  ASSERT_NE(ports.appReset, nullptr);
  valueOf(ports.appReset->clearGlobals());

  EXPECT_TRUE(valueOf(history->getRecentItems()).isEmpty());
  EXPECT_EQ(valueOf(history->getMovieHistory("Panel", "Heat")), std::nullopt);
  EXPECT_TRUE(valueOf(history->getChannelHistory()).isEmpty());
  EXPECT_TRUE(g.channelHistory.isEmpty());
  EXPECT_TRUE(nav.lastCategoryIdMap().isEmpty());
  EXPECT_TRUE(nav.lastCategoryNameMap().isEmpty());
  EXPECT_TRUE(nav.currentProviderName().isEmpty());
  EXPECT_TRUE(nav.currentCategoryIndex().isEmpty());
  EXPECT_TRUE(registry.entries().empty()) << "no Plex server kept in memory to be saved again";
  EXPECT_FALSE(g.prefs->getString(kPlexProvidersKey).has_value());
  EXPECT_FALSE(valueOf(tokens->read()).has_value());
  EXPECT_FALSE(QFile::exists(dir.filePath("plex_token")));
  ctx().service<PlexEnvironmentHolder>().environment.reset();  // the registry is this test's
  // The resume point went with the preferences.
  EXPECT_FALSE(g.prefs->getString(PlaybackService::kStateKey).has_value());
}

// Files below `folder`, as paths relative to it.
QStringList filesBelow(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
  found.sort();
  return found;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST_F(AppResetOverTheCore, StopsAndRemovesEveryDownloadAndCacheFileAndNothingElse) {
  catalog_fixture::FixtureOptions options;
  options.movie_rate_kbps = 24;  // the first movie is still coming at the reset
  catalog_fixture::CatalogFixture fixture(options);
  const auto& panel = fixture.panel();
  catalog::ProviderDetails details;
  details.name = "Panel";
  details.url = QString::fromStdString(panel.url);
  details.username = QString::fromStdString(panel.username);
  details.password = QString::fromStdString(panel.password);
  catalog::CatalogWindow::of(ctx()).service().putProvider(details);
  DownloadManager& downloads = DownloadManager::instance(ctx());
  ASSERT_TRUE(downloads.downloadsRoot().startsWith(dir.path())) << downloads.downloadsRoot().toStdString();
  const auto& movies = fixture.catalogue().providers.at(0).vod.at(0).movies;
  QList<DownloadItem> queued;
  for (int i = 0; i < 2; ++i) {
    catalog::XStream movie;
    movie.name = QString::fromStdString(movies.at(i).name);
    movie.streamId = QString::number(movies.at(i).stream_id);
    movie.streamType = "movie";
    movie.containerExtension = "mp4";
    const auto item = downloads.enqueueVodDownload("Panel", movie);
    ASSERT_TRUE(item) << downloads.lastRefusal().toStdString();
    queued << *item;
  }
  // The first one running, part of its file on disk; the second waits.
  const QString partial = queued.first().localPath;
  ASSERT_TRUE(toolkit::testing::run_until([&] {
    const auto found = downloads.findItemById(queued.first().id);
    return found && found->status == DownloadStatus::downloading && QFileInfo(partial).size() > 0;
  }, 60000));

  // What the reset's confirmation will name: both, the running one with
  // what it holds so far.
  const DownloadsOnDisk held = ctx().service<DrawerEnvironment>().downloadsOnDisk();
  EXPECT_EQ(held.count, 2);
  EXPECT_EQ(held.titles, (QStringList{queued[0].title, queued[1].title}));
  EXPECT_GT(held.bytes, 0);

  // Cache files where the program keeps them, and files of the home that
  // are none of its caches or downloads.
  const QString base = cacheBasePathFromPrefs([&](const QString& key) { return globals(ctx()).prefs->getString(key); });
  const QString root = downloads.downloadsRoot();
  const QString content =
      nativeContentDbPathFromPrefs([&](const QString& key) { return globals(ctx()).prefs->getString(key); })
          .value_or(QString());
  const QStringList caches{*nativeHttpCacheDirFromBase(base) + "/body_1", *vodProxyCacheDirFromBase(base) + "/m/0.chunk",
                           toolkit::WindowContext::sharedImageDisk()->directory() + "/poster.img",
                           zenthra::NativeSyncEngine::httpCacheBodyFolderOf(content) + "/guide_body"};
  const QStringList others{dir.filePath("home/Documents/letter.txt"), root + "/my_own_film.mp4",
                           dir.filePath("cache/another_program/data.bin")};
  for (const QString& path : caches + others) writeFile(path, QByteArray(4096, 'x'));
  for (const QString& path : caches + others) ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
  // A programme of the provider's guide.
  NativeWorker& worker = NativeWorker::instance(ctx());
  const QDateTime start = QDateTime::currentDateTimeUtc();
  valueOf(worker.execute(NativeWorkerAction::epgInsertEvent,
                         {{"channelId", "news.one"}, {"start", start}, {"end", start.addSecs(3600)}, {"title", "News"}}));
  // The guide's last programme end, read from its programmes (0 when none).
  auto lastEnd = [&] {
    return valueOf(worker.execute(NativeWorkerAction::epgGetMeta)).toMap().value("latest_end").toLongLong();
  };
  ASSERT_EQ(lastEnd(), start.addSecs(3600).toSecsSinceEpoch());
  std::cout << "home before the reset:\n  " << filesBelow(dir.path()).join("\n  ").toStdString() << std::endl;

  ShellPorts ports = ctx().service<ShellMount>().ports();
  valueOf(ports.appReset->clearGlobals());
  std::cout << "home after the reset:\n  " << filesBelow(dir.path()).join("\n  ").toStdString() << std::endl;

  EXPECT_TRUE(downloads.items().isEmpty());
  EXPECT_EQ(lastEnd(), 0) << "the guide of the removed providers stays";
  for (const DownloadItem& item : queued) EXPECT_FALSE(QFile::exists(item.localPath)) << item.localPath.toStdString();
  for (const QString& path : caches) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  for (const QString& path : others) EXPECT_TRUE(QFile::exists(path)) << "not the program's: " << path.toStdString();
  // The transfer stopped: nothing writes the file again, and the panel is
  // not asked for the second movie.
  const size_t asked = fixture.count_prefix("Fixture Panel", "/movie/");
  toolkit::testing::run_until([] { return false; }, 2000);
  EXPECT_FALSE(QFile::exists(partial));
  EXPECT_EQ(fixture.count_prefix("Fixture Panel", "/movie/"), asked);
  // The records went from the store: a manager made afresh over the same
  // folder reads none.
  downloads.dispose();
  DownloadManager::Options again;
  again.root = root;
  DownloadManager fresh(ctx(), again);
  ASSERT_TRUE(fresh.ensureInitialized());
  EXPECT_TRUE(fresh.items().isEmpty());
  fresh.dispose();
}


// Bytes of `path` and of its write-ahead log beside it ("-wal").
struct StoreSize {
  qint64 file = 0;
  qint64 log = 0;
};
StoreSize storeSize(const QString& path) {
  return {QFileInfo(path).size(), QFileInfo(path + "-wal").size()};
}

// An XMLTV guide of `channels` channels with `programmes` half-hour
// programmes each from an hour ago, with long descriptions: megabytes of store.
QString writeGuide(const QString& path, int channels, int programmes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-3600);
  auto stamp = [](const QDateTime& at) { return at.toString("yyyyMMddHHmmss") + " +0000"; };
  file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n");
  for (int c = 0; c < channels; ++c) {
    file.write(QString("<channel id=\"ch%1\"><display-name>Ch %1</display-name></channel>\n").arg(c).toUtf8());
  }
  const QByteArray words(400, 'w');
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < programmes; ++i) {
      const QDateTime start = first.addSecs(i * 1800);
      file.write(QString("<programme start=\"%1\" stop=\"%2\" channel=\"ch%3\"><title>Show %4</title><desc>")
                     .arg(stamp(start), stamp(start.addSecs(1800)))
                     .arg(c)
                     .arg(i)
                     .toUtf8());
      file.write(words);
      file.write("</desc></programme>\n");
    }
  }
  file.write("</tv>\n");
  return path;
}

// The guide of the removed providers filled the guide store and its log;
// after the reset both are small at once (the compacted file used to sit in
// the log beside a file of the old size until some later checkpoint).
TEST_F(AppResetOverTheCore, TheEmptiedGuideStoreAndItsLogAreCompactedAtOnce) {
  NativeWorker& worker = NativeWorker::instance(ctx());
  const PreferenceLookup lookup = [&](const QString& key) { return globals(ctx()).prefs->getString(key); };
  const QString guide = nativeEpgDbPathFromBase(cacheBasePathFromPrefs(lookup)).value_or(QString());
  const QString xmltv = writeGuide(dir.filePath("guide.xml"), 200, 80);
  ASSERT_FALSE(xmltv.isEmpty());
  valueOf(worker.execute(NativeWorkerAction::epgIngestXmltvFile,
                         {{"filePath", xmltv}, {"hoursBack", 2}, {"hoursForward", 48}}));
  const StoreSize before = storeSize(guide);
  std::cout << "guide store before the reset: " << before.file << " B, log " << before.log << " B" << std::endl;
  ASSERT_GT(before.file + before.log, 8'000'000) << "the guide did not fill the store";

  ShellPorts ports = ctx().service<ShellMount>().ports();
  valueOf(ports.appReset->clearGlobals());

  const StoreSize after = storeSize(guide);
  std::cout << "guide store after the reset: " << after.file << " B, log " << after.log << " B" << std::endl;
  EXPECT_LT(after.file, 1'000'000) << "the guide store keeps the removed programmes' pages";
  EXPECT_EQ(after.log, 0) << "the guide store's log keeps them";
}

}  // namespace
}  // namespace app
