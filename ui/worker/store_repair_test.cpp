// What the worker does with a database it cannot open: a file SQLite cannot
// read is renamed aside (never deleted) and made afresh; a busy one, held by
// another connection, is left exactly where it is.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "ui_support/worker_test_support.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

using testing::errorOf;
using A = NativeWorkerAction;

const QByteArray kGarbage(8192, 'x');

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files beside `path` that were set aside.
QStringList setAside(const QString& path) {
  const QFileInfo info(path);
  return QDir(info.path()).entryList({info.fileName() + ".corrupt.*"}, QDir::Files);
}

class StoreRepairTest : public testing::WorkerTest {
 protected:
  QString history() const { return path("data/history.sqlite"); }
  QString settings() const { return path("data/native/settings_native_v2.sqlite"); }
};

TEST_F(StoreRepairTest, UnreadableHistoryAndSettingsAreRenamedAsideAndMadeAfresh) {
  writeFile(history(), kGarbage);
  writeFile(settings(), kGarbage);
  makeWorker();
  EXPECT_EQ(run(A::initStores, allStores()), QVariant(true));

  for (const QString& file : {history(), settings()}) {
    const QStringList aside = setAside(file);
    ASSERT_EQ(aside.size(), 1) << file.toStdString();
    EXPECT_TRUE(aside[0].section(".corrupt.", 1).toLongLong() > 1'600'000'000'000LL);
    // The unreadable bytes are kept: they may only need another key.
    EXPECT_EQ(readFile(QFileInfo(file).path() + "/" + aside[0]), kGarbage);
  }
  EXPECT_TRUE(log.contains("[NativeWorker] HistoryStore corrupted; moved to " + history() + ".corrupt."));
  EXPECT_TRUE(log.contains("[NativeWorker] SettingsStore corrupted; moved to " + settings() + ".corrupt."));
  EXPECT_EQ(run(A::historyUpsertMovie, {{"title", "Heat"}, {"providerName", "p"}}), QVariant(qint64(0)));
  EXPECT_EQ(run(A::settingsSet, {{"key", "k"}, {"value", "v"}}), QVariant(true));
}

TEST_F(StoreRepairTest, BusyHistoryIsNeverMovedAndOpensOnceReleased) {
  // Another connection (another window's worker, say) holds the file.
  QDir().mkpath(path("data"));
  QProcess holder;
  holder.start("python3", {"-c",
                           "import sqlite3, sys\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                           "c.execute('CREATE TABLE mine (v TEXT)')\n"
                           "c.execute('BEGIN EXCLUSIVE')\n"
                           "c.execute(\"INSERT INTO mine VALUES ('kept')\")\n"
                           "print('locked', flush=True)\n"
                           "sys.stdin.read()\n"
                           "c.execute('COMMIT')\n",
                           history()});
  ASSERT_TRUE(holder.waitForStarted(20000));
  QByteArray said;
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        said += holder.readAllStandardOutput();
        return said.contains("locked");
      },
      30000))
      << holder.readAllStandardError().toStdString();

  makeWorker();
  const NativeWorkerPayload open{{"contentDbPath", path("data/native/catalog_native_v2.sqlite")},
                                 {"historyDbPath", history()}};
  EXPECT_EQ(run(A::initHistoryStore, open), QVariant(true));
  EXPECT_TRUE(setAside(history()).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(history()));
  EXPECT_TRUE(log.contains("[NativeWorker] HistoryStore open failed: "));
  EXPECT_FALSE(log.contains("HistoryStore corrupted"));
  EXPECT_EQ(errorOf(worker->execute(A::historyGetRecent)), "Bad state: History store is not open in the worker");

  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(30000));
  EXPECT_EQ(run(A::initHistoryStore, open), QVariant(true));
  EXPECT_EQ(run(A::historyUpsertMovie, {{"title", "Heat"}, {"providerName", "p"}}), QVariant(qint64(0)));
  // The other connection's rows are still in the file.
  QProcess reader;
  reader.start("python3", {"-c", "import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT v FROM mine').fetchone()[0])",
                           history()});
  ASSERT_TRUE(reader.waitForFinished(30000));
  EXPECT_EQ(reader.readAllStandardOutput().trimmed(), "kept");
}

TEST_F(StoreRepairTest, AHistoryThatCannotBeOpenedIsLeftAndTheOtherStoresKeepWorking) {
  // Neither busy nor unreadable: nothing to set aside.
  ASSERT_TRUE(QDir().mkpath(history()));
  makeWorker();
  EXPECT_EQ(run(A::initStores, allStores()), QVariant(true));
  EXPECT_TRUE(QFileInfo(history()).isDir());
  EXPECT_TRUE(setAside(history()).isEmpty());
  EXPECT_EQ(errorOf(worker->execute(A::historyGetRecent)), "Bad state: History store is not open in the worker");
  EXPECT_EQ(run(A::settingsSet, {{"key", "k"}, {"value", "v"}}), QVariant(true));
  EXPECT_TRUE(run(A::contentListProviders).toList().isEmpty());
}

TEST_F(StoreRepairTest, SettingsStayReadableWhenADatabaseKeyIsHeld) {
  // The settings database is plain SQLite; encrypting it on the next start
  // would make the settings store read it as corrupt and start empty.
  zenthra::Zenthra::initialize();
  const std::vector<uint8_t> key(32, 0x5a);
  ASSERT_EQ(zenthra::Zenthra::bindings().table().catalog_set_encryption_key(key.data(), key.size()), 0);
  makeWorker();
  run(A::initStores, allStores());
  run(A::settingsSet, {{"key", "passcode_set"}, {"value", "yes"}});
  run(A::historyUpsertMovie, {{"title", "Heat"}, {"providerName", "p"}, {"progressMs", 5}});
  run(A::initStores, allStores());
  EXPECT_EQ(run(A::settingsGet, {{"key", "passcode_set"}}), QVariant("yes"));
  EXPECT_TRUE(setAside(settings()).isEmpty());
  EXPECT_EQ(run(A::historyGetMovie, {{"title", "Heat"}, {"providerName", "p"}}).toMap().value("progressMs"), qint64(5));
}

}  // namespace
}  // namespace app
