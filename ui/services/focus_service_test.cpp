// Focus zones, debounced focus listeners, the standard page keys, the
// navigation state's notifications and the about dialog, on a test window.
#include "services/focus_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/about_dialog.h"
#include "home/focus_failsafe.h"
#include "state/navigation_service.h"
#include "support/ui_test_window.h"
#include "utils/focus_debouncer.h"
#include "widgets/focus_helpers.h"
#include "widgets/route_aware_widget.h"
#include "window_context/window_context.h"

namespace app {
namespace {

// Gives each test an active window with one page as the root route and a fallback node on it.
// Tests read focus through the debug label of the primary node, so the labels passed to `panel`
// and the nodes are what the expectations compare.
class FocusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keyboard focus follows the active window, so the tests stop here if the window did not
    // become active.
    ASSERT_TRUE(window.isActive());
    page = new QWidget;
    page->setMinimumSize(400, 300);
    root = context().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    fallback = new toolkit::FocusNode(page, "Fallback");
    service().setFallbackNode(fallback);
    settle();
  }
  toolkit::WindowContext& context() { return window.context(); }
  FocusService& service() { return context().service<FocusService>(); }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      // `processEvents` does not deliver `deleteLater` requests, so they are sent explicitly.
      // Several rounds let work posted by one round finish in the next.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // A visible panel on the page with a scope and one focusable row.
  toolkit::FocusScope* panel(const QString& name) {
    auto* widget = new QWidget(page);
    widget->resize(50, 50);
    widget->show();
    auto* scope = new toolkit::FocusScope(widget, name);
    auto* row = new QWidget(widget);
    row->resize(10, 10);
    row->show();
    new toolkit::FocusNode(row, name + " row");
    return scope;
  }
  QString focused() {
    auto* node = context().focus().primaryFocus();
    // An empty string means that no node has the primary focus.
    return node ? node->debugLabel() : QString();
  }

  toolkit::testing::UiTestWindow window;
  QWidget* page = nullptr;
  toolkit::Route* root = nullptr;
  toolkit::FocusNode* fallback = nullptr;
};

TEST_F(FocusFixture, ZonesByPriorityAndOrderWithTheShellAsFallback) {
  EXPECT_EQ(service().highestPriorityZone(), std::nullopt);
  service().restoreToActiveZone();
  EXPECT_EQ(focused(), "Fallback");

  auto* drawer = panel("drawer");
  auto* end = panel("end");
  service().registerZone(FocusZone::drawer, drawer);
  service().registerZone(FocusZone::endDrawer, end);
  EXPECT_EQ(service().highestPriorityZone(), FocusZone::endDrawer);
  // Registering `drawer` again moves it behind `endDrawer` in the list; both have priority 10.
  service().registerZone(FocusZone::drawer, drawer);  // equal priority: the latest wins
  EXPECT_EQ(service().highestPriorityZone(), FocusZone::drawer);

  auto* sheet = panel("sheet");
  auto* search = panel("search");
  // `search` (25) is registered before `bottomSheet` (20) and still wins, so order counts only
  // between equal priorities.
  service().registerZone(FocusZone::search, search);
  service().registerZone(FocusZone::bottomSheet, sheet);
  EXPECT_EQ(service().highestPriorityZone(), FocusZone::search);
  service().restoreToActiveZone();
  // The request went to the scope, but the focus lands on the row inside it.
  EXPECT_EQ(focused(), "search row");
  // A search list that cannot take focus sends focus to the shell, not to the sheet.
  search->widget()->hide();
  service().restoreToActiveZone();
  EXPECT_EQ(focused(), "Fallback");
  // A zone whose screen has gone cannot take focus either.
  delete search->widget();
  // The entry stays in the list after its scope is deleted, only its weak pointer is null. It is
  // still the highest zone, so the sheet is not tried.
  service().restoreToActiveZone();
  EXPECT_EQ(focused(), "Fallback");
  // Removing the entry is what lets the next zone, the sheet, have its turn.
  service().unregisterZone(FocusZone::search);
  service().restoreToActiveZone();
  EXPECT_EQ(focused(), "sheet row");
  EXPECT_EQ(toString(FocusZone::bottomSheet), "FocusZone.bottomSheet");

  // Resuming leaves a held focus alone and repairs a lost one.
  fallback->requestFocus();
  service().handleAppResumed();
  settle();
  EXPECT_EQ(focused(), "Fallback");
  fallback->unfocus();
  service().handleAppResumed();
  // The repair is a queued event, so nothing has moved until the events are run.
  settle();
  EXPECT_EQ(focused(), "sheet row");
}

TEST_F(FocusFixture, DebounceRunsTheLastCallOfAKeyAfterAHundredMilliseconds) {
  FocusDebouncer& debouncer = context().service<FocusDebouncer>();
  std::vector<std::string> ran;
  // The calls for "a" come at 0, 20 and 40 ms; each replaces the one still waiting and starts its
  // 100 ms again.
  for (int i = 0; i < 3; ++i) {
    debouncer.debounce("a", [&ran, i] { ran.push_back("a" + std::to_string(i)); });
    window.clock().advance(toolkit::Millis(20));
  }
  debouncer.debounce("b", [&ran] { ran.push_back("b"); });
  // Now 60 ms: the third "a" came at 40 ms, "b" at 60 ms.
  window.clock().advance(toolkit::Millis(79));
  // The clock is at 60 + 79 = 139 ms, one short of the 140 ms at which the third "a" is due.
  EXPECT_TRUE(ran.empty());
  window.clock().advance(toolkit::Millis(1));  // 100 ms after the third "a"
  EXPECT_EQ(ran, (std::vector<std::string>{"a2"}));
  // At 160 ms "b" is due, 100 ms after its own call; the calls for "a" did not delay it, as each
  // key waits separately.
  window.clock().advance(toolkit::Millis(20));
  EXPECT_EQ(ran, (std::vector<std::string>{"a2", "b"}));
  EXPECT_FALSE(debouncer.isPending("a"));

  // Focus listeners: fast moves over three rows run the action once; a
  // screen that goes cancels what it left pending.
  auto* rows = panel("rows");
  std::vector<toolkit::FocusNode*> nodes;
  for (int i = 0; i < 3; ++i) {
    auto* row = new QWidget(rows->widget());
    row->show();
    nodes.push_back(new toolkit::FocusNode(row, QString("row %1").arg(i)));
  }
  int changes = 0;
  {
    FocusDebounceListeners listeners(debouncer);
    // The three nodes share the key "settings", so a focus change on one replaces the action left
    // waiting by another.
    for (auto* node : nodes) listeners.addDebouncedFocusListener(node, [&changes] { ++changes; }, "settings");
    for (auto* node : nodes) {
      node->requestFocus();
      settle();
    }
    window.clock().advance(toolkit::Millis(100));
    EXPECT_EQ(changes, 1);
    // Leaves one action waiting when the block ends. The debouncer belongs to the window and lives
    // on, so the listeners' destructor has to cancel it; `changes` staying at 1 shows that it did.
    nodes[0]->requestFocus();
    settle();
    EXPECT_TRUE(debouncer.isPending("settings"));
  }
  window.clock().advance(toolkit::Millis(100));
  EXPECT_EQ(changes, 1);
}

TEST_F(FocusFixture, StandardPageKeysMoveOnDownsAndLeaveOnBack) {
  int backs = 0;
  auto* scope = panel("form");
  auto* second = new QWidget(scope->widget());
  // Places the second row below the first, which covers the top 10 pixels, so that Down and Up
  // have somewhere to go.
  second->move(0, 20);
  second->resize(10, 10);
  second->show();
  new toolkit::FocusNode(second, "form second");
  scope->requestFocus();
  ASSERT_EQ(focused(), "form row");
  struct Case {
    toolkit::KeyPhase phase;
    int key;
    toolkit::KeyResult result;
    int backs;
    const char* focus;
  };
  // The cases run in order and build on each other: each starts with the focus the previous one
  // left, and `backs` is the running total, not the count for one case. The first shows that
  // releasing Escape does not go back; only the press in the last case does.
  const Case cases[] = {
      {toolkit::KeyPhase::Up, Qt::Key_Escape, toolkit::KeyResult::Ignored, 0, "form row"},
      {toolkit::KeyPhase::Down, Qt::Key_Down, toolkit::KeyResult::Handled, 0, "form second"},
      {toolkit::KeyPhase::Down, Qt::Key_Up, toolkit::KeyResult::Handled, 0, "form row"},
      {toolkit::KeyPhase::Down, Qt::Key_Left, toolkit::KeyResult::Ignored, 0, "form row"},
      {toolkit::KeyPhase::Down, Qt::Key_Escape, toolkit::KeyResult::Handled, 1, "form row"},
  };
  for (const Case& c : cases) {
    toolkit::KeyEvent event;
    event.phase = c.phase;
    event.key = c.key;
    EXPECT_EQ(FocusHelpers::handleStandardKeyEvents(event, page, [&backs] { ++backs; }), c.result) << c.key;
    EXPECT_EQ(backs, c.backs);
    EXPECT_EQ(focused(), c.focus);
  }

  // The shortcut form: back pops the page that holds it.
  auto* form = new QWidget;
  auto* button = new QPushButton("Save", form);
  auto* pushed = context().navigator().push(form, toolkit::RouteOptions{toolkit::RouteKind::Page, "/form"});
  FocusHelpers::createShortcutsWidget(form, form);
  (void)button;
  settle();
  // The future is fetched before the key press, so the check after the pop does not need `pushed`
  // any more.
  auto result = pushed->result();
  // The key goes to the widget that really has the keyboard, so it takes the same way as a user's
  // press.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_TRUE(result.isReady());
  EXPECT_EQ(context().navigator().current(), root);
}

TEST_F(FocusFixture, TheFailsafeLeavesTheKeyboardToAHostControlBeingTypedInto) {
  // The host's title band search box: in the same window, outside the UI's root.
  auto* box = new QLineEdit(window.root()->window());
  box->setGeometry(0, 0, 150, 20);
  box->show();
  box->setFocus();
  settle();
  ASSERT_TRUE(box->hasFocus());
  EXPECT_FALSE(FocusService::nothingHoldsFocus(context()));
  FocusFailsafeManager failsafe(context(), {});
  failsafe.start();
  // Three seconds on the window's clock give the failsafe time to act; it must leave the box
  // alone.
  window.clock().advance(toolkit::Millis(3000));
  settle();
  EXPECT_TRUE(box->hasFocus()) << "the typing goes on";
  EXPECT_NE(focused(), "Fallback");

  // The window itself holding the keyboard is lost focus: the failsafe acts.
  window.root()->window()->setFocus();
  settle();
  EXPECT_TRUE(FocusService::nothingHoldsFocus(context()));

  // Back in the UI with no node focused, the failsafe acts.
  window.root()->setFocus();
  // The root widget has the keyboard here, but that is a container without a focused node, so
  // focus still counts as lost. The same three seconds as before now bring the fallback node into
  // focus.
  settle();
  ASSERT_TRUE(FocusService::nothingHoldsFocus(context()));
  window.clock().advance(toolkit::Millis(3000));
  settle();
  EXPECT_EQ(focused(), "Fallback");
  // Stopped before the box is deleted, so the failsafe does not react to the focus change of the
  // clean-up.
  failsafe.stop();
  delete box;
}

TEST(NavigationServiceTest, EachSetterNotifiesOnlyOnChange) {
  NavigationService service;
  int notified = 0;
  service.addListener(nullptr, [&notified] { ++notified; });
  const std::vector<std::function<void()>> setters = {
      [&] { service.setCurrentProviderName("A"); },
      [&] { service.setCurrentCategoryIndex("12"); },
      [&] { service.setCurrentCategoryName(QString("News")); },
      [&] { service.setLastListType("vods"); },
      [&] { service.setLastVodStreamId(QString("7")); },
      [&] { service.setLastSeriesId(QString("9")); },
      [&] { service.setLastSeriesSeasonNum(2); },
      [&] { service.setLastSeriesEpisodeNum(5); },
      [&] { service.setLastSeriesName(QString("Show")); },
      [&] { service.setLastSeriesYear(QString("2020")); },
      [&] { service.setIsSubScreenActive(true); },
  };
  for (size_t i = 0; i < setters.size(); ++i) {
    // The second call passes the same value and must stay silent, so the count grows by one per
    // setter: 1 after the first pair, 11 after the last.
    setters[i]();
    setters[i]();
    EXPECT_EQ(notified, static_cast<int>(i + 1)) << i;
  }
  // Starts from 11: "vods" to "tv" makes 12, season 2 to none makes 13, and none to none adds
  // nothing.
  service.setLastListType("tv");
  service.setLastSeriesSeasonNum(std::nullopt);
  service.setLastSeriesSeasonNum(std::nullopt);
  EXPECT_EQ(notified, 13);
  // The map is changed through a reference, so no setter runs that could notify.
  service.lastCategoryIdMap()["A"] = "12";  // the maps notify nobody
  EXPECT_EQ(notified, 13);
}

TEST_F(FocusFixture, AboutDialogClosesOnBackAndOnOkAndTakesItsNodeAlong) {
  // Each pass opens a new dialog and must end on the root route, so the second key starts from the
  // same state as the first.
  for (int how : {Qt::Key_Escape, Qt::Key_Return}) {
    auto closed = aboutPop(page, {"2026-12-15T08:00:00Z", "Qt 6.4", "1.0.0"});
    settle();
    auto* node = qobject_cast<toolkit::FocusNode*>(context().focus().primaryFocus());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->debugLabel(), "AboutDialogButtonFocus");
    // The weak pointer turns null when the node is destroyed. That shows the node went with the
    // dialog, which a closed route alone would not prove.
    QPointer<toolkit::FocusNode> watched(node);
    auto* body = context().navigator().current()->content()->findChild<QLabel*>("AboutBody");
    ASSERT_TRUE(body);
    // The text puts the version first, although the arguments are given as build time, Qt,
    // version.
    EXPECT_EQ(body->text(), "Version 1.0.0\nBuild Time 2026-12-15T08:00:00Z\nQt 6.4");
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(how));
    settle();
    EXPECT_TRUE(closed.isReady()) << how;
    EXPECT_TRUE(watched.isNull()) << how;
    EXPECT_EQ(context().navigator().current(), root);
  }
}

TEST_F(FocusFixture, RouteAwareContentKnowsWhetherItsPageIsOnTop) {
  toolkit::RouteObserver observer;
  context().navigator().addObserver(&observer);
  std::vector<bool> built;
  // The builder notes each `top` value it is called with and names its content after it, so the
  // test can check both how often content was built and which one is in place.
  auto* aware = new RouteAwareWidget(observer, [&built](QWidget* parent, bool top) {
    built.push_back(top);
    auto* content = new QWidget(parent);
    content->setObjectName(top ? "shown" : "empty");
    return content;
  });
  context().navigator().push(aware, toolkit::RouteOptions{toolkit::RouteKind::Page, "/grid_streams"});
  settle();
  auto* details = context().navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/details"});
  settle();
  EXPECT_FALSE(aware->isTopmost());
  EXPECT_EQ(aware->content()->objectName(), "empty");
  // The covering page is taken out by its route and not popped; the page below must notice this as
  // well.
  context().navigator().removeRoute(details);
  settle();
  EXPECT_TRUE(aware->isTopmost());
  // One build when the page appears, one when it is covered and one when it is on top again, with
  // no extra builds between.
  EXPECT_EQ(built, (std::vector<bool>{true, false, true}));
  // The builder writes to the local `built`, so its page is popped while that vector still exists.
  context().navigator().pop();
  settle();
}

}  // namespace
}  // namespace app
