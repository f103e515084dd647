/*
 * Drives the toasts and the message bar with a fake clock, so expiry is checked at exact
 * milliseconds without real waiting. The window is shown first because both widgets' visibility
 * depends on it, and the steps of the clock add up from one check to the next.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "overlay/message_bar.h"
#include "overlay/toast_overlay.h"

namespace toolkit {
namespace {

TEST(ToastOverlayTest, ToastsExpireOnTheFakeClockEachAfterItsOwnDuration) {
  FakeClock clock;
  QWidget window;
  window.resize(640, 480);
  ToastOverlay toasts(clock, &window);
  window.show();
  toasts.show("Saved", ToastOverlay::kLong);
  clock.advance(Millis(1000));
  toasts.show("Copied", ToastOverlay::kShort);
  EXPECT_EQ(toasts.texts(), (QStringList{"Saved", "Copied"}));
  EXPECT_TRUE(toasts.isVisible());
  // The time is now 3999. The long toast ends at 5000 and the short one, started at 1000, at 4000,
  // so both must still be there.
  clock.advance(Millis(2999));
  EXPECT_EQ(toasts.texts().size(), 2);
  clock.advance(Millis(1));  // 4000: the short one ends
  EXPECT_EQ(toasts.texts(), (QStringList{"Saved"}));
  clock.advance(Millis(1000));  // 5000: the long one ends
  EXPECT_TRUE(toasts.texts().isEmpty());
  // With its last toast gone the overlay hides itself too.
  EXPECT_FALSE(toasts.isVisible());
  // Widgets added later stay below the toasts.
  toasts.show("Again");
  auto* later = new QWidget(&window);
  later->show();
  // Qt keeps sibling widgets in stacking order, so the last child is the topmost one.
  EXPECT_EQ(window.children().last(), &toasts);
}

TEST(MessageBarTest, ReplacesExpiresAndRunsItsAction) {
  FakeClock clock;
  QWidget window;
  window.resize(640, 480);
  MessageBar bar(clock, &window);
  window.show();
  bar.showMessage("Connection lost", Millis(4000));
  clock.advance(Millis(3000));
  int retried = 0;
  // Shown at 3000 for 4000 ms, so it is due at 7000; the first message was due at 4000.
  bar.showMessage("Sync failed", Millis(4000), "RETRY", [&] { ++retried; });
  clock.advance(Millis(1500));  // the first message's time is over, the second still shows
  EXPECT_EQ(bar.text(), "Sync failed");
  // Compares bottom edges to check that the bar sits flush with the window.
  EXPECT_EQ(bar.geometry().bottom(), window.rect().bottom());
  bar.findChild<QPushButton*>()->click();
  EXPECT_EQ(retried, 1);
  // Pressing the action also closes the bar, long before its time is up.
  EXPECT_FALSE(bar.isShowing());
  bar.showMessage("Bye", Millis(100));
  // A message ends as soon as the clock reaches its duration, not one tick later.
  clock.advance(Millis(100));
  EXPECT_FALSE(bar.isShowing());
}

}  // namespace
}  // namespace toolkit
