// Where the databases live: the XDG data and cache folders, never the
// temporary folder, private folders and files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "utils/db_paths.h"

namespace app {
namespace {

// Gives the permission bits, or -1 when stat fails, so a missing path cannot match an expected
// mode.
int modeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// Points both XDG folders into a temporary folder, so the user's own data stays untouched.
// GoogleTest builds a new fixture for each test and the paths are computed from the environment at
// each call, so each test works in fresh folders.
class DbPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  }
  // The lambda holds its own copy of the map, so the lookup stays usable after this call returns.
  PreferenceLookup prefs(std::map<QString, QString> values) {
    return [values](const QString& key) -> std::optional<QString> {
      auto found = values.find(key);
      if (found == values.end()) return std::nullopt;
      return found->second;
    };
  }
  QTemporaryDir home;
};

TEST_F(DbPathsTest, PathsFollowTheXdgFoldersAndTheStoredBase) {
  EXPECT_EQ(applicationSupportDir(), home.filePath("data/Orvel"));
  EXPECT_EQ(documentsDir(), home.filePath("data/Orvel"));
  EXPECT_EQ(preferredCacheBasePath(), home.filePath("cache/Orvel"));

  // This equals preferredCacheBasePath(). QTemporaryDir normally lies in the temporary folder, so
  // a stored `base` is replaced by the preferred path, and the expectations below hold only
  // because the two are the same.
  const QString base = home.filePath("cache/Orvel");
  EXPECT_EQ(nativeContentDbPathFromBase(base), base + "/native/catalog_native_v2.sqlite");
  EXPECT_EQ(nativeEpgDbPathFromBase(base), base + "/native/epg_native_v2.sqlite");
  EXPECT_EQ(nativeHttpCacheDbPathFromBase(base), base + "/native/http_cache_v2.sqlite");
  EXPECT_EQ(nativeHttpCacheDirFromBase(base), base + "/http_cache");
  EXPECT_EQ(nativeSettingsDbPathFromSupportDir(applicationSupportDir()),
            applicationSupportDir() + "/native/settings_native_v2.sqlite");
  // An empty base must give nullopt, not a path at the root such as
  // "/native/epg_native_v2.sqlite".
  for (auto function : {nativeContentDbPathFromBase, nativeEpgDbPathFromBase, nativeHttpCacheDbPathFromBase,
                        nativeHttpCacheDirFromBase, nativeSettingsDbPathFromSupportDir}) {
    EXPECT_EQ(function(QString()), std::nullopt);
  }

  EXPECT_EQ(cacheBasePathFromPrefs(prefs({})), "");
  EXPECT_EQ(nativeContentDbPathFromPrefs(prefs({})), std::nullopt);
  EXPECT_EQ(nativeEpgDbPathFromPrefs(prefs({})), std::nullopt);
  const auto stored = prefs({{"cache_base_path", base}});
  EXPECT_EQ(nativeEpgDbPathFromPrefs(stored), base + "/native/epg_native_v2.sqlite");
  // The catalogue holds the favourites: user data, not cache.
  EXPECT_EQ(nativeContentDbPathFromPrefs(stored), applicationSupportDir() + "/native/catalog_native_v2.sqlite");
}

TEST_F(DbPathsTest, ABasePathInTheTemporaryFolderIsNotUsed) {
  const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  // The temporary folder itself counts as inside, as its subfolders do.
  const auto legacy = prefs({{"cache_base_path", temp}});
  EXPECT_EQ(cacheBasePathFromPrefs(legacy), preferredCacheBasePath());
  EXPECT_EQ(nativeEpgDbPathFromPrefs(legacy), preferredCacheBasePath() + "/native/epg_native_v2.sqlite");
  EXPECT_EQ(cacheBasePathFromPrefs(prefs({{"cache_base_path", temp + "/orvel"}})), preferredCacheBasePath());
  // A folder that merely starts with the same letters is not inside it.
  EXPECT_EQ(cacheBasePathFromPrefs(prefs({{"cache_base_path", temp + "x/orvel"}})), temp + "x/orvel");
}

TEST_F(DbPathsTest, FoldersAreMadePrivateAndDatabaseFilesNarrowed) {
  // The parent of this path is data/Orvel/native, so one call makes data, Orvel and native. The
  // database file does not exist yet at this point.
  const QString db = *nativeSettingsDbPathFromSupportDir(applicationSupportDir());
  ASSERT_TRUE(ensurePrivateDatabaseFile(db));
  EXPECT_EQ(modeOf(applicationSupportDir()), 0700);
  EXPECT_EQ(modeOf(applicationSupportDir() + "/native"), 0700);

  // A folder and a file left open to others by an earlier version.
  ::chmod(QFile::encodeName(applicationSupportDir()).constData(), 0755);
  // Opening for writing creates the file with a mode that depends on the umask; the chmod after it
  // sets a known 0644.
  QFile file(db);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ::chmod(QFile::encodeName(db).constData(), 0644);
  ASSERT_TRUE(ensurePrivateDatabaseFile(db));
  EXPECT_EQ(modeOf(db), 0600);
  // The call was given the path of a file in native, yet Orvel goes from 0755 back to 0700,
  // because the narrowing climbs through the own folders.
  EXPECT_EQ(modeOf(applicationSupportDir()), 0700);

  QString error;
  // A regular file stands where a parent folder is needed: mkdir on "blocker" gives EEXIST and is
  // passed over, then mkdir on "blocker/inside" fails and fills the error text.
  QFile blocker(home.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  EXPECT_FALSE(ensurePrivateFolder(home.filePath("blocker/inside"), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace app
