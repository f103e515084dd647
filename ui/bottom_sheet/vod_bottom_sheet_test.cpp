// The movie sheet in the real home shell on a fake clock: keys through the
// window's FocusManager, the host's calls recorded.
#include "bottom_sheet/vod_bottom_sheet.h"

#include <QJsonDocument>

#include "bottom_sheet/bottom_sheet_factory.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "services/playback_hooks.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

constexpr int64_t kDuration = 2 * 3600 * 1000;

class VodSheet : public testing::ShellFixture {
 protected:
  void SetUp() override {
    screens.bottomSheet = BottomSheetFactory::create;
    screens.bottomSheetKey = BottomSheetFactory::keyFor;
    ShellFixture::SetUp();
    sheetPlaybackPorts(context()).cacheSnapshotFor = [this](const QString& mediaId) {
      snapshotAsks << mediaId;
      return toolkit::Future<std::optional<LocalProxyCacheSnapshot>>::ready(LocalProxyCacheSnapshot::fromReport(
          QJsonDocument::fromJson(R"({"total_bytes":1000,"cached_bytes":300,"contiguous_bytes":100,)"
                                  R"("spans":[{"start":0,"end":100},{"start":500,"end":700}]})")
              .object()));
    };
    catalog::XStream movie;
    movie.streamId = "7";
    movie.streamType = "movie";
    movie.name = "The Film";
    Globals& g = globals(context());
    g.currentStream = movie;
    g.playbackService().url = "http://127.0.0.1:9/movie/1/7.mp4";
    g.playbackService().isLiveStream = false;
    playback.play(g.playbackService().url, false);
    host.duration = kDuration;
    host.position = 60000;
    host.client()->isStoppedNotifier.setValue(false);
    host.client()->isPlayingNotifier.setValue(true);
  }
  VODBottomSheet* sheet() { return qobject_cast<VODBottomSheet*>(shell->sheetWidget()); }
  void open() {
    shell->openBottomSheet(true);
    settle();
    advance(1);
    settle();
  }
  void press(int code) {
    QTest::keyPress(QApplication::focusWidget(), static_cast<Qt::Key>(code));
    settle();
  }
  void release(int code) {
    QTest::keyRelease(QApplication::focusWidget(), static_cast<Qt::Key>(code));
    settle();
  }
  // A key Qt's test keyboard has no letter for (the media keys).
  void mediaKey(int code) {
    QWidget* target = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    settle();
  }
  // The seeks the host has received, once the bridge's own steps (its
  // debounce, the pause before a long jump) have run.
  std::vector<int64_t> seeks() {
    for (int i = 0; i < 5; ++i) advance(60);
    std::vector<int64_t> out;
    for (const auto& call : host.callsOf("seekTo")) {
      const auto* map = call.arguments.get_if<toolkit::codec::EncodableMap>();
      const auto* value = map ? map->find("positionMs") : nullptr;
      out.push_back(value && value->get_if<int64_t>() ? value->as<int64_t>() : -1);
    }
    return out;
  }
  QStringList snapshotAsks;
};

TEST_F(VodSheet, OpensOnTheTimelineWithTheProgressAndTheCachedSegmentsOfTheCoresReport) {
  open();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(shell->sheetWidget()->property("shellSheetKey").toString(), "vod_bs_7");
  EXPECT_EQ(focused(), "VOD_Progress");
  // The whole sheet inside the window, on its bottom edge.
  EXPECT_EQ(shell->sheetWidget()->geometry().bottom(), shell->rect().bottom());
  EXPECT_EQ(shell->sheetWidget()->height(), shell->sheetWidget()->minimumHeight());
  EXPECT_EQ(sheet()->positionMs(), 60000);
  EXPECT_EQ(sheet()->durationMs(), kDuration);
  // The catalogue movie's id is the core's, from its proxy route.
  ASSERT_FALSE(snapshotAsks.isEmpty());
  EXPECT_EQ(snapshotAsks.first(), "movie_1_7");
  ASSERT_EQ(sheet()->segments().size(), 2u);
  EXPECT_DOUBLE_EQ(sheet()->segments()[0].end, 0.1);
  EXPECT_DOUBLE_EQ(sheet()->segments()[1].start, 0.5);
  EXPECT_EQ(sheet()->cacheText(), "Cached 36:00 (30%)");
  advance(14990);
  EXPECT_TRUE(shell->bsState().isOpen());
  advance(20);
  EXPECT_FALSE(shell->bsState().isOpen());
}

TEST_F(VodSheet, RightHeldEightSecondsSendsOneSeekToTheAcceleratedTarget) {
  open();
  ASSERT_EQ(focused(), "VOD_Progress");
  key(Qt::Key_Up);  // the highlight starts on play/pause
  ASSERT_EQ(sheet()->selectedControl(), VODBottomSheet::kTimeline);
  int64_t expected = 60000 + 10000;  // the step at key down
  for (int64_t t = 350; t < 8000; t += 80) expected += 10000 * (t < 3000 ? 1 : t < 7000 ? 2 : 4);
  press(Qt::Key_Right);
  for (int i = 0; i < 80; ++i) advance(100);
  release(Qt::Key_Right);
  EXPECT_TRUE(seeks().empty());
  EXPECT_EQ(sheet()->targetMs(), std::min(expected, kDuration));
  const int asksBefore = int(snapshotAsks.size());
  advance(1000);
  ASSERT_EQ(seeks(), std::vector<int64_t>({std::min(expected, kDuration)}));
  // While the seek settles the timeline keeps the target: no poll.
  host.position = 1234;
  advance(5000);
  EXPECT_EQ(int(snapshotAsks.size()), asksBefore);
  EXPECT_EQ(sheet()->positionMs(), std::min(expected, kDuration));
}

TEST_F(VodSheet, PointerForwardsStartFromThePlayerAndKeyedForwardsAccumulate) {
  open();
  for (int i = 0; i < 3; ++i) {
    sheet()->pressButton(VODBottomSheet::forward);
    advance(100);
  }
  advance(1000);
  EXPECT_EQ(seeks(), std::vector<int64_t>({60000 + 30000}));
}

TEST_F(VodSheet, BackWithAPendingScrubSeeksNothingAndTheMediaKeysStep) {
  open();
  mediaKey(Qt::Key_AudioForward);
  EXPECT_EQ(sheet()->targetMs(), 90000);
  key(Qt::Key_Escape);
  EXPECT_FALSE(shell->bsState().isOpen());
  advance(2000);
  EXPECT_TRUE(seeks().empty());
  // Z and Y are letters, not media keys.
  open();
  key(Qt::Key_Z);
  EXPECT_FALSE(sheet()->scrubbing());
  mediaKey(Qt::Key_AudioRewind);
  EXPECT_EQ(sheet()->targetMs(), 30000);
  advance(1000);
  EXPECT_EQ(seeks(), std::vector<int64_t>({30000}));
}

TEST_F(VodSheet, SelectOnPlayPauseCommitsThePendingSeekFirstAndArrowsWalkTheButtons) {
  open();
  EXPECT_EQ(sheet()->selectedControl(), VODBottomSheet::playPause);
  mediaKey(Qt::Key_AudioForward);  // +30 s, pending
  host.calls.clear();
  key(Qt::Key_Return);
  EXPECT_FALSE(sheet()->scrubbing());
  EXPECT_EQ(sheet()->positionMs(), 90000);  // the seek went to the player first
  advance(500);
  EXPECT_EQ(seeks(), std::vector<int64_t>({90000}));
  EXPECT_EQ(host.callsOf("playPause").size(), 1u);

  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "VOD_Stop_Button");
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "VOD_FF_Button");
  // Stopped: the stop button goes and left skips its place.
  host.client()->isStoppedNotifier.setValue(true);
  settle();
  key(Qt::Key_Left);
  EXPECT_EQ(focused(), "VOD_PlayPause_Button");
}

// The sheet's next-episode button asks for the offer as a user does: no
// countdown, past a cancelled offer's cooldown. A Plex episode (as the
// window's Plex side knows it, whatever the provider is called) goes to the
// Plex side instead.
TEST_F(VodSheet, NextEpisodeAsksForTheOfferWithoutCountdownPastTheCooldown) {
  QStringList offers;
  QStringList plexOffers;
  bool plex = false;
  auto& hooks = context().service<PlaybackHooks>();
  hooks.offerNextEpisode = [&offers](bool countdown, bool ignoreCooldown, bool manual) {
    offers << QString("countdown=%1 ignoreCooldown=%2 manual=%3").arg(countdown).arg(ignoreCooldown).arg(manual);
  };
  hooks.isPlexPlayback = [&plex] { return plex; };
  hooks.plexOfferNextEpisode = [&plexOffers](bool countdown, bool userAsked) {
    plexOffers << QString("countdown=%1 userAsked=%2").arg(countdown).arg(userAsked);
  };
  Globals& g = globals(context());
  g.currentStream->streamType = "series";
  struct Case {
    QString provider;
    bool plex;
  };
  for (const Case& c : {Case{"Fixture Panel", false}, Case{"Plex Home", false}, Case{"Den · Plex", true}}) {
    SCOPED_TRACE(c.provider.toStdString());
    offers.clear();
    plexOffers.clear();
    plex = c.plex;
    g.setCurrentProviderName(c.provider);
    open();
    ASSERT_NE(sheet(), nullptr);
    sheet()->pressButton(VODBottomSheet::nextEpisode);
    settle();
    EXPECT_FALSE(shell->bsState().isOpen());
    EXPECT_EQ(offers, c.plex ? QStringList() : QStringList({"countdown=0 ignoreCooldown=1 manual=1"}));
    EXPECT_EQ(plexOffers, c.plex ? QStringList({"countdown=0 userAsked=1"}) : QStringList());
  }
  hooks.offerNextEpisode = {};
  hooks.isPlexPlayback = {};
  hooks.plexOfferNextEpisode = {};
}

}  // namespace
}  // namespace app
