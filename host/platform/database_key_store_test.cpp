#include "platform/database_key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/test_files.h"

namespace orvel::platform {
namespace {

struct KeyStoreTest : ::testing::Test {
  testing_support::ScopedTempDir temp{"keystore"};
  std::string path = temp.file("db.key");
  DatabaseKeyStore store{path, SecretStore::Backend::keyFileOnly};
};

TEST_F(KeyStoreTest, MakesOneKeyAndHandsItOutAgainInLaterRuns) {
  std::vector<uint8_t> first = store.GetOrCreateKey();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(store.GetOrCreateKey(), first);
  // A later run is a new store object over the same file.
  EXPECT_EQ(DatabaseKeyStore(path, SecretStore::Backend::keyFileOnly).GetOrCreateKey(), first);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);

  std::filesystem::remove(path);
  std::vector<uint8_t> second = store.GetOrCreateKey();
  ASSERT_EQ(second.size(), 32u);
  EXPECT_NE(second, first);
}

TEST_F(KeyStoreTest, UnusableKeyFileFailsAndIsKeptAsItWas) {
  struct Case {
    const char* name;
    std::string content;
  };
  for (const Case& c : {Case{"short", std::string(31, 'k')}, Case{"long", std::string(33, 'k')},
                        Case{"garbage", std::string("not a key at all\n")}}) {
    SCOPED_TRACE(c.name);
    { std::ofstream(path, std::ios::binary) << c.content; }
    EXPECT_TRUE(store.GetOrCreateKey().empty());
    EXPECT_TRUE(store.LoadKey().empty());
    EXPECT_EQ(testing_support::read_file(path), c.content);
  }
}

TEST_F(KeyStoreTest, EmptyFileHoldsNoKeyAndIsReplaced) {
  { std::ofstream(path, std::ios::binary); }
  EXPECT_EQ(store.GetOrCreateKey().size(), 32u);
  EXPECT_EQ(testing_support::read_file(path).size(), 32u);
}

TEST_F(KeyStoreTest, FolderOrLinkInPlaceOfTheFileFails) {
  std::filesystem::create_directory(path);
  EXPECT_TRUE(store.GetOrCreateKey().empty());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  std::filesystem::remove(path);

  std::string target = temp.file("elsewhere");
  { std::ofstream(target, std::ios::binary) << std::string(32, 'x'); }
  std::filesystem::create_symlink(target, path);
  EXPECT_TRUE(store.GetOrCreateKey().empty());
  EXPECT_EQ(testing_support::read_file(target), std::string(32, 'x'));
}

TEST_F(KeyStoreTest, SaveTakesOnlyKeysOfThirtyTwoBytes) {
  EXPECT_FALSE(store.SaveKey(std::vector<uint8_t>(31, 1)));
  EXPECT_FALSE(store.SaveKey(std::vector<uint8_t>(33, 1)));
  EXPECT_FALSE(std::filesystem::exists(path));
  std::vector<uint8_t> key(32, 7);
  EXPECT_TRUE(store.SaveKey(key));
  EXPECT_EQ(store.LoadKey(), key);
}

}  // namespace
}  // namespace orvel::platform
