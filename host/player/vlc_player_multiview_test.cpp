// Multiview against the real LibVLC: four tiles playing at once in a grid,
// the sound following the active tile, and the single player handed back
// to the window whatever the tiles went through.
#include <gtest/gtest.h>

#include <QColor>
#include <cstdlib>

#include "memory_video_host.h"
#include "host_support/player/function_spy.h"
#include "host_support/player/media_fixtures.h"
#include "vlc_player.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;
using testing::FunctionSpy;
using testing::WaitUntil;

// Each test starts with the single player already given a stream, and with its handle remembered.
// LibVLC calls go through FunctionSpy, so mute and volume can be read back per player without
// listening to any sound.
class MultiviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The spy's records are static and outlive a test, so they are emptied before the new player
    // makes its first call.
    FunctionSpy::Clear();
    player_ = std::make_unique<VLCPlayer>(FunctionSpy::Table());
    ASSERT_TRUE(player_->Initialize(&host_, testing::HeadlessVlcArgs()));
    player_->SetEventCallback(events_.Callback());
    ASSERT_TRUE(player_->SetMedia(testing::TsFixture(), "Channel 1", 5000, 0, true, false, false));
    // Remembered so that tests can show that the very same player comes back after multiview, not
    // just an equivalent one.
    single_ = player_->mediaPlayer();
  }

  // The tile that is heard: unmuted at 100 while every other one is muted at 0.
  int HeardTile() {
    // Stays -1 when no tile is heard, so comparing the result with an index also catches complete
    // silence.
    int heard = -1;
    const auto& tiles = player_->tiles();
    for (size_t i = 0; i < tiles.size(); ++i) {
      auto sound = FunctionSpy::SoundOf()[tiles[i].player.get()];
      if (sound.mute == 0 && sound.volume == 100) {
        EXPECT_EQ(heard, -1) << "two tiles heard";
        heard = static_cast<int>(i);
      } else {
        EXPECT_EQ(sound.mute, 1) << "tile " << i;
        EXPECT_EQ(sound.volume, 0) << "tile " << i;
      }
    }
    return heard;
  }

  // Asks for three displayed frames per tile, so that a single picture followed by a standstill
  // does not count as playing.
  bool AllTilesShowPictures() {
    for (const auto& tile : player_->tiles())
      if (!tile.frames || tile.frames->displayedFrames() < 3) return false;
    return true;
  }

  // Declared before player_, so the host and the event log are destroyed after the player that
  // uses them. The expected cells below follow from this size.
  MemoryVideoHost host_{QSize(1280, 690)};
  testing::EventLog events_;
  std::unique_ptr<VLCPlayer> player_;
  libvlc_media_player_t* single_ = nullptr;
};

// Walks one session through adding, activating, swapping, removing and leaving, checking after
// each step which tile is heard and where the windows lie.
TEST_F(MultiviewTest, FourTilesPlayAtOnceAndTheSoundFollowsTheActiveTile) {
  ASSERT_TRUE(player_->EnableMultiView());
  EXPECT_TRUE(player_->EnableMultiView());  // a second call changes nothing
  EXPECT_EQ(player_->mediaPlayer(), nullptr);
  // The single player is lent to tile 0, so there is none to load media into and the call is
  // refused.
  EXPECT_FALSE(player_->SetMedia(testing::Mp4Fixture(), "x", 5000, 0, true, false, false));
  ASSERT_TRUE(player_->MvAddStream(testing::Mp4Fixture(), "Two"));
  ASSERT_TRUE(player_->MvAddStream(testing::TsFixture(), "Three"));
  ASSERT_TRUE(player_->MvAddStream(testing::Mp4Fixture(), "Four"));
  ASSERT_EQ(player_->tiles().size(), 4u);
  EXPECT_TRUE(player_->tiles()[0].isOriginal);
  EXPECT_EQ(player_->tiles()[0].player.get(), single_);

  ASSERT_TRUE(WaitUntil([&] { return AllTilesShowPictures(); }, 60s));
  // Two columns and two rows with a gap of 10: (1280 - 10) / 2 = 635 wide and (690 - 10) / 2 = 340
  // high. The second column therefore starts at 645 and the second row at 350.
  const QRect cells[] = {{0, 0, 635, 340}, {645, 0, 635, 340}, {0, 350, 635, 340}, {645, 350, 635, 340}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(player_->tiles()[i].window->geometry(), cells[i]) << i;
  EXPECT_EQ(HeardTile(), 0) << "new tiles start silent";

  player_->SetActiveIndexSafe(2);
  player_->UpdateActiveAudio();
  EXPECT_EQ(HeardTile(), 2);
  // The handle identifies the stream through the swap below, where its index changes from 2 to 1.
  libvlc_media_player_t* heard = player_->tiles()[2].player.get();

  player_->SetActiveIndexSafe(7);  // out of range: kept
  EXPECT_EQ(player_->activeIndex(), 2);

  ASSERT_TRUE(player_->MvSwapTiles(1, 2));  // the heard stream moves and stays heard
  EXPECT_EQ(player_->activeIndex(), 1);
  EXPECT_EQ(player_->tiles()[1].player.get(), heard);
  EXPECT_EQ(HeardTile(), 1);
  EXPECT_EQ(player_->tiles()[1].window->geometry(), cells[1]);

  // Tile 1 is active and was added, so it may go; the tile before it, 0, becomes active and heard.
  ASSERT_TRUE(player_->MvRemoveActive());
  EXPECT_EQ(player_->tiles().size(), 3u);
  EXPECT_EQ(player_->activeIndex(), 0);
  EXPECT_EQ(HeardTile(), 0);
  // One window for each remaining tile: the window of the single player and those of the two added
  // tiles.
  EXPECT_EQ(host_.surfaces().size(), 3u);
  EXPECT_FALSE(player_->MvRemoveActive()) << "the first tile stays";
  // With three tiles the first row holds just this one, so it spans the full width, while two rows
  // still give a height of 340.
  EXPECT_EQ(player_->tiles()[0].window->geometry(), QRect(0, 0, 1280, 340));

  ASSERT_TRUE(player_->DisableMultiView());
  EXPECT_FALSE(player_->isMultiViewMode());
  EXPECT_EQ(player_->mediaPlayer(), single_);
  // Only the lent window is left, and it covers the whole area again.
  ASSERT_EQ(host_.surfaces().size(), 1u);
  EXPECT_EQ(player_->videoSurface()->geometry(), QRect(0, 0, 1280, 690));
  EXPECT_TRUE(player_->tiles().empty());
}

// Puts the lent player at position 1, where neither its index nor the order of adding tells it
// apart, and checks that leaving still finds it.
TEST_F(MultiviewTest, SwappingTheFirstTileKeepsTheWindowsPlayer) {
  ASSERT_TRUE(player_->EnableMultiView());
  ASSERT_TRUE(player_->MvAddStream(testing::Mp4Fixture(), "Two"));
  ASSERT_TRUE(player_->MvSwapTiles(0, 1));
  EXPECT_TRUE(player_->tiles()[1].isOriginal);
  player_->SetActiveIndexSafe(1);
  // Tile 1 is active and not at position 0, so the refusal comes from the mark on the lent tile
  // alone.
  EXPECT_FALSE(player_->MvRemoveActive()) << "the lent single player is never removed";

  ASSERT_TRUE(player_->DisableMultiView());
  EXPECT_EQ(player_->mediaPlayer(), single_);
  EXPECT_EQ(host_.surfaces().size(), 1u);
  EXPECT_EQ(player_->videoSurface()->frameBuffer(), host_.surfaces()[0]->frameBuffer());
  // The window's player works as before.
  events_.entries.clear();
  // The event log was emptied just before, so the onPlaying awaited next can come only from after
  // the return to the single player.
  ASSERT_TRUE(player_->SetMedia(testing::Mp4Fixture(), "Back", 5000, 0, false, false, false));
  ASSERT_TRUE(WaitUntil([&] { return events_.Count("onPlaying") > 0; }, 30s));
}

// The promoted stream has to play in the player that the window had from the start, with URL, mute
// and volume all belonging to the single player again.
TEST_F(MultiviewTest, PromotingATilePlaysItInTheSinglePlayer) {
  ASSERT_TRUE(player_->EnableMultiView());
  ASSERT_TRUE(player_->MvAddStream(testing::Mp4Fixture(), "Promoted"));
  player_->SetActiveIndexSafe(1);
  player_->UpdateActiveAudio();
  ASSERT_TRUE(player_->MvPromoteActiveAndExit());
  EXPECT_FALSE(player_->isMultiViewMode());
  EXPECT_EQ(player_->mediaPlayer(), single_);
  // A stall restart must replay what the window shows now.
  EXPECT_EQ(player_->currentUrl(), testing::Mp4Fixture());
  player_->WaitForCommands();  // the volume goes behind the tiles' stops
  EXPECT_EQ(FunctionSpy::SoundOf()[single_].mute, 0);
  EXPECT_EQ(FunctionSpy::SoundOf()[single_].volume, 100);
  // The media change is only queued when promotion returns, so playback is awaited and not checked
  // at once.
  ASSERT_TRUE(WaitUntil([&] { return player_->IsPlaying(); }, 30s));
  EXPECT_EQ(host_.surfaces().size(), 1u);
}

// The centre pixel of what a tile last showed, within a codec's tolerance.
bool ShowsColour(const MultiViewTile& tile, QColor want) {
  if (!tile.frames) return false;
  QImage frame = tile.frames->LatestFrame();
  // No picture yet counts as a mismatch, so the function can be polled from the start of playback.
  if (frame.isNull()) return false;
  QColor got = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  // Each channel may be off by up to 39, since video coding shifts colours slightly. A pixel of
  // 20,240,10 passes for lime, but blue fails by a full 255 in the green channel.
  return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
         std::abs(got.blue() - want.blue()) < 40;
}

// Gives each tile its own colour, so a picture landing in the wrong tile shows up, then moves the
// preview between tiles and checks geometry, stacking and sound.
TEST_F(MultiviewTest, ThePreviewShowsTheActiveTileOverTheAreaAndLeavesBackToTheGrid) {
  ASSERT_TRUE(player_->SetMedia(testing::ColourTsFixture("red"), "Red", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return player_->IsPlaying(); }, 30s));
  ASSERT_TRUE(player_->EnableMultiView());
  // No preview is open here, so the call falls through to leaving multiview altogether.
  EXPECT_TRUE(player_->MvExitFullscreen());
  ASSERT_FALSE(player_->isMultiViewMode()) << "without a preview, leaving it leaves multiview";
  ASSERT_TRUE(player_->EnableMultiView());
  // Only the lent tile exists at this point, so index 4 is out of range and must be refused.
  EXPECT_FALSE(player_->MvSetStreamVolume(4, 0.0)) << "no such tile";
  const struct {
    const char* name;
    QColor colour;
  } clips[] = {{"lime", QColor(0, 255, 0)}, {"blue", QColor(0, 0, 255)}, {"white", QColor(255, 255, 255)}};
  for (const auto& clip : clips) ASSERT_TRUE(player_->MvAddStream(testing::ColourTsFixture(clip.name), clip.name));
  // Tile order: the lent player's red clip first, then the added clips in the order they were
  // added.
  const QColor colours[] = {QColor(255, 0, 0), clips[0].colour, clips[1].colour, clips[2].colour};
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (size_t i = 0; i < 4; ++i)
          if (!ShowsColour(player_->tiles()[i], colours[i])) return false;
        return true;
      },
      60s))
      << "each cell shows its own clip";
  const QSize area(1280, 690);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(player_->tiles()[i].window->geometry(), GetGridCellRect(area.width(), area.height(), 4, i).toQRect());

  player_->SetActiveIndexSafe(2);
  player_->UpdateActiveAudio();
  ASSERT_TRUE(player_->MvEnterFullscreen());
  EXPECT_TRUE(player_->isPreviewing());
  EXPECT_EQ(player_->tiles()[2].window->geometry(), QRect(QPoint(0, 0), area));
  // Tile 3 is raised after tile 2 during the layout, so this holds only because the previewed
  // window is raised once more at the end.
  EXPECT_EQ(host_.surfaces().back().get(), player_->tiles()[2].window) << "the preview lies on top";
  EXPECT_EQ(HeardTile(), 2) << "the others are silent";
  // Moving the active tile moves the preview with it.
  player_->SetActiveIndexSafe(1);
  player_->UpdateActiveAudio();
  EXPECT_EQ(player_->tiles()[1].window->geometry(), QRect(QPoint(0, 0), area));
  // The tile that lost the preview goes back to its own cell, the lower left one.
  EXPECT_EQ(player_->tiles()[2].window->geometry(), GetGridCellRect(area.width(), area.height(), 4, 2).toQRect());
  EXPECT_EQ(HeardTile(), 1);

  ASSERT_TRUE(player_->MvExitFullscreen());
  EXPECT_TRUE(player_->isMultiViewMode()) << "leaving the preview keeps the grid";
  EXPECT_FALSE(player_->isPreviewing());
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(player_->tiles()[i].window->geometry(), GetGridCellRect(area.width(), area.height(), 4, i).toQRect());

  // One tile's sound: the added tile silenced, the heard one lowered.
  ASSERT_TRUE(player_->MvSetStreamVolume(3, 0.0));
  // A level of 0 mutes the tile as well as setting its volume.
  EXPECT_EQ(FunctionSpy::SoundOf()[player_->tiles()[3].player.get()].mute, 1);
  // 0.5 becomes 50 on LibVLC's scale, and a level above 0 leaves the tile unmuted.
  ASSERT_TRUE(player_->MvSetStreamVolume(1, 0.5));
  EXPECT_EQ(FunctionSpy::SoundOf()[player_->tiles()[1].player.get()].volume, 50);
  EXPECT_EQ(FunctionSpy::SoundOf()[player_->tiles()[1].player.get()].mute, 0);

  // Leaves multiview straight from the preview, without closing it first, to check that the flag
  // is cleared on that way out too.
  ASSERT_TRUE(player_->MvEnterFullscreen());
  ASSERT_TRUE(player_->DisableMultiView());
  EXPECT_FALSE(player_->isPreviewing()) << "a later multiview starts as a grid";
  EXPECT_EQ(player_->videoSurface()->geometry(), QRect(QPoint(0, 0), area));
}

// A tile whose server never answers gets no error from LibVLC: once the
// start time-out has passed without a picture, its tile says so; a tile that
// plays shows no message, and a stream put in the silent tile's place starts
// its own wait without the message.
TEST_F(MultiviewTest, ATileThatShowsNoPictureInTimeSaysSoInTheTile) {
  testing::SilentServer server;
  ASSERT_FALSE(server.url().empty());
  // Set before the tiles are added, because each added stream starts its wait inside MvAddStream.
  player_->SetTileStartTimeoutMs(3000);
  ASSERT_TRUE(player_->EnableMultiView());
  ASSERT_TRUE(player_->MvAddStream(server.url(), "Silent"));
  ASSERT_TRUE(player_->MvAddStream(testing::TsFixture(), "Plays"));
  // A reference to the player's own list, so the checks below see the tiles as they are at that
  // moment.
  const auto& tiles = player_->tiles();
  ASSERT_EQ(tiles.size(), 3u);
  ASSERT_TRUE(WaitUntil([&] { return !tiles[1].window->message().isEmpty(); }, 30s));
  EXPECT_EQ(tiles[1].window->message(), QString::fromUtf8(VLCPlayer::kTileNoPictureText));
  EXPECT_EQ(tiles[1].frames->displayedFrames(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return tiles[2].frames->displayedFrames() > 0; }, 30s));
  // The condition is never true, so this is a plain pause of 4 s. That is longer than the 3 s
  // time-out, so a message wrongly given to the playing tile would have appeared by now.
  WaitUntil([] { return false; }, 4s);  // past the playing tile's time-out too
  EXPECT_TRUE(tiles[2].window->message().isEmpty()) << "a playing tile says it shows no picture";
  EXPECT_TRUE(tiles[0].window->message().isEmpty());

  // MvReplaceActive works on the active tile, so the silent one is selected first.
  player_->SetActiveIndexSafe(1);
  ASSERT_TRUE(player_->MvReplaceActive(testing::TsFixture(), "Replaced"));
  // Checked right after the call, before the new stream can have shown a picture: the message goes
  // with the replacement itself.
  EXPECT_TRUE(tiles[1].window->message().isEmpty()) << "the new stream starts under the old one's message";
  ASSERT_TRUE(WaitUntil([&] { return tiles[1].frames->displayedFrames() > 0; }, 30s));
  // Pauses past the 3 s time-out again, so that a late check from either start would have had its
  // chance to set the message.
  WaitUntil([] { return false; }, 4s);
  EXPECT_TRUE(tiles[1].window->message().isEmpty()) << "the silent stream's check judged its successor";
  // The next key still works: the tiles hand the single player back.
  ASSERT_TRUE(player_->DisableMultiView());
  EXPECT_EQ(player_->mediaPlayer(), single_);
}

}  // namespace
}  // namespace orvel::player
