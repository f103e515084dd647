// The add-provider dialog from the right drawer's page opener, driven by keys
// through the window's FocusManager on the fake clock: when it comes, what
// it lists and focuses, where each row leads and how it fits the window.
#include "appmenu/app_menu_actions.h"

#include <QLabel>

#include "app/window_port_fills.h"
#include "drawer/drawer_environment.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "providers/provider_pages.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

// Gives the tests a shell window with the provider pages registered, plus one shared way to open
// the dialog, so a test can start from an open dialog and drive it by keys or mouse.
class AddProviderDialogTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    registerProviderPages(context());
  }
  // Lists the routes from the bottom of the stack up, so "/" comes first and the newest page last;
  // comparing the whole list also proves that nothing else was left open.
  QStringList routeNames() {
    QStringList names;
    for (toolkit::Route* route : navigator().routes()) names << route->name();
    return names;
  }
  // Opens the dialog the way the drawer's "Add Provider" entry does.
  void openDialog() {
    // The environment is filled with the real callbacks, so the name passed to openPage goes
    // through the drawer's own wiring instead of calling AppMenuActions directly.
    DrawerEnvironment real;
    fillDrawerEnvironment(context(), real);
    real.openPage("AddProviderDialog", {});
    // The two advances pin the delay exactly: nothing at 149 ms, the dialog at 150 ms. A failed
    // ASSERT here leaves this helper but not the calling test.
    advance(149);
    ASSERT_EQ(routeNames(), QStringList{"/"}) << "the dialog waits for the menu to close";
    advance(1);
    ASSERT_EQ(routeNames(), (QStringList{"/", "AddProviderDialog"}));
  }
};

TEST_F(AddProviderDialogTest, OpensAfterTheMenuSettlesWithTheRowsInOrder) {
  openDialog();
  // The focused row is noted before the first key press, so four Downs give five entries and the
  // first one shows where focus starts.
  QStringList walk{focused()};
  for (int i = 0; i < 4; ++i) {
    key(Qt::Key_Down);
    walk << focused();
  }
  EXPECT_EQ(walk, (QStringList{"Option:XStream API", "Option:M3U URL", "Option:HDHomeRun Tuner", "Option:Free Streams",
                               "Option:Plex"}));
  key(Qt::Key_Up);
  EXPECT_EQ(focused(), "Option:Free Streams");
  // Back closes it and opens nothing.
  key(Qt::Key_Escape);
  EXPECT_EQ(routeNames(), QStringList{"/"});
}

TEST_F(AddProviderDialogTest, EachRowLeavesOnlyItsPageOverTheScreenThatAsked) {
  struct Case {
    // Counted from the first row, which has the focus when the dialog opens: two Downs reach the
    // HDHomeRun row.
    int downs;
    const char* route;
    const char* closedLine;
  };
  for (const Case& c : {Case{0, "/add_xstream", "Dialog closed, navigating to AddXstream"},
                        Case{1, "/add_m3u", "Dialog closed, navigating to AddM3U"},
                        Case{2, "/add_homerun", "Dialog closed, navigating to AddHomerun"},
                        Case{3, "/free_streams", "Dialog closed, navigating to FreeStreamsPage"}}) {
    // Drops the lines of the previous round, so a match below comes from this row.
    lines.clear();
    openDialog();
    for (int i = 0; i < c.downs; ++i) key(Qt::Key_Down);
    key(Qt::Key_Return);
    advance(10);
    // Exactly two routes means the dialog is gone and the page lies directly over "/".
    EXPECT_EQ(routeNames(), (QStringList{"/", c.route})) << c.route;
    EXPECT_TRUE(said(c.closedLine)) << c.route;
    // Back to "/" alone, which openDialog() asserts at 149 ms in the next round.
    navigator().pop();
    settle();
  }
  // Free streams is a titled stand-in until its page registers the route.
  lines.clear();
  AppMenuActions::openFreeStreamsPage(context());
  settle();
  auto* title = navigator().current()->content()->findChild<QLabel*>("Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Free Streams");
}

TEST_F(AddProviderDialogTest, CancelClosesWithoutOpeningAnything) {
  openDialog();
  auto* frame = navigator().current()->content();
  auto* cancel = frame->findChild<QWidget*>("Cancel");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  settle();
  EXPECT_EQ(routeNames(), QStringList{"/"});
}

TEST_F(AddProviderDialogTest, AScreenGoneDuringTheWaitOnlyLogs) {
  auto* screen = new QWidget(window->root());
  AppMenuActions::showAddProviderDialog(screen);
  // The screen dies while the wait is still running; advancing 200 ms then passes the 150 ms mark
  // with no screen left.
  delete screen;
  advance(200);
  EXPECT_EQ(routeNames(), QStringList{"/"});
  EXPECT_TRUE(said("AppMenuActions.showAddProviderDialog: appContext became unmounted during delay."));
  EXPECT_TRUE(lines.filter("Cannot open Add Provider dialog").isEmpty());

  // A null screen is refused at once, so the log and the toast are expected without moving the
  // clock.
  AppMenuActions::showAddProviderDialog(nullptr);
  EXPECT_TRUE(said("AppMenuActions.showAddProviderDialog: appContext is not mounted. Cannot show dialog."));
  EXPECT_TRUE(said("showToastShort: Error: Cannot open Add Provider dialog (context issue)."));
}

TEST(AddProviderDialogFit, KeepsToTheWindow) {
  struct Case {
    QSize window;
    int width;
    int margin;
  };
  // The widths follow from the window: 400 gives 368 and 360 gives 328, both 32 less, while the
  // wider windows stop at 480. The height limit takes the margin twice, so 300 high with margin 8
  // leaves at most 284.
  for (const Case& c : {Case{{900, 540}, 480, 8}, Case{{1920, 1080}, 480, 16}, Case{{400, 300}, 368, 8},
                        Case{{360, 640}, 328, 16}}) {
    toolkit::testing::UiTestWindow window(c.window);
    auto* home = new QWidget;
    window.context().navigator().push(home, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    AppMenuActions::showAddProviderDialog(home);
    window.clock().advance(toolkit::Millis(150));
    QCoreApplication::processEvents();
    toolkit::Route* route = window.context().navigator().current();
    ASSERT_EQ(route->name(), "AddProviderDialog");
    const QSize hint = route->content()->sizeHint();
    EXPECT_EQ(hint.width(), c.width) << c.window.width();
    EXPECT_LE(hint.height(), c.window.height() - 2 * c.margin) << c.window.width();
    // Without this an empty size hint would pass the upper limit above.
    EXPECT_GT(hint.height(), 0);
  }
}

}  // namespace
}  // namespace app
