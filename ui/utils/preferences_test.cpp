/*
 * Exercises the preferences store against real files in a temporary directory: typed values across
 * a reload, sharing of one store per file, ordering and completion of writes, and what happens
 * when the file is damaged or cannot be written. A change updates memory at once and reaches disk
 * later, so the tests await each write's future before trusting the file. To read from disk and
 * not from the shared map, they first drop their last handle, which ends the store, and then open
 * the path again. The final test covers the caching helper on top of the store.
 */
#include "utils/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/event_loop_wait.h"
#include "ui_support/future_wait.h"
#include "ui_support/service_log_capture.h"
#include "utils/shared_preferences_helper.h"

namespace app {
namespace {

using testing::awaitValue;

// Gives each test its own directory, deleted with the fixture, so no store or file carries over
// from one test to the next.
class PreferencesTest : public ::testing::Test {
 protected:
  // The "nested" directory does not exist at first, so a successful write also shows that the
  // store creates missing parents.
  QString path() const { return dir.filePath("nested/prefs.json"); }
  QTemporaryDir dir;
};

// The inner scope holds the sole handle; leaving it destroys the store, so the second open has to
// parse the file.
TEST_F(PreferencesTest, TypesSurviveAReloadFromDisk) {
  {
    auto prefs = Preferences::open(path());
    EXPECT_TRUE(awaitValue(prefs->setString("name", QString::fromUtf8("Orvel ü"))));
    // This is 2^53 + 1; a detour through a double would round it to 9007199254740992 and fail the
    // comparison after the reload.
    EXPECT_TRUE(awaitValue(prefs->setInt("count", 9'007'199'254'740'993LL)));  // beyond a double's integers
    EXPECT_TRUE(awaitValue(prefs->setDouble("ratio", 2.0)));                    // a whole double stays a double
    EXPECT_TRUE(awaitValue(prefs->setBool("on", false)));
    EXPECT_TRUE(awaitValue(prefs->setStringList("list", {"a", "b"})));
    EXPECT_TRUE(awaitValue(prefs->setString("gone", "x")));
    EXPECT_TRUE(awaitValue(prefs->remove("gone")));
  }
  auto reloaded = Preferences::open(path());
  EXPECT_EQ(reloaded->getString("name"), QString::fromUtf8("Orvel ü"));
  EXPECT_EQ(reloaded->getInt("count"), 9'007'199'254'740'993LL);
  EXPECT_EQ(reloaded->getDouble("ratio"), 2.0);
  EXPECT_FALSE(reloaded->getInt("ratio").has_value());  // another type reads as absent
  EXPECT_EQ(reloaded->getBool("on"), false);
  EXPECT_EQ(reloaded->getStringList("list"), QStringList({"a", "b"}));
  EXPECT_FALSE(reloaded->containsKey("gone"));
  // The keys come back sorted, not in the order they were set, and the removed "gone" is missing.
  EXPECT_EQ(reloaded->getKeys(), QStringList({"count", "list", "name", "on", "ratio"}));
  // The saved file must grant no read access to group or others.
  EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(PreferencesTest, WindowsShareOneStoreAndSeeChangesAtOnce) {
  auto first = Preferences::open(path());
  // The same file spelled with a detour through "..", so the lookup has to work on a normalised
  // path and not on the raw text.
  auto second = Preferences::open(dir.path() + "/nested/../nested/prefs.json");
  EXPECT_EQ(first.get(), second.get());
  auto write = first->setInt("n", 1);
  EXPECT_EQ(second->getInt("n"), 1);  // before the file is written
  EXPECT_TRUE(awaitValue(write));
}

TEST_F(PreferencesTest, ManyQuickChangesAllLandAndEveryFutureCompletes) {
  auto prefs = Preferences::open(path());
  std::vector<toolkit::Future<bool>> writes;
  // Ten rounds over 20 keys: key k7 receives 7, 27, and so on up to 187, so the last value of each
  // key is 180 plus its number.
  for (int i = 0; i < 200; ++i) writes.push_back(prefs->setInt("k" + QString::number(i % 20), i));
  for (auto& write : writes) EXPECT_TRUE(awaitValue(write));
  prefs.reset();
  auto reloaded = Preferences::open(path());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reloaded->getInt("k" + QString::number(i)), 180 + i);
}

// Chained writes (write A, then B once A is on disk) land in the order they
// were asked for only when the futures complete in that order.
TEST_F(PreferencesTest, FuturesCompleteInTheOrderOfTheirChanges) {
  auto prefs = Preferences::open(path());
  std::vector<int> completed;
  std::vector<toolkit::Future<bool>> writes;
  int next = 0;
  for (int round = 0; round < 40; ++round) {
    // A few changes while the writer is busy with the ones before.
    for (int i = 0; i < 5; ++i, ++next) {
      writes.push_back(prefs->setInt("k", next));
      // The number is captured by value and the list by reference, so the list must outlive every
      // callback; the wait for all 200 entries below sees to that.
      writes.back().then(nullptr, [&completed, next](bool) { completed.push_back(next); });
    }
    // The short pause lets the writer start a save, so later rounds arrive while it is busy and
    // their futures are spread over several saves.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  for (auto& write : writes) EXPECT_TRUE(awaitValue(write));
  // A ready future does not mean its other callback has already run, so the event loop is turned
  // until each one has reported.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return completed.size() == writes.size(); }, 5000));
  EXPECT_TRUE(std::is_sorted(completed.begin(), completed.end())) << ::testing::PrintToString(completed);
}

// The JSON is cut off in the middle of an object. Opening must throw, and the bytes must stay as
// they were so that the content can still be rescued.
TEST_F(PreferencesTest, ADamagedFileIsRefusedAndLeftAlone) {
  QDir().mkpath(dir.filePath("nested"));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"format\": \"orvel-preferences\", \"values\": {");
  file.close();
  EXPECT_THROW(Preferences::open(path()), PreferencesError);
  QFile again(path());
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), QByteArray("{\"format\": \"orvel-preferences\", \"values\": {"));
}

TEST_F(PreferencesTest, AFailedWriteReportsFalseAndTheNextOneRecovers) {
  auto prefs = Preferences::open(path());
  // Something that is not a file stands where the file must go.
  ASSERT_TRUE(QDir().mkpath(path()));
  // A directory now occupies the target path, so the finished temporary file cannot be renamed
  // onto it and the save fails.
  EXPECT_FALSE(awaitValue(prefs->setString("first", "1")));
  ASSERT_TRUE(QDir(path()).removeRecursively());
  EXPECT_TRUE(awaitValue(prefs->setString("second", "2")));
  prefs.reset();
  auto reloaded = Preferences::open(path());
  EXPECT_EQ(reloaded->getString("first"), "1");  // the map kept it; the next save wrote it
  EXPECT_EQ(reloaded->getString("second"), "2");
}

// Covers both sides of the helper: repeated calls return the same store, and a file that cannot be
// parsed leads to one logged retry and then an exception.
TEST_F(PreferencesTest, HelperCachesTheStoreAndRetriesOnceBeforeGivingUp) {
  SharedPreferencesHelper helper(path());
  auto store = helper.getInstance();
  EXPECT_EQ(helper.getInstance().get(), store.get());
  EXPECT_TRUE(awaitValue(helper.saveString("currently_playing_series", "900")));
  EXPECT_EQ(store->getString("currently_playing_series"), "900");
  store.reset();
  // The helper's cache is a handle too, so it is emptied along with the local one to let the store
  // end.
  helper.setInstance(nullptr);

  QFile damaged(dir.filePath("damaged.json"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a preferences file");
  damaged.close();
  SharedPreferencesHelper broken(damaged.fileName());
  testing::ServiceLogCapture log;
  EXPECT_THROW(broken.getInstance(), PreferencesError);
  // One line for two attempts: the first failure is logged, the second is thrown to the caller.
  EXPECT_EQ(log.containing("obtaining the preferences handle failed").size(), 1u);
  // Saving turns that exception into a false result plus its own error line naming the key.
  EXPECT_FALSE(awaitValue(broken.saveString("currently_playing_series", "1")));
  EXPECT_EQ(log.containing("Error saving string for key currently_playing_series").size(), 1u);
}

}  // namespace
}  // namespace app
