#include "playback/timeshift_guide.h"

#include <gtest/gtest.h>

namespace app {
namespace {

catalog::EpgEventDto event(const char* title, int64_t start, int64_t end) {
  catalog::EpgEventDto e;
  e.title = title;
  e.start = QDateTime::fromSecsSinceEpoch(start);
  e.end = QDateTime::fromSecsSinceEpoch(end);
  return e;
}

TEST(TimeshiftGuide, TheAiringAndTheLastEndedProgrammes) {
  // Unordered, as a batch may answer; a broken event (end before start) in between.
  const QList<catalog::EpgEventDto> events = {event("Late", 7200, 10800), event("Broken", 5000, 4000),
                                              event("Early", 0, 3600), event("Middle", 3600, 7200)};
  const struct {
    int64_t at;
    const char* airing;
    const char* ended;
  } cases[] = {
      {0, "Early", nullptr},        // a start is inside its programme; nothing ended yet
      {3599, "Early", nullptr},
      {3600, "Middle", "Early"},    // an end is outside: the next one airs, the first has ended
      {9000, "Late", "Middle"},
      {10800, nullptr, "Late"},     // past the guide's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    const auto airing = timeshift_guide::airingAt(events, c.at);
    const auto ended = timeshift_guide::latestEndedBy(events, c.at);
    EXPECT_EQ(airing ? airing->title.toStdString() : "none", c.airing ? c.airing : "none");
    EXPECT_EQ(ended ? ended->title.toStdString() : "none", c.ended ? c.ended : "none");
  }
  const auto middle = timeshift_guide::airingAt(events, 5000);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->startSeconds, 3600);
  EXPECT_EQ(middle->endSeconds, 7200);
}

}  // namespace
}  // namespace app
