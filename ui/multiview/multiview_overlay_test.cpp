// The multiview overlay by keys on a recording host: neighbours, the panel,
// adding (the added tile muted), rearranging tile 0, removing, the preview
// and leaving; its frame lies on the host's own grid cell.
#include "multiview/multiview_overlay.h"

#include <gtest/gtest.h>

#include "playback/video_control.h"
#include "player/multiview_grid.h"
#include "ui_support/bridge_fixture.h"

namespace app {
namespace {

using Dir = MultiViewOverlay::NavDir;
using Action = MultiViewOverlay::PanelAction;
using testing::BridgeFixture;
using toolkit::codec::EncodableMap;

// Puts an overlay on the fixture window's root and reads the results from two sides: the overlay's
// own state and the calls the recording host received.
class MultiViewOverlayTest : public BridgeFixture {
 protected:
  // The base fixture is set up first, because the overlay takes its context and its window's root.
  // The 1280 by 720 size fixes the grid cells the frame checks work out.
  void SetUp() override {
    BridgeFixture::SetUp();
    client();
    overlay = new MultiViewOverlay(context(), window->root());
    overlay->setGeometry(0, 0, 1280, 720);
  }
  void TearDown() override {
    // Deleted before the base fixture comes down, since the window context must outlive the
    // overlay.
    delete overlay;
    BridgeFixture::TearDown();
  }
  // Runs a panel action directly, wherever the panel's own focus is and whether or not it is up.
  void act(Action action) {
    overlay->performPanelAction(action);
    settle();
  }
  // Hands the overlay a Down phase with no matching Up, straight to `handleKey`, so the window's
  // own key routing plays no part here.
  void press(int key) {
    toolkit::KeyEvent event;
    event.key = key;
    event.phase = toolkit::KeyPhase::Down;
    overlay->handleKey(event);
    settle();
  }
  // Adds a tile the way a pick does: the channel's URL goes to the host.
  void addTile(const QString& name, qint64 streamId = 0) {
    // The pending pick is set by hand instead of through the panel's Add action, so the panel
    // stays as it was, as the timer test asserts after its add.
    g().mvSelectionMode = true;
    g().mvIsReplace = false;
    catalog::XChannel channel;
    channel.name = name;
    channel.streamId = streamId;
    auto ok = VideoControl::of(context()).handleMultiViewSelection("http://127.0.0.1:9/live/1/" + name, channel);
    settle();
    // A failed assertion here ends this helper but not the test that called it.
    ASSERT_TRUE(ok.isReady() && ok.value());
  }
  // The two failure values tell their causes apart: -100 when there were too few calls, -101 when
  // the key is absent or not a 32-bit integer. Neither can be mistaken for a tile index.
  int intArg(const std::string& method, size_t index, const char* key) const {
    const auto calls = host.callsOf(method);
    if (index >= calls.size()) return -100;
    const auto* map = calls[index].arguments.get_if<EncodableMap>();
    const auto* value = map ? map->find(key) : nullptr;
    return value && value->get_if<int32_t>() ? *value->get_if<int32_t>() : -101;
  }
  MultiViewOverlay* overlay = nullptr;
};

// Three tiles are one above two: Down from 0 gives 1, and Up from 1 or 2 gives 0. Four are two
// rows of two, so Down from 1 gives 3. With no tile that way, the index comes back unchanged, as
// for Right from 3.
TEST(MultiViewNeighbours, ByTileCount) {
  const struct {
    int count, index;
    Dir dir;
    int expected;
  } cases[] = {
      {1, 0, Dir::right, 0}, {2, 0, Dir::right, 1}, {2, 1, Dir::left, 0}, {2, 1, Dir::up, 1},
      {3, 2, Dir::left, 1},  {3, 1, Dir::right, 2}, {3, 1, Dir::up, 0},   {3, 2, Dir::up, 0},
      {3, 0, Dir::down, 1},  {3, 0, Dir::left, 0},  {4, 1, Dir::left, 0}, {4, 3, Dir::left, 2},
      {4, 0, Dir::right, 1}, {4, 2, Dir::right, 3}, {4, 2, Dir::up, 0},   {4, 3, Dir::up, 1},
      {4, 0, Dir::down, 2},  {4, 1, Dir::down, 3},  {4, 3, Dir::right, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MultiViewOverlay::neighborIndex(c.count, c.index, c.dir), c.expected)
        << c.count << " tiles, from " << c.index << " dir " << static_cast<int>(c.dir);
}

TEST_F(MultiViewOverlayTest, PanelAddsMutedTilesUpToFourAndTheFrameIsOnTheHostsCell) {
  EXPECT_TRUE(overlay->panelVisible()) << "the panel shows at the start";
  // The panel's index runs 1, 2, 3, 4, 5 and then wraps to 0, so Return below starts the first
  // action, add.
  for (int i = 0; i < 6; ++i) press(Qt::Key_Right);
  EXPECT_EQ(overlay->panelIndex(), 0) << "six Rights come back to the first action";
  press(Qt::Key_Return);
  EXPECT_TRUE(g().mvSelectionMode) << "Add Program waits for a pick";
  EXPECT_FALSE(g().mvIsReplace);

  addTile("B");
  EXPECT_EQ(overlay->tileCount(), 2);
  EXPECT_FALSE(g().mvSelectionMode) << "a successful pick ends the pending pick";
  ASSERT_EQ(count("mvSetStreamVolume"), 1);
  EXPECT_EQ(intArg("mvSetStreamVolume", 0, "index"), 1) << "the added tile is muted, not always index 3";
  addTile("C");
  addTile("D");
  // The volume calls are recorded in order of adding: B, C and D are calls 0, 1 and 2, and the
  // third one names tile 3.
  EXPECT_EQ(intArg("mvSetStreamVolume", 2, "index"), 3);
  ASSERT_EQ(overlay->tileCount(), 4);
  EXPECT_FALSE(overlay->actionEnabled(Action::add));
  act(Action::add);
  EXPECT_TRUE(said("Max 4 tiles"));

  EXPECT_FALSE(overlay->panelVisible()) << "a pick hides the panel";
  const int active = overlay->activeIndex();
  press(Qt::Key_Return);
  EXPECT_TRUE(overlay->panelVisible()) << "the first key after an add shows the panel";
  EXPECT_EQ(overlay->activeIndex(), active) << "and acts on no tile";
  EXPECT_FALSE(said("Play/Pause on active tile"));
  press(Qt::Key_Escape);  // the user puts it away: keys act on the tiles
  press(Qt::Key_Down);
  EXPECT_EQ(overlay->activeIndex(), 2);
  // This is the first active-tile command the host has had, which also shows that the Return that
  // brought the panel back sent none.
  EXPECT_EQ(intArg("mvSetActiveIndex", 0, "index"), 2);
  EXPECT_EQ(overlay->frameRect(), orvel::player::GetGridCellRect(1280, 720, 4, 2).toQRect());
  // Width is (1280 - 10) / 2 = 635 and height (720 - 10) / 2 = 355. Tile 2 starts the lower row,
  // at y = 355 + 10 = 365.
  EXPECT_EQ(overlay->frameRect(), QRect(0, 365, 635, 355)) << "10 px gaps, no outer margin";
}

TEST_F(MultiViewOverlayTest, RearrangeTileZeroRemoveAndLeave) {
  addTile("B", 12);
  addTile("C", 13);
  addTile("D", 14);
  // The tiles' channels, for the next pick to start past them (the first
  // tile's channel is not known here: nothing played before).
  EXPECT_EQ(g().mvTileStreamIds, (QList<std::int64_t>{0, 12, 13, 14}));
  // These adds left the starting panel up. Escape puts it away as the user would, so the arrow
  // keys further down move between tiles and not between actions.
  press(Qt::Key_Escape);
  // Rearrange the primary tile 0 to tile 3.
  act(Action::rearrange);
  EXPECT_TRUE(overlay->rearrangeMode());
  // The target starts on the active tile 0, then goes to 1 with Right and to 3 with Down. Nothing
  // is swapped until Return.
  press(Qt::Key_Right);
  press(Qt::Key_Down);
  EXPECT_EQ(overlay->rearrangeTarget(), 3);
  press(Qt::Key_Return);
  ASSERT_EQ(count("mvSwapTiles"), 1);
  EXPECT_EQ(intArg("mvSwapTiles", 0, "from"), 0);
  EXPECT_EQ(intArg("mvSwapTiles", 0, "to"), 3);
  EXPECT_EQ(overlay->activeIndex(), 3);
  EXPECT_TRUE(overlay->isPrimary(3)) << "the primary tile moved with the swap";
  // The swap exchanges entries 0 and 3 and leaves the middle ones alone, so the unknown id 0
  // travels with the primary tile.
  EXPECT_EQ(g().mvTileStreamIds, (QList<std::int64_t>{14, 12, 13, 0}));

  act(Action::remove);
  EXPECT_TRUE(said("Cannot remove primary tile. Use Replace."));
  EXPECT_EQ(count("mvRemoveActive"), 0);
  press(Qt::Key_Left);  // tile 2
  act(Action::remove);
  EXPECT_EQ(count("mvRemoveActive"), 1);
  EXPECT_EQ(overlay->tileCount(), 3);
  // Removing tile 2 drops id 13, moves the primary tile from 3 to 2 and makes the tile before the
  // removed one active. The replace below therefore lands on index 1.
  EXPECT_EQ(overlay->activeIndex(), 1);
  EXPECT_EQ(g().mvTileStreamIds, (QList<std::int64_t>{14, 12, 0}));
  // A replace puts its channel in the active tile.
  g().mvSelectionMode = true;
  g().mvIsReplace = true;
  catalog::XChannel replacement;
  replacement.name = "E";
  replacement.streamId = 15;
  auto replaced = VideoControl::of(context()).handleMultiViewSelection("http://127.0.0.1:9/live/1/E", replacement);
  settle();
  ASSERT_TRUE(replaced.isReady() && replaced.value());
  EXPECT_EQ(g().mvTileStreamIds, (QList<std::int64_t>{14, 15, 0}));

  act(Action::fullscreen);
  EXPECT_EQ(count("mvEnterFullscreen"), 1);
  EXPECT_TRUE(overlay->frameRect().isEmpty()) << "no frame over the preview";
  // In the preview, Escape goes one step back, to the grid. It takes another Escape there to ask
  // about leaving.
  press(Qt::Key_Escape);
  EXPECT_EQ(count("mvExitFullscreen"), 1) << "back to the grid";
  EXPECT_FALSE(overlay->fullscreenPreview());
  EXPECT_EQ(count("disableMultiView"), 0);

  press(Qt::Key_Escape);
  ASSERT_TRUE(overlay->exitConfirmVisible());
  press(Qt::Key_Return);  // "Cancel" has the focus first
  EXPECT_FALSE(overlay->exitConfirmVisible());
  EXPECT_EQ(count("disableMultiView"), 0);
  press(Qt::Key_Escape);
  // Right moves the focus from Cancel to the exit button, so the same Return that cancelled before
  // now leaves.
  press(Qt::Key_Right);
  EXPECT_TRUE(overlay->exitFocused());
  press(Qt::Key_Return);
  EXPECT_EQ(count("disableMultiView"), 1);
}

TEST_F(MultiViewOverlayTest, AKeyOnControlsHiddenByTheirTimeOnlyShowsThem) {
  addTile("B");
  ASSERT_TRUE(overlay->panelVisible()) << "the panel of the start";
  press(Qt::Key_Escape);
  ASSERT_FALSE(overlay->panelVisible());
  // Two tiles lie side by side, so Up has no tile to go to and opens the panel instead.
  press(Qt::Key_Up);
  ASSERT_TRUE(overlay->panelVisible());
  // With 6000 ms to hide, the key comes at 5900. At 11800 the panel is still up, as 5900 have
  // passed since that key, and 200 more take it over the limit.
  advance(MultiViewOverlay::kPanelAutoHide.count() - 100);
  press(Qt::Key_Right);
  advance(MultiViewOverlay::kPanelAutoHide.count() - 100);
  EXPECT_TRUE(overlay->panelVisible()) << "its time runs from the last key";
  advance(200);
  ASSERT_FALSE(overlay->panelVisible());
  const int active = overlay->activeIndex();
  // With the panel put away by the user, these keys would act on the playback, the tiles and the
  // exit question, so all three have to be held back.
  for (int key : {Qt::Key_Return, Qt::Key_Right, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    press(key);
    EXPECT_TRUE(overlay->panelVisible()) << "the key shows the controls";
    EXPECT_EQ(overlay->activeIndex(), active) << "and acts on no tile";
    EXPECT_FALSE(overlay->exitConfirmVisible());
    EXPECT_FALSE(said("Play/Pause on active tile"));
    // Showing the panel starts its full time again, which hides it by itself for the next key in
    // the list.
    advance(MultiViewOverlay::kPanelAutoHide.count());
    ASSERT_FALSE(overlay->panelVisible());
  }
  // Up brings back the panel its timer hid, and Escape then hides it by the user's choice, which
  // is what lets the next key through.
  press(Qt::Key_Up);
  press(Qt::Key_Escape);
  ASSERT_FALSE(overlay->panelVisible()) << "hidden by the user";
  press(Qt::Key_Right);
  EXPECT_NE(overlay->activeIndex(), active) << "then keys act on the tiles";
}

}  // namespace
}  // namespace app
