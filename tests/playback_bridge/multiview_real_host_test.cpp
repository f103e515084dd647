// The multiview overlay driving the real host: the UI's overlay and video
// control on one side of the in-process messenger, the host's channel
// handler and LibVLC player (frames in memory) on the other. Four one-colour
// clips become four tiles; the overlay's frame lies on the host's own cell
// of the active tile, every cell shows its clip's colour, and the sound goes
// where the keys move the active tile.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "app/player_event_hooks_fill.h"
#include "channel/method_channel_handler.h"
#include "channel/vlc_player_control.h"
#include "focus/key_event.h"
#include "memory_video_host.h"
#include "messenger/in_process_messenger.h"
#include "multiview/multiview_overlay.h"
#include "playback/video_control.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "host_support/player/function_spy.h"
#include "host_support/player/media_fixtures.h"
#include "window_context/window_context.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using orvel::player::testing::FunctionSpy;
using orvel::player::testing::WaitUntil;

// The grid area of the host window; the overlay covers the same area.
const QSize kArea(1280, 690);

class MultiviewOnTheRealHost : public ::testing::Test {
 protected:
  void SetUp() override {
    FunctionSpy::Clear();
    auto vlc = std::make_unique<orvel::player::VLCPlayer>(FunctionSpy::Table());
    ASSERT_TRUE(vlc->Initialize(&video, orvel::player::testing::HeadlessVlcArgs()));
    player = vlc.get();
    control = std::make_unique<orvel::channel::VlcPlayerControl>(std::move(vlc));
    orvel::channel::HandlerLinks links;
    links.messenger = &link.host_end();
    links.player = control.get();
    links.keepAwake = [](bool) {};
    handler = std::make_unique<orvel::channel::MethodChannelHandler>(std::move(links), true);
    root.resize(kArea);
    context = std::make_unique<toolkit::WindowContext>(
        &root, toolkit::WindowContext::Options{nullptr, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
    NativeAppCommunication::Ports ports;
    ports.acquireScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    ports.releaseScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    client = std::make_unique<NativeAppCommunication>(*context, link.app_end(), ports);
    client->setEventHooks(windowPlayerEventHooks(*context));
    setNaCommModel(*context, client.get());
  }
  void TearDown() override {
    delete overlay;
    client.reset();
    context.reset();
    handler.reset();
    control.reset();
  }

  void press(int key) {
    toolkit::KeyEvent event;
    event.key = key;
    event.phase = toolkit::KeyPhase::Down;
    overlay->handleKey(event);
  }
  // The one tile heard (unmuted at 100) while every other one is silent;
  // -1 when that is not so.
  int heardTile() const {
    int heard = -1;
    const auto& tiles = player->tiles();
    for (size_t i = 0; i < tiles.size(); ++i) {
      const auto sound = FunctionSpy::SoundOf()[tiles[i].player.get()];
      const bool loud = sound.mute == 0 && sound.volume == 100;
      const bool silent = sound.mute == 1 || sound.volume == 0;
      if (loud && heard == -1) heard = static_cast<int>(i);
      else if (!silent) return -1;
    }
    return heard;
  }
  // The centre pixel of a tile's latest picture, within a codec's tolerance.
  bool showsColour(size_t index, QColor want) const {
    const auto& tile = player->tiles()[index];
    if (!tile.frames) return false;
    const QImage frame = tile.frames->LatestFrame();
    if (frame.isNull()) return false;
    const QColor got = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
           std::abs(got.blue() - want.blue()) < 40;
  }
  bool frameOnHostCell(int index) const {
    return index == player->activeIndex() && overlay->frameRect() == player->tiles()[index].window->geometry();
  }

  toolkit::messaging::MessengerLink link;
  orvel::player::MemoryVideoHost video{kArea};
  orvel::player::VLCPlayer* player = nullptr;
  std::unique_ptr<orvel::channel::VlcPlayerControl> control;
  std::unique_ptr<orvel::channel::MethodChannelHandler> handler;
  QTemporaryDir images;
  QWidget root;
  std::unique_ptr<toolkit::WindowContext> context;
  std::unique_ptr<NativeAppCommunication> client;
  MultiViewOverlay* overlay = nullptr;
};

TEST_F(MultiviewOnTheRealHost, FramesLieOnTheHostsCellsEachCellShowsItsClipAndTheSoundFollowsTheKeys) {
  Globals& g = globals(*context);
  g.playbackService().isLiveStream = true;
  g.setCurrentLiveStream(true);
  client->setMedia(QString::fromStdString(orvel::player::testing::ColourTsFixture("red")));
  ASSERT_TRUE(WaitUntil([&] { return client->isPlayingNotifier.value(); }, 30s));

  overlay = new MultiViewOverlay(*context, &root);
  overlay->setGeometry(QRect(QPoint(0, 0), kArea));
  auto entered = client->enableMultiView();
  ASSERT_TRUE(WaitUntil([&] { return entered.isReady(); }, 10s));
  ASSERT_TRUE(entered.value());

  // Each added through the pick, as a channel picked from the guide is.
  const struct {
    const char* name;
    QColor colour;
  } clips[] = {{"lime", QColor(0, 255, 0)}, {"blue", QColor(0, 0, 255)}, {"white", QColor(255, 255, 255)}};
  for (const auto& clip : clips) {
    g.mvSelectionMode = true;
    g.mvIsReplace = false;
    catalog::XChannel channel;
    channel.name = clip.name;
    auto added = VideoControl::of(*context).handleMultiViewSelection(
        QString::fromStdString(orvel::player::testing::ColourTsFixture(clip.name)), channel);
    ASSERT_TRUE(WaitUntil([&] { return added.isReady(); }, 20s)) << clip.name;
    ASSERT_TRUE(added.value()) << clip.name;
  }
  ASSERT_EQ(overlay->tileCount(), 4);
  ASSERT_EQ(player->tiles().size(), 4u);

  const QColor colours[] = {QColor(255, 0, 0), clips[0].colour, clips[1].colour, clips[2].colour};
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (size_t i = 0; i < 4; ++i)
          if (!showsColour(i, colours[i])) return false;
        return true;
      },
      60s))
      << "each cell shows its own clip";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(overlay->tileRect(i), player->tiles()[i].window->geometry()) << "cell " << i;
  ASSERT_TRUE(WaitUntil([&] { return heardTile() == 0; }, 10s)) << "added tiles come in silent";
  EXPECT_TRUE(frameOnHostCell(0));

  if (overlay->panelVisible()) press(Qt::Key_Escape);  // the panel of the start, unless it hid by itself
  ASSERT_FALSE(overlay->panelVisible());
  ASSERT_FALSE(overlay->exitConfirmVisible());
  // Right, Down, Left, Up walk the grid; the host's active tile and its sound follow.
  const struct {
    int key, tile;
  } walk[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 3}, {Qt::Key_Left, 2}, {Qt::Key_Up, 0}, {Qt::Key_Down, 2}};
  for (const auto& step : walk) {
    press(step.key);
    EXPECT_EQ(overlay->activeIndex(), step.tile);
    EXPECT_TRUE(WaitUntil([&] { return frameOnHostCell(step.tile) && heardTile() == step.tile; }, 10s))
        << "tile " << step.tile << ": active " << player->activeIndex() << ", heard " << heardTile();
  }

  // The preview: the active tile over the whole area, the only one heard.
  overlay->performPanelAction(MultiViewOverlay::PanelAction::fullscreen);
  ASSERT_TRUE(WaitUntil([&] { return player->isPreviewing(); }, 10s));
  EXPECT_EQ(player->tiles()[2].window->geometry(), QRect(QPoint(0, 0), kArea));
  EXPECT_TRUE(overlay->frameRect().isEmpty()) << "no frame over a preview";
  press(Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return !player->isPreviewing(); }, 10s));
  EXPECT_TRUE(player->isMultiViewMode());
  EXPECT_TRUE(frameOnHostCell(2));

  // "Exit Multi-View?" answered Exit: one player again, the first clip's.
  press(Qt::Key_Escape);
  ASSERT_TRUE(overlay->exitConfirmVisible());
  press(Qt::Key_Left);
  press(Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !player->isMultiViewMode(); }, 10s));
  EXPECT_EQ(video.surfaces().size(), 1u);
  EXPECT_EQ(player->videoSurface()->geometry(), QRect(QPoint(0, 0), kArea));
}

}  // namespace
}  // namespace app
