/*
 * Pins down the edge cases of several small helpers: Base64 decoding, placeholder filling, event
 * JSON parsing, load progress and the logger's observers. The tests are independent of each other;
 * the logger test alone registers something process-wide and removes it again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "constants/app_strings.h"
#include "utils/async_json.h"
#include "utils/base64_util.h"
#include "utils/load_progress.h"
#include "utils/logger.h"

namespace app {
namespace {

TEST(Base64UtilTest, DecodesAsRfc4648WithOrWithoutLineBreaks) {
  struct Case {
    const char* text;
    QByteArray bytes;
  };
  // The "/+8A" case covers the two non-alphanumeric symbols: 63, 62, 60 and 0 join into the bytes
  // ff ef 00. Its length is given explicitly because the zero byte would otherwise end the literal
  // early.
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"aGVsbG8g\nd29ybGQ=", "hello world"},
      {"/+8A", QByteArray("\xff\xef\x00", 3)},
      {"TWFuT", ""},  // not a multiple of four
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Util::base64Decoder(c.text), c.bytes) << c.text;
  // Text outside the alphabet is not refused: it decodes to some bytes.
  EXPECT_EQ(Base64Util::base64Decoder("*#!?").size(), 3);
}

// Too few arguments leave the remaining placeholders as they are, and surplus arguments are
// ignored.
TEST(AppStringsTest, FillsPlaceholdersInOrder) {
  EXPECT_EQ(AppStrings::format(AppStrings::resumeFrom, {"12:30"}), "Resume from 12:30");
  EXPECT_EQ(AppStrings::format("%s of %s", {1, 5}), "1 of 5");
  EXPECT_EQ(AppStrings::format("%s and %s", {"one"}), "one and %s");
  EXPECT_EQ(AppStrings::format("%s", {"a", "b"}), "a");
  EXPECT_EQ(AppStrings::format(AppStrings::m3uProviderSaved, {"Home"}), "M3U provider \"Home\" saved");
  EXPECT_EQ(AppStrings::format("%s-%s", {"%s", "x"}), "%s-x");  // an argument is never a placeholder
}

// Blank text, log lines and plain words give no result, even when a brace appears later in the
// line; text that starts like JSON but does not parse gives none either. Leading blanks and line
// breaks before the brace are accepted.
TEST(AsyncJsonTest, DecodesOnlyWhatLooksLikeAnEventPayload) {
  EXPECT_FALSE(safeJsonDecodeEvent("", "NATIVE_EVENTS"));
  EXPECT_FALSE(safeJsonDecodeEvent("   ::log line {", "NATIVE_EVENTS"));
  EXPECT_FALSE(safeJsonDecodeEvent("hello", "CATALOG_WS"));
  EXPECT_FALSE(safeJsonDecodeEvent("{\"broken\":", "CATALOG_WS"));
  auto map = safeJsonDecodeEventMap("  \n{\"type\":\"sync_progress\",\"current\":3}", "CATALOG_WS");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->value("current").toInt(), 3);
  auto list = safeJsonDecodeEvent("[1,2]", "MEDIA_EVENT");
  ASSERT_TRUE(list && list->isArray());
  // A valid list is still refused here, because this variant returns objects only.
  EXPECT_FALSE(safeJsonDecodeEventMap("[1,2]", "MEDIA_EVENT"));
}

TEST(LoadProgressTest, FromAnEventAndTextForm) {
  const LoadProgress progress = LoadProgress::fromSyncProgressEvent(
      QJsonObject{{"type", "sync_progress"}, {"stage", "CHANNELS"}, {"provider", "Home"}, {"total", 200}, {"current", 57},
                  {"message", "Saving"}, {"progress", 0.287}});
  EXPECT_EQ(progress.message, "Saving");
  // The stage is shown in lower case, and 0.287 becomes 28%, so the percentage is cut off and not
  // rounded.
  EXPECT_EQ(progress.toString(), "LoadProgress(stage: channels, provider: Home, completed: 57/200, progress: 28%)");
  EXPECT_EQ(LoadProgress::fromSyncProgressEvent(QJsonObject{{"stage", "epg"}}).progress, 0);
}

TEST(LoggerTest, LinesReachTheObserversWithCredentialsMasked) {
  std::vector<QString> lines;
  const std::uint64_t id =
      addLogObserver([&](zenthra::VykLogLevel level, const QString& tag, const QString& message, const QString&) {
        lines.push_back(QString("%1 %2 %3").arg(static_cast<int>(level)).arg(tag, message));
      });
  logI("PlaybackService: URL: http://127.0.0.1:8080/live/alice/s3cret/7.ts", "App");
  logW("failed", "Net");
  // The observer refers to the local list, so it has to be removed before the test ends.
  removeLogObserver(id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].contains("alice"));
  EXPECT_FALSE(lines[0].contains("s3cret"));
  // The leading 1 is the numeric info level. Host and path prefix survive the masking; the user
  // name and password do not.
  EXPECT_TRUE(lines[0].startsWith("1 App PlaybackService: URL: http://127.0.0.1:8080/live/"));
  EXPECT_EQ(lines[1], "2 Net failed");
}

}  // namespace
}  // namespace app
