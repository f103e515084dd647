/*
 * Checks the sheet choice, its key and its title by setting the window's globals directly and
 * asking the factory. A table covers agreeing and conflicting combinations of playback flag, URL
 * and stream record, and a last block checks the record made up from the playback service. One
 * window serves the whole test, so each case sets or clears the inputs it depends on.
 */
#include "bottom_sheet/bottom_sheet_factory.h"

#include <gtest/gtest.h>

#include "state/globals.h"
#include "support/ui_test_window.h"

namespace app {
namespace {

TEST(BottomSheetFactory, ChoosesTheSheetAndItsKeyFromTheRecordAndThePlayback) {
  toolkit::testing::UiTestWindow window;
  Globals& g = globals(window.context());
  auto record = [](const QString& type, const QString& id, const QString& name) {
    catalog::XStream stream;
    stream.streamType = type;
    stream.streamId = id;
    stream.name = name;
    return stream;
  };
  struct Case {
    const char* name;
    bool live;
    QString url;
    std::optional<catalog::XStream> current;
    bool vod;
    QString key;
    QString title;
  };
  const Case cases[] = {
      {"VOD flag, no record, no URL", false, "", std::nullopt, false, "live_tv_bs_0", ""},
      {"VOD flag with a live record", false, "http://127.0.0.1/live/1/2", record("live", "2", "News"), true,
       "vod_bs_2", "News"},
      {"live flag with a movie record", true, "http://127.0.0.1/live/1/2", record("movie", "77", "Film"), true,
       "vod_bs_77", "Film"},
      {"VOD flag, movie URL, no record", false, "http://127.0.0.1/movie/1/9.mp4", std::nullopt, true, "vod_bs_0",
       "Unknown Title"},
      {"a live channel", true, "http://127.0.0.1/live/1/5", record("live", "5", "Five"), false, "live_tv_bs_5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.playbackService().isLiveStream = c.live;
    g.playbackService().url = c.url;
    // Cleared so that the case without a record shows the defaults: "Unknown Title" and id "0".
    g.playbackService().streamName.clear();
    g.playbackService().vodStreamId.clear();
    g.currentStream = c.current;
    const SheetChoice choice = BottomSheetFactory::choose(window.context());
    EXPECT_EQ(choice.vod, c.vod);
    EXPECT_EQ(choice.key, c.key);
    // choose() fills the title in its VOD branch alone, so it is compared just there.
    if (c.vod) {
      EXPECT_EQ(choice.title, c.title);
    }
  }
  // The fallback record takes the playback service's name and id.
  g.currentStream.reset();
  g.playbackService().isLiveStream = false;
  g.playbackService().url = "http://127.0.0.1/series/1/4";
  g.playbackService().streamName = "Episode 4";
  g.playbackService().vodStreamId = "4";
  g.playbackService().listType = "series";
  const SheetChoice choice = BottomSheetFactory::choose(window.context());
  EXPECT_EQ(choice.key, "vod_bs_4");
  EXPECT_EQ(choice.title, "Episode 4");
  EXPECT_EQ(choice.vodStream.streamType, "series");
}

}  // namespace
}  // namespace app
