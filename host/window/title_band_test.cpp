/*
 * Tests the title band from the inside out: the geometry functions with plain numbers, the
 * controls by grabbing them unshown and reading pixels, the settings file by a round trip, and a
 * whole window by mouse events and menu actions. The WindowTest cases share the fixture's window
 * registry, player records and call log. Results that may arrive later are awaited with run_until;
 * immediate ones are checked directly. Menu actions are found by their command number, and each
 * preference is checked both in the window's settings and in the file.
 */
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include "host_support/window/window_fixture.h"
#include "window/title_band_geometry.h"
#include "window/window_menus.h"
#include "window/window_settings.h"

namespace orvel::window {
namespace {

using testing::reply_of;
using testing::WindowTest;
using toolkit::testing::run_until;

// The rows probe the limits from both sides: at width 1280 the search box counts from 985 to 1135,
// so 984 and 1136 drag. Row y 30 still belongs to the band, 31 to the client area.
TEST(TitleBandGeometry, HitZones) {
  const int w = 1280, h = 720;
  struct Row {
    int x, y;
    HitZone zone;
  } rows[] = {
      {0, 0, HitZone::topLeft},       {7, 7, HitZone::topLeft},         {w - 8, 7, HitZone::topRight},
      {0, h - 8, HitZone::bottomLeft}, {w - 1, h - 1, HitZone::bottomRight}, {7, 300, HitZone::left},
      {w - 8, 300, HitZone::right},   {400, 2, HitZone::top},           {400, 3, HitZone::caption},
      {400, h - 8, HitZone::bottom},  {400, h - 9, HitZone::client},     {8, 15, HitZone::client},
      {82, 15, HitZone::client},      {83, 15, HitZone::caption},       {89, 15, HitZone::caption},
      {90, 15, HitZone::client},      {125, 15, HitZone::client},       {126, 15, HitZone::caption},
      {134, 15, HitZone::caption},    {135, 15, HitZone::client},       {170, 15, HitZone::client},
      {171, 15, HitZone::caption},    {w - 296, 15, HitZone::caption},  {w - 295, 15, HitZone::client},
      {w - 145, 15, HitZone::client}, {w - 144, 15, HitZone::caption},  {w - 136, 30, HitZone::caption},
      {w - 135, 30, HitZone::client}, {w - 9, 15, HitZone::client},     {400, 30, HitZone::caption},
      {400, 31, HitZone::client},
  };
  for (const Row& row : rows) EXPECT_EQ(TitleBandHitTest(row.x, row.y, w, h), row.zone) << row.x << "," << row.y;
  EXPECT_EQ(ResizeEdges(HitZone::bottomRight), Qt::BottomEdge | Qt::RightEdge);
  EXPECT_FALSE(IsResizeZone(HitZone::caption));
}

TEST(TitleBandGeometry, VolumeMappingAndLayout) {
  // 79 is the control's last pixel and gives 98; x has to reach 80, just outside, for 100. -30 and
  // 500 stand for a drag past either end.
  const std::pair<int, int> clicks[] = {{-30, 0}, {0, 0}, {1, 1}, {40, 50}, {79, 98}, {80, 100}, {500, 100}};
  for (auto [x, volume] : clicks) EXPECT_EQ(VolumeFromClick(x), volume) << x;
  TitleBandLayout layout = LayoutTitleBand(1000);
  EXPECT_EQ(layout.closeButton, QRect(955, 3, 45, 27));
  EXPECT_EQ(layout.searchBox, QRect(705, 5, 150, 20));
  EXPECT_EQ(layout.volumeControl, QRect(615, 5, 80, 20));
  EXPECT_EQ(layout.speakerIcon, QRect(590, 5, 20, 20));
}

TEST(TitleBandPainting, VolumeFillGrowsWithTheVolume) {
  // Declared before the control so that it is destroyed after it: a parent that went first would
  // delete its child, which lives on the stack.
  QWidget parent;
  VolumeControl control(&parent);
  control.resize(80, 20);
  const QColor green(0, 200, 0);
  // At 80 x 20 the full triangle has its corners at (2, 18), (78, 18) and (78, 2). At 50% the fill
  // ends at x 40 with its top at y 10, so (38, 16) is green, (45, 16) lies past the end and (39,
  // 8) above the slope.
  struct Probe {
    int volume, x, y;
    bool filled;
  } probes[] = {
      {0, 40, 16, false},  {0, 3, 17, false},   {50, 38, 16, true},  {50, 45, 16, false},
      {50, 39, 8, false},  {100, 76, 10, true}, {100, 10, 17, true},  {100, 40, 4, false},
  };
  for (const Probe& probe : probes) {
    control.SetDisplay(probe.volume, false);
    // grab() paints the hidden widget at once, so the update() requested by SetDisplay needs no
    // event loop here.
    QImage image = control.grab().toImage();
    EXPECT_EQ(image.pixelColor(probe.x, probe.y) == green, probe.filled)
        << probe.volume << "% at " << probe.x << "," << probe.y;
  }
}

TEST(TitleBandPainting, MaximizeFaceShowsTheFullscreenState) {
  QWidget parent;
  BandButton button(kMaximizeCommand, {}, &parent);
  button.resize(45, 27);
  // With the centre at (22, 13), the probe (27, 17) is cx + 5, cy + 4. The single square's right
  // side runs down to cy + 5 and covers it. In the fullscreen face the rear square ends at cy + 3
  // and the front one at cx + 3, so the point stays bare.
  EXPECT_EQ(button.grab().toImage().pixelColor(27, 17), QColor(Qt::white)) << "one square";
  button.SetFullscreenFace(true);
  EXPECT_EQ(button.grab().toImage().pixelColor(27, 17), kBandColour) << "two overlapping squares";
}

TEST(TitleBandPainting, SpeakerArtworkFromTheWorkingFolderElseTheGlyph) {
  testing_support::ScopedTempDir temp{"speaker-art"};
  // The working folder belongs to the whole process, so the old one is kept and put back at the
  // end for the tests that follow.
  QString previous = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(temp.path().string()));
  QWidget parent;
  SpeakerIcon speaker(&parent);
  speaker.resize(20, 20);
  // Needs a program folder without speaker artwork too, since speaker_image() also looks there.
  // (7, 10) lies inside the glyph's box, which spans x 6 to 9.
  EXPECT_EQ(speaker.grab().toImage().pixelColor(7, 10), QColor(Qt::white)) << "the fallback glyph";
  QImage art(16, 16, QImage::Format_RGB32);
  art.fill(QColor(255, 0, 0));
  ASSERT_TRUE(art.save("speaker.png"));
  EXPECT_EQ(speaker.grab().toImage().pixelColor(10, 10), QColor(255, 0, 0));
  QDir::setCurrent(previous);
}

TEST(WindowSettingsFile, RoundTripAndReadingRules) {
  testing_support::ScopedTempDir temp{"window-settings"};
  QString path = QString::fromStdString(temp.file("WindowSettings.conf"));
  WindowSettings fresh;
  fresh.alwaysOnTop = true;
  LoadWindowSettings(fresh, path);
  EXPECT_FALSE(fresh.alwaysOnTop) << "no file: always on top off, the rest unchanged";
  EXPECT_EQ(fresh.vlcAudioOutput, "pulse");

  WindowSettings chosen;
  chosen.alwaysOnTop = true;
  chosen.vlcHwAccel = "vaapi";
  chosen.vlcAudioOutput = "alsa";
  chosen.vlcDeinterlace = "blend";
  chosen.vlcCompressorEnabled = true;
  ASSERT_TRUE(SaveWindowSettings(chosen, path));
  WindowSettings loaded;
  LoadWindowSettings(loaded, path);
  EXPECT_TRUE(loaded.alwaysOnTop);
  EXPECT_EQ(loaded.vlcHwAccel, "vaapi");
  EXPECT_EQ(loaded.vlcAudioOutput, "alsa");
  EXPECT_EQ(loaded.vlcDeinterlace, "blend");
  EXPECT_FALSE(loaded.vlcEqualizerEnabled);
  EXPECT_TRUE(loaded.vlcCompressorEnabled);

  {
    // QSettings may hold changes in memory until it is destroyed, so the block ends its life
    // before the file is loaded again.
    QSettings file(path, QSettings::IniFormat);
    file.setValue("WindowSettings/VLCEqualizerEnabled", 2);
    file.setValue("WindowSettings/VLCHwAccel", QString(256, 'x'));
    file.remove("WindowSettings/VLCDeinterlace");
  }
  WindowSettings edited;
  // Differs from the blend saved before, so the check can tell a member left alone from one filled
  // with the old file value.
  edited.vlcDeinterlace = "mean";
  LoadWindowSettings(edited, path);
  EXPECT_TRUE(edited.vlcEqualizerEnabled);
  EXPECT_EQ(edited.vlcHwAccel, "auto") << "a text of 256 characters is skipped";
  EXPECT_EQ(edited.vlcDeinterlace, "mean") << "an absent value leaves the member";
  ASSERT_TRUE(SaveWindowSettings(edited, path));
  EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("WindowSettings/VLCEqualizerEnabled").toString(), "1");
}

// Every action of a menu and its submenus, with the labels of the way there.
void collect(QMenu* menu, std::vector<QAction*>& actions) {
  // Walks depth first in menu order. An action that opens a submenu is followed but not collected,
  // so find_action can't return it.
  for (QAction* action : menu->actions()) {
    if (action->menu())
      collect(action->menu(), actions);
    else if (!action->isSeparator())
      actions.push_back(action);
  }
}

// Null means that the menu doesn't offer the command, which is itself checked for the item that
// needs two windows. An action without data reads as 0, so 0 can't serve as a command to look for.
QAction* find_action(QMenu* menu, int command) {
  std::vector<QAction*> actions;
  collect(menu, actions);
  for (QAction* action : actions)
    if (action->data().toInt() == command) return action;
  return nullptr;
}

TEST_F(WindowTest, EveryMenuItemRunsItsCommand) {
  OrvelWindow* window = open_first_window();
  QString settingsFile = WindowSettingsPath();
  // Opens the settings anew on each call; an absent key gives an empty string, which then fails
  // the comparison with the expected value.
  auto stored = [&](const char* name) {
    return QSettings(settingsFile, QSettings::IniFormat).value(QString("WindowSettings/") + name).toString();
  };
  // Which check mark each preference item shows right after it was chosen.
  struct Row {
    int command;
    const char* value;
    std::function<bool(const WindowSettings&)> effect;
  };
  // The rows build on one another in the same window. Always on top appears twice because its
  // command toggles: first 1, then 0. Restoring the defaults comes last, while alsa, mean and the
  // equalizer are still set, so that it has something to undo.
  const std::vector<Row> rows = {
      {kHwAccelNoneCommand, "VLCHwAccel=none", [](auto& s) { return s.vlcHwAccel == "none"; }},
      {kHwAccelVaapiCommand, "VLCHwAccel=vaapi", [](auto& s) { return s.vlcHwAccel == "vaapi"; }},
      {kHwAccelVdpauCommand, "VLCHwAccel=vdpau", [](auto& s) { return s.vlcHwAccel == "vdpau"; }},
      {kHwAccelAutoCommand, "VLCHwAccel=auto", [](auto& s) { return s.vlcHwAccel == "auto"; }},
      {kAudioAlsaCommand, "VLCAudioOutput=alsa", [](auto& s) { return s.vlcAudioOutput == "alsa"; }},
      {kDeinterlaceLinearCommand, "VLCDeinterlace=linear", [](auto& s) { return s.vlcDeinterlace == "linear"; }},
      {kDeinterlaceBlendCommand, "VLCDeinterlace=blend", [](auto& s) { return s.vlcDeinterlace == "blend"; }},
      {kDeinterlaceMeanCommand, "VLCDeinterlace=mean", [](auto& s) { return s.vlcDeinterlace == "mean"; }},
      {kEqualizerCommand, "VLCEqualizerEnabled=1", [](auto& s) { return s.vlcEqualizerEnabled; }},
      {kCompressorCommand, "VLCCompressorEnabled=1", [](auto& s) { return s.vlcCompressorEnabled; }},
      {kAlwaysOnTopCommand, "AlwaysOnTop=1", [](auto& s) { return s.alwaysOnTop; }},
      {kAlwaysOnTopCommand, "AlwaysOnTop=0", [](auto& s) { return !s.alwaysOnTop; }},
      {kRestoreDefaultsCommand, "VLCDeinterlace=off",
       [](auto& s) { return s.vlcHwAccel == "auto" && s.vlcAudioOutput == "pulse" && !s.vlcEqualizerEnabled; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    window->ShowFileMenu();
    ASSERT_TRUE(window->OpenMenu());
    QAction* action = find_action(window->OpenMenu(), row.command);
    ASSERT_TRUE(action);
    action->trigger();
    EXPECT_TRUE(row.effect(window->Settings()));
    // In "VLCHwAccel=none" the equals sign is at index 10: the first 10 characters are the key,
    // and the text from index 11 on is the expected value.
    std::string value = row.value;
    EXPECT_EQ(stored(value.substr(0, value.find('=')).c_str()).toStdString(), value.substr(value.find('=') + 1));
    window->OpenMenu()->close();
  }
  // A check mark on exactly the current choice.
  window->ShowFileMenu();
  EXPECT_TRUE(find_action(window->OpenMenu(), kDeinterlaceOffCommand)->isChecked());
  EXPECT_FALSE(find_action(window->OpenMenu(), kDeinterlaceMeanCommand)->isChecked());
  EXPECT_FALSE(find_action(window->OpenMenu(), kThisWindowOnTopCommand)) << "offered only with two windows";

  find_action(window->OpenMenu(), kSettingsCommand)->trigger();
  window->ShowHelpMenu();
  find_action(window->OpenMenu(), kAboutCommand)->trigger();
  ASSERT_TRUE(run_until([&] {
    return log_has("instance=1 call settings_requested null") && log_has("instance=1 call about_requested null");
  })) << fixture_log();

  window->ShowFileMenu();
  find_action(window->OpenMenu(), kFullscreenCommand)->trigger();
  EXPECT_TRUE(window->IsFullscreen());
  window->ShowFileMenu();
  EXPECT_TRUE(find_action(window->OpenMenu(), kFullscreenCommand)->isChecked());
  find_action(window->OpenMenu(), kFullscreenCommand)->trigger();
  EXPECT_FALSE(window->IsFullscreen());

  window->ShowFileMenu();
  find_action(window->OpenMenu(), kNewWindowCommand)->trigger();
  // The item for this window alone depends on a second window, so its absence is checked before
  // this point and its presence after it.
  ASSERT_EQ(registry->size(), 2u);
  window->ShowFileMenu();
  QAction* thisWindow = find_action(window->OpenMenu(), kThisWindowOnTopCommand);
  ASSERT_TRUE(thisWindow);
  EXPECT_TRUE(thisWindow->isEnabled());
  thisWindow->trigger();
  EXPECT_TRUE(window->WindowAlwaysOnTop());
  EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(stored("AlwaysOnTop"), "0") << "this window's choice is not kept";

  window->ShowFileMenu();
  find_action(window->OpenMenu(), kExitCommand)->trigger();
  ASSERT_TRUE(run_until([&] { return window->IsClosing(); }));
  EXPECT_FALSE(registry->at(1)->IsClosing()) << "Exit closes only the window whose menu was used";
}

TEST_F(WindowTest, SettingsChosenInOneWindowReachTheNext) {
  OrvelWindow* first = open_first_window();
  // Both choices must come before CreateNewWindow, because the test is about the settings a window
  // starts with. The commands go straight to the handler, without a menu.
  first->HandleMenuCommand(kDeinterlaceBlendCommand);
  first->HandleMenuCommand(kAlwaysOnTopCommand);
  OrvelWindow* second = registry->CreateNewWindow(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Settings().vlcDeinterlace, "blend");
  EXPECT_TRUE(second->Settings().alwaysOnTop);
  EXPECT_TRUE(second->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

TEST_F(WindowTest, DraggingTheBandMovesTheWindowWithoutAWindowManager) {
  OrvelWindow* window = open_first_window();
  window->move(100, 100);
  ASSERT_TRUE(run_until([&] { return window->pos() == QPoint(100, 100); }));
  // The local position is worked out from the global one at each call, since the window may have
  // moved in between. The held buttons are a separate argument because a release and the move
  // after it have none.
  auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    QPointF local = window->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  QPoint start = window->mapToGlobal(QPoint(400, 15));  // between Help and the volume: a drag zone
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(50, 20), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPoint(50, 20), Qt::NoButton);
  ASSERT_TRUE(run_until([&] { return window->pos() == QPoint(150, 120); })) << window->pos().x();
  // No button is held, so a drag that was still active would show as a move to (190, 190).
  send(QEvent::MouseMove, start + QPoint(90, 90), Qt::NoButton);
  EXPECT_EQ(window->pos(), QPoint(150, 120)) << "the drag ended with the release";
}

TEST_F(WindowTest, SearchTextReachesTheUiOnceTypingPauses) {
  OrvelWindow* window = open_first_window();
  // The event loop doesn't run between the four texts, so no timer can fire for a shorter one.
  for (const char* text : {"n", "ne", "new", "news"}) window->SearchBox()->setText(text);
  ASSERT_TRUE(run_until([&] { return log_has("call search_query_changed"); })) << fixture_log();
  std::string log = fixture_log();
  EXPECT_NE(log.find("instance=1 call search_query_changed \"news\""), std::string::npos) << log;
  EXPECT_EQ(log.find("search_query_changed \"ne\""), std::string::npos) << "one call for the whole word";
  window->SearchBox()->clear();
  ASSERT_TRUE(run_until([&] { return log_has("call search_query_changed null"); })) << fixture_log();
}

TEST_F(WindowTest, VolumeDragSetsThePlayerAndShowsThePercentageMeanwhile) {
  OrvelWindow* window = open_first_window();
  VolumeControl* control = window->VolumeControlWidget();
  ASSERT_EQ(control->geometry(), QRect(window->width() - 385, 5, 80, 20));
  // Sent straight to the control, so x may lie outside it, as in a real drag while the control
  // keeps the mouse.
  auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    QPointF local(x, 10);
    QMouseEvent event(type, local, control->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &event);
  };
  // 40 * 100 / 80 = 50. The moves to 200 and -20 below meet the clamp at 100 and 0, and 79 gives
  // 98, which has to survive the release.
  send(QEvent::MouseButtonPress, 40, Qt::LeftButton);
  EXPECT_EQ(window->DisplayedVolume(), 50);
  EXPECT_EQ(players[0]->calls.back(), "SetVolume(50)");
  EXPECT_TRUE(control->showsPercentage());
  send(QEvent::MouseMove, 200, Qt::LeftButton);
  EXPECT_EQ(window->DisplayedVolume(), 100);
  send(QEvent::MouseMove, -20, Qt::LeftButton);
  EXPECT_EQ(window->DisplayedVolume(), 0);
  send(QEvent::MouseMove, 79, Qt::LeftButton);
  EXPECT_EQ(players[0]->calls.back(), "SetVolume(98)");
  send(QEvent::MouseButtonRelease, 79, Qt::NoButton);
  EXPECT_FALSE(control->showsPercentage());
  EXPECT_EQ(control->volume(), 98);
  // A volume the UI sets leaves the control as it is.
  EXPECT_EQ(reply_of(*window->ChannelHandler(), "setVolume", toolkit::codec::EncodableMap{{"level", 20}}), "true");
  EXPECT_EQ(window->DisplayedVolume(), 98);
}

TEST_F(WindowTest, FullscreenAndBackRestoresTheFrameAndTheBandFollowsThePointer) {
  OrvelWindow* window = open_first_window();
  window->setGeometry(120, 80, 1000, 600);
  ASSERT_TRUE(run_until([&] { return window->geometry() == QRect(120, 80, 1000, 600); }));
  QRect before = window->geometry();
  window->HandleMenuCommand(kMaximizeCommand);
  ASSERT_TRUE(run_until([&] { return window->geometry() == window->screen()->geometry(); }));
  EXPECT_FALSE(window->TitleBarControlsVisible());
  EXPECT_EQ(window->VideoArea().y, 0);
  EXPECT_EQ(window->Engine()->View()->geometry(), QRect(QPoint(0, 0), window->size()));
  EXPECT_FALSE(window->SearchBox()->isVisible());

  // The real cursor and the event have to agree: with the event alone, the timer would read an old
  // position.
  auto move_to = [&](int y) {
    QPointF local(300, y);
    QCursor::setPos(window->mapToGlobal(local.toPoint()));  // the tracking timer reads it
    QMouseEvent event(QEvent::MouseMove, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  // Samples (300, 5), which is right of the Help button's end at 170 and, in a window wider than
  // 710, left of the speaker icon.
  auto band_painted = [&] { return window->grab(QRect(300, 5, 1, 1)).toImage().pixelColor(0, 0) == kBandColour; };
  EXPECT_FALSE(band_painted());
  move_to(50);
  EXPECT_TRUE(window->TitleBarControlsVisible());
  EXPECT_TRUE(band_painted());
  EXPECT_EQ(window->VideoArea().y, 30);
  move_to(51);
  move_to(20);  // back before the timer fires: the band stays
  // Leaving hides the band only after a delay: it is still there right after this move and goes
  // while run_until waits.
  move_to(300);
  EXPECT_TRUE(window->TitleBarControlsVisible());
  ASSERT_TRUE(run_until([&] { return !window->TitleBarControlsVisible(); }));
  EXPECT_EQ(window->VideoArea().y, 0);

  window->ToggleFullscreen();
  ASSERT_TRUE(run_until([&] { return window->geometry() == before; })) << window->geometry().x();
  EXPECT_TRUE(window->TitleBarControlsVisible());
  // The 600 px height less the 30 px band leaves 570. The search box's x then shows that the
  // layout follows the restored width.
  EXPECT_EQ(window->Engine()->View()->geometry(), QRect(0, 30, 1000, 570));
  EXPECT_EQ(window->SearchBox()->geometry().x(), 1000 - 295);
}

}  // namespace
}  // namespace orvel::window

namespace orvel::window {
namespace {

// Under X11 only (run_under_xvfb.py): the band, the File menu with its player
// submenu open and a volume drag under way, grabbed from the screen and kept
// in ORVEL_ARTEFACT_DIR for a look by eye.
TEST_F(WindowTest, ScreenshotOfTheBandWithMenusAndVolume) {
  if (QGuiApplication::platformName() != "xcb" || qEnvironmentVariableIsEmpty("ORVEL_ARTEFACT_DIR"))
    GTEST_SKIP() << "needs an X display and ORVEL_ARTEFACT_DIR";
  OrvelWindow* window = open_first_window();
  window->setGeometry(40, 40, 1280, 720);
  ASSERT_TRUE(run_until([&] { return window->isVisible() && window->geometry().topLeft() == QPoint(40, 40); }));
  VolumeControl* control = window->VolumeControlWidget();
  // 60 * 100 / 80 = 75. The release is sent only at the end, so the drag is still under way in the
  // picture.
  QPointF press(60, 10);
  QMouseEvent down(QEvent::MouseButtonPress, press, control->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(control, &down);
  ASSERT_EQ(window->DisplayedVolume(), 75);
  window->SearchBox()->setText("news");

  window->ShowFileMenu();
  QMenu* file = window->OpenMenu();
  ASSERT_TRUE(file);
  ASSERT_TRUE(run_until([&] { return file->isVisible(); }));
  QMenu* player = nullptr;
  for (QAction* action : file->actions())
    if (action->menu()) {
      player = action->menu();
      file->setActiveAction(action);
      player->popup(file->mapToGlobal(file->actionGeometry(action).topRight()));
    }
  ASSERT_TRUE(player);
  ASSERT_TRUE(run_until([&] { return player->isVisible(); }));
  QMenu* hardware = player->actions().first()->menu();
  player->setActiveAction(player->actions().first());
  hardware->popup(player->mapToGlobal(player->actionGeometry(player->actions().first()).topRight()));
  ASSERT_TRUE(run_until([&] { return hardware->isVisible(); }));
  // Let the X server draw every window before the grab.
  QDeadlineTimer settle(1500);
  run_until([&] { return settle.hasExpired(); });

  // Window 0 means the whole screen. The menus are windows of their own, so grabbing the main
  // window would leave them out.
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QString path = qEnvironmentVariable("ORVEL_ARTEFACT_DIR") + "/title_band_menus_volume.png";
  // Saved before the pixel checks, so the picture is there to look at when one of them fails.
  ASSERT_TRUE(shot.save(path)) << path.toStdString();

  QPoint origin = window->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(shot.pixelColor(origin + QPoint(400, 15)), kBandColour) << "the band, between Help and the volume";
  // At 75% the fill is 76 * 75 / 100 = 57 px wide and ends at x 59, so x 56 is just inside it, and
  // y 16 is well below the slope.
  QPoint volume = control->mapToGlobal(QPoint(56, 16));
  EXPECT_EQ(shot.pixelColor(volume), QColor(0, 200, 0)) << "the volume fill near its 75% edge";
  QPoint inMenu = file->mapToGlobal(file->rect().center());
  EXPECT_NE(shot.pixelColor(inMenu), kBandColour) << "the menu covers the window";
  QMouseEvent up(QEvent::MouseButtonRelease, press, control->mapToGlobal(press), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QCoreApplication::sendEvent(control, &up);
}

}  // namespace
}  // namespace orvel::window
