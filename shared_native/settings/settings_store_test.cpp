/*
 * Tests the settings store both as a class and through its C table functions. Each test gets its
 * own temporary folder, and stores are closed and reopened in nested scopes to tell what lies in
 * the file from what is held in memory. The sealing test also reads the raw bytes of the folder,
 * because a passcode in clear could remain there while the store's own answers look right.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "crypto/database_key.h"
#include "frame/vyk_functions.h"
#include "support/test_files.h"

using catalog::settings::SettingsStore;

namespace {
struct SettingsFixture : ::testing::Test {
  testing_support::ScopedTempDir temp{"settings"};
  // Refers into `temp` and so must be declared after it.
  const std::filesystem::path& dir = temp.path();
  std::string db() const { return temp.file("settings_native_v2.sqlite"); }
};
}  // namespace

TEST_F(SettingsFixture, TypedReadsOfStoredText) {
  SettingsStore store(db());
  ASSERT_TRUE(store.is_open());
  store.set_bool("flag", true);
  EXPECT_TRUE(store.get_bool("flag", false));
  EXPECT_EQ(store.get("flag", ""), "true");

  const struct {
    const char* stored;
    bool as_bool;
  } bools[] = {{"yes", true}, {"1", true}, {"true", true}, {"Yes", false}, {"True", false}, {"0", false}};
  for (const auto& c : bools) {
    store.set("b", c.stored);
    // The default is the opposite of the expected answer, so a read that merely returns its
    // default fails.
    EXPECT_EQ(store.get_bool("b", !c.as_bool), c.as_bool) << c.stored;
  }

  // -7 marks the default: no digits, empty text and a number beyond 64 bits give it. "0x10" is
  // read as decimal and stops at the x, giving 0.
  const struct {
    const char* stored;
    int64_t expected;
  } ints[] = {{" 42abc", 42}, {"abc", -7}, {"12345678901234567890", -7}, {"", -7},
              {"-9223372036854775808", INT64_MIN}, {"+5", 5}, {"0x10", 0}};
  for (const auto& c : ints) {
    store.set("i", c.stored);
    EXPECT_EQ(store.get_int("i", -7), c.expected) << "[" << c.stored << "]";
  }
  store.set_int("n", -12);
  EXPECT_EQ(store.get("n", ""), "-12");
}

TEST_F(SettingsFixture, EmptyValueIsNotTheDefaultAndValuesPersist) {
  {
    SettingsStore store(db());
    store.set("empty", "");
    // The quote and the backslash show that get_all_json escapes values; the parser below has to
    // return them unchanged.
    store.set("web_server_password", "a\"b\\c");
    EXPECT_EQ(store.get("empty", "fallback"), "");
    EXPECT_EQ(store.get("missing", "fallback"), "fallback");
  }
  SettingsStore reopened(db());
  EXPECT_EQ(reopened.get("web_server_password", ""), "a\"b\\c");
  const std::string all = reopened.get_all_json();
  simdjson::dom::parser parser;
  auto doc = parser.parse(all);
  ASSERT_EQ(doc.error(), simdjson::SUCCESS) << all;
  EXPECT_EQ(std::string_view(doc["web_server_password"]), "a\"b\\c");
  EXPECT_EQ(std::string_view(doc["empty"]), "");
}

TEST_F(SettingsFixture, StoreThatCannotOpenAnswersDefaults) {
  // The parent folders do not exist and SQLite does not create them, so opening fails.
  SettingsStore store((dir / "no" / "such" / "folder" / "s.sqlite").string());
  EXPECT_FALSE(store.is_open());
  store.set("k", "v");
  EXPECT_EQ(store.get("k", "d"), "d");
  EXPECT_EQ(store.get_int("k", 3), 3);
  EXPECT_EQ(store.get_all_json(), "{}");
}

TEST_F(SettingsFixture, TableSlotsHandleNullsAndOwnership) {
  EXPECT_EQ(catalog_settings_open(nullptr), nullptr);
  void* bad = catalog_settings_open((dir / "missing" / "x.sqlite").c_str());
  // The handle exists although its file could not be opened, and it still has to be closed.
  ASSERT_NE(bad, nullptr);
  char* empty_doc = catalog_settings_get_all_json(bad);
  EXPECT_STREQ(empty_doc, "{}");
  zenthra_free_string(empty_doc);
  catalog_settings_close(bad);

  void* s = catalog_settings_open(db().c_str());
  ASSERT_NE(s, nullptr);
  catalog_settings_set(s, "k", nullptr);  // null value stores nothing
  char* got = catalog_settings_get(s, "k", nullptr);
  EXPECT_STREQ(got, "");
  zenthra_free_string(got);
  got = catalog_settings_get(nullptr, "k", "dflt");
  EXPECT_STREQ(got, "dflt");
  zenthra_free_string(got);
  EXPECT_EQ(catalog_settings_get_int(s, nullptr, 9), 9);
  EXPECT_TRUE(catalog_settings_get_bool(nullptr, "k", true));
  catalog_settings_set_bool(s, "on", true);
  EXPECT_TRUE(catalog_settings_get_bool(s, "on", false));
  catalog_settings_close(s);
  catalog_settings_close(nullptr);
}

namespace {

// Every file the store keeps next to its database, as bytes.
std::string files_of(const std::filesystem::path& dir) {
  // Takes in the write-ahead log as well, where a replaced value could outlast its row in the main
  // file.
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// Holds a process-wide database key for one scope. Declare it before the store, so that the store
// is closed before the key is cleared.
struct KeyHeld {
  explicit KeyHeld(uint8_t fill) {
    uint8_t key[32];
    for (auto& b : key) b = fill;
    EXPECT_EQ(catalog::crypto::set_encryption_key(key, sizeof key), 0);
  }
  ~KeyHeld() { catalog::crypto::clear_encryption_key(); }
};

}  // namespace

TEST_F(SettingsFixture, PasscodeIsSealedWithTheDatabaseKeyAndAnOldOneInClearIsMoved) {
  const std::string code = "qz7x-passcode";
  {
    // An earlier version kept it in clear, before any key was held.
    SettingsStore store(db());
    store.set("webServerPassword", code);
    store.set("user_agent", "Box");
  }
  // Shows that the search does find a passcode in clear; without this the later "not found" checks
  // would prove nothing.
  ASSERT_NE(files_of(dir).find(code), std::string::npos);
  {
    KeyHeld key(7);
    SettingsStore store(db());
    EXPECT_EQ(store.get("webServerPassword", ""), code);
    // Looked up while the store is still open, so the rewriting and the emptying of the log cannot
    // have been left to the closing.
    EXPECT_EQ(files_of(dir).find(code), std::string::npos) << "the old passcode is still in the file";
    store.set("web_server_password", "second-code-77");
    EXPECT_EQ(store.get("web_server_password", ""), "second-code-77");
    EXPECT_NE(store.get_all_json().find("\"web_server_password\":\"second-code-77\""), std::string::npos);
    EXPECT_EQ(store.get("user_agent", ""), "Box");
    store.set("web_server_password", "");
    // An empty passcode is a stored value, so the default "none" must not appear.
    EXPECT_EQ(store.get("web_server_password", "none"), "");
    store.set("web_server_password", "second-code-77");
  }
  // Read after the store has closed, with the last passcode set again so that there is a secret to
  // look for.
  const std::string stored = files_of(dir);
  EXPECT_EQ(stored.find(code), std::string::npos);
  EXPECT_EQ(stored.find("second-code-77"), std::string::npos);
  EXPECT_NE(stored.find("Box"), std::string::npos) << "other settings stay plain";
  {
    // The same fill byte gives the same key, so a new store opens what the earlier one sealed.
    KeyHeld key(7);
    SettingsStore store(db());
    EXPECT_EQ(store.get("web_server_password", ""), "second-code-77");
  }
  {
    // Another key cannot open it: the passcode reads as absent, not as noise.
    KeyHeld key(8);
    SettingsStore store(db());
    EXPECT_EQ(store.get("web_server_password", "none"), "none");
    // The JSON form must not pass the sealed text on as if it were the passcode.
    EXPECT_EQ(store.get_all_json().find("sealed:"), std::string::npos);
  }
}
