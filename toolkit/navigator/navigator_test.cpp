/*
 * Drives a navigator in a real, active window, since focus and visibility depend on one. The
 * fixture pushes a home page as the root; the tests put pages, a dialog and a drawer above it and
 * check vetoes, results, observer calls, geometry and focus. Result futures are taken from a route
 * before it is popped, because the pop schedules the route for deletion.
 */
#include "navigator/navigator.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "focus/focus_manager.h"
#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

class NavigatorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    focus = std::make_unique<FocusManager>(navigator);
    navigator->addObserver(&observer);
    home = navigator->push(new QLabel("home"), RouteOptions{RouteKind::Page, "/"});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Members are destroyed in reverse order, so the observer and the focus manager go first, and
  // the window then deletes the navigator as its child.
  QWidget window;
  Navigator* navigator = nullptr;
  std::unique_ptr<FocusManager> focus;
  RouteObserver observer;
  Route* home = nullptr;
};

TEST_F(NavigatorFixture, PopVetoResultsAndRouteAwareness) {
  navigator->registerPage("/grid_streams", [](const QVariant& arguments) { return new QLabel(arguments.toString()); });
  std::vector<std::string> home_events;
  observer.subscribe(home, navigator, {nullptr, [&] { home_events.push_back("pushNext"); },
                                       [&] { home_events.push_back("popNext"); }, nullptr});
  Route* grid = navigator->pushNamed("/grid_streams", "Movies");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(navigator->pushNamed("/unknown"), nullptr);
  EXPECT_FALSE(home->content()->isVisible());  // covered by a page
  Future<QVariant> result = grid->result();

  int asked = 0;
  bool allow = false;
  grid->setWillPop([&] {
    ++asked;
    return allow;
  });
  // The refused pop must leave the route on top and its result unset.
  EXPECT_FALSE(navigator->maybePop(QVariant(true)));
  EXPECT_TRUE(grid->isCurrent());
  allow = true;
  EXPECT_TRUE(navigator->maybePop(QVariant(true)));
  // One refusal and one agreement. The later maybePop() on the root stops at canPop() without
  // consulting a veto.
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(home->isCurrent());
  EXPECT_TRUE(home->content()->isVisible());
  EXPECT_FALSE(navigator->maybePop());  // the root never pops
  ASSERT_TRUE(testing::run_until([&] { return result.isReady(); }));
  EXPECT_EQ(result.value(), QVariant(true));
  EXPECT_EQ(home_events, (std::vector<std::string>{"pushNext", "popNext"}));

  // A route that refuses and runs its own leaving rule pops itself with its result.
  Route* page = navigator->pushNamed("/grid_streams");
  // The pop happens inside the veto, so maybePop() reports false although the route is gone, and
  // the result is the 42 given here rather than an empty one.
  page->setWillPop([&] {
    navigator->pop(QVariant(42));
    return false;
  });
  auto own = page->result();
  EXPECT_FALSE(navigator->maybePop());
  ASSERT_TRUE(testing::run_until([&] { return own.isReady(); }));
  EXPECT_EQ(own.value(), QVariant(42));
}

TEST_F(NavigatorFixture, ModalRoutesTakeFocusCloseOnBackOrBarrierAndGiveFocusBack) {
  auto* home_node = new FocusNode(home->content(), "home");
  // Gives the dialog a focus to remember; the last check on this node proves that it comes back.
  home_node->requestFocus();

  auto* content = new QLabel("Are you sure?");
  // The label has no layout for its buttons, so this minimum size is what keeps the dialog from
  // shrinking to its text.
  content->setMinimumSize(300, 120);
  auto* ok = new QPushButton("OK", content);
  auto* cancel = new QPushButton("Cancel", content);
  cancel->move(100, 0);
  new FocusNode(ok, "OK");
  auto* cancel_node = new FocusNode(cancel, "Cancel");
  cancel_node->setAutofocus(true);
  Route* dialog = navigator->push(content, RouteOptions{RouteKind::Dialog, "confirm"});
  EXPECT_TRUE(home->content()->isVisible());  // a dialog leaves the page visible
  EXPECT_TRUE(cancel_node->hasPrimaryFocus());  // autofocus wins over the first button
  // The content's geometry is relative to its container, so the container's position is added to
  // get navigator coordinates.
  const QRect box = dialog->content()->geometry().translated(dialog->content()->parentWidget()->pos());
  EXPECT_EQ(box.center(), navigator->rect().center());

  auto dismissed = dialog->result();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to the Cancel button, the key has to reach the route's scope, whose handler calls
  // maybePop() without a result. That is why the dismissed value is an invalid QVariant.
  QApplication::sendEvent(cancel, &escape);
  ASSERT_TRUE(testing::run_until([&] { return dismissed.isReady(); }));
  EXPECT_FALSE(dismissed.value().isValid());
  EXPECT_TRUE(home_node->hasPrimaryFocus());

  // A drawer at the end side, closed by a click on its barrier.
  Route* drawer = navigator->push(new QLabel("menu"), RouteOptions{RouteKind::Drawer, "end", DrawerSide::End, 320});
  QWidget* container = drawer->content()->parentWidget();
  EXPECT_EQ(container->geometry(), QRect(800 - 320, 0, 320, 600));
  auto closed = drawer->result();
  // The drawer covers x from 480 on, so the point (100, 300) hits its barrier, which lies above
  // the home page. A full click is needed because the barrier acts on the release.
  QTest::mouseClick(navigator->childAt(100, 300), Qt::LeftButton);
  ASSERT_TRUE(testing::run_until([&] { return closed.isReady(); }));
  EXPECT_EQ(navigator->current(), home);
}

}  // namespace
}  // namespace toolkit
