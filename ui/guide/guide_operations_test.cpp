// The guide's shared arithmetic and look-ups, the recent-categories cache,
// and the channel that playback gets for a stream id.
#include <gtest/gtest.h>

#include <QWidget>

#include "catalog/catalog_window.h"
#include "guide/category_list_cache.h"
#include "guide/guide_operations.h"
#include "guide/guide_window_state.h"
#include "ui_support/guide/guide_fakes.h"
#include "window_context/window_context.h"

namespace app::guide {
namespace {

using testing::makeChannels;

// Built in local time, as `getFirstGuideDateTime` returns local times, so expected and actual
// values compare in the same zone.
QDateTime local(int h, int m, int s = 0) { return QDateTime(QDate(2026, 12, 15), QTime(h, m, s), Qt::LocalTime); }

TEST(GuideOperations, GridStartSlotsAndPreviewWidth) {
  EXPECT_EQ(getFirstGuideDateTime(local(20, 29, 59)), local(20, 0));
  EXPECT_EQ(getFirstGuideDateTime(local(20, 30)), local(20, 30));
  EXPECT_EQ(getFirstGuideDateTime(local(23, 59, 59)), local(23, 30));
  // The widths sit on both sides of each limit once the 240 px column is taken off: 1040 leaves
  // 800 (4 slots), 1041 leaves 801 (5), 890 leaves 650 (3), 891 leaves 651 (4). 100 leaves a
  // negative width and gets the minimum.
  struct Case { double width; int count; } cases[] = {{1040, 4}, {1041, 5}, {890, 3}, {891, 4}, {100, 3}};
  for (const Case& c : cases) EXPECT_EQ(getMaxNumberShowTimes(QSizeF(c.width, 500)), c.count) << c.width;
  EXPECT_DOUBLE_EQ(getRoughVideoWidth(QSizeF(1000, 600), false, 0), 600 * 0.35 * 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(getRoughVideoWidth(QSizeF(1000, 600), true, 2.0), 600 * 0.30 * 2.0);
}

TEST(GuideOperations, ChannelIdsResolveByStreamIdRecordIdOrUrl) {
  auto channels = makeChannels(3, 500, 5);  // record ids 5, 6, 7
  channels[2].sourceStreamId = 0;           // addressed by its record id 7
  EXPECT_EQ(resolveChannelId(channels[2]), 7);
  // "007" differs from the text "7", so only the parsed number can match, through the record id.
  EXPECT_EQ(resolveChannelIdFromInitial("007", channels), 7) << "parsed 7 finds the record id";
  EXPECT_EQ(resolveChannelIdFromInitial("501", channels), 501);
  EXPECT_FALSE(resolveChannelIdFromInitial("", channels));
  EXPECT_FALSE(resolveChannelIdFromInitial("999", channels));
  channels[0].streamUrl = QStringLiteral("http://127.0.0.1/live/x007.ts");
  // Channel 0 is tested in full before channel 2, so its URL match returns 500 before record id 7
  // is reached.
  EXPECT_EQ(resolveChannelIdFromInitial("007", channels), 500) << "an earlier stream URL holding the text wins";
  QList<catalog::XChannel> rows;
  for (const auto& dto : channels) rows.append(toXChannel(dto, "7"));
  // Rows carry the resolved id, so the channel without a source id is found under "7".
  EXPECT_EQ(getChannelIndex("7", rows), 2);
  EXPECT_EQ(getChannelIndex("8", rows), -1);
}

TEST(GuideOperations, CategoryCacheKeepsFiveMostRecentlyUsed) {
  CategoryListCache cache;
  // Filling to five leaves the order 1 to 5, oldest first. Reading 1 makes it 2, 3, 4, 5, 1, so
  // putting 6 drops 2.
  for (qint64 id = 1; id <= 5; ++id) cache.put(id, makeChannels(1, id * 100), QString::number(id));
  ASSERT_TRUE(cache.get(1)) << "reading category 1 makes it the most recent";
  cache.put(6, makeChannels(1), "6");
  EXPECT_FALSE(cache.get(2)) << "the least recently used goes";
  EXPECT_TRUE(cache.get(1));
  EXPECT_EQ(cache.order().size(), 5);
  cache.updateLastFocusedChannel(3, "333");
  EXPECT_EQ(cache.getLastFocusedChannel(3), "333");
  // Category 42 is not cached, and a focus update must not create an entry for it.
  cache.updateLastFocusedChannel(42, "x");
  EXPECT_FALSE(cache.getLastFocusedChannel(42));
  // The last successful `get(1)` moved 1 behind 6. Had the update of category 3 counted as a use,
  // 3 would be last.
  EXPECT_EQ(cache.order().last(), 1) << "focus updates leave the order alone";
}

TEST(GuideOperations, ChannelFromTheGuidesMapKeepsItsCatchUpArchive) {
  QWidget root;
  toolkit::WindowContext context(&root);
  auto& state = GuideWindowState::of(context);
  auto channels = makeChannels(2, 900);
  channels[1].tvArchive = 1;
  channels[1].tvArchiveDuration = 3;
  for (const auto& dto : channels) state.catalogChannelByStreamId.insert(resolvedIdText(dto), dto);
  // The map is keyed by resolved id text, and the second of two channels starting at 900 is 901.
  // Provider and category must come from the summary itself.
  const auto info = getChannelFromStreamId(context, "901");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->channel.hasCatchUp());
  EXPECT_EQ(info->channel.tvArchiveDuration, 3);
  EXPECT_EQ(info->providerName, "Fixture");
  EXPECT_EQ(info->category, "7");
  EXPECT_FALSE(getChannelFromStreamId(context, "12345"));
}

}  // namespace
}  // namespace app::guide
