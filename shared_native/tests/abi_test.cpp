// The shared library as its callers see it: loaded by path with dlopen, the
// table read through vyk_entry. gtest_discover_tests runs every test in its own
// process, so each one starts with a freshly loaded library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frame/vyk_api.h"
#include "support/test_files.h"

namespace {

using EntryFn = int32_t (*)(uint32_t, const VykApi**);

// The handle is not closed, so the table and its functions stay valid for the whole test.
struct Loaded {
  void* handle = nullptr;
  EntryFn entry = nullptr;
  const VykApi* api = nullptr;
};

// A failed load is reported with ADD_FAILURE because ASSERT macros cannot be used in a function
// that returns a value. The callers then stop on the null `api` or `entry`.
Loaded load_library() {
  Loaded lib;
  lib.handle = dlopen(ZENTHRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) {
    ADD_FAILURE() << dlerror();
    return lib;
  }
  lib.entry = reinterpret_cast<EntryFn>(dlsym(lib.handle, "vyk_entry"));
  // A table counts only when the entry returns 0; with any other code the pointer is set back to
  // null.
  if (lib.entry && lib.entry(VYK_ABI_VERSION, &lib.api) != 0) lib.api = nullptr;
  return lib;
}

// Reads a slot by its number, not its name, so the layout is checked without relying on the member
// order in the header. Slots are 8 bytes wide: slot 78 starts at byte 624.
const void* slot(const VykApi* api, int index) {
  const void* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const char*>(api) + 8 * index, sizeof value);
  return value;
}

}  // namespace

TEST(Table, LayoutMatchesTheAgreedSlots) {
  Loaded lib = load_library();
  ASSERT_NE(lib.api, nullptr);
  int64_t version = 0;
  // Slot 0 holds the version number and not a function, which is why the loops below start at 1.
  std::memcpy(&version, lib.api, sizeof version);
  EXPECT_EQ(version, 24);
  // 256 slots of 8 bytes make 2048.
  EXPECT_EQ(sizeof(VykApi), 2048u);
  // 1872 / 8 puts this member in slot 234, so a member added or removed before it would show here.
  EXPECT_EQ(offsetof(VykApi, catalog_set_encryption_key), 1872u);
  // Slot 78 is agreed to be empty, so both loops leave it out.
  EXPECT_EQ(slot(lib.api, 78), nullptr);
  EXPECT_EQ(slot(lib.api, 41), slot(lib.api, 42));
  EXPECT_EQ(slot(lib.api, 5), slot(lib.api, 233));
  for (int i = 1; i < 256; ++i) {
    if (i == 78) continue;
    EXPECT_NE(slot(lib.api, i), nullptr) << "slot " << i;
  }
  // Apart from the two agreed pairs every slot holds its own function.
  for (int i = 1; i < 256; ++i) {
    for (int j = i + 1; j < 256; ++j) {
      if (i == 78 || j == 78 || (i == 41 && j == 42) || (i == 5 && j == 233)) continue;
      EXPECT_NE(slot(lib.api, i), slot(lib.api, j)) << "slots " << i << " and " << j;
    }
  }
  // Called by its member name, so it gives the right value only if the header and the loaded
  // library place it in the same slot.
  EXPECT_EQ(lib.api->catalog_abi_canary(), VYK_ABI_CANARY);
}

TEST(Table, EntryReturnCodes) {
  Loaded lib = load_library();
  ASSERT_NE(lib.entry, nullptr);
  // A made-up address that is only compared, never followed. It shows that a refused call leaves
  // the caller's pointer as it was.
  const VykApi* sentinel = reinterpret_cast<const VykApi*>(0x1234);
  const VykApi* out = sentinel;
  EXPECT_EQ(lib.entry(23, &out), -1);
  EXPECT_EQ(out, sentinel);
  // A newer version is refused like an older one: the match must be exact.
  EXPECT_EQ(lib.entry(25, &out), -1);
  EXPECT_EQ(lib.entry(24, nullptr), -2);
  // Both arguments are wrong here, and -2 shows that the null pointer is reported ahead of the
  // version.
  EXPECT_EQ(lib.entry(23, nullptr), -2);
  const VykApi* first = nullptr;
  const VykApi* second = nullptr;
  EXPECT_EQ(lib.entry(24, &first), 0);
  EXPECT_EQ(lib.entry(24, &second), 0);
  EXPECT_EQ(first, second);
}

TEST(Frame, InitOnceAcrossThreadsThenShutdownIsFinal) {
  Loaded lib = load_library();
  ASSERT_NE(lib.api, nullptr);
  std::array<int32_t, 4> results{};
  std::array<std::thread, 4> threads;
  // `i` is captured by value because the loop changes it while the threads run. Each thread writes
  // its own element, so the results need no lock, and they are read only after the joins.
  for (size_t i = 0; i < threads.size(); ++i) threads[i] = std::thread([&, i] { results[i] = lib.api->zenthra_init(); });
  for (auto& t : threads) t.join();
  for (int32_t r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(lib.api->zenthra_init(), 0);
  lib.api->zenthra_shutdown();
  lib.api->zenthra_shutdown();  // a second shut-down does nothing
  // After a shut-down init answers 1 instead of 0: the library cannot be started again in this
  // process.
  EXPECT_EQ(lib.api->zenthra_init(), 1);
}

TEST(Frame, VersionFreeAndLastErrorOnACleanThread) {
  Loaded lib = load_library();
  ASSERT_NE(lib.api, nullptr);
  EXPECT_STREQ(lib.api->zenthra_version(), "1.0.0");
  // Compares addresses, not text: both calls must return the same string, so it is not a fresh
  // copy for the caller to free.
  EXPECT_EQ(lib.api->zenthra_version(), lib.api->zenthra_version());
  lib.api->zenthra_free_string(nullptr);
  // Also shows that freeing null just before did not set an error.
  EXPECT_EQ(lib.api->zenthra_get_last_error(), nullptr);
}

TEST(Frame, NormalizeUrl) {
  Loaded lib = load_library();
  ASSERT_NE(lib.api, nullptr);
  // Blanks and line ends go from both ends, and every trailing slash goes too, so "///" leaves an
  // empty string. Slashes inside the address stay.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  http://host/path//\r\n", "http://host/path"},
      {"///", ""},
      {"\t\n", ""},
      {"http://host/a/b", "http://host/a/b"},
      {"\thttp://host/ \t", "http://host"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char* result = lib.api->zenthra_normalize_url(c.in);
    ASSERT_NE(result, nullptr) << c.in;
    EXPECT_STREQ(result, c.out) << "input: [" << c.in << "]";
    // The library allocated the string, so it goes back through the library's own free function.
    lib.api->zenthra_free_string(result);
  }
  // Null in gives null out and sets no error, while the empty string above gives an empty string.
  EXPECT_EQ(lib.api->zenthra_normalize_url(nullptr), nullptr);
  EXPECT_EQ(lib.api->zenthra_get_last_error(), nullptr);
}

TEST(Frame, SettingsThroughTheTable) {
  Loaded lib = load_library();
  ASSERT_NE(lib.api, nullptr);
  testing_support::ScopedTempDir dir("abi-settings");
  void* settings = lib.api->catalog_settings_open(dir.file("settings.sqlite").c_str());
  ASSERT_NE(settings, nullptr);
  // The quote in the value is there for the JSON check below, where it must come out escaped.
  lib.api->catalog_settings_set(settings, "web_server_password", "ab\"cd");
  lib.api->catalog_settings_set_int(settings, "sync.maintenance_interval_sec", 900);
  // The fallback 1 differs from the stored 900, so a failed lookup could not pass for a hit.
  EXPECT_EQ(lib.api->catalog_settings_get_int(settings, "sync.maintenance_interval_sec", 1), 900);
  // A missing key with a null default yields an empty string, not null, and it has to be freed
  // like any other result.
  char* missing = lib.api->catalog_settings_get(settings, "nope", nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(missing, "");
  lib.api->zenthra_free_string(missing);
  char* all = lib.api->catalog_settings_get_all_json(settings);
  ASSERT_NE(all, nullptr);
  EXPECT_NE(std::string(all).find("\"web_server_password\":\"ab\\\"cd\""), std::string::npos) << all;
  lib.api->zenthra_free_string(all);
  lib.api->catalog_settings_close(settings);
  EXPECT_EQ(lib.api->catalog_settings_get_all_json(nullptr), nullptr);
}

// A process that already has the system's SQLite loaded globally must still
// get the library's own SQLCipher inside libzenthra.so. The file header records
// the SQLite version that last wrote the database (offset 96, big-endian).
TEST(Frame, OwnSqlCipherEvenWithSystemSqliteLoadedFirst) {
  // RTLD_GLOBAL offers the system's SQLite symbols to libraries loaded later, so this must come
  // before load_library for the test to try the clash.
  void* system_sqlite = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(system_sqlite, nullptr) << dlerror();
  auto system_version = reinterpret_cast<int (*)()>(dlsym(system_sqlite, "sqlite3_libversion_number"));
  ASSERT_NE(system_version, nullptr);

  Loaded lib = load_library();
  ASSERT_NE(lib.api, nullptr);
  ASSERT_EQ(lib.api->zenthra_init(), 0);
  testing_support::ScopedTempDir dir("abi-sqlite");
  const std::string path = dir.file("probe.sqlite");
  void* settings = lib.api->catalog_settings_open(path.c_str());
  ASSERT_NE(settings, nullptr);
  // A write is needed so that the file gets a header, and the settings are closed before the file
  // is read.
  lib.api->catalog_settings_set(settings, "k", "v");
  lib.api->catalog_settings_close(settings);

  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, 100> header{};
  file.read(reinterpret_cast<char*>(header.data()), header.size());
  ASSERT_EQ(file.gcount(), 100);
  // The bytes 00 2E 6A D0 give 3042000, which is SQLite's number for 3.42.0.
  const int writer_version = (header[96] << 24) | (header[97] << 16) | (header[98] << 8) | header[99];
  EXPECT_EQ(writer_version, 3042000) << "the library wrote with SQLite " << writer_version;
  EXPECT_NE(writer_version, system_version()) << "system SQLite must differ for this test to mean anything";
}
