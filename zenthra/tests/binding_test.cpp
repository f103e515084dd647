/*
 * Exercises the binding from the bottom up: loading the real core, refusing a fake one that
 * misbehaves in set ways, then calls through the Zenthra facade and NativeCatalogParser. The fake
 * is steered through an integer it exports, which the test sets before each attempt to open it.
 * The later tests use the real core and check answers to odd input as well as plain results.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "src/vyk_api/zenthra_bindings.h"
#include "zenthra/m3u_entry.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

TEST(ZenthraBindingTest, LoadsTheRealCoreByBareNameAndChecksItsCanary) {
  Zenthra::initialize();
  ASSERT_TRUE(Zenthra::isInitialized());
  EXPECT_EQ(Zenthra::bindings()->catalog_abi_canary(), VYK_ABI_CANARY);
  EXPECT_FALSE(Zenthra::version().isEmpty());
  Zenthra::initialize();  // a second call only reports that it is done
  EXPECT_TRUE(Zenthra::isInitialized());
  Zenthra::logMessage(VykLogLevel::info, "BindingTest", "a line from the UI side");
  EXPECT_EQ(toString(VykLogLevel::warn), "VykLogLevel.warn");
}

TEST(ZenthraBindingTest, RefusesWrongLibraries) {
  // Loading the same file again yields the library already in memory, so the mode written through
  // this handle is the one that ZenthraBindings::open meets.
  void* fake = dlopen(ZENTHRA_FAKE_CORE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(fake, nullptr) << dlerror();
  int* mode = static_cast<int*>(dlsym(fake, "fake_core_mode"));
  ASSERT_NE(mode, nullptr);
  struct Case {
    int mode;
    QString message;
  };
  // Mode 0 refuses with rc -1. Mode 1 answers rc 0 but leaves the table null, which open treats as
  // a failure too. Mode 2 supplies a table whose canary is -0x1234; the sign comes after the "0x"
  // prefix, hence "0x-1234".
  const Case cases[] = {
      {0, "vyk_entry failed rc=-1"},
      {1, "vyk_entry failed rc=0"},
      {2, "ABI mismatch detected! Canary failed. Expected: 0x5a454e5448524124, Got: 0x-1234. The function table "
          "layouts of the library and of the binding are out of sync."},
  };
  for (const Case& c : cases) {
    *mode = c.mode;
    try {
      ZenthraBindings::open(ZENTHRA_FAKE_CORE_PATH);
      ADD_FAILURE() << "mode " << c.mode << " was accepted";
    } catch (const ZenthraException& error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.toString(), "ZenthraException: " + c.message);
    }
  }
  // Here dlopen itself fails, so the error is a std::runtime_error and not a ZenthraException.
  EXPECT_THROW(ZenthraBindings::open("libzenthra-missing.so"), std::runtime_error);
}

TEST(ZenthraFacadeTest, CallsTheCoreWithByteLengthsAndNullAnswers) {
  // Non-ASCII names must reach the parser whole: the length is in bytes.
  const QJsonObject parsed = Zenthra::parseM3U(
      QString::fromUtf8("#EXTM3U\n#EXTINF:-1 group-title=\"Nachrichten\",Télé Ünïcode\nhttp://127.0.0.1/a\n"));
  const QJsonArray channels = parsed.value("channels").toArray();
  ASSERT_EQ(channels.size(), 1);
  EXPECT_EQ(channels[0].toObject().value("name").toString(), QString::fromUtf8("Télé Ünïcode"));
  EXPECT_EQ(channels[0].toObject().value("url").toString(), "http://127.0.0.1/a");

  EXPECT_TRUE(Zenthra::parseM3U("").value("channels").toArray().isEmpty());
  // Case is ignored and a word may match in part: "mat" is found in "Match".
  EXPECT_TRUE(Zenthra::matchesAllWords("The Big Match", "big mat"));
  EXPECT_FALSE(Zenthra::matchesAllWords("The Big Match", "small"));
  // Input that is not JSON gives an empty optional, not an exception.
  EXPECT_FALSE(Zenthra::getNextEpisode("not json", 1, 1).has_value());
}

}  // namespace
}  // namespace zenthra

namespace zenthra {
namespace {

TEST(NativeCatalogParserTest, GatesTheCoreAndRecognisesBrokenDatabases) {
  NativeCatalogParser& parser = NativeCatalogParser::instance();
  EXPECT_TRUE(parser.initialize());
  EXPECT_TRUE(parser.initialize());  // one attempt, answered again
  // A path without a file counts as ready. A false answer would make WorkerState::ensureDbReady
  // clear the key and turn encryption off.
  EXPECT_TRUE(parser.migrateDatabaseIfNeeded("/nonexistent/catalog.sqlite"));
  parser.logMessage(VykLogLevel::debug, "App", "forwarded while available");
  // The phrase is found in any letter case and inside a longer message.
  EXPECT_TRUE(NativeCatalogParser::looksLikeInvalidDbError("SqliteException: FILE IS NOT A DATABASE"));
  EXPECT_TRUE(NativeCatalogParser::looksLikeInvalidDbError("database disk image is Malformed (11)"));
  // A locked database is busy, not broken, and must not be taken for an invalid one.
  EXPECT_FALSE(NativeCatalogParser::looksLikeInvalidDbError("database is locked"));

  const M3uEntry entry = M3uEntry::fromNative(QJsonObject{{"name", "One"}, {"url", "http://127.0.0.1/1"},
                                                          {"group", QJsonValue::Null}});
  EXPECT_EQ(entry.name, "One");
  EXPECT_TRUE(entry.groupTitle.isEmpty());
}

}  // namespace
}  // namespace zenthra
