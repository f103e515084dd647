// Stores that cannot open because their folder cannot be written: the
// start-up's banner names the folder and why, once, in words; other
// failures keep the stores' own text, without the binding's type name.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/startup/store_folders.h"
#include "core_support/small_disk.h"
#include "ui_support/startup_harness.h"

namespace app {
namespace {

// Starts with the exception's type name, which the second test expects to be cut off, and repeats
// its prefix, which that test expects to stay.
const QString kOpenFailure = QStringLiteral(
    "ZenthraException: Failed to open EPG database: Failed to open EPG database: /x/epg_native_v2.sqlite "
    "(14: unable to open database file)");

TEST(StoreFolders, AReadOnlyStoreFolderIsSaidOnceOnTheBanner) {
  // access() fails with a read-only error on such a disk even for root, whom permission bits would
  // not stop, so the result does not hang on who runs the test.
  testing_support::SmallDisk disk("read_only_home", 1024, testing_support::SmallDisk::Mode::read_only);
  if (!disk.available()) GTEST_SKIP() << disk.reason();
  testing::StartupHarness h;
  h.storeBase = QString::fromStdString(disk.path().string());
  h.storesFailWith = kOpenFailure;
  h.start();
  h.advance(1500);
  EXPECT_TRUE(h.main().mainAppRunning());
  EXPECT_EQ(h.storeReady, std::optional<bool>(false));
  // The reason is in lower case because unwritableStoreFolder lowers strerror's text before it
  // goes inside the sentence.
  EXPECT_EQ(h.storeError.toStdString(), "The folder " + disk.path().string() +
                                            " cannot be written (read-only file system), so providers, the guide "
                                            "and settings cannot be kept.");
  for (const QString& toast : h.shownToasts) EXPECT_FALSE(toast.contains(QStringLiteral("EPG database"))) << toast.toStdString();
}

TEST(StoreFolders, AnotherFailureKeepsTheStoresTextWithoutTheTypeName) {
  QTemporaryDir writable;
  // The native folder does not exist yet, so the check climbs to the temporary directory itself,
  // which can be written, and finds nothing to report.
  EXPECT_FALSE(unwritableStoreFolder({writable.filePath(QStringLiteral("native/catalog.sqlite"))}).has_value());
  testing::StartupHarness h;
  h.storeBase = writable.path();
  h.storesFailWith = kOpenFailure;
  h.start();
  h.advance(1500);
  EXPECT_EQ(h.storeError.toStdString(),
            "Native store unavailable: Failed to open EPG database: Failed to open EPG database: /x/epg_native_v2.sqlite "
            "(14: unable to open database file)");
}

}  // namespace
}  // namespace app
