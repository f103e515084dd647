// The process's Plex token store on the host's SecretStore: the private-file
// fallback (0600) and a real gnome-keyring on a private session bus. Each
// scenario ends with no copy of the token in the preferences or any log.
#include "storage/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "support/event_loop_wait.h"
#include "ui_support/future_wait.h"
#include "utils/preferences.h"

namespace app {
namespace {

using plex::SecurePlexTokenStore;
using testing::awaitValue;

// The text every leak check looks for: in the preferences file, in captured log lines and, with
// the keyring, in the key file.
constexpr const char* kStoredToken = "fixture-token-7f3a";
constexpr const char* kLegacyKey = "plex.auth.token";

// Every Qt message of the test (the Plex debug console included).
QStringList* g_lines = nullptr;
// Qt takes a plain function pointer here, which cannot carry the fixture, so messages reach its
// list through g_lines. With no test running the pointer is null and the message is dropped.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (g_lines) g_lines->append(message);
}

class PlexTokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines = &lines;
    previous = qInstallMessageHandler(captureMessages);
    // Owner-only access, mode 0700. The bus test also hands this directory to the keyring daemon
    // as HOME and XDG_RUNTIME_DIR.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    prefs = Preferences::open(dir.filePath("prefs.json"));
  }
  void TearDown() override {
    // The handler goes before the pointer is cleared and the list destroyed; a message logged
    // after the test must not be appended to a dead list.
    qInstallMessageHandler(previous);
    g_lines = nullptr;
  }

  // Each call builds a separate store over the same key file and preferences, so a second call
  // stands for a restart: it shares no members with the first store.
  std::shared_ptr<SecurePlexTokenStore> makeStore(orvel::platform::SecretStore::Backend backend) {
    SecurePlexTokenStore::Options options;
    options.keyFile = dir.filePath("plex_token").toStdString();
    options.backend = backend;
    // The hooks hold the preferences weakly, so a store does not keep them alive. They dereference
    // lock() directly: the fixture's prefs must still exist whenever a store runs them.
    std::weak_ptr<Preferences> weak = prefs;
    options.legacy.read = [weak] { return weak.lock()->getString(kLegacyKey); };
    options.legacy.remove = [weak] { return weak.lock()->remove(kLegacyKey); };
    return std::make_shared<SecurePlexTokenStore>(options);
  }
  std::string keyFileText() {
    std::ifstream in(dir.filePath("plex_token").toStdString());
    // A file that cannot be opened gives an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void expectNoTokenOutside() {
    // Pending writes go to disk first, otherwise the file could show an older state than the one
    // being checked.
    awaitValue(prefs->flush());
    QFile file(prefs->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().indexOf(kStoredToken), -1) << "the token is in the preferences";
    for (const QString& line : lines) EXPECT_EQ(line.indexOf(kStoredToken), -1) << line.toStdString();
  }

  // Write, read in a second store (a restart), legacy move, sign-out.
  void runScenario(orvel::platform::SecretStore::Backend backend, SecurePlexTokenStore::Storage expected) {
    awaitValue(prefs->setString(kLegacyKey, kStoredToken));
    auto store = makeStore(backend);
    EXPECT_EQ(awaitValue(store->read()), QString(kStoredToken));  // moved from the legacy key
    EXPECT_FALSE(prefs->containsKey(kLegacyKey));
    EXPECT_EQ(store->storage(), expected);
    // The legacy key is gone by now, so a fresh store can find the token only where the first one
    // persisted it.
    EXPECT_EQ(awaitValue(makeStore(backend)->read()), QString(kStoredToken));

    awaitValue(store->write("second-token"));
    EXPECT_EQ(awaitValue(makeStore(backend)->read()), QString("second-token"));
    awaitValue(store->write(kStoredToken));
    awaitValue(store->clear());
    // Asked twice: the store that cleared must forget the token, and a new one must find nothing
    // left behind.
    EXPECT_FALSE(awaitValue(store->read()).has_value());
    EXPECT_FALSE(awaitValue(makeStore(backend)->read()).has_value());
    // Last, so that the log lines of the whole scenario are searched, those of the clear included.
    expectNoTokenOutside();
  }

  // Declared first and so destroyed last: the directory outlives the preferences whose file lies
  // in it.
  QTemporaryDir dir;
  std::shared_ptr<Preferences> prefs;
  QStringList lines;
  QtMessageHandler previous = nullptr;
};

TEST_F(PlexTokenStoreTest, PrivateFileFallback) {
  auto store = makeStore(orvel::platform::SecretStore::Backend::keyFileOnly);
  awaitValue(store->write(kStoredToken));
  struct stat info {};
  ASSERT_EQ(::stat(dir.filePath("plex_token").toUtf8().constData(), &info), 0);
  // The mask drops the file type bits; 0600 leaves read and write to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(store->storage(), SecurePlexTokenStore::Storage::privateFile);
  awaitValue(store->clear());
  EXPECT_FALSE(QFile::exists(dir.filePath("plex_token")));
  runScenario(orvel::platform::SecretStore::Backend::keyFileOnly, SecurePlexTokenStore::Storage::privateFile);
}

TEST_F(PlexTokenStoreTest, GnomeKeyringOnAPrivateBus) {
  // A bus of this test alone: nothing on it can start a keyring of the real home.
  const QString config = dir.filePath("bus.conf");
  // The stream is a temporary, closed at the end of this statement, so the configuration is
  // complete on disk before the daemon reads it.
  std::ofstream(config.toStdString())
      << "<busconfig><type>session</type><listen>unix:tmpdir=" << dir.path().toStdString()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  QProcess bus, keyring;
  bus.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
  // The daemon prints its address on descriptor 1 once it listens; nothing below can connect
  // without it.
  ASSERT_TRUE(bus.waitForReadyRead(20000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", dir.path());
  env.insert("XDG_DATA_HOME", dir.filePath("data"));
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("DBUS_SESSION_BUS_ADDRESS", address);
  keyring.setProcessEnvironment(env);
  keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
  ASSERT_TRUE(keyring.waitForStarted(20000));
  // With --unlock the daemon reads the password from its standard input up to the end, so the
  // channel has to be closed after the write.
  keyring.write("test-password");
  keyring.closeWriteChannel();
  QDBusConnection watcher = QDBusConnection::connectToBus(address, "plex-token-watcher");
  // A started process does not yet own its bus name. The result is kept in a flag rather than
  // asserted here, since an assertion would return before the processes are stopped and the
  // variable is unset.
  const bool up = toolkit::testing::run_until(
      [&] { return watcher.interface()->isServiceRegistered("org.freedesktop.secrets").value(); }, 30000);
  if (up) {
    runScenario(orvel::platform::SecretStore::Backend::automatic, SecurePlexTokenStore::Storage::keyring);
    auto store = makeStore(orvel::platform::SecretStore::Backend::automatic);
    awaitValue(store->write(kStoredToken));
    EXPECT_EQ(keyFileText().find(kStoredToken), std::string::npos) << "the file only says where the token is";
    awaitValue(store->clear());
  }
  for (QProcess* p : {&keyring, &bus}) {
    p->kill();
    p->waitForFinished();
  }
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(up) << "gnome-keyring-daemon did not come up";
}

}  // namespace
}  // namespace app
