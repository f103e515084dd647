/*
 * Drives the focus manager with real Qt events in a shown window and checks which nodes hear a
 * key, where the focus goes and what is left for Qt. Each test builds its widgets and nodes under
 * one root, shows the window, sets a starting focus and then sends keys. Plain releases arrive
 * later from the event loop, so tests that expect one wait for it. The last test needs no window
 * and checks only how select and back keys are classified.
 */
#include "focus/focus_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

// A shown, active window with a root view, so Qt focus works offscreen.
class FocusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    root = new QWidget(window.get());
    root->setGeometry(0, 0, 400, 300);
    manager = std::make_unique<FocusManager>(root);
  }
  // Called after a test has built its widgets: children added to a visible parent stay hidden, and
  // a hidden widget's node refuses the focus.
  void show() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QWidget* box(QWidget* parent, int x, int y, int w = 50, int h = 50) {
    auto* b = new QWidget(parent);
    b->setGeometry(x, y, w, h);
    return b;
  }
  void send(QEvent::Type type, int key, bool auto_repeat = false, quint64 timestamp = 0) {
    QKeyEvent event(type, key, Qt::NoModifier, 0, 0, 0, QString(), auto_repeat);
    event.setTimestamp(timestamp);
    // Sent to the focused widget, or to the root when there is none, so the target is within the
    // manager's UI.
    QWidget* target = window->focusWidget() ? window->focusWidget() : root;
    QApplication::sendEvent(target, &event);
  }
  std::unique_ptr<QWidget> window;
  QWidget* root = nullptr;
  // Declared after the window so that it is destroyed first, while the root it watches still
  // exists.
  std::unique_ptr<FocusManager> manager;
};

TEST_F(FocusFixture, KeysBubbleFromThePrimaryFocusToTheFirstHandler) {
  QWidget* panel_widget = box(root, 0, 0, 200, 200);
  QWidget* child_widget = box(panel_widget, 10, 10);
  auto* panel = new FocusScope(panel_widget, "panel");
  auto* child = new FocusNode(child_widget, "child");
  std::vector<std::string> log;
  child->setOnKey([&](FocusNode&, const KeyEvent& e) {
    log.push_back("child");
    return e.key == Qt::Key_B ? KeyResult::Handled : KeyResult::Ignored;
  });
  panel->setOnKey([&](FocusNode&, const KeyEvent& e) {
    log.push_back("panel");
    return e.key == Qt::Key_A ? KeyResult::Handled : KeyResult::Ignored;
  });
  int panel_focus_changes = 0;
  // Counts changes of the panel's own state, which turns true once when the child below it gets
  // the focus.
  QObject::connect(panel, &FocusNode::focusChanged, [&](bool) { ++panel_focus_changes; });
  show();
  child->requestFocus();
  EXPECT_EQ(manager->primaryFocus(), child);
  EXPECT_TRUE(panel->hasFocus());
  EXPECT_FALSE(panel->hasPrimaryFocus());
  EXPECT_EQ(panel->focusedChild(), child);
  EXPECT_EQ(panel_focus_changes, 1);

  send(QEvent::KeyPress, Qt::Key_B);
  send(QEvent::KeyPress, Qt::Key_A);
  send(QEvent::KeyPress, Qt::Key_C);
  // B stops at the child, A is passed on and stops at the panel, and C is heard by both and
  // handled by neither: 1 + 2 + 2 entries.
  EXPECT_EQ(log, (std::vector<std::string>{"child", "child", "panel", "child", "panel"}));

  // Focusing the scope goes back to the child it remembers.
  child->unfocus();
  EXPECT_EQ(manager->primaryFocus(), nullptr);
  panel->requestFocus();
  EXPECT_EQ(manager->primaryFocus(), child);
}

TEST_F(FocusFixture, DownRepeatUpIncludingX11AutoRepeatPairs) {
  auto* node = new FocusNode(box(root, 0, 0), "list");
  std::vector<KeyPhase> phases;
  node->setOnKey([&](FocusNode&, const KeyEvent& e) {
    phases.push_back(e.phase);
    return KeyResult::Handled;
  });
  show();
  node->requestFocus();

  // Detectable auto-repeat: flagged release/press pairs.
  send(QEvent::KeyPress, Qt::Key_Down, false, 10);
  // The flagged release at 40 is dropped and the flagged press becomes the Repeat. The release at
  // 60 is a real one and is delivered only once the event loop runs.
  send(QEvent::KeyRelease, Qt::Key_Down, true, 40);
  send(QEvent::KeyPress, Qt::Key_Down, true, 40);
  send(QEvent::KeyRelease, Qt::Key_Down, false, 60);
  ASSERT_TRUE(testing::run_until([&] { return phases.size() == 3; }));
  EXPECT_EQ(phases, (std::vector<KeyPhase>{KeyPhase::Down, KeyPhase::Repeat, KeyPhase::Up}));

  // No detectable auto-repeat: an unflagged release and press with one time stamp.
  phases.clear();
  send(QEvent::KeyPress, Qt::Key_Up, false, 100);
  // This release is held, and the press with the same stamp of 130 turns the pair into one Repeat.
  // The release at 150 has no such partner and becomes the Up.
  send(QEvent::KeyRelease, Qt::Key_Up, false, 130);
  send(QEvent::KeyPress, Qt::Key_Up, false, 130);
  send(QEvent::KeyRelease, Qt::Key_Up, false, 150);
  ASSERT_TRUE(testing::run_until([&] { return phases.size() == 3; }));
  EXPECT_EQ(phases, (std::vector<KeyPhase>{KeyPhase::Down, KeyPhase::Repeat, KeyPhase::Up}));

  // A release followed by another key is delivered before that key.
  phases.clear();
  send(QEvent::KeyPress, Qt::Key_Left, false, 200);
  send(QEvent::KeyRelease, Qt::Key_Left, false, 210);
  // No wait is needed here: the press at 220 flushes the release held since 210, so all three
  // phases are logged by the time send returns.
  send(QEvent::KeyPress, Qt::Key_Right, false, 220);
  EXPECT_EQ(phases, (std::vector<KeyPhase>{KeyPhase::Down, KeyPhase::Up, KeyPhase::Down}));
}

TEST_F(FocusFixture, ArrowsMoveByGeometryAndSelectActivates) {
  // 2 x 2 buttons; unhandled arrows move the focus, select clicks.
  std::vector<QPushButton*> buttons;
  std::vector<FocusNode*> nodes;
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(QString::number(i), root);
    // Gives columns at x = 0 and 100 and rows at y = 0 and 100, so button 2 is below button 0 and
    // button 3 is to the right of button 2.
    b->setGeometry((i % 2) * 100, (i / 2) * 100, 80, 80);
    buttons.push_back(b);
    nodes.push_back(new FocusNode(b, QString("tile-%1").arg(i)));
  }
  int clicks = 0;
  QObject::connect(buttons[3], &QPushButton::clicked, [&] { ++clicks; });
  show();
  nodes[0]->requestFocus();
  send(QEvent::KeyPress, Qt::Key_Down);
  EXPECT_EQ(manager->primaryFocus(), nodes[2]);
  send(QEvent::KeyPress, Qt::Key_Right);
  EXPECT_EQ(manager->primaryFocus(), nodes[3]) << manager->primaryFocus()->debugLabel().toStdString();
  send(QEvent::KeyPress, Qt::Key_Right);  // nothing to the right: stays
  EXPECT_EQ(manager->primaryFocus(), nodes[3]);
  // The press alone clicks, through the default action; no release is sent.
  send(QEvent::KeyPress, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(manager->nextFocus());
  EXPECT_EQ(manager->primaryFocus(), nodes[0]);  // wraps

  // A form's order stops at its ends: the focus stays on its last and first node.
  nodes[3]->requestFocus();
  // From index 3 of 4 the next index would be 4, past the end, so stop reports false and leaves
  // the focus alone.
  EXPECT_FALSE(manager->nextFocus(FocusManager::AtEnd::stop));
  EXPECT_EQ(manager->primaryFocus(), nodes[3]);
  EXPECT_TRUE(manager->previousFocus(FocusManager::AtEnd::stop));
  EXPECT_EQ(manager->primaryFocus(), nodes[2]);
  nodes[0]->requestFocus();
  EXPECT_FALSE(manager->previousFocus(FocusManager::AtEnd::stop));
  EXPECT_EQ(manager->primaryFocus(), nodes[0]);
}

TEST_F(FocusFixture, TextInputKeepsTypingAndLeavesBackToTheHandlers) {
  QWidget* dialog = box(root, 0, 0, 300, 200);
  auto* dialog_node = new FocusScope(dialog, "dialog");
  auto* edit = new QLineEdit(dialog);
  edit->setGeometry(0, 0, 200, 30);
  auto* ok = new FocusNode(box(dialog, 0, 100), "ok");
  std::vector<int> seen;
  dialog_node->setOnKey([&](FocusNode&, const KeyEvent& e) {
    // Releases bubble even when the line edit took their press, so without this check the typed
    // letters would show up in the list.
    if (e.phase != KeyPhase::Down) return KeyResult::Ignored;
    seen.push_back(e.key);
    return e.key == Qt::Key_Escape ? KeyResult::Handled : KeyResult::Ignored;
  });
  show();
  // The edit has no node of its own, so its keys bubble from the nearest one above it, the
  // dialog's.
  edit->setFocus();
  QTest::keyClicks(edit, "ab");
  QTest::keyClick(edit, Qt::Key_Left);
  QTest::keyClick(edit, Qt::Key_Down);  // left by the text field, bubbles, but moves no focus
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "ab");
  // Typing "ab" puts the cursor at 2 and Left moves it to 1, which shows that the edit kept that
  // arrow.
  EXPECT_EQ(edit->cursorPosition(), 1);
  EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Down, Qt::Key_Escape}));
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_FALSE(ok->hasFocus());
}

// Records what Qt's own delivery brings it.
class KeyRecorder : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<std::string> events;

 protected:
  void keyPressEvent(QKeyEvent* e) override { events.push_back("press " + e->text().toStdString()); }
  void keyReleaseEvent(QKeyEvent* e) override { events.push_back("release " + e->text().toStdString()); }
};

TEST_F(FocusFixture, KeysNoNodeTakesReachQtWidgetsWithTheirReleases) {
  auto* button = new QPushButton("OK", root);
  button->setGeometry(0, 0, 80, 40);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  auto* recorder = new KeyRecorder(root);
  recorder->setGeometry(0, 100, 80, 40);
  // There is no focus node here to make the widget focusable, so the test sets the policy itself.
  recorder->setFocusPolicy(Qt::StrongFocus);
  show();

  button->setFocus();
  // Space is a select key, so the default action clicks the button and the press is not sent on to
  // Qt. A second delivery would show up as a second click.
  QTest::keyClick(button, Qt::Key_Space);
  ASSERT_TRUE(testing::run_until([&] { return !button->isDown(); }));
  EXPECT_EQ(clicks, 1);

  recorder->setFocus();
  // X is neither an arrow nor a select key and no node handles it, so the press goes on to the
  // recorder and its release must follow.
  QTest::keyClick(recorder, Qt::Key_X);
  ASSERT_TRUE(testing::run_until([&] { return recorder->events.size() == 2; }));
  EXPECT_EQ(recorder->events[0], "press x");
  // Only the start is compared, because the manager builds the release event anew without any
  // text.
  EXPECT_EQ(recorder->events[1].rfind("release", 0), 0u);
}

TEST(KeySetsTest, SelectAndBackKeys) {
  struct Case {
    int key;
    quint32 scan;
    bool select;
    bool back;
  };
  // An unknown key still counts as select when its scan code is 104, which is why the select check
  // takes the whole event while the back check needs only the key. Backspace is expected to be
  // neither.
  const Case cases[] = {
      {Qt::Key_Return, 0, true, false},   {Qt::Key_Enter, 0, true, false},    {Qt::Key_Space, 0, true, false},
      {Qt::Key_Select, 0, true, false},   {Qt::Key_unknown, 104, true, false}, {Qt::Key_Escape, 0, false, true},
      {Qt::Key_Back, 0, false, true},     {Qt::Key_Backspace, 22, false, false}, {Qt::Key_A, 38, false, false},
  };
  for (const auto& c : cases) {
    KeyEvent e;
    e.key = c.key;
    e.scanCode = c.scan;
    EXPECT_EQ(isSelectKeyEvent(e), c.select) << c.key;
    EXPECT_EQ(isBackKey(c.key), c.back) << c.key;
  }
}

}  // namespace
}  // namespace toolkit
