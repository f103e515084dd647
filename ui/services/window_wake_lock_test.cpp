// Each window's keep-awake lock on a private session bus: the test starts its
// own dbus-daemon (a socket in a temporary folder), serves a fake screen
// saver on it, and joins two windows' locks to it by connections of their own.
#include "services/window_wake_lock.h"

#include <gtest/gtest.h>

#include <set>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/event_loop_wait.h"

namespace app {
namespace {

// org.freedesktop.ScreenSaver's Inhibit and UnInhibit, recorded.
class FakeScreenSaver : public QDBusVirtualObject {
 public:
  QStringList calls;
  // Raised before use, so the first cookie handed out is 41 and the second 42.
  uint next = 40;
  std::set<uint> held;

  QString introspect(const QString&) const override { return {}; }
  // Returning false marks a message as not handled, and Qt then answers the caller with an error.
  // The calls list keeps the order of arrival, while held shows which cookies are still out.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.ScreenSaver") return false;
    const QVariantList args = message.arguments();
    if (message.member() == "Inhibit" && args.size() == 2) {
      const uint cookie = ++next;
      held.insert(cookie);
      calls << QStringLiteral("Inhibit %1 %2 -> %3").arg(args[0].toString(), args[1].toString()).arg(cookie);
      connection.send(message.createReply(QVariant::fromValue(cookie)));
      return true;
    }
    if (message.member() == "UnInhibit" && args.size() == 1) {
      const uint cookie = args[0].toUInt();
      held.erase(cookie);
      calls << QStringLiteral("UnInhibit %1").arg(cookie);
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
};

class WindowWakeLockBus : public ::testing::Test {
 protected:
  // The daemon picks a random socket name inside the folder and prints the resulting address on
  // standard output, so the address has to be read back before anyone can connect. Staying in the
  // foreground keeps it a child process that TearDown can stop.
  void SetUp() override {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(folder.isValid());
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                 "--address=unix:dir=" + folder.path()});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    ASSERT_TRUE(toolkit::testing::run_until([&] { return daemon.canReadLine(); }, 10000)) << "no bus address";
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
  }
  void TearDown() override {
    for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
    // TearDown also runs after a skipped SetUp, when no daemon was started. A daemon that ignores
    // the polite request for 5 seconds is killed, and the last wait lets the process end before
    // its QProcess is destroyed.
    if (daemon.state() != QProcess::NotRunning) {
      daemon.terminate();
      if (!daemon.waitForFinished(5000)) daemon.kill();
      daemon.waitForFinished(5000);
    }
  }
  // Each name opens a connection of its own, which is what makes two locks in one process look
  // like two windows. The names are kept so that TearDown can close them.
  QDBusConnection connect(const QString& name) {
    names << name;
    return QDBusConnection::connectToBus(address, name);
  }
  // The object is registered before the service name, so a caller who finds the name also finds
  // the object. A failed assertion leaves just this helper, hence the ASSERT_NO_FATAL_FAILURE
  // around its calls.
  void serveScreenSaver() {
    QDBusConnection bus = connect("saver");
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver));
    ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
  }
  template <typename T>
  bool ready(const toolkit::Future<T>& future) {
    return toolkit::testing::run_until([&] { return future.isReady(); }, 10000);
  }

  // Declared first and so destroyed last, which keeps the socket's folder in place until the
  // daemon's QProcess is gone.
  QTemporaryDir folder;
  QProcess daemon;
  QString address;
  QStringList names;
  FakeScreenSaver saver;
};

TEST_F(WindowWakeLockBus, EachWindowHoldsAndGivesBackItsOwnInhibition) {
  ASSERT_NO_FATAL_FAILURE(serveScreenSaver());
  WindowWakeLock first(connect("first"));
  WindowWakeLock second(connect("second"));
  auto a = first.enable();
  ASSERT_TRUE(ready(a));
  ASSERT_TRUE(a.hasValue() && a.value());
  auto b = second.enable();
  ASSERT_TRUE(ready(b));
  ASSERT_TRUE(first.isHeld() && second.isHeld());
  EXPECT_EQ(saver.calls, (QStringList{"Inhibit Orvel Playing video -> 41", "Inhibit Orvel Playing video -> 42"}));
  auto again = first.enable();
  EXPECT_TRUE(again.isReady()) << "a held lock asks nothing more";

  first.disable();
  // disable answers before the screen saver has seen the message, so the test waits for the effect
  // on the other side.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return saver.held.size() == 1; }, 10000));
  EXPECT_EQ(saver.held, std::set<uint>{42}) << "the other window keeps its inhibition";
  EXPECT_FALSE(first.isHeld());
  EXPECT_TRUE(second.isHeld());
}

TEST_F(WindowWakeLockBus, AGiveBackBeforeTheAnswerAndAWindowClosingReleaseTheInhibition) {
  ASSERT_NO_FATAL_FAILURE(serveScreenSaver());
  {
    WindowWakeLock lock(connect("early"));
    auto held = lock.enable();
    lock.disable();  // before the bus has answered
    ASSERT_TRUE(ready(held));
    // The lock sends UnInhibit from its handler of the Inhibit reply. Both calls are awaited here,
    // since the second can reach the screen saver after the future is ready.
    ASSERT_TRUE(toolkit::testing::run_until([&] { return saver.calls.size() == 2; }, 10000)) << saver.calls.size();
    EXPECT_TRUE(saver.held.empty()) << saver.calls.join("; ").toStdString();
    EXPECT_FALSE(lock.isHeld());
  }
  {
    WindowWakeLock closing(connect("closing"));
    auto held = closing.enable();
    ASSERT_TRUE(ready(held));
    ASSERT_EQ(saver.held.size(), 1u);
  }  // the window's lock goes with its window
  EXPECT_TRUE(toolkit::testing::run_until([&] { return saver.held.empty(); }, 10000));
}

// The bus works but nobody owns the service name, so the call comes back as an error and the
// future fails without a cookie.
TEST_F(WindowWakeLockBus, NoScreenSaverOnTheBusHoldsNothing) {
  WindowWakeLock lock(connect("alone"));
  auto held = lock.enable();
  ASSERT_TRUE(ready(held));
  EXPECT_TRUE(held.hasError());
  EXPECT_FALSE(lock.isHeld());
}

}  // namespace
}  // namespace app
