// The host's own messages to the UI on the real bridge: the host's channel
// handler and LibVLC player on one end of the in-process messenger, the
// UI's channel client on the other, over the real core (the window's worker,
// watch-history store and local proxy in a private home). The host asks the
// UI to register a stream with the local proxy, reports a movie's and an
// episode's position, and asks the window to shut down.
#include <gtest/gtest.h>

#include <algorithm>

#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "app/player_event_hooks_fill.h"
#include "channel/method_channel_handler.h"
#include "channel/vlc_player_control.h"
#include "history/watch_history_manager.h"
#include "history/watch_history_service.h"
#include "memory_video_host.h"
#include "messenger/in_process_messenger.h"
#include "services/application_closer.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "support/loopback_http_server.h"
#include "host_support/player/media_fixtures.h"
#include "ui_support/core_window_stores.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using orvel::player::testing::WaitUntil;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

// Each test starts a message at the host end and then polls the far side (history rows, log lines,
// playback state or the close counter), because Invoke hands back no result that a test could
// check.
class HostMessages : public ::testing::Test {
 protected:
  // The host half is built first, then the window context with its stores, and last the client,
  // which takes both the context and the app end of the link. TearDown undoes this in reverse.
  void SetUp() override {
    // A fatal assertion inside a helper returns only from that helper; the wrapper makes SetUp
    // stop too instead of going on without a home.
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(home));
    auto vlc = std::make_unique<orvel::player::VLCPlayer>();
    ASSERT_TRUE(vlc->Initialize(&video, orvel::player::testing::HeadlessVlcArgs()));
    control = std::make_unique<orvel::channel::VlcPlayerControl>(std::move(vlc));
    orvel::channel::HandlerLinks links;
    links.messenger = &link.host_end();
    // The handler gets a plain pointer while the fixture keeps ownership, so control has to
    // outlive handler.
    links.player = control.get();
    links.keepAwake = [](bool) {};
    handler = std::make_unique<orvel::channel::MethodChannelHandler>(std::move(links), true);
    root.resize(1280, 720);
    context = std::make_unique<toolkit::WindowContext>(
        &root, toolkit::WindowContext::Options{nullptr, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(*context, home));
    NativeAppCommunication::Ports ports;
    // The port lambda below keeps this plain pointer for as long as the client holds it, which is
    // why the client is destroyed before the context.
    toolkit::WindowContext* window = context.get();
    // Goes to the window's real proxy manager, unlike the two screen lock ports, which answer with
    // futures that are already complete.
    ports.prepareForPlayback = [window](const std::optional<MediaHeaders>& headers, MediaType type,
                                        const QString& url, int64_t seek) {
      return LocalVodProxyManager::instance(*window).prepareForPlayback(headers, type, url, seek);
    };
    ports.acquireScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    ports.releaseScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    client = std::make_unique<NativeAppCommunication>(*context, link.app_end(), ports);
    client->setEventHooks(windowPlayerEventHooks(*context));
    setNaCommModel(*context, client.get());
    // Closing is replaced by a counter, so the shutdown test can see that the request arrived, and
    // that it came once, while the window stays usable for its later checks.
    context->service<ApplicationCloser>().close = [this] { ++closes; };
    history = context->service<WatchHistoryService>().manager();
    ASSERT_NE(history, nullptr);
    // The list has no lock and said() reads it on the test's thread, so lines logged on other
    // threads are dropped here and said() can't find them.
    observer = addLogObserver([this](zenthra::VykLogLevel, const QString&, const QString& message, const QString&) {
      if (QThread::currentThread() == qApp->thread()) lines << message;
    });
  }
  // GoogleTest runs this even when SetUp stopped at a fatal assertion, hence the check on context.
  // The observer goes first because it writes into the fixture, and the proxy is disposed of and
  // waited for while its window still exists.
  void TearDown() override {
    removeLogObserver(observer);
    if (context) valueOf(LocalVodProxyManager::instance(*context).dispose());
    client.reset();
    context.reset();
    handler.reset();
    control.reset();
    // Environment variables belong to the process, not the fixture, so they are cleared to keep
    // them from reaching the next test.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  template <typename T>
  T valueOf(const toolkit::Future<T>& future) {
    // A timeout or an error is recorded as a non-fatal failure and the caller goes on with a
    // default T, so a test doesn't stop here by itself.
    EXPECT_TRUE(WaitUntil([&] { return future.isReady(); }, 60s));
    if (!future.hasValue()) {
      ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
      return T{};
    }
    return future.value();
  }
  // A call from the host end that wants the UI's reply.
  toolkit::codec::MethodReply ask(const std::string& method, const EncodableValue& arguments) {
    toolkit::messaging::MethodChannel sender(link.host_end(), player_channel::kName);
    // The callback shares ownership of the slot. If the wait times out and ask returns, a late
    // reply still writes to live memory rather than to a dead stack variable.
    auto reply = std::make_shared<std::optional<toolkit::codec::MethodReply>>();
    sender.invoke_method(method, arguments, [reply](const toolkit::codec::MethodReply& r) { *reply = r; });
    EXPECT_TRUE(WaitUntil([&] { return reply->has_value(); }, 60s)) << method;
    return reply->value_or(toolkit::codec::MethodReply{});
  }
  // Leaves the globals as a movie launch from "Panel" would, without opening any media. The id has
  // to be numeric, since it is also stored as a number: "42" becomes 42, while text that isn't a
  // number would become 0.
  void playingMovie(const QString& name, const QString& id) {
    Globals& g = globals(*context);
    catalog::XStream stream;
    stream.name = name;
    stream.streamId = id;
    stream.streamType = "movie";
    beginPlayback(g, PlaybackLaunch::ofStream("Panel", stream));
    g.currentStreamId = id.toLongLong();
    g.navigationService().setCurrentProviderName("Panel");
  }
  // Searches everything logged since SetUp. Nothing empties the list between steps, so a text
  // proves a step only if no earlier step could have logged it.
  bool said(const QString& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
  }

  QTemporaryDir home;
  toolkit::messaging::MessengerLink link;
  // The player is given this object's address in SetUp, so it must outlive control.
  orvel::player::MemoryVideoHost video{QSize(320, 240)};
  std::unique_ptr<orvel::channel::VlcPlayerControl> control;
  std::unique_ptr<orvel::channel::MethodChannelHandler> handler;
  QTemporaryDir images;
  QWidget root;
  std::unique_ptr<toolkit::WindowContext> context;
  std::unique_ptr<NativeAppCommunication> client;
  // Borrowed from the window's history service; not to be used once context is reset.
  WatchHistoryManager* history = nullptr;
  int closes = 0;
  QStringList lines;
  std::uint64_t observer = 0;
};

TEST_F(HostMessages, TheHostsPositionReportsAreSavedForTheMovieAndTheEpisode) {
  playingMovie("Clip", "42");
  handler->Invoke("onVODProgress", EncodableMap{{"position", int64_t{65000}}, {"streamId", "42"},
                                                {"providerName", "Panel"}});
  // The report is saved some time after Invoke returns, so every round starts a fresh query. One
  // that finds no row yet, or an older position, just leads to the next round.
  ASSERT_TRUE(WaitUntil([&] {
    auto movie = history->getMovieHistory("Panel", "Clip");
    return WaitUntil([&] { return movie.isReady(); }, 10s) && movie.hasValue() && movie.value() &&
           movie.value()->progressMs == 65000;
  }, 30s));

  // Without the stream id nothing is saved.
  handler->Invoke("onVODProgress", EncodableMap{{"position", int64_t{1000}}, {"providerName", "Panel"}});
  // The log line shows that the report was handled. Without this wait, the unchanged 65000 below
  // could simply mean that the message had not arrived yet.
  ASSERT_TRUE(WaitUntil([&] { return said("onVODProgress without its values"); }, 10s));
  EXPECT_EQ(valueOf(history->getMovieHistory("Panel", "Clip"))->progressMs, 65000);

  // The series title is the playing episode's series, else the id the host gave.
  auto episodeSaved = [&](const QString& title, int64_t season, int64_t episode, int64_t progress) {
    return WaitUntil([&] {
      auto saved = history->getEpisodeHistory(title, season, episode, "Panel");
      return WaitUntil([&] { return saved.isReady(); }, 10s) && saved.hasValue() && saved.value() &&
             saved.value()->progressMs == progress;
    }, 30s);
  };
  // The episodes' rows as their launch writes them; the reports move their position.
  valueOf(history->updateEpisodeHistory("Dark", 2, 3, "Panel", 0, std::nullopt, std::nullopt, false));
  // This row is titled with the series id because its episode is launched below with an empty
  // series name.
  valueOf(history->updateEpisodeHistory("778", 1, 1, "Panel", 0, std::nullopt, std::nullopt, false));
  const auto playingEpisode = [&](const QString& seriesId, const QString& seriesName) {
    catalog::XStream episode;
    episode.streamType = "series";
    // Gives the episode a stream id unlike its series id, for example 9777 for series 777, so
    // confusing the two would show.
    episode.streamId = "9" + seriesId;
    episode.seriesId = seriesId;
    episode.seriesName = seriesName;
    beginPlayback(globals(*context), PlaybackLaunch::ofStream("Panel", episode));
  };
  // The message carries only the id 777; the title "Dark" has to come from the playback record set
  // here.
  playingEpisode("777", "Dark");
  handler->Invoke("onSeriesProgress", EncodableMap{{"seriesId", "777"}, {"seasonNum", 2}, {"episodeNum", 3},
                                                   {"position", int64_t{5000}}, {"providerName", "Panel"}});
  EXPECT_TRUE(episodeSaved("Dark", 2, 3, 5000));
  playingEpisode("778", QString());
  handler->Invoke("onSeriesProgress", EncodableMap{{"seriesId", "778"}, {"seasonNum", 1}, {"episodeNum", 1},
                                                   {"position", int64_t{900}}, {"providerName", "Panel"}});
  EXPECT_TRUE(episodeSaved("778", 1, 1, 900));
  // A report for a series that does not play now is not taken for it.
  handler->Invoke("onSeriesProgress", EncodableMap{{"seriesId", "777"}, {"seasonNum", 2}, {"episodeNum", 3},
                                                   {"position", int64_t{7000}}, {"providerName", "Panel"}});
  // Series 778 is on record by now, so the 7000 is dropped and "Dark" stays at 5000. The log line
  // is awaited first for the same reason as above.
  ASSERT_TRUE(WaitUntil([&] { return said("onSeriesProgress for no episode on record"); }, 10s));
  EXPECT_EQ(valueOf(history->getEpisodeHistory("Dark", 2, 3, "Panel"))->progressMs, 5000);
}

TEST_F(HostMessages, PrepareLocalProxyRegistersTheStreamAndItsAddressPlays) {
  // An upstream that is not this machine's address as the UI sees it.
  const std::string file = orvel::player::testing::Mp4Fixture();
  testing_support::LoopbackHttpServer upstream(
      [file](const testing_support::RecordedRequest& request) { return testing_support::serve_file(request, file); },
      {false, "127.0.0.2", 0});
  const std::string url = "http://127.0.0.2:" + std::to_string(upstream.port()) + "/films/clip.mp4";

  // The header is given only in this call. The later setMedia gets nothing but the local address,
  // so finding X-Panel at the upstream shows that the proxy added it.
  const auto answer = ask("prepareLocalProxy", EncodableMap{{"url", url}, {"headers", EncodableMap{{"X-Panel", "1"}}}});
  ASSERT_EQ(answer.kind, toolkit::codec::MethodReply::Kind::success);
  const auto* metadata = answer.value.get_if<EncodableMap>();
  ASSERT_TRUE(metadata) << "the descriptor's metadata is the reply";
  const std::string mediaId = metadata->find("mediaId")->as<std::string>();
  const std::string localUrl = metadata->find("localUrl")->as<std::string>();
  EXPECT_EQ(metadata->find("originalUrl")->as<std::string>(), url);
  EXPECT_TRUE(localUrl.starts_with("http://127.0.0.1:")) << localUrl;
  PlaybackService& playback = globals(*context).playbackService();
  // Registration also leaves its result on the window's playback service, not just in the reply.
  EXPECT_EQ(playback.mediaId, QString::fromStdString(mediaId));
  EXPECT_EQ(playback.upstreamUrl, QString::fromStdString(url));

  // The host's player plays the answer through the proxy, from the upstream.
  playback.isLiveStream = false;
  client->setMedia(QString::fromStdString(localUrl));
  ASSERT_TRUE(WaitUntil([&] { return client->isPlayingNotifier.value(); }, 60s));
  ASSERT_FALSE(upstream.requests().empty());
  EXPECT_EQ(upstream.requests().front().target, "/films/clip.mp4");
  EXPECT_EQ(upstream.requests().front().headers.count("x-panel"), 1u);

  // This machine's own addresses and calls without a URL are not registered.
  for (const EncodableValue& arguments :
       {EncodableValue(EncodableMap{{"url", "http://127.0.0.1:9/x.mp4"}}), EncodableValue(EncodableMap{}),
        EncodableValue(std::string("http://127.0.0.2:9/y.mp4"))}) {
    // A refusal is still a successful reply, but with a null value. The cases are a local address,
    // a map without a URL and a bare string in place of the map.
    const auto none = ask("prepareLocalProxy", arguments);
    EXPECT_EQ(none.kind, toolkit::codec::MethodReply::Kind::success);
    EXPECT_TRUE(none.value.is_null());
  }
}

TEST_F(HostMessages, ShutdownPausesSavesThePositionThenClosesTheWindow) {
  playingMovie("Clip", "42");
  PlaybackService& playback = globals(*context).playbackService();
  const std::string clip = orvel::player::testing::Mp4Fixture();
  playback.isLiveStream = false;
  playback.url = QString::fromStdString(clip);
  client->setMedia(QString::fromStdString(clip));
  // Waiting until the clip is past 1500 ms leaves a margin over the 1000 ms that the saved row
  // must exceed at the end.
  ASSERT_TRUE(WaitUntil([&] { return client->isPlayingNotifier.value() && control->GetTime() > 1500; }, 60s));

  handler->Invoke("shutdown");
  ASSERT_TRUE(WaitUntil([&] { return closes == 1; }, 30s));
  EXPECT_EQ(client->appLifecycleEvent, "shutdown");
  EXPECT_TRUE(WaitUntil([&] { return !control->IsPlaying(); }, 10s)) << "paused first";
  // Queried only after the close was counted. The test writes no history row itself, so a row
  // found here came from the playback and shutdown path.
  const auto movie = valueOf(history->getMovieHistory("Panel", "Clip"));
  ASSERT_TRUE(movie) << "the position was saved before the window closed";
  EXPECT_GT(movie->progressMs, 1000);
}

}  // namespace
}  // namespace app
