// Where a multiview pick starts in a category's channel list, as a table.
#include "browse/multiview_pick_start.h"

#include <gtest/gtest.h>

namespace app::browse {
namespace {

// Sets the row id and the stream id separately, so that a case can tell which of the two a lookup
// matched.
catalog::ChannelSummaryDto channel(qint64 rowId, qint64 streamId) {
  catalog::ChannelSummaryDto dto;
  dto.id = rowId;
  dto.sourceStreamId = streamId;
  return dto;
}

TEST(MultiviewPickStart, StartsOnTheFirstChannelAfterThePlayingOneThatNoTileShows) {
  // Catalogue rows 1..4 carry the provider's stream ids 11..14.
  const QList<catalog::ChannelSummaryDto> list = {channel(1, 11), channel(2, 12), channel(3, 13), channel(4, 14)};
  struct Case {
    const char* name;
    QString from;
    QList<std::int64_t> shown;
    std::optional<QString> start;
  };
  // In the case with shown {12, 0}, the 0 equals no id in the list, so it hides nothing and 13
  // follows 12. In the last case "3" is no stream id but is the row of stream 13; that one is
  // shown, so the answer is 14, a stream id again and not a row.
  const std::vector<Case> cases = {
      {"the playing channel is the only tile", "11", {11}, "12"},
      {"the next one is shown too", "11", {11, 12}, "13"},
      {"round the end of the list", "14", {14}, "11"},
      {"the tile of unknown channel is passed over", "12", {12, 0}, "13"},
      {"the playing channel was replaced away", "12", {13}, "12"},
      {"every channel is shown", "11", {11, 12, 13, 14}, std::nullopt},
      {"the playing channel is not in this list", "99", {99}, std::nullopt},
      {"named by its catalogue row", "3", {13}, "14"},
  };
  for (const Case& c : cases) EXPECT_EQ(firstChannelNotShown(list, c.from, c.shown), c.start) << c.name;
  EXPECT_EQ(firstChannelNotShown({}, "11", {11}), std::nullopt);
}

}  // namespace
}  // namespace app::browse
