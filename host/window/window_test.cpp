/*
 * Drives windows from the registry through opening, closing, layout, focus and key handling, then
 * checks the placement arithmetic on plain rectangles. The window tests share the fixture's
 * registry, its recorded player calls and its log: a test opens the first window, adds others
 * through the registry and reads what each UI instance logged. Effects that arrive through the
 * event loop are awaited with run_until, while checks placed right after a call pin down what must
 * already hold when it returns. The placement tests at the end open no window and walk tables of
 * inputs and expected results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_support/window/window_fixture.h"
#include "window/window_placement.h"

namespace orvel::window {
namespace {

using testing::WindowTest;
using testing::reply_of;
using toolkit::testing::run_until;

// Follows provider data both ways: a client's request reaches the master, and the master's chunk
// reaches the clients. Closing the master then shows that no other window takes over its role.
TEST_F(WindowTest, FirstWindowIsMasterLaterOnesClientsAndAClosedWindowStopsEverything) {
  OrvelWindow* first = open_first_window();
  OrvelWindow* second = registry->CreateNewWindow(first);
  ASSERT_TRUE(second);
  // Waiting for both replies means both UI instances are up before messages pass between them, and
  // shows which role each was told.
  ASSERT_TRUE(run_until([&] {
    return log_has("instance=1 reply getWindowInfo {\"isMasterWindow\":true") &&
           log_has("instance=2 reply getWindowInfo {\"isMasterWindow\":false");
  })) << fixture_log();
  EXPECT_EQ(reply_of(*second->ChannelHandler(), "requestProviderData"), "true");
  ASSERT_TRUE(run_until([&] { return log_has("instance=1 call providerDataRequested null"); })) << fixture_log();
  // Opened from a client rather than from the master, yet the broadcast below has to reach it as
  // well.
  OrvelWindow* third = registry->CreateNewWindow(second);
  ASSERT_TRUE(third);
  toolkit::codec::EncodableMap chunk{{"chunkType", "providers"}, {"chunkData", std::vector<uint8_t>{7}}};
  EXPECT_EQ(reply_of(*first->ChannelHandler(), "sendProviderData", chunk), "true");
  ASSERT_TRUE(run_until([&] {
    return log_has("instance=2 call providerDataReceived {\"chunkType\"") &&
           log_has("instance=3 call providerDataReceived {\"chunkType\"");
  })) << fixture_log();
  // Looked up only once both clients have logged the chunk; an earlier look could pass simply
  // because nothing had been delivered yet.
  EXPECT_FALSE(log_has("instance=1 call providerDataReceived")) << "the master never receives its broadcast";

  first->close();
  // The closing flag, the active count (3 windows less 1) and the player's stop are settled when
  // close() returns. The player's destruction comes later through the event loop, so that alone is
  // awaited.
  EXPECT_TRUE(first->IsClosing());
  EXPECT_EQ(registry->ActiveWindowCount(), 2u);
  EXPECT_EQ(players[0]->calls.back(), "StopInternal");
  ASSERT_TRUE(run_until([&] { return playersDestroyed == 1; }));
  // Code that walks the registry has to expect null from both getters for a closed window, because
  // its entry stays behind.
  EXPECT_FALSE(first->Engine());
  EXPECT_FALSE(first->ChannelHandler());
  EXPECT_TRUE(log_has("instance=1 stopped"));
  EXPECT_EQ(registry->size(), 3u) << "a closed window keeps its entry";
  // Indices keep their meaning after a close: at(0) is still the closed master, so size() and
  // ActiveWindowCount() differ from here on.
  EXPECT_EQ(registry->at(0), first);
  EXPECT_EQ(reply_of(*second->ChannelHandler(), "requestProviderData"), "NO_MASTER");
}

TEST_F(WindowTest, ClosingTheLastActiveWindowEndsTheEventLoop) {
  OrvelWindow* first = open_first_window();
  OrvelWindow* second = registry->CreateNewWindow(first);
  ASSERT_TRUE(second);
  // The closes are queued before exec() because exec() blocks. Each timer has its window as
  // context object, so it is dropped if that window is destroyed first.
  QTimer::singleShot(0, first, [first] { first->close(); });
  QTimer::singleShot(50, second, [second] { second->close(); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });  // only when the loop would not end
  // The 20 s timer turns a loop that hangs into a failure with code 99 instead of a test run that
  // stands still.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  // Also catches a loop that ended too early: had the first close stopped it, exec() would still
  // return 0, but one window would be active here.
  EXPECT_EQ(registry->ActiveWindowCount(), 0u);
  EXPECT_EQ(registry->size(), 2u);
}

TEST_F(WindowTest, ASecondStartBeforeTheFirstWindowExistsIsServedOnceItDoes) {
  // With no window to open from, the request is only remembered: the registry stays empty until
  // the first window exists, and then the second follows without another call.
  registry->RequestNewWindow();
  EXPECT_TRUE(registry->empty());
  open_first_window();
  ASSERT_TRUE(run_until([&] { return registry->size() == 2; }));
  // The early request must not upset the roles: the window opened first is the master, the one
  // made for the request a client.
  EXPECT_FALSE(registry->at(1)->ChannelHandler()->IsMasterWindow());
  EXPECT_TRUE(registry->at(0)->ChannelHandler()->IsMasterWindow());
}

// A second start asks the first window each time: the third window must not
// land exactly on the second.
TEST_F(WindowTest, EachNewWindowOfTheFirstLandsWhereNoOtherWindowStands) {
  // Both later windows are created from the first, so a placement that looked at the first window
  // alone would give them the same spot.
  OrvelWindow* first = open_first_window();
  OrvelWindow* second = registry->CreateNewWindow(first);
  OrvelWindow* third = registry->CreateNewWindow(first);
  ASSERT_TRUE(second && third);
  // Frame corners are compared, not client areas, so the window manager's decoration counts.
  const QPoint spots[] = {first->frameGeometry().topLeft(), second->frameGeometry().topLeft(),
                          third->frameGeometry().topLeft()};
  EXPECT_NE(spots[1], spots[0]);
  EXPECT_NE(spots[2], spots[0]);
  EXPECT_NE(spots[2], spots[1]) << "the third window covers the second";
  const QRect work = first->screen()->availableGeometry();
  EXPECT_TRUE(work.contains(spots[2])) << spots[2].x() << "," << spots[2].y();
}

TEST_F(WindowTest, VideoMatchesTheUiLayerWithAndWithoutTheBand) {
  OrvelWindow* window = open_first_window();
  QWidget* view = window->Engine()->View();
  // Checks three things against one rectangle: the area the window reports, the geometry of the UI
  // view, and the last call the player received. Because it reads calls.back(), any other player
  // call made after the resize would fail it.
  auto expect_layers_match = [&](const channel::Rect& expected) {
    channel::Rect area = window->VideoArea();
    EXPECT_EQ(std::tie(area.x, area.y, area.width, area.height),
              std::tie(expected.x, expected.y, expected.width, expected.height));
    EXPECT_EQ(view->geometry(), QRect(area.x, area.y, area.width, area.height));
    std::string resize = "Resize(" + std::to_string(area.x) + "," + std::to_string(area.y) + "," +
                         std::to_string(area.width) + "," + std::to_string(area.height) + ")";
    EXPECT_EQ(players[0]->calls.back(), resize);
  };
  // The default 1280 x 720, kept within the test screen's work area.
  const QSize opened = QSize(1280, 720).boundedTo(window->screen()->availableGeometry().size());
  ASSERT_TRUE(run_until([&] { return window->size() == opened; }));
  // The band takes the top 30 px: at the full 1280 x 720 the video starts at y = 30 and is 690
  // high.
  expect_layers_match({0, 30, opened.width(), opened.height() - 30});

  QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &f11);  // the UI has the focus; the window still sees F11
  ASSERT_TRUE(window->IsFullscreen());
  // The fullscreen flag is set at once, but the new geometry arrives through the event loop, so
  // the layers are compared only after both the band is gone and the window fills the screen.
  ASSERT_TRUE(run_until([&] {
    return window->VideoArea().y == 0 && window->geometry() == window->screen()->geometry();
  }));
  expect_layers_match({0, 0, window->width(), window->height()});
  // Showing the band in fullscreen moves the layers down by 30 px again, without a wait, and
  // leaves the window fullscreen.
  window->SetTitleBandShown(true);
  expect_layers_match({0, 30, window->width(), window->height() - 30});

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &escape);
  EXPECT_FALSE(window->IsFullscreen());
  // The second Escape must not act as a toggle that brings fullscreen back.
  QKeyEvent escapeAgain(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &escapeAgain);
  EXPECT_FALSE(window->IsFullscreen()) << "outside fullscreen Escape belongs to the UI";
}

// The UI keeps the focus on its own elements (the browse lists): a resize
// or the window turning active again must not move it to the layer's root,
// where no screen hears the keys.
TEST_F(WindowTest, TheUisFocusedElementKeepsTheFocusAcrossResizeAndActivation) {
  OrvelWindow* window = open_first_window();
  QWidget* view = window->Engine()->View();
  // Stands in for a focusable element of the UI. It is a child of the view, which therefore
  // deletes it, and it needs its own show() because the parent is already visible and a hidden
  // widget cannot hold the focus.
  auto* list = new QWidget(view);
  list->setFocusPolicy(Qt::StrongFocus);
  list->show();
  // hasFocus() is true only in the active window, so activation has to come before any focus
  // check.
  window->activateWindow();
  ASSERT_TRUE(run_until([&] { return window->isActiveWindow(); }));
  list->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(run_until([&] { return list->hasFocus(); }));

  window->resize(window->width() - 100, window->height() - 50);
  // The view following the new width shows that the resize has been handled; a focus check before
  // that would prove nothing.
  ASSERT_TRUE(run_until([&] { return view->width() == window->width(); }));
  EXPECT_TRUE(list->hasFocus()) << "a resize gave the focus to " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

  // The window is active already, so the change is sent by hand; sendEvent runs the handler before
  // it returns, and the focus can be checked straight away.
  QEvent activation(QEvent::ActivationChange);
  QCoreApplication::sendEvent(window, &activation);
  EXPECT_TRUE(list->hasFocus()) << "turning active gave the focus away";

  // The title band's search box clicked into, which activates the window:
  // the typing goes to the box.
  window->SearchBox()->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(run_until([&] { return window->SearchBox()->hasFocus(); }));
  QCoreApplication::sendEvent(window, &activation);
  EXPECT_TRUE(window->SearchBox()->hasFocus()) << "turning active took the focus from the search box";

  // A click on the band (a maximise, a drag of the caption, the volume) and
  // its release leave the keys with the UI's element.
  window->SearchBox()->clearFocus();
  list->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(run_until([&] { return list->hasFocus(); }));
  // The same command toggles, so the first pass maximises and the second restores.
  for (const char* step : {"maximised", "restored"}) {
    window->HandleMenuCommand(kMaximizeCommand);
    EXPECT_TRUE(list->hasFocus()) << step << ": the focus went to "
                                  << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                  : "nothing");
  }
  // Aimed at the middle of the width and y = 10, inside the 30 px band. The release below names
  // the left button but reports none as held, as a real release does.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(window->width() / 2.0, 10), QPointF(window->width() / 2.0, 10),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(window->width() / 2.0, 10),
                      QPointF(window->width() / 2.0, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
  EXPECT_TRUE(list->hasFocus()) << "a click on the band took the keys";

  // Focus outside the UI layer (none at all here) still ends up in the layer.
  window->SearchBox()->clearFocus();
  // With neither the box nor the list focused, activation has to pick a target; either the list or
  // the view's root is accepted.
  list->clearFocus();
  QCoreApplication::sendEvent(window, &activation);
  EXPECT_TRUE(list->hasFocus() || view->hasFocus());
}

TEST_F(WindowTest, DatabaseKeyIsTheSameForEveryWindowAndCall) {
  OrvelWindow* first = open_first_window();
  OrvelWindow* second = registry->CreateNewWindow(first);
  ASSERT_TRUE(second);
  // Returns the key bytes, or an empty vector when the reply is not a success. The responder
  // writes into a local by reference, so this relies on the reply coming before HandleMethodCall
  // returns.
  auto key_of = [](channel::MethodChannelHandler& handler) {
    std::vector<uint8_t> key;
    toolkit::messaging::MethodResult result(toolkit::messaging::Responder([&](toolkit::messaging::Bytes bytes) {
      auto reply = toolkit::codec::decode_envelope(bytes);
      if (reply && reply->kind == toolkit::codec::MethodReply::Kind::success)
        key = std::get<std::vector<uint8_t>>(reply->value);
    }));
    handler.HandleMethodCall({"getDatabaseEncryptionKey", {}}, result);
    return key;
  };
  std::vector<uint8_t> key = key_of(*first->ChannelHandler());
  // Has to stop the test on failure: two failed calls both give an empty key, and the comparisons
  // below would then pass.
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(key_of(*first->ChannelHandler()), key);
  EXPECT_EQ(key_of(*second->ChannelHandler()), key);
  std::filesystem::path keyFile = folder / "home" / "Orvel" / "db.key";
  EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);

  // A damaged key file is an error, and it stays for whoever can mend it.
  { std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << "damaged"; }
  // The key was served moments ago, yet the damage is noticed, so the file is consulted again on a
  // later call.
  EXPECT_EQ(reply_of(*second->ChannelHandler(), "getDatabaseEncryptionKey"), "DB_KEY_ERROR");
  EXPECT_EQ(testing_support::read_file(keyFile.string()), "damaged");
}

TEST(WindowPlacement, RightLeftBelowOrALargeOffset) {
  struct Row {
    QRect current;
    QSize size;
    QRect work;
    PlacementSide side;
    QPoint origin;
  };
  // Shared by the rows that need no special width. In the row for the left side, gap =
  // (1920-800)/8 = 140: to the right, 1900 + 140 + 800 passes 1920, while to the left 1100 - 140 -
  // 800 = 160 fits.
  const QRect work(0, 0, 1920, 1040);
  const std::vector<Row> rows = {
      // Nothing fits beside or below: dx = 640/4 = 160, dy = 320/4 = 80.
      {QRect(100, 100, 1280, 720), QSize(1280, 720), work, PlacementSide::offset, QPoint(260, 180)},
      // Far left of a wide area: gap = (3840-800)/8 = 380, lowered to 200.
      {QRect(0, 0, 800, 600), QSize(800, 600), QRect(0, 0, 3840, 2160), PlacementSide::right, QPoint(1000, 0)},
      // Gap = (1920-600)/8 = 165.
      {QRect(0, 10, 600, 500), QSize(600, 500), QRect(0, 0, 1920, 1080), PlacementSide::right, QPoint(765, 10)},
      {QRect(1100, 0, 800, 400), QSize(800, 400), work, PlacementSide::left, QPoint(160, 0)},
      // Below: gap = (1040-400)/6 = 106.
      {QRect(500, 0, 1000, 400), QSize(1000, 400), work, PlacementSide::below, QPoint(500, 506)},
      // The offset would leave the area, so it restarts 50 px in.
      {QRect(900, 400, 1000, 620), QSize(1000, 620), work, PlacementSide::offset, QPoint(50, 50)},
  };
  for (const auto& row : rows) {
    Placement p = PlaceNewWindow(row.current, row.size, row.work);
    // The expected origin differs in each row, so printing it tells which row failed.
    EXPECT_EQ(p.side, row.side) << row.origin.x() << "," << row.origin.y();
    EXPECT_EQ(p.origin, row.origin);
  }
}

TEST(WindowPlacement, AWindowIsKeptOnItsWorkAreaAtAnyScale) {
  struct Row {
    const char* what;
    QRect window, work, fitted;
  };
  const std::vector<Row> rows = {
      {"fits already: unchanged", QRect(100, 100, 1280, 720), QRect(0, 0, 1920, 1040), QRect(100, 100, 1280, 720)},
      // 1920 x 1080 pixels at scale 2 is a 960 x 540 work area.
      {"scale 2: the default size shrinks to the area", QRect(0, 0, 1280, 720), QRect(0, 0, 960, 540),
       QRect(0, 0, 960, 540)},
      {"sticks out right and below: moved in", QRect(800, 500, 640, 360), QRect(0, 0, 960, 540),
       QRect(320, 180, 640, 360)},
      {"a panel on the left: the area's origin counts", QRect(0, 0, 1280, 720), QRect(60, 0, 900, 540),
       QRect(60, 0, 900, 540)},
      {"no work area known: unchanged", QRect(0, 0, 1280, 720), QRect(), QRect(0, 0, 1280, 720)},
  };
  // A window that sticks out is moved before it is shrunk: 640 x 360 in 960 x 540 keeps its size
  // and lands at 960 - 640 = 320 and 540 - 360 = 180.
  for (const auto& row : rows) EXPECT_EQ(FitIntoWorkArea(row.window, row.work), row.fitted) << row.what;
}

}  // namespace
}  // namespace orvel::window
