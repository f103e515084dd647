/*
 * Runs KeepAwake against a fake screen saver over a private dbus-daemon, so the desktop's own
 * session is not involved. Both ends live in this process on separate connections, and calls and
 * replies move only while the event loop runs, hence the waits between steps. The fake records the
 * cookies it hands out and gets back, which the test compares.
 */
#include "platform/keep_awake.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>

#include "support/event_loop_wait.h"

namespace orvel::platform {
namespace {

// The screen saver, on a private bus that the test starts.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  std::vector<uint> inhibited, released;

 public slots:
  // Cookies count up from 41, so the first grant is 41 and the second 42, and a returned cookie
  // shows which grant it belongs to.
  uint Inhibit(const QString&, const QString&) {
    inhibited.push_back(next_);
    return next_++;
  }
  void UnInhibit(uint cookie) { released.push_back(cookie); }

 private:
  uint next_ = 41;
};

// Member order matters: QCoreApplication keeps references to argc and argv, so they come before
// it, and the process and the fake are built after it and destroyed before it.
struct KeepAwakeTest : ::testing::Test {
  void SetUp() override {
    // --print-address=1 writes the bus address to standard output, where it is read below;
    // --nofork keeps the daemon as the very process that TearDown kills.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(20000)) << "dbus-daemon did not start";
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection service = QDBusConnection::connectToBus(address, "screen-saver");
    ASSERT_TRUE(service.isConnected());
    // The name and object are in place before a test creates its KeepAwake, whose first request
    // would otherwise get an error reply.
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus("screen-saver");
    QDBusConnection::disconnectFromBus("player");
    daemon.kill();
    daemon.waitForFinished();
  }

  int argc = 1;
  char name[8] = "test";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  QProcess daemon;
  QString address;
  FakeScreenSaver saver;
};

TEST_F(KeepAwakeTest, HeldWhileAnyWindowHoldsAndEveryInhibitionIsGivenBack) {
  // Uses a second connection, so the calls really cross the bus to the fake.
  KeepAwake keepAwake(QDBusConnection::connectToBus(address, "player"));
  constexpr uintptr_t first = 1, second = 2;
  keepAwake.SetHeld(first, true);
  keepAwake.SetHeld(second, true);  // one inhibition for both windows
  keepAwake.SetHeld(first, true);   // asking twice holds once
  ASSERT_TRUE(toolkit::testing::run_until([&] { return keepAwake.IsInhibiting(); }));
  EXPECT_EQ(saver.inhibited, std::vector<uint>{41});

  // One window letting go leaves the other's keep-awake in place.
  keepAwake.SetHeld(first, false);
  // Gives a wrongly sent UnInhibit a chance to arrive before the check that none did.
  QCoreApplication::processEvents();
  EXPECT_TRUE(keepAwake.IsInhibiting());
  EXPECT_TRUE(saver.released.empty());
  keepAwake.SetHeld(second, false);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return saver.released.size() == 1; }));
  EXPECT_EQ(saver.released[0], 41u);

  // Let go before the screen saver answered: the late grant is returned.
  keepAwake.SetHeld(first, true);
  // No cookie exists yet, so this sends nothing; when the reply brings 42, the empty holder set
  // makes KeepAwake return it.
  keepAwake.SetHeld(first, false);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return saver.released.size() == 2; }));
  EXPECT_EQ(saver.released[1], 42u);
  EXPECT_FALSE(keepAwake.IsInhibiting());
}

TEST_F(KeepAwakeTest, WithoutABusNothingHappens) {
  KeepAwake keepAwake(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "player"));
  keepAwake.SetHeld(1, true);
  QCoreApplication::processEvents();
  // The holder is still counted, although no request goes out on an unconnected bus.
  EXPECT_TRUE(keepAwake.IsEnabled());
  EXPECT_FALSE(keepAwake.IsInhibiting());
}

}  // namespace
}  // namespace orvel::platform

#include "keep_awake_test.moc"
