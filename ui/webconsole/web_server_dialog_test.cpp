/*
 * Tests the LAN host choice, the passcode generator and the display widget. The widget tests run
 * on a test window with sources that answer from fixture fields, so no server, settings store or
 * real network interface is involved. Each sets those fields first, calls show(), which pushes the
 * display and settles it, then checks the accessors, focus or close count.
 */
#include "webconsole/web_server_dialog.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "focus/focus_manager.h"
#include "navigator/navigator.h"
#include "state/globals.h"
#include "support/ui_test_window.h"
#include "webconsole/lan_host.h"

namespace app {
namespace {

TEST(LanHost, FirstPrivateAddressInSystemOrder) {
  const std::pair<QList<QStringList>, QString> cases[] = {
      {{{"192.0.2.5"}, {"10.1.2.3"}}, "10.1.2.3"},
      {{{"172.15.0.1", "172.16.0.1"}}, "172.16.0.1"},
      {{{"172.32.0.1"}}, "172.32.0.1"},
      {{}, "localhost"},
      {{{"172.31.9.9"}, {"192.168.1.2"}}, "172.31.9.9"},  // no ranking among the ranges
  };
  for (const auto& [interfaces, host] : cases) EXPECT_EQ(resolveLanHost(interfaces), host);
}

TEST(AuthCode, FourCharactersFromTheAlphabet) {
  const QRegularExpression shape("^[a-z0-9]{4}$");
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString code = _generateAuthCode();
    EXPECT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
    seen << code;
  }
  // Among 1,679,616 codes, 200 draws contain a repeat in only about one run in a hundred, so
  // demanding more than 190 distinct ones leaves ample room for chance while catching a generator
  // that is stuck.
  EXPECT_GT(seen.size(), 190);
}

class WebServerDisplayTest : public ::testing::Test {
 protected:
  // The lambdas read the fixture's fields when called, so a test must set stored or portFails
  // before show().
  WebServerSources sources() {
    WebServerSources s;
    s.passcode = [this] { return stored; };
    s.storePasscode = [this](const QString& code) { stored = code; };
    s.syncToCore = [this](const QString& code) {
      coreCodes << code;
      return toolkit::Future<toolkit::Done>::ready({});
    };
    s.ensurePort = [this] {
      return portFails ? toolkit::Future<int>::failed({toolkit::FutureError::Kind::Failed, "bind failed"})
                       : toolkit::Future<int>::ready(6969);
    };
    // Answers false, yet the tests expect a running display: the answer must not affect startup.
    s.setWebPlatformCallbacks = [](const LocalVodProxyPlatformCallbacks&) { return toolkit::Future<bool>::ready(false); };
    s.interfaces = [] { return QList<QStringList>{{"192.0.2.5"}, {"10.1.2.3"}}; };
    return s;
  }
  // Events are processed before and after the clock moves: the first round delivers what is
  // already queued, the 20 ms step lets clock-driven work fall due, and the second round delivers
  // what that caused.
  void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    window->clock().advance(toolkit::Millis(20));
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
  }
  // Wires the route as showWebServerDialog does, but with the fixture's sources and a callback
  // that counts closes.
  WebServerDisplayWidget* show() {
    auto route = std::make_shared<QPointer<toolkit::Route>>();
    auto* display = new WebServerDisplayWidget(
        window->context(),
        [this, route] {
          ++closes;
          if (*route) window->context().navigator().removeRoute(*route);
        },
        sources());
    *route = window->context().navigator().push(display, {toolkit::RouteKind::Page, "WebServerDialog"});
    QPointer<WebServerDisplayWidget> shown(display);
    (*route)->setWillPop([shown] {
      if (shown) shown->_closeInstructions();
      return false;
    });
    settle();
    return display;
  }
  QString focused() {
    toolkit::FocusNode* node = window->context().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }

  std::unique_ptr<toolkit::testing::UiTestWindow> window = std::make_unique<toolkit::testing::UiTestWindow>();
  // Blanks on both sides make the trimming visible in the passcode, the address and the core's
  // copy.
  QString stored = "  ab12 ";
  QStringList coreCodes;
  bool portFails = false;
  int closes = 0;
};

TEST_F(WebServerDisplayTest, ShowsTheAddressAndTheTrimmedPasscode) {
  window->context().navigator().push(new QWidget, {toolkit::RouteKind::Page, "/"});
  WebServerDisplayWidget* display = show();
  ASSERT_TRUE(display->running());
  EXPECT_EQ(display->passcode(), "ab12");
  EXPECT_EQ(coreCodes, QStringList{"ab12"});
  EXPECT_EQ(display->qrAddress(), "http://10.1.2.3:6969?code=ab12");
  EXPECT_EQ(display->displayUrl(), "http://10.1.2.3:6969");
  EXPECT_EQ(focused(), "WebServerCloseButton");

  // The painted QR code carries the whole address.
  const QString zbar = QStandardPaths::findExecutable("zbarimg");
  // The skip comes after the checks above, so those still count on a machine without the reader.
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg is not installed";
  QTemporaryDir dir;
  const QString png = dir.filePath("display.png");
  ASSERT_TRUE(display->grab().save(png));
  QProcess reader;
  reader.start(zbar, {"--raw", "-q", png});
  ASSERT_TRUE(reader.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), "http://10.1.2.3:6969?code=ab12");
}

// Blanks only, so trimming leaves nothing and a code is generated; the display, the setting and
// the core must all hold the same one.
TEST_F(WebServerDisplayTest, AnEmptyPasscodeGetsANewOneEverywhere) {
  stored = "   ";
  WebServerDisplayWidget* display = show();
  ASSERT_TRUE(display->passcode().has_value());
  EXPECT_TRUE(QRegularExpression("^[a-z0-9]{4}$").match(*display->passcode()).hasMatch());
  EXPECT_EQ(stored, *display->passcode());
  EXPECT_EQ(coreCodes, QStringList{*display->passcode()});
}

TEST_F(WebServerDisplayTest, EveryWayOutClosesOnce) {
  window->context().navigator().push(new QWidget, {toolkit::RouteKind::Page, "/"});
  WebServerDisplayWidget* display = show();
  // The first Escape removes the route and the display may be deleted with it, so the later click
  // goes through a QPointer.
  QPointer<WebServerDisplayWidget> alive(display);
  window->tap(Qt::Key_Escape);
  settle();
  window->tap(Qt::Key_Backspace);
  window->context().navigator().maybePop();
  if (alive) alive->findChild<QPushButton*>("WebServerCloseButton")->click();
  settle();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(globals(window->context()).showInstructionsOverlay.value());
}

TEST_F(WebServerDisplayTest, AnArrowFocusesTheCloseButtonAndLayoutsFollowTheSize) {
  WebServerDisplayWidget* display = show();
  // Focus is taken away first; otherwise the button's initial focus would satisfy the check
  // without the arrow key.
  display->closeButtonNode()->unfocus();
  settle();
  window->tap(Qt::Key_Left);
  settle();
  EXPECT_EQ(focused(), "WebServerCloseButton");
  display->resize(1000, 700);
  settle();
  EXPECT_EQ(display->layout(), WebServerLayout::wide);
  display->resize(800, 700);
  settle();
  EXPECT_EQ(display->layout(), WebServerLayout::medium);
  display->resize(500, 700);
  settle();
  EXPECT_EQ(display->layout(), WebServerLayout::compact);
}

// The passcode was already set when the port request failed, so its absence here shows that
// failed() cleared it.
TEST_F(WebServerDisplayTest, AFailedStartShowsNotRunning) {
  portFails = true;
  WebServerDisplayWidget* display = show();
  EXPECT_FALSE(display->running());
  EXPECT_FALSE(display->passcode().has_value());
  EXPECT_EQ(display->displayUrl(), "N/A");
}

}  // namespace
}  // namespace app
