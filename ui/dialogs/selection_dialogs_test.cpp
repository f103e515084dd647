/*
 * Drives the theme list, the text list and `FocusableDialogOption` on a test window with key taps.
 * Where the focus is gets read from the debug label of the focused node, and the outcome from the
 * returned futures or from what the callbacks recorded. Each step has to be followed by
 * `settle()`, since focus changes and closing pass through the event loop.
 */
#include "dialogs/selection_dialogs.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "dialogs/focusable_dialog_option.h"
#include "focus/focus_manager.h"
#include "navigator/navigator.h"
#include "state/theme_state.h"
#include "support/ui_test_window.h"

namespace app {
namespace {

// A plain page is pushed first, so that the dialogs open above something, as in the application.
class SelectionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { window.context().navigator().push(new QWidget, {toolkit::RouteKind::Page, "/"}); }
  void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
  }
  QString focused() {
    toolkit::FocusNode* node = window.context().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }
  void tap(int key) {
    window.tap(key);
    settle();
  }
  toolkit::testing::UiTestWindow window;
};

TEST_F(SelectionDialogTest, ListDialogStartsOnTheCurrentValueAndAnswersOnce) {
  SelectionDialogs dialogs;
  auto chosen = dialogs._showSelectionDialog(window.context(), "English", {"German", "English", "French"}, "Audio");
  settle();
  EXPECT_TRUE(dialogs.dialogOpen());
  EXPECT_EQ(focused(), "Choice:English");
  // Asked while the first list is still open: it is answered with no value at once, and the first
  // list stays usable.
  auto second = dialogs._showSelectionDialog(window.context(), "English", {"German"}, "Audio");
  settle();
  ASSERT_TRUE(second.hasValue());
  EXPECT_FALSE(second.value().has_value());
  // One step down from "English" is "French", the third entry.
  tap(Qt::Key_Down);
  tap(Qt::Key_Return);
  ASSERT_TRUE(chosen.hasValue());
  EXPECT_EQ(chosen.value(), "French");
  EXPECT_FALSE(dialogs.dialogOpen());

  // Opening again works because closing the first list cleared the open flag.
  auto dismissed = dialogs._showSelectionDialog(window.context(), "none of them", {"German"}, "Audio");
  settle();
  EXPECT_NE(focused(), "Choice:German");  // no entry equals the value: none takes the focus
  tap(Qt::Key_Escape);
  ASSERT_TRUE(dismissed.hasValue());
  EXPECT_FALSE(dismissed.value().has_value());
  EXPECT_FALSE(dialogs.dialogOpen());
}

TEST_F(SelectionDialogTest, ThemeDialogSwitchesTheTheme) {
  QStringList stored;
  // The callback receives the name of a newly set theme. `stored` must end with exactly one name,
  // so the starting theme is not reported.
  ThemeState theme("Orvel Blue", [&](const QString& name) { stored << name; });
  auto closed = showThemeSelectionDialog(window.context(), theme);
  settle();
  EXPECT_EQ(focused(), "Choice:Orvel Blue");
  tap(Qt::Key_Down);
  tap(Qt::Key_Return);
  EXPECT_TRUE(closed.isReady());
  EXPECT_EQ(theme.currentTheme().name, AppTheme::allThemes()[1].name);
  EXPECT_EQ(stored, QStringList{AppTheme::allThemes()[1].name});
}

TEST_F(SelectionDialogTest, FocusableOptionsRunOnSelectAndMoveOnArrows) {
  // The options add 1 and 10, so a total of 10 proves that "Two" ran once and "One" not at all.
  int ran = 0;
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  // The last argument makes this option take the first focus.
  layout->addWidget(new FocusableDialogOption("One", [&] { ++ran; }, true));
  layout->addWidget(new FocusableDialogOption("Two", [&] { ran += 10; }));
  window.context().navigator().push(panel, {toolkit::RouteKind::Dialog, "Options"});
  settle();
  EXPECT_EQ(focused(), "Option:One");
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "Option:Two");
  tap(Qt::Key_Space);
  EXPECT_EQ(ran, 10);
}

}  // namespace
}  // namespace app
