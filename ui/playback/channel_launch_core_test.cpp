// A channel started again from each place that starts channels, over the
// real core: the window's worker and stores in a private folder, the home
// shell with its live sheet, keys through the window's FocusManager on the
// fake clock, and the fixture's providers synced. The second panel lists
// "Documentary 1" under the same stream id as the first panel's, with a
// catch-up archive the first one lacks, so a launch that loses its
// provider plays the wrong panel's channel (or none) and one that loses the
// catch-up fields says the channel has no timeshift.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/proxy_attachments.h"
#include "bottom_sheet/bottom_sheet_factory.h"
#include "bottom_sheet/live_tv_bottom_sheet.h"
#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "history/watch_history_dialog.h"
#include "playback/video_control.h"
#include "search/search_list.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "support/event_loop_wait.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fixture.h"
#include "window_context/window_context.h"

namespace app {
namespace {

using toolkit::codec::EncodableMap;

// Two days make the second panel's twin differ from the first one's: `channelOf` turns them into
// an archive flag of 1 and a duration of 2.
constexpr int kTwinArchiveDays = 2;
// These must equal the fixture's provider names, because `channelOf` and the searches in this test
// find a provider by comparing them.
const QString kFirst = QStringLiteral("Fixture Panel");
const QString kSecond = QStringLiteral("Fixture Second Panel");
const QString kPlaylist = QStringLiteral("Fixture Playlist");

catalog_fixture::FixtureOptions twinOptions() {
  catalog_fixture::FixtureOptions options;
  options.twin_channel_archive_days = kTwinArchiveDays;
  return options;
}

// Starts a window over real stores and a synced catalogue, then mounts the shell on it. Tests
// start playback and compare the addresses that reach the recording host's `setMedia` with the
// local proxy's address for a provider and stream.
class ChannelLaunchCoreTest : public testing::ShellFixture {
 protected:
  // The private folder has to be in place before `start` opens stores in it, and the window has to
  // exist before the shell fixture is set up. The sheet factory is filled in before that too.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(home));
    ASSERT_NO_FATAL_FAILURE(start());
    screens.bottomSheet = BottomSheetFactory::create;
    screens.bottomSheetKey = BottomSheetFactory::keyFor;
    // The host's player starts what it is given, as LibVLC reports it.
    host.onCall = [this](const toolkit::codec::MethodCall& call) {
      if (call.method != "setMedia") return;
      // Queued, so the playing report arrives on a later turn of the event loop and not inside the
      // `setMedia` call that caused it.
      QMetaObject::invokeMethod(
          qApp, [this] { host.send("onPlaying"); }, Qt::QueuedConnection);
    };
    ShellFixture::SetUp();
  }
  void TearDown() override {
    // The search list is a child of the window's root, so it goes while the window is still there.
    // The guarded pointer is null if it has already gone, and deleting null does nothing.
    delete search.data();
    ShellFixture::TearDown();
    closeWindow();
    // The data and cache folders are unset after the window and its stores have closed.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  catalog::ProviderDetails detailsOf(const catalog_fixture::ProviderAccess& access) {
    catalog::ProviderDetails d;
    d.name = QString::fromStdString(access.name);
    d.url = QString::fromStdString(access.url);
    d.username = QString::fromStdString(access.username);
    d.password = QString::fromStdString(access.password);
    d.m3uUrl = QString::fromStdString(access.m3u_url);
    d.xmltvUrl = QString::fromStdString(access.xmltv_url);
    return d;
  }
  // A window as the program starts one: the stores, both panels, the
  // catalogue's start and sync.
  void start() {
    // The steps below depend on their order: stores before the catalogue's service, the service
    // initialized before providers are put into it, and the providers saved before the start that
    // syncs them.
    window = makeWindow();  // its ports filled as the window's start fills them
    toolkit::WindowContext& ctx = context();
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, home));
    attachWindowProxyServices(ctx);  // the web console's bridge, as the program's window has it
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    ASSERT_NO_FATAL_FAILURE(wait(layer.service().initialize(globals(ctx).prefs)));
    const catalog::ProviderDetails first = detailsOf(fixture.panel());
    const catalog::ProviderDetails second = detailsOf(fixture.second_panel());
    const catalog::ProviderDetails playlist = detailsOf(fixture.playlist());
    layer.service().putProvider(first);
    layer.service().putProvider(second);
    layer.service().putProvider(playlist);
    ASSERT_NO_FATAL_FAILURE(wait(layer.service().saveProviderDetails(globals(ctx).prefs)));
    QStringList phases;
    // Subscribed before the start, so a phase reported early is not missed. `sub` lives to the end
    // of the function and keeps the subscription through the waiting below.
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    ASSERT_NO_FATAL_FAILURE(wait(layer.startForProviders({{kFirst, first}, {kSecond, second}, {kPlaylist, playlist}})));
    layer.bootstrap().initCatalogEventBridge();
    const auto synced = [&] { return phases.contains("fullReady"); };
    // At most 2400 rounds of 50 ms, two minutes on the window's clock. The clock is moved by hand
    // because the window's timers do not run on real time.
    for (int i = 0; i < 2400 && !synced(); ++i) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(synced, 50);
    }
    ASSERT_TRUE(synced()) << phases.join(",").toStdString();
    ASSERT_NO_FATAL_FAILURE(wait(layer.bootstrap().preloadCatalogSummaries()));
    // The waiting moved the fake clock in steps of its own; this adds the difference to the
    // system's time, so the two agree when the tests begin.
    window->clock().advance(toolkit::Millis(QDateTime::currentMSecsSinceEpoch() - window->clock().epochMillis()));
    settle();
  }
  // Takes things down from the top: the shell, then the local proxy, which still needs the
  // window's context, then the host, and the window last. Without a window the proxy step is
  // skipped.
  void closeWindow() {
    delete shell.data();
    settle();
    if (window) wait(LocalVodProxyManager::instance(context()).dispose());
    host.detach();
    window.reset();
  }
  // The program's next start over the same stores; the shell's start-up
  // restores what played.
  void restart() {
    // The temporary folder outlives the window, so the new one opens the same stores and finds
    // what the last one saved. Mounting the shell afterwards sets off the restore.
    closeWindow();
    ASSERT_NO_FATAL_FAILURE(start());
    mount();
  }

  // Fails when the future does not finish in time or finishes with an error. The assertions end
  // this helper alone, so callers that must stop wrap it in `ASSERT_NO_FATAL_FAILURE`.
  template <typename T>
  void wait(const toolkit::Future<T>& future) {
    ASSERT_TRUE(until([&] { return future.isReady(); }));
    ASSERT_FALSE(future.hasError()) << future.error().message;
  }
  template <typename T>
  T valueOf(const toolkit::Future<T>& future) {
    // An expectation and not an assertion, because a fatal assertion cannot be used in a function
    // that returns a value. On failure the caller gets an empty `T`, such as port 0.
    EXPECT_TRUE(until([&] { return future.isReady(); }));
    return future.hasValue() ? future.value() : T{};
  }
  // Runs the loop and moves the window's clock along until `done`.
  bool until(const std::function<bool()>& done, int ms = 60000) {
    // One round moves the fake clock 50 ms and runs the event loop for up to 50 ms of real time,
    // so both timers and real network replies make progress. The default limit is 1200 rounds.
    for (int waited = 0; waited < ms && !done(); waited += 50) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(done, 50);
    }
    return done();
  }
  Globals& g() { return globals(context()); }

  // A call without a readable address still adds a "?", so the length of the list equals the
  // number of `setMedia` calls. The waits for a new start count on that.
  QStringList sentUrls() const {
    QStringList urls;
    for (const auto& call : host.callsOf("setMedia")) {
      const auto* map = call.arguments.get_if<EncodableMap>();
      const auto* url = map ? map->find("URL") : nullptr;
      urls << (url && url->get_if<std::string>() ? QString::fromStdString(*url->get_if<std::string>()) : "?");
    }
    return urls;
  }
  // The host reports the media playing, which ends the switch in flight.
  void playing() {
    host.send("onPlaying");
    host.send("onTimeChanged", std::string("1000"));  // its first picture
    // The condition is never true, so this simply runs the event loop for 100 ms to let the
    // reports be handled.
    toolkit::testing::run_until([] { return false; }, 100);
  }
  int port() { return valueOf(LocalVodProxyManager::instance(context()).ensureProxy()); }
  QString liveUrl(const QString& provider, int64_t streamId) {
    // The address carries the provider's numeric id as well as the stream's: provider 2 and stream
    // 7 give a path of /live/2/7. The twins share a stream id, so the provider part is what tells
    // them apart.
    const int64_t id = valueOf(LocalVodProxyManager::instance(context()).resolveProviderId(provider));
    return QStringLiteral("http://127.0.0.1:%1/live/%2/%3").arg(port()).arg(id).arg(streamId);
  }
  // The first panel's channel that the second panel also lists.
  const catalog_fixture::Channel& twin() const { return fixture.catalogue().providers.at(0).live.back().channels.at(0); }
  // The first panel's twin is in its last live category, the one `twin` reads from. Other
  // providers get category "1".
  QString categoryOf(const QString& provider) const {
    return provider == kFirst ? QString::fromStdString(fixture.catalogue().providers.at(0).live.back().id) : "1";
  }
  // Looks the twin's stream id up in the named provider's own list, so the archive fields are that
  // provider's. The name must be one of the fixture's, and that provider must list the stream.
  catalog::XChannel channelOf(const std::string& provider) const {
    const catalog_fixture::Provider* model = nullptr;
    for (const auto& p : fixture.catalogue().providers)
      if (p.name == provider) model = &p;
    const catalog_fixture::Channel* found = model->find_channel(twin().stream_id);
    catalog::XChannel channel;
    channel.name = QString::fromStdString(found->name);
    channel.streamId = found->stream_id;
    channel.epgChannelId = QString::fromStdString(found->guide_id);
    // Two archive days give flag 1 and duration 2; none give 0 and 0, a channel without catch-up.
    channel.tvArchive = found->archive_days > 0 ? 1 : 0;
    channel.tvArchiveDuration = found->archive_days;
    return channel;
  }
  // Plays a panel's twin channel as a pick in its list does.
  void play(const QString& provider) {
    // Counted before the launch, so the wait ends on this launch's own `setMedia` and not on an
    // earlier one. `playing` then ends the switch, so the next launch does not meet one in flight.
    const qsizetype before = sentUrls().size();
    wait(VideoControl::of(context()).launchVideo(provider, channelOf(provider.toStdString()), categoryOf(provider)));
    ASSERT_TRUE(until([&] { return sentUrls().size() > before; }));
    playing();
  }

  LiveTVBottomSheet* sheet() { return qobject_cast<LiveTVBottomSheet*>(shell->sheetWidget()); }
  void openFullSheet() {
    shell->openBottomSheet(true);
    settle();
    advance(1);
  }
  // Sends the key through the window, so it lands on whatever has the focus.
  void tap(int code) {
    window->tap(code);
    settle();
  }

  // Declared first and so destroyed last of these members, after the catalogue fixture has gone.
  QTemporaryDir home;
  catalog_fixture::CatalogFixture fixture{twinOptions()};
  QPointer<SearchList> search;
};

// Runs one set of checks over six places that start a channel. In most cases the first panel's
// twin played last, so a start that falls back on the current provider shows up as a wrong
// address.
TEST_F(ChannelLaunchCoreTest, EachStartingPlacePlaysTheSecondPanelsTwinWithItsCatchUp) {
  // The twins must look the same by name and differ in catch-up, or the checks below could pass
  // with the wrong panel's channel.
  ASSERT_EQ(channelOf(kFirst.toStdString()).name, channelOf(kSecond.toStdString()).name);
  ASSERT_FALSE(channelOf(kFirst.toStdString()).hasCatchUp());
  const int64_t id = twin().stream_id;
  const QString twinName = QString::fromStdString(twin().name);

  struct Case {
    const char* place;
    // What played before, oldest first.
    std::vector<QString> before;
    std::function<void()> start;
  };
  const std::vector<Case> cases = {
      {"search results", {kFirst},
       [&] {
         search = new SearchList(context(), window->root());
         search->setGeometry(window->root()->rect());
         search->show();
         settle();
         // The pauses here and after the typing move the fake clock, for the list's timers. The
         // search itself answers in real time, so the wait below runs the event loop.
         advance(360);
         QTest::keyClicks(search->field(), twinName);
         settle();
         advance(300);
         // Both conditions are needed: a list that is not loading may not have begun its search
         // yet, and results have to be there before a row is looked for.
         ASSERT_TRUE(toolkit::testing::run_until([&] { return !search->isLoading() && !search->results().isEmpty(); }, 30000));
         int at = -1;
         for (int i = 0; i < search->results().size(); ++i) {
           const auto& row = search->results()[i];
           // The name alone would also match the first panel's row, so the provider is compared
           // too. Rows without a channel are passed over.
           if (row.channel && row.providerName == kSecond && row.channel->name == twinName) at = i;
         }
         ASSERT_GE(at, 0) << "the core finds the second panel's channel";
         // The first Down leaves the text field for the results. The loop then steps to the wanted
         // row and gives up after 60 keys.
         tap(Qt::Key_Down);
         ASSERT_TRUE(search->resultsFocused());
         for (int i = 0; i < 60 && search->selectedIndex() < at; ++i) tap(Qt::Key_Down);
         ASSERT_EQ(search->selectedIndex(), at);
         tap(Qt::Key_Return);
       }},
      {"watch history page", {kSecond, kFirst},
       [&] {
         auto* page = new WatchHistoryDialog(context());
         navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kWatchHistoryRoute});
         ASSERT_TRUE(until([&] { return page->loaded(); }));
         settle();
         int at = -1;
         // Both entries have the same stream id, and the provider decides between them.
         for (int i = 0; i < page->channels().size(); ++i)
           if (page->channels()[i].providerName == kSecond && page->channels()[i].channel.streamId == id) at = i;
         ASSERT_GE(at, 0) << "both panels' channel are in the history";
         // The focus starts on entry 0, so `at` presses of Right reach the wanted one.
         for (int i = 0; i < at; ++i) tap(Qt::Key_Right);
         tap(Qt::Key_Return);
       }},
      {"live sheet's history strip", {kSecond, kFirst},
       [&] {
         openFullSheet();
         ASSERT_NE(sheet(), nullptr);
         // The first panel's twin is playing, and item 0 has to start the second's. The label
         // cannot prove which one it is, as both have the same name; the address check after the
         // start does.
         ASSERT_EQ(focused(), "HistoryItem_0");
         ASSERT_EQ(sheet()->historyLabels().value(0), twinName);
         tap(Qt::Key_Return);
       }},
      {"Play on the paused channel", {kFirst, kSecond},
       [&] {
         // The second panel's twin played last. Marking it as not playing is what makes the button
         // a Play that has to start the channel again.
         host.client()->isPlayingNotifier.setValue(false);
         openFullSheet();
         ASSERT_NE(sheet(), nullptr);
         tap(Qt::Key_Up);
         // Looks for the button by its focus name instead of a fixed number of steps, with four
         // presses of Right at most.
         for (int i = 0; i < 4 && focused() != "LiveTV_PlayPauseButton"; ++i) tap(Qt::Key_Right);
         ASSERT_EQ(focused(), "LiveTV_PlayPauseButton");
         tap(Qt::Key_Return);
       }},
      {"web console", {kFirst, kSecond, kFirst},
       [&] {
         const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/play").arg(port()));
         // The request names the provider, type and stream id and nothing more, so the catch-up
         // fields checked later have to be looked up on the way.
         const QByteArray body = QStringLiteral(R"({"provider":"%1","type":"live","id":"%2"})").arg(kSecond).arg(id).toUtf8();
         auto sent = context().rest().post(url, body, {{"Content-Type", "application/json"}});
         ASSERT_TRUE(until([&] { return sent.isReady(); }));
         ASSERT_EQ(sent.value().status, 200) << sent.value().text().toStdString();
       }},
      {"restore at the next start", {kFirst, kSecond}, [&] { ASSERT_NO_FATAL_FAILURE(restart()); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    // The cases share one window, so an earlier case's history would shift the entries this one
    // picks from.
    g().channelHistory.clear();
    for (const QString& provider : c.before) ASSERT_NO_FATAL_FAILURE(play(provider));
    // Cleared after the preparing plays, so the message check below sees what the start itself
    // said.
    lines.clear();
    // Taken after the channels in `before` have played, so the wait needs one more `setMedia` from
    // the start under test.
    const qsizetype before = sentUrls().size();
    ASSERT_NO_FATAL_FAILURE(c.start());

    ASSERT_TRUE(until([&] { return sentUrls().size() > before; }, 30000)) << lines.join("\n").toStdString();
    const QString expected = liveUrl(kSecond, id);
    EXPECT_EQ(sentUrls().last(), expected) << "the second panel's session, not the first's";
    // The provider is held in several places, and they have to agree: a start could send the right
    // address and still leave the first panel's details behind for what follows.
    ASSERT_TRUE(g().currentProviderDetails.has_value());
    EXPECT_EQ(g().currentProviderDetails->name, kSecond);
    ASSERT_TRUE(g().currentChannel.has_value());
    EXPECT_EQ(g().currentChannel->providerName, kSecond);
    EXPECT_EQ(g().currentProviderName(), kSecond);
    EXPECT_EQ(g().currentStreamId, id);
    EXPECT_TRUE(g().currentChannel->channel.hasCatchUp()) << "the catch-up fields came with the channel";
    EXPECT_FALSE(said("Unable to find " + twinName + " in current providers"));
    // Ends the switch before the sheet opens over the channel.
    playing();

    // The sheet over it has the catch-up controls.
    host.client()->isPlayingNotifier.setValue(true);
    openFullSheet();
    ASSERT_NE(sheet(), nullptr);
    ASSERT_TRUE(sheet()->channel().has_value());
    EXPECT_TRUE(sheet()->channel()->hasCatchUp());
    // The rewind button is the visible sign that the catch-up fields got as far as the sheet.
    EXPECT_TRUE(sheet()->transportControls().contains("LiveTV_RewindButton"))
        << sheet()->transportControls().join(",").toStdString();
    // Puts the window back to the shell alone for the next case: the sheet closed, pushed pages
    // popped down to the first route, and the search list gone.
    shell->closeBottomSheet();
    settle();
    while (navigator().routes().size() > 1) navigator().pop();
    delete search.data();
    settle();
  }
}

// A playlist's channel kept in a record (the history, a restored state) plays
// from the address the core holds for it now, not the record's old one.
TEST_F(ChannelLaunchCoreTest, APlaylistChannelPlaysTheAddressTheCoreKeepsForItsIds) {
  // Asks the core for channels matching "weather", 20 at most; more than one provider may answer,
  // so the loop below keeps a row from the playlist.
  const auto found = valueOf(catalog::CatalogClient::instance(context()).searchAll({"channels"}, 20, "weather"));
  ASSERT_TRUE(found.hasValue());
  std::optional<ChannelLaunch> launch;
  for (const auto& row : found.value().channels)
    if (row.providerName == kPlaylist) launch = ChannelLaunch::fromSummary(row, row.providerCategoryId);
  ASSERT_TRUE(launch.has_value());
  // The core does hold an address for this channel, so the one put in its place below is a real
  // change.
  ASSERT_FALSE(launch->channel.link.isEmpty());
  // Where the playlist used to send it (a loopback address that answers nothing).
  launch->channel.link = "http://127.0.0.2:9/moved-away.ts";

  const qsizetype before = sentUrls().size();
  // Counted before the launch, so that a request from an earlier moment does not pass for this
  // one's.
  const size_t asked = fixture.count_prefix(kPlaylist.toStdString(), "/stream/");
  wait(VideoControl::of(context()).launchChannel(*launch));
  ASSERT_TRUE(until([&] { return sentUrls().size() > before; }, 30000));
  // The host is given the proxy's address built from the ids, which does not show where the proxy
  // gets the stream. The request count below shows that.
  const QString expected = liveUrl(kPlaylist, launch->channel.streamId);
  EXPECT_EQ(sentUrls().last(), expected);
  // A new stream request at the fixture's own playlist server means the proxy went to the address
  // the core holds. Had it used the record's link, this count would have stayed as it was.
  ASSERT_TRUE(until([&] { return fixture.count_prefix(kPlaylist.toStdString(), "/stream/") > asked; }, 20000));
  EXPECT_GT(fixture.count_prefix(kPlaylist.toStdString(), "/stream/"), asked) << "the playlist's own address";
}

}  // namespace
}  // namespace app
