/*
 * Runs the key storage against a real D-Bus session bus, first without and then with a keyring on
 * it. The fixture starts a private bus daemon and publishes its address in
 * DBUS_SESSION_BUS_ADDRESS, which SecretStore's constructor consults when it chooses between
 * service and file. A test that needs the keyring must therefore call StartKeyring before it makes
 * any store. The tests then compare the returned key with the bytes left in the key file.
 */
#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <filesystem>
#include <fstream>

#include "platform/database_key_store.h"
#include "support/event_loop_wait.h"
#include "support/test_files.h"

namespace orvel::platform {
namespace {

// A private session bus, optionally with a real keyring (gnome-keyring) on it.
struct SessionBusTest : ::testing::Test {
  void SetUp() override {
    std::filesystem::permissions(temp.path(), std::filesystem::perms::owner_all);
    // No service folders: nothing on this bus can be started on demand, so no
    // keyring of the real home is ever woken.
    std::string config = temp.file("bus.conf");
    // The unnamed stream closes at the end of this statement, so the configuration is complete
    // before the daemon reads it.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << temp.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>";
    bus.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config), "--nofork", "--print-address=1"});
    // The daemon prints its address to standard output, so the first readable line gives the
    // address to connect to.
    ASSERT_TRUE(bus.waitForReadyRead(20000)) << "dbus-daemon did not start";
    address = QString::fromUtf8(bus.readLine()).trimmed();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
  }
  void TearDown() override {
    // The keyring goes first because it is a client of the bus.
    for (QProcess* process : {&keyring, &bus}) {
      process->kill();
      process->waitForFinished();
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // A started process does not yet own the service name, so this returns true only once the name
  // is registered on the bus, or false after 30 seconds. The daemon takes the unlock password from
  // standard input, and closing the channel marks its end.
  bool StartKeyring() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString home = QString::fromStdString(temp.path().string());
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    keyring.setProcessEnvironment(env);
    keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring.waitForStarted(20000)) return false;
    keyring.write("test-password");
    keyring.closeWriteChannel();
    QDBusConnection watcher = QDBusConnection::connectToBus(address, "watcher");
    return toolkit::testing::run_until(
        [&] { return watcher.interface()->isServiceRegistered("org.freedesktop.secrets").value(); }, 30000);
  }

  int argc = 1;
  char name[8] = "test";
  char* argv[1] = {name};
  // QCoreApplication keeps references to argc and argv, so they are members declared before it;
  // the processes are declared after it and are destroyed first.
  QCoreApplication app{argc, argv};
  testing_support::ScopedTempDir temp{"secret-store"};
  std::string keyFile = temp.file("db.key");
  QProcess bus, keyring;
  QString address;
};

TEST_F(SessionBusTest, ABusWithoutAKeyringLeavesTheKeyInTheFile) {
  SecretStore store(keyFile, "Orvel Database Key");
  // The bus answers, but the service name is neither registered nor startable, so the constructor
  // settles on the file.
  EXPECT_FALSE(store.UsesSecretService());
  std::vector<uint8_t> key = DatabaseKeyStore(keyFile).GetOrCreateKey();
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(testing_support::read_file(keyFile), std::string(key.begin(), key.end()));
}

TEST_F(SessionBusTest, TheKeyringKeepsTheKeyAndTheFileOnlySaysSo) {
  ASSERT_TRUE(StartKeyring()) << "gnome-keyring-daemon did not start";
  ASSERT_TRUE(SecretStore(keyFile, "Orvel Database Key").UsesSecretService());
  std::vector<uint8_t> key = DatabaseKeyStore(keyFile).GetOrCreateKey();
  ASSERT_EQ(key.size(), 32u);
  std::string marker = testing_support::read_file(keyFile);
  EXPECT_EQ(marker.find(std::string(key.begin(), key.end())), std::string::npos) << "the file never holds the key";
  EXPECT_EQ(DatabaseKeyStore(keyFile).GetOrCreateKey(), key);

  // Without the keyring the key is not there, and that is an error, not a first run.
  DatabaseKeyStore withoutKeyring(keyFile, SecretStore::Backend::keyFileOnly);
  // With keyFileOnly, Load meets the marker, may not ask the service and answers `failed`. The
  // unchanged file below shows that no new key replaced the marker.
  EXPECT_TRUE(withoutKeyring.GetOrCreateKey().empty());
  EXPECT_EQ(testing_support::read_file(keyFile), marker);

  // A lost marker file: the keyring still has the key and the file is written again.
  std::filesystem::remove(keyFile);
  EXPECT_EQ(DatabaseKeyStore(keyFile).GetOrCreateKey(), key);
  EXPECT_EQ(testing_support::read_file(keyFile), marker);
}

}  // namespace
}  // namespace orvel::platform
