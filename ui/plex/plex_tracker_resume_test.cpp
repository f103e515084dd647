// A Plex movie restored at start plays without its tracker: the position
// sampler takes the reports up again from the saved Plex playback context,
// and the server on loopback receives its timeline. A context of another item
// is left alone, and a tracker already following is not started twice.
#include "plex/plex_tracker_resume.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>

#include "playback/video_control.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_service.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "state/playback_service.h"
#include "support/loopback_http_server.h"
#include "support/ui_test_window.h"
#include "ui_support/future_wait.h"
#include "utils/preferences.h"

namespace app {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

// Hands out the same token on each read and keeps nothing that is written or cleared, so a test
// can't sign itself out by accident.
class OneTokenStore : public plex::PlexTokenStore {
 public:
  plex::Future<std::optional<QString>> read() override {
    return plex::Future<std::optional<QString>>::ready(QStringLiteral("resume-token"));
  }
  plex::Future<plex::Done> write(const QString&) override { return plex::Future<plex::Done>::ready({}); }
  plex::Future<plex::Done> clear() override { return plex::Future<plex::Done>::ready({}); }
};

// `target` is a request's path with its query. A parameter that is absent gives an empty string,
// so a comparison with the expected value fails cleanly.
std::string queryOf(const std::string& target, const char* name) {
  return QUrlQuery(QUrl(QString::fromStdString(target))).queryItemValue(name).toStdString();
}

class PlexTrackerResumeTest : public ::testing::Test {
 protected:
  // The order counts: the environment goes into the window first, then the saved context into its
  // preferences, then the playback state and hooks. The id "1000" stands in the saved context,
  // `vodStreamId` and the current stream alike, so all three speak of one item.
  void SetUp() override {
    PlexEnvironment env;
    env.preferences = prefs;
    env.tokenStore = std::make_shared<OneTokenStore>();
    window.context().service<PlexEnvironmentHolder>().environment = env;
    // The context a playback before the restart saved.
    plex::PlexServer server;
    server.name = "Den";
    server.clientIdentifier = "srv-1";
    plex::PlexConnection connection;
    connection.address = "127.0.0.1";
    // The saved connection points at the loopback server's own port, which is how the tracker's
    // reports end up in `media`.
    connection.port = QString::number(media.port());
    connection.uri = QUrl(QString::fromStdString(media.url("")));
    connection.local = true;
    server.connections = {connection};
    // This service lives only long enough to write the context through the same preferences the
    // window's environment holds; it is disposed before any test body runs.
    auto service = testing::awaitValue(PlexService::bootstrap(env, window.clock()));
    testing::awaitValue(service->saveLastPlaybackContext(server, "1000", 120000, 30000));
    service->dispose();

    Globals& g = globals(window.context());
    PlaybackService& playback = g.playbackService();
    playback.url = QString::fromStdString(media.url("/library/parts/1000/file.mp4"));
    playback.isLiveStream = false;
    playback.providerName = "Plex Den";
    playback.vodStreamId = "1000";
    playback.positionMs = 45000;
    g.setCurrentUrl(playback.url);
    catalog::XStream movie;
    movie.name = "Film";
    movie.streamId = "1000";
    movie.streamType = "plex_vod";
    g.currentStream = movie;
    PlaybackHooks& hooks = window.context().service<PlaybackHooks>();
    // Both hooks capture the fixture, which owns the window and so outlives the service they are
    // stored in.
    hooks.plexTrackerActive = [this] { return PlexPlaybackTracker::of(window.context()).isActive(); };
    hooks.plexEnsureTrackerForResume = [this](const QString& key) {
      // Counts only the asks that come through the hook; a test that calls
      // `ensurePlexTrackerForResume` directly leaves the count alone.
      ++asked;
      return ensurePlexTrackerForResume(window.context(), key);
    };
  }
  // Stops the tracker while the window and the loopback server still exist, before the members are
  // destroyed.
  void TearDown() override { PlexPlaybackTracker::of(window.context()).stop(); }

  // The requests received so far whose target starts with the timeline path, in the order the
  // server recorded them; other requests to the server are left out.
  std::vector<RecordedRequest> timeline() const {
    std::vector<RecordedRequest> out;
    for (const auto& r : media.requests())
      if (r.target.rfind("/:/timeline", 0) == 0) out.push_back(r);
    return out;
  }
  bool settleUntil(const std::function<bool()>& done, int ms = 10000) {
    return toolkit::testing::run_until(done, ms);
  }

  // Members are built top down and destroyed bottom up: the preferences need the directory, and
  // the window goes before the server and the preferences it uses.
  QTemporaryDir dir;
  std::shared_ptr<Preferences> prefs = Preferences::open(dir.filePath("prefs.json"));
  LoopbackHttpServer media{[](const RecordedRequest&) { return testing_support::reply(200, "{}", "application/json"); }};
  toolkit::testing::UiTestWindow window;
  int asked = 0;
};

TEST_F(PlexTrackerResumeTest, TheSamplerTakesUpTheSavedItemsReportsAtThePlayersPosition) {
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(window.context());
  ASSERT_FALSE(tracker.isActive());
  // Takes one sample by hand. The hook is called within it, so the count can be checked at once,
  // while the tracker itself becomes active only later.
  VideoControl::of(window.context()).samplePosition();
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(settleUntil([&] { return tracker.isActive(); }));
  EXPECT_EQ(tracker.ratingKey().value_or(QString()), "1000");
  EXPECT_EQ(tracker.playbackUrl(), globals(window.context()).playbackService().url)
      << "the player's URL is the session's own";

  // Feeds a position straight to the tracker, so the test need not wait for the player; the 120000
  // given here is the duration expected in the report.
  tracker.handlePositionUpdate(46000, 120000);
  ASSERT_TRUE(settleUntil([&] { return !timeline().empty(); }));
  const RecordedRequest report = timeline().back();
  EXPECT_EQ(queryOf(report.target, "ratingKey"), "1000");
  EXPECT_EQ(queryOf(report.target, "duration"), "120000");

  // Following now: the next sample asks nothing more.
  VideoControl::of(window.context()).samplePosition();
  // The count is still 1: `plexTrackerActive` now answers true, so the sampler has no reason to
  // ask for a resume.
  EXPECT_EQ(asked, 1);
}

TEST_F(PlexTrackerResumeTest, AContextOfAnotherItemIsLeftAloneAndTheNextAskTriesAgain) {
  ensurePlexTrackerForResume(window.context(), "999");
  ensurePlexTrackerForResume(window.context(), "999");  // one resume at a time
  // The condition is never true, so this waits the full 300 ms and gives a wrongly started tracker
  // or report time to show up.
  settleUntil([] { return false; }, 300);
  EXPECT_FALSE(PlexPlaybackTracker::of(window.context()).isActive());
  // The flag has to be down again after a skipped resume; left up, it would block the ask for
  // "1000" below.
  EXPECT_FALSE(window.context().service<PlexTrackerResumeState>().inProgress);
  EXPECT_TRUE(timeline().empty());
  ensurePlexTrackerForResume(window.context(), "1000");
  EXPECT_TRUE(settleUntil([&] { return PlexPlaybackTracker::of(window.context()).isActive(); }));
}

}  // namespace
}  // namespace app
