// The launch functions over the real core: the window's worker and stores in
// a private folder, its local server on a loopback port, the fixture
// catalogue's panel synced as the provider, and a recording host end. A live
// channel plays through the proxy's live route (and its bytes flow), a movie
// through its VOD route with its initial seek, the sampler writes the watch
// history, the channel history survives a restart, and a restart restores
// the movie on the proxy's new port.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "navigator/navigator.h"
#include "details/series_helper.h"
#include "downloads/download_manager.h"
#include "history/watch_history_dialog.h"
#include "playback/video_control.h"
#include "services/local_vod_proxy_manager.h"
#include "services/playback_hooks.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "state/playback_service.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fakes.h"
#include "utils/preferences.h"
#include "webconsole/control_bridge.h"
#include "worker/native_worker.h"

namespace app {
namespace {

using toolkit::codec::EncodableMap;

// Gives each test its own home folder, window, stores, local proxy and synced fixture provider,
// with a host end that records the calls instead of playing. The tests act as the player through
// that host end: they report events on it, set its position and duration, and read the URLs it was
// sent.
class VideoControlCoreTest : public ::testing::Test {
 protected:
  // The order matters: the home folder comes first so the stores open inside it, the stores come
  // before the settings that live in them, and the host end is attached before the sync and before
  // the first launch.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    Globals& g = globals(ctx);
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, dir));
    AppConfigService& config = g.appConfigService();
    config.setSettingsDatabase(std::make_shared<WorkerSettingsDatabase>(NativeWorker::instance(ctx)));
    valueOf(config.initialize(g.prefs));
    host.bridge(ctx);
    sync();
  }
  // The proxy is disposed while the window still exists, because waiting for its future runs on
  // the window's clock. The window is null when the set-up failed early, hence the check. The
  // environment variables go last, once nothing of the window runs any more.
  void TearDown() override {
    host.detach();
    if (window) valueOf(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  // Waits for a future and hands out its value. An error or a timeout marks the test as failed but
  // does not stop it: the caller goes on with a default value, so T must be default constructible.
  template <typename T>
  T valueOf(const toolkit::Future<T>& future, int ms = 60000) {
    EXPECT_TRUE(until([&] { return future.isReady(); }, ms));
    if (!future.hasValue()) {
      ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
      return T{};
    }
    return future.value();
  }
  // Runs the loop and moves the window's clock along until `done`.
  bool until(const std::function<bool()>& done, int ms = 60000) {
    // The limit counts steps of 50 ms on the window's clock, so 60000 allows 1200 rounds, each
    // giving the event loop up to 50 ms. A condition that already holds moves the clock not at
    // all.
    for (int waited = 0; waited < ms && !done(); waited += 50) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(done, 50);
    }
    // Asked once more, so a condition that came true in the last round still counts.
    return done();
  }

  // Signs the fixture panel in as a provider and waits until its catalogue is there. The provider
  // is put and saved before the start, and the launches in the tests find it by the name "Fixture
  // Panel".
  void sync() {
    toolkit::WindowContext& ctx = window->context();
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    valueOf(layer.service().initialize(globals(ctx).prefs));
    catalog::ProviderDetails d;
    d.name = "Fixture Panel";
    d.url = QString::fromStdString(fixture.panel().url);
    d.username = QString::fromStdString(fixture.panel().username);
    d.password = QString::fromStdString(fixture.panel().password);
    layer.service().putProvider(d);
    valueOf(layer.service().saveProviderDetails(globals(ctx).prefs));
    QStringList phases;
    // Subscribed before the start below, so that no phase reported during the start is missed.
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    valueOf(layer.startForProviders({{"Fixture Panel", d}}));
    layer.bootstrap().initCatalogEventBridge();
    // Twice the usual limit, as a whole catalogue is synced here. On failure the message lists the
    // phases that were reached.
    ASSERT_TRUE(until([&] { return phases.contains("coreReady"); }, 120000)) << phases.join(",").toStdString();
    valueOf(layer.bootstrap().preloadCatalogSummaries());
  }
  VideoControl& vc() { return VideoControl::of(window->context()); }
  // The host reports the media playing, which ends the switch in flight.
  void playing() {
    host.send("onPlaying");
    // This report lets the channel that waits for its first picture into the channel history, so
    // the history checks below count calls of playing().
    host.send("onTimeChanged", std::string("1000"));  // its first picture
    // The condition never holds, so the loop runs for the full 100 ms and the handlers of both
    // reports get their turn.
    toolkit::testing::run_until([] { return false; }, 100);
  }
  Globals& g() { return globals(window->context()); }
  // Asked for on each use and not kept, since the tests dispose the proxy and the next one may
  // listen on another port.
  int port() { return valueOf(LocalVodProxyManager::instance(window->context()).ensureProxy()); }
  int64_t providerId() { return valueOf(LocalVodProxyManager::instance(window->context()).resolveProviderId("Fixture Panel")); }
  // Gives one entry for each setMedia call, in order. A call without a text URL becomes "?", so
  // the length still equals the number of calls and can be compared before and after a launch.
  QStringList sentUrls() const {
    QStringList urls;
    for (const auto& call : host.callsOf("setMedia")) {
      const auto* map = call.arguments.get_if<EncodableMap>();
      const auto* url = map ? map->find("URL") : nullptr;
      urls << (url && url->get_if<std::string>() ? QString::fromStdString(*url->get_if<std::string>()) : "?");
    }
    return urls;
  }
  // The first bytes a player would read from the URL (a live route never ends).
  QByteArray firstBytes(const QUrl& url) {
    // A plain socket, because an HTTP client that waits for the end of the answer would never
    // finish on a live route. The blocking waits do not run the window's loop, so the proxy has to
    // answer without it.
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(5000)) return {};
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray data;
    // Stops at 4096 bytes or after 100 waits of 200 ms, 20 s in all. The last read takes whatever
    // has arrived, so the result can be longer than 4096 bytes, or shorter when the stream is
    // slow.
    for (int i = 0; i < 100 && data.size() < 4096; ++i) {
      if (socket.waitForReadyRead(200)) data += socket.readAll();
    }
    socket.abort();
    return data;
  }

  void moviePlaysResumesAndIsRecorded();
  // The fixture's own records, which the tests take names and ids from and compare the results
  // with.
  const catalog_fixture::Provider& panelRecords() const { return fixture.catalogue().providers.at(0); }

  // Declared first and so destroyed last: the folder and the fixture's panel outlive the window
  // and the host end that use them.
  QTemporaryDir dir;
  catalog_fixture::CatalogFixture fixture;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  testing::RecordingHost host;
};

// Takes one channel through launch, saved state, restore and channel history, then hands the same
// window to the movie half. The steps build on each other: the counts of sent URLs and history
// entries depend on each launch and each playing() before them.
TEST_F(VideoControlCoreTest, LiveChannelAndMovieThroughTheProxyWithHistoryAndRestore) {
  const auto& category = panelRecords().live.at(0);
  const auto& record = category.channels.at(0);
  catalog::XChannel channel;
  channel.name = QString::fromStdString(record.name);
  channel.streamId = record.stream_id;
  channel.categoryId = QString::fromStdString(category.id);
  valueOf(vc().launchVideo("Fixture Panel", channel, channel.categoryId));
  ASSERT_TRUE(until([&] { return !sentUrls().isEmpty(); }, 30000));
  const QString expected =
      QStringLiteral("http://127.0.0.1:%1/live/%2/%3").arg(port()).arg(providerId()).arg(record.stream_id);
  EXPECT_EQ(sentUrls().last(), expected) << "no later step proxies it again";
  const QByteArray bytes = firstBytes(QUrl(expected));
  EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200")) << bytes.left(200).toStdString();
  // Each MPEG-TS packet starts with the byte 0x47, the letter G. The first test finds it right
  // after the blank line that ends the head; the second also accepts something in between, such as
  // the size line of a chunked body.
  EXPECT_TRUE(bytes.contains("\r\n\r\nG") || bytes.indexOf('G', bytes.indexOf("\r\n\r\n")) > 0)
      << "MPEG-TS packets follow the head";

  // The saved state names the channel without the panel's credentials, and
  // a restart restores it through the proxy all the same.
  const QString password = QString::fromStdString(fixture.panel().password);
  // The raw stored text is searched, so the password would be found in whichever field it stood.
  // The placeholder has to be there as well, which shows that the URL was saved and not just left
  // out.
  const QString stored = g().prefs->getString(PlaybackService::kStateKey).value_or(QString());
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains(password)) << stored.toStdString();
  EXPECT_TRUE(stored.contains("{password}")) << stored.toStdString();
  EXPECT_FALSE(g().prefs->getString("current_url").value_or(QString()).contains(password));
  g().playbackService().url.clear();
  // The restored URL is the same as the first one, so only a growing count can show that it was
  // sent again.
  const qsizetype before = sentUrls().size();
  playing();
  EXPECT_TRUE(valueOf(vc().restoreSavedPlayback()));
  ASSERT_TRUE(until([&] { return sentUrls().size() > before; }, 30000));
  EXPECT_EQ(sentUrls().last(), expected);
  EXPECT_TRUE(firstBytes(QUrl(expected)).startsWith("HTTP/1.1 200"));

  // One first picture has been reported so far, so there is one entry; the restored launch has not
  // shown its picture yet.
  EXPECT_EQ(g().channelHistory.size(), 1);
  EXPECT_EQ(g().currentChannelName, channel.name);
  EXPECT_EQ(g().playbackService().listType, "tv");
  // Picked again: still one entry, at the end, after another channel.
  catalog::XChannel other = channel;
  other.name = QString::fromStdString(category.channels.at(1).name);
  other.streamId = category.channels.at(1).stream_id;
  playing();
  valueOf(vc().launchVideo("Fixture Panel", other, channel.categoryId));
  playing();
  valueOf(vc().launchVideo("Fixture Panel", channel, channel.categoryId));
  playing();
  // The list went from the channel alone to channel and other, and then to other and channel:
  // picking it again moved the entry instead of adding a third.
  ASSERT_EQ(g().channelHistory.size(), 2);
  EXPECT_EQ(g().channelHistory.last().channel, channel);

  // A restart reads the channel history back from the store, oldest first.
  g().channelHistory.clear();
  // The list in memory has just been emptied, so the entries found after this call were read from
  // the store.
  valueOf(vc().initializeVideo());
  ASSERT_GE(g().channelHistory.size(), 2);
  QList<int64_t> restored;
  for (const auto& entry : g().channelHistory) restored << entry.channel.streamId;
  EXPECT_TRUE(restored.contains(channel.streamId) && restored.contains(other.streamId));
  EXPECT_TRUE(vc().positionTrackingActive());
  playing();

  // One sync per process (the sync engine is the process's): the movie
  // half follows on the same window.
  moviePlaysResumesAndIsRecorded();
}

// Runs on the window the live half leaves behind. One movie starts at 90 s, is sampled at 120 s,
// resumes there after a restart, is sampled at 176 s and then restarts from the beginning; an
// episode follows. The number of initial seeks is checked along the way, so a launch added in
// between would shift the later counts.
void VideoControlCoreTest::moviePlaysResumesAndIsRecorded() {
  const auto& movieRecord = panelRecords().vod.at(0).movies.at(0);
  catalog::XStream movie;
  movie.name = QString::fromStdString(movieRecord.name);
  movie.streamId = QString::number(movieRecord.stream_id);
  movie.streamType = "movie";
  movie.containerExtension = "mp4";
  movie.categoryId = QString::fromStdString(panelRecords().vod.at(0).id);
  // Not forced to an external player, and started at 90000 ms, which is 90 s.
  valueOf(vc().launchVideoStream("Fixture Panel", movie, false, 90000));
  const int firstPort = port();
  const QString expected = QStringLiteral("http://127.0.0.1:%1/movie/%2/%3").arg(firstPort).arg(providerId()).arg(movie.streamId);
  ASSERT_FALSE(sentUrls().isEmpty());
  EXPECT_EQ(sentUrls().last(), expected);
  ASSERT_EQ(host.callsOf("seekToInitialPosition").size(), 1u) << "the initial seek to 90 s";
  EXPECT_EQ(g().playbackService().positionMs, 90000);
  playing();

  // The sampler: 120 s of 180 s.
  host.playing = true;
  host.position = 120000;
  host.duration = 180000;
  // Called directly, so the check does not depend on when the 5 s timer fires. The sampler reads
  // the position and duration set on the host end just above.
  valueOf(vc().samplePosition());
  auto* history = window->context().service<WatchHistoryService>().manager();
  ASSERT_NE(history, nullptr);
  auto item = valueOf(history->getMovieHistory("Fixture Panel", movie.name));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->progressMs, 120000);
  // 120 s of 180 s is 66.7 %, not enough to count as watched; the 97.8 % further down is.
  EXPECT_FALSE(item->watched);
  EXPECT_EQ(g().playbackService().positionMs, 120000);
  {
    // Watch History's bar: 120 s of the 180 s the player reported, not of a
    // typical movie's length (2 %).
    window->context().service<WatchHistoryPorts>().ensureDefaults(window->context());  // as the window's start does
    auto* page = new WatchHistoryDialog(window->context());
    window->context().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kWatchHistoryRoute});
    ASSERT_TRUE(until([&] { return page->loaded(); }));
    int at = -1;
    // Finds the movie's row by its title. The index stays -1 when no row matches, which the next
    // check catches before it is used.
    for (int i = 0; i < page->movies().size(); ++i) at = page->movies()[i].title == movie.name ? i : at;
    ASSERT_GE(at, 0);
    const std::optional<double> share = page->progressShareOf(1, at);
    ASSERT_TRUE(share.has_value());
    EXPECT_NEAR(*share, 120000.0 / 180000.0, 1e-6);
    window->context().navigator().pop();
  }

  // The program restarts: another proxy port, the saved state only.
  valueOf(LocalVodProxyManager::instance(window->context()).dispose());
  // With the proxy gone, the URL and the current stream are emptied as well, so the restore has to
  // rebuild them from the saved state.
  g().playbackService().url.clear();
  g().currentStream.reset();
  const size_t sent = sentUrls().size();
  EXPECT_TRUE(valueOf(vc().restoreSavedPlayback()));
  const int secondPort = port();
  // Stops the test here if the restore sent nothing; otherwise the check below would look at the
  // URL from before the restart.
  ASSERT_GT(sentUrls().size(), sent);
  EXPECT_EQ(sentUrls().last(),
            QStringLiteral("http://127.0.0.1:%1/movie/%2/%3").arg(secondPort).arg(providerId()).arg(movie.streamId))
      << "the saved proxy URL takes the running proxy's port";
  // The seek can come after the restore's future has completed, so it is waited for. It is the
  // second one, after the seek to 90 s at the first launch.
  ASSERT_TRUE(until([&] { return host.callsOf("seekToInitialPosition").size() == 2; }, 5000));
  const auto seeks = host.callsOf("seekToInitialPosition");
  const auto* args = seeks.back().arguments.get_if<EncodableMap>();
  ASSERT_NE(args, nullptr);
  const auto* position = args->find("positionMs");
  ASSERT_NE(position, nullptr);
  // The number may arrive as a 64-bit or a 32-bit value, so both are tried.
  const int64_t at = position->get_if<int64_t>() ? *position->get_if<int64_t>() : *position->get_if<int32_t>();
  EXPECT_EQ(at, 120000) << "resumes where the sampler left it";
  playing();  // the restored movie plays: its switch ends, as the player reports it

  // 176 s of 180 s (97.8 %) is watched: saved as finished, so the next
  // start plays it from the beginning rather than at its end.
  host.position = 176000;
  valueOf(vc().samplePosition());
  item = valueOf(history->getMovieHistory("Fixture Panel", movie.name));
  ASSERT_TRUE(item.has_value());
  EXPECT_TRUE(item->watched);
  EXPECT_EQ(g().playbackService().positionMs, 0);
  const QJsonObject stored =
      QJsonDocument::fromJson(g().prefs->getString(PlaybackService::kStateKey).value_or(QString()).toUtf8()).object();
  // The fallback of -1 tells a missing position from a saved 0: a state without the field, or one
  // that cannot be parsed, fails here.
  EXPECT_EQ(stored.value("positionMs").toInteger(-1), 0) << "the stored state still holds the end position";
  valueOf(LocalVodProxyManager::instance(window->context()).dispose());
  g().playbackService().url.clear();
  g().playbackService().positionMs = 176000;  // only the stored state may decide
  g().currentStream.reset();
  const qsizetype beforeFinished = sentUrls().size();
  EXPECT_TRUE(valueOf(vc().restoreSavedPlayback()));
  EXPECT_EQ(g().initialSeekPositionMs, 0) << "a watched movie restored at its end";
  // Still the two seeks from before: a start at 0 asks for no initial seek.
  EXPECT_EQ(host.callsOf("seekToInitialPosition").size(), 2u);
  ASSERT_TRUE(until([&] { return sentUrls().size() > beforeFinished; }, 30000)) << "the restored movie handed to the player";
  playing();

  // An episode is the current stream too: the offer of the next episode at
  // its end looks for it.
  const auto& show = panelRecords().series.at(0).series.at(0);
  // The episode built from this record gets no series name of its own, only its title ending in
  // S01E01 and the series id. The stored record checked below must still name the series, season 1
  // and episode 1.
  const auto& first = show.episodes.at(0);
  catalog::XStream episode;
  episode.name = QString::fromStdString(show.name + " S01E01");
  episode.streamId = QString::number(first.id);
  episode.seriesId = QString::number(show.series_id);
  episode.streamType = "series";
  episode.containerExtension = "mp4";
  // Set to a value that is not the episode's id, so the check below proves that the launch wrote
  // it.
  g().currentStreamId = -1;
  details::SeriesHelper::install(window->context());
  // A record left in the preferences must not pass for the one this launch writes.
  valueOf(g().prefs->remove(details::SeriesHelper::kPersistedKey));
  valueOf(vc().launchVideoStream("Fixture Panel", episode, false, 0));
  // The playing series is on record by the time the episode plays.
  const QJsonObject persisted = QJsonDocument::fromJson(
      g().prefs->getString(details::SeriesHelper::kPersistedKey).value_or(QString()).toUtf8()).object();
  EXPECT_EQ(persisted.value("seriesId").toString(), QString::number(show.series_id));
  EXPECT_EQ(persisted.value("seriesName").toString(), QString::fromStdString(show.name));
  EXPECT_EQ(persisted.value("seriesSeasonNum").toInt(), 1);
  EXPECT_EQ(persisted.value("seriesEpisodeNum").toInt(), 1);
  EXPECT_FALSE(persisted.contains("url")) << "no URL (and no credentials) in the series record";
  EXPECT_EQ(g().currentStreamId, first.id);
  EXPECT_EQ(g().playbackService().listType, "series");
  EXPECT_EQ(sentUrls().last(),
            QStringLiteral("http://127.0.0.1:%1/series/%2/%3").arg(port()).arg(providerId()).arg(first.id));
}

// After an episode has played, each place that starts a movie makes the
// movie's own record: its positions go to the movie's history entry, the
// episode's resume point stays, and the movie's end offers no episode.
// At a start the restore may run before the local server is up (its
// folder not yet known): it waits for the server and plays the channel
// through it, never the panel's own address.
TEST_F(VideoControlCoreTest, AChannelRestoredBeforeTheLocalServerWaitsForItAndPlaysThroughIt) {
  const auto& category = panelRecords().live.at(0);
  const auto& record = category.channels.at(0);
  catalog::XChannel channel;
  channel.name = QString::fromStdString(record.name);
  channel.streamId = record.stream_id;
  channel.categoryId = QString::fromStdString(category.id);
  valueOf(vc().launchVideo("Fixture Panel", channel, channel.categoryId));
  ASSERT_TRUE(until([&] { return !sentUrls().isEmpty(); }, 30000));
  playing();

  valueOf(LocalVodProxyManager::instance(window->context()).dispose());
  // Kept so that it can be put back later. It must not be empty, or removing it would change
  // nothing and the test would prove nothing.
  const QString base = g().prefs->getString("cache_base_path").value_or(QString());
  ASSERT_FALSE(base.isEmpty());
  valueOf(g().prefs->remove("cache_base_path"));
  g().playbackService().url.clear();
  const qsizetype before = sentUrls().size();
  // The future is held and not waited for, because it cannot complete until the folder is put back
  // further down.
  const toolkit::Future<bool> restored = vc().restoreSavedPlayback();
  // The condition never holds, so 3 s pass on the window's clock. A restore that gave up waiting,
  // or that went straight to the panel, would show in the two checks that follow.
  until([] { return false; }, 3000);
  EXPECT_FALSE(restored.isReady()) << "the restore waits for the server";
  EXPECT_EQ(sentUrls().size(), before) << sentUrls().join(" ").toStdString();
  // With the folder known again the server can start, and the same future from above now
  // completes.
  valueOf(g().prefs->setString("cache_base_path", base));
  EXPECT_TRUE(valueOf(restored));
  ASSERT_TRUE(until([&] { return sentUrls().size() > before; }, 30000));
  EXPECT_EQ(sentUrls().last(),
            QStringLiteral("http://127.0.0.1:%1/live/%2/%3").arg(port()).arg(providerId()).arg(record.stream_id));
  const QString password = QString::fromStdString(fixture.panel().password);
  // Looks only at the URLs sent since the restore began, and at each of them, so a direct address
  // sent before the proxy's would be found too.
  for (const QString& url : sentUrls().mid(before)) EXPECT_FALSE(url.contains(password)) << url.toStdString();
}

// Plays the same episode before each of five ways to start a movie. After each start a sample must
// land in the movie's history entry, leave the episode's entry at 100 s and offer no next episode.
TEST_F(VideoControlCoreTest, EveryStartAfterAnEpisodeTracksItsOwnMovie) {
  toolkit::WindowContext& ctx = window->context();
  details::SeriesHelper::install(ctx);
  auto& hooks = ctx.service<PlaybackHooks>();
  int offers = 0;
  // The present handler is copied before it is replaced and the wrapper calls it, so offers are
  // counted while what happens stays the same. The direct start of the next episode is wrapped
  // likewise and adds to the same counter.
  auto offer = hooks.offerNextEpisode;
  hooks.offerNextEpisode = [&offers, offer](bool countdown, bool ignoreCooldown, bool manual) {
    ++offers;
    offer(countdown, ignoreCooldown, manual);
  };
  auto direct = hooks.playNextEpisodeDirectly;
  hooks.playNextEpisodeDirectly = [&offers, direct] {
    ++offers;
    return direct();
  };
  auto* history = ctx.service<WatchHistoryService>().manager();
  ASSERT_NE(history, nullptr);

  const auto& show = panelRecords().series.at(0).series.at(0);
  const QString seriesName = QString::fromStdString(show.name);
  catalog::XStream episode;
  episode.name = seriesName + " S01E01";
  episode.streamId = QString::number(show.episodes.at(0).id);
  episode.seriesId = QString::number(show.series_id);
  episode.seriesName = seriesName;
  episode.streamType = "series";
  episode.containerExtension = "mp4";
  // Brings each round to the same starting point: the episode sampled at 100 s of 1800 s, far from
  // its end. The last check makes sure the helper does hold an episode now, as its absence after
  // the movie starts would otherwise mean nothing. A failed check only leaves this lambda, so the
  // caller has to look for the failure.
  const auto playEpisode = [&] {
    valueOf(vc().launchVideoStream("Fixture Panel", episode, false, 0));
    playing();
    host.playing = true;
    host.position = 100000;
    host.duration = 1800000;
    valueOf(vc().samplePosition());
    const auto item = valueOf(history->getEpisodeHistory(seriesName, 1, 1, "Fixture Panel"));
    ASSERT_TRUE(item.has_value());
    ASSERT_EQ(item->progressMs, 100000);
    ASSERT_TRUE(details::SeriesHelper::of(ctx).gatherRequest().episode.has_value());
  };

  const auto& movies = panelRecords().vod.at(0).movies;
  // The starts below use the movies at index 0 and 1.
  ASSERT_GE(movies.size(), 2u);
  const auto movieOf = [&](size_t index) {
    catalog::XStream movie;
    movie.name = QString::fromStdString(movies.at(index).name);
    movie.streamId = QString::number(movies.at(index).stream_id);
    movie.streamType = "movie";
    movie.containerExtension = "mp4";
    return movie;
  };
  QTemporaryDir files;
  // One way to start a movie: the name shown when a check fails, the index of the movie it plays,
  // and the launch itself.
  struct Start {
    const char* place;
    size_t movie;
    std::function<void(const catalog::XStream&)> start;
  };
  const std::vector<Start> starts{
      {"the lists", 0, [&](const catalog::XStream& movie) { valueOf(vc().launchVideoStream("Fixture Panel", movie)); }},
      {"the lists while the series page is open", 1,
       [&](const catalog::XStream& movie) {
         // Sets the last series as an open series page leaves it, so that the movie's launch has a
         // series at hand that it must not take for its own.
         g().setLastSeriesId(episode.seriesId);
         g().setLastSeriesName(seriesName);
         valueOf(vc().launchVideoStream("Fixture Panel", movie));
         g().setLastSeriesId(episode.seriesId);  // the page opened again while it plays
       }},
      {"the phone", 1,
       [&](const catalog::XStream& movie) {
         ControlBridge bridge(ctx);
         // The count is taken before the command and waited on afterwards, since the answer to the
         // command may come before the player gets the URL.
         const qsizetype before = sentUrls().size();
         valueOf(bridge.execute(QJsonObject{{"kind", "play_content"},
                                            {"provider", "Fixture Panel"},
                                            {"content_type", "movie"},
                                            {"content_id", movie.streamId}}));
         ASSERT_TRUE(until([&] { return sentUrls().size() > before; }, 30000));
         // It plays at once under its id; the catalogue's name follows.
         ASSERT_TRUE(until([&] { return currentLaunch(g()) && currentLaunch(g())->title == movie.name; }, 30000));
       }},
      {"the downloads", 0,
       [&](const catalog::XStream& movie) {
         DownloadItem item;
         item.providerName = "Fixture Panel";
         item.title = movie.name;
         item.streamId = movie.streamId;
         item.streamType = "movie";
         item.localPath = files.filePath("movie.mp4");
         // The host end records calls and decodes nothing, so a few bytes of text can take the
         // place of a movie.
         QFile file(item.localPath);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("not played");
         file.close();
         const qsizetype before = sentUrls().size();
         DownloadManager::instance(ctx).playLocalDownload(item);
         ASSERT_TRUE(until([&] { return sentUrls().size() > before; }, 30000));
       }},
      {"the restore at start", 0,
       [&](const catalog::XStream& movie) {
         valueOf(vc().launchVideoStream("Fixture Panel", movie));
         playing();
         // A restart: nothing of the running window but its saved state.
         valueOf(LocalVodProxyManager::instance(ctx).dispose());
         g().playbackService().url.clear();
         g().currentStream.reset();
         // The launch on record is emptied as well, so the checks after this start see what the
         // restore rebuilt and not what the first launch left.
         currentLaunch(g()).reset();
         EXPECT_TRUE(valueOf(vc().restoreSavedPlayback()));
       }},
  };
  // Each round adds a second, giving 141000 to 145000. Movies come up more than once, and a new
  // position each time keeps an entry from an earlier round from passing for this one.
  int64_t position = 140000;
  for (const Start& place : starts) {
    SCOPED_TRACE(place.place);
    ASSERT_NO_FATAL_FAILURE(playEpisode());
    const catalog::XStream movie = movieOf(place.movie);
    ASSERT_NO_FATAL_FAILURE(place.start(movie));
    playing();
    ASSERT_TRUE(currentLaunch(g()).has_value());
    EXPECT_TRUE(currentLaunch(g())->isMovie());
    EXPECT_EQ(currentLaunch(g())->title, movie.name);
    // The helper still held the episode before this start; nothing of it may remain once the movie
    // is the current launch.
    EXPECT_FALSE(details::SeriesHelper::of(ctx).gatherRequest().episode.has_value());
    position += 1000;
    host.playing = true;
    host.position = position;
    // 10 s before the end, for instance 141 s of 151 s in the first round.
    host.duration = position + 10000;  // an episode would be offered here
    valueOf(vc().samplePosition());
    const auto item = valueOf(history->getMovieHistory("Fixture Panel", movie.name));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->progressMs, position);
    // Read again after the movie's sample, which would have replaced the 100 s if it had been
    // written to the episode.
    const auto kept = valueOf(history->getEpisodeHistory(seriesName, 1, 1, "Fixture Panel"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->progressMs, 100000) << "the episode's resume point stays";
    EXPECT_EQ(offers, 0);
    EXPECT_FALSE(details::SeriesHelper::of(ctx).isNextEpisodeDialogShowing());
    EXPECT_TRUE(g().playbackService().seriesId.isEmpty());
  }
}

}  // namespace
}  // namespace app
