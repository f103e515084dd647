/*
 * Checks the sheets' rules against results worked out by hand, mostly at the values where a rule
 * changes its answer. Each test builds its own channels, histories, track lists or reports and
 * passes a fixed time, so neither the clock nor the order of the tests matters. The cached
 * segments are tested through the report parser, so that test also depends on how a report is
 * read.
 */
#include "bottom_sheet/sheet_texts.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "services/local_proxy_cache_snapshot.h"

namespace app::sheet {
namespace {

// The category stays empty unless given, so a channel made from an id alone is not a Plex channel.
catalog::XChannel channel(int64_t id, const QString& category = QString(), const QString& name = QString()) {
  catalog::XChannel c;
  c.streamId = id;
  c.categoryId = category;
  c.name = name.isEmpty() ? QString("Channel %1").arg(id) : name;
  return c;
}

// The cases sit on both sides of each change of unit: 59 m is the last text in minutes alone, 23 h
// 59 m the last in hours, and 24 h the first in days. The last case adds 59 s to show that spare
// seconds are dropped.
TEST(SheetTexts, OffsetTextsByMinutesHoursAndDays) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "-0m"},          {59 * 60, "-59m"},        {90 * 60, "-1h 30m"},
      {(23 * 60 + 59) * 60, "-23h 59m"}, {24 * 3600, "-1d 0h"}, {(7 * 24 + 5) * 3600 + 59, "-7d 5h"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(offsetText(seconds), text) << seconds;
  EXPECT_EQ(formatBytes(512), "512 B");
  EXPECT_EQ(formatBytes(1536), "1.5 KB");
  // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int.
  EXPECT_EQ(formatBytes(int64_t(3) << 30), "3.0 GB");
}

TEST(SheetTexts, ArchiveWindowFractionsAndTargets) {
  const int64_t now = 1'700'000'000;
  const ArchiveWindow week = archiveWindow(now, 7);
  EXPECT_EQ(week.lengthSecs, 604800);
  EXPECT_EQ(week.startSecs, now - 604800);
  // A time an hour back is passed but ignored, because the channel is not in timeshift.
  EXPECT_EQ(scrubFraction(week, false, now - 3600), 1.0);  // live: the right end
  EXPECT_EQ(scrubFraction(week, true, std::nullopt), 1.0);
  EXPECT_DOUBLE_EQ(scrubFraction(week, true, now - 604800 / 2), 0.5);
  // Ten weeks back lies before the window's start, so the negative fraction is clamped to the left
  // end.
  EXPECT_EQ(scrubFraction(week, true, now - 10 * 604800), 0.0);
  // One step left of live on a week's archive is 6048 s back.
  EXPECT_EQ(now - scrubTargetSecs(week, 0.99), 6048);
  const ArchiveWindow two = archiveWindow(now, 2);
  // Half of two days is 86400 s, which ties the scrubber's target to the offset text shown for it.
  EXPECT_EQ(offsetText(now - scrubTargetSecs(two, 0.5)), "-1d 0h");
}

// Repeat counts 15 and 30 are the last of their steps, and 16 and 31 the first of the next.
TEST(SheetTexts, HeldKeyStepsAndCardScrolling) {
  for (int count : {0, 15}) {
    EXPECT_EQ(cardStep(count), 1);
    EXPECT_EQ(scrubberStep(count), 0.01);
  }
  for (int count : {16, 30}) {
    EXPECT_EQ(cardStep(count), 2);
    EXPECT_EQ(scrubberStep(count), 0.02);
  }
  EXPECT_EQ(cardStep(31), 3);
  EXPECT_EQ(scrubberStep(31), 0.05);
  EXPECT_EQ(cardScrollOffset(20, 1920, 5000), 905.5);
  // The first card would need 0 - 960 + 45.5 = -914.5 to be centred, so the offset stops at 0;
  // below, the wanted 905.5 stops at the extent of 600.
  EXPECT_EQ(cardScrollOffset(0, 1920, 5000), 0);
  EXPECT_EQ(cardScrollOffset(20, 1920, 600), 600);
}

TEST(SheetTexts, PlexLabelsAndTheirWalks) {
  EXPECT_EQ(formatPlexProviderLabel("Plex Home"), "Plex Home");
  EXPECT_EQ(formatPlexProviderLabel("plexy"), "plexy");
  // "Plex" inside the name is not enough; only a name that starts with it goes without the prefix.
  EXPECT_EQ(formatPlexProviderLabel("My Plex"), QString::fromUtf8("Plex • My Plex"));
  // One character over the limit: the final "w" is replaced by the ellipsis.
  const QString long23 = "Abcdefghijklmnopqrstuvw";
  EXPECT_EQ(formatPlexProviderLabel(long23), QString::fromUtf8("Plex • Abcdefghijklmnopqrstuv…"));
  // Cut before trimmed: the leading spaces count towards the 22.
  EXPECT_EQ(trimServerName("   Abcdefghijklmnopqrstuvw"), QString::fromUtf8("   Abcdefghijklmnopqrs…"));

  const auto plex = channel(5, "plex_live_1");
  // Oldest first, so the nameless entry is the newest. The same history then gives two answers:
  // the label walks past that entry to "Older Server", while the lookup stops at it and takes
  // "Nav", or nothing when the current provider is empty too.
  const QList<catalog::XChannelHistory> history = {{"Older Server", "", 1, plex}, {"", "", 2, plex}};
  EXPECT_EQ(resolvePlexSourceLabel(history, plex, "Nav"), QString::fromUtf8("Plex • Older Server"));
  EXPECT_EQ(lookupPlexProviderName(history, plex, "Nav"), QString("Nav"));
  EXPECT_EQ(lookupPlexProviderName(history, plex, ""), std::nullopt);
  EXPECT_EQ(resolvePlexSourceLabel({}, plex, ""), "Plex");
  EXPECT_TRUE(isPlexChannel(plex));
  EXPECT_FALSE(isPlexChannel(channel(5, "live_plex")));
}

TEST(SheetTexts, HistoryStripEntries) {
  QList<catalog::XChannelHistory> history;
  EXPECT_TRUE(shownHistory(history).isEmpty());
  history.append({"P", "1", 1, channel(1)});
  ASSERT_EQ(shownHistory(history).size(), 1);  // the one channel, although it plays
  history.append({"P", "1", 2, channel(2)});
  // With two entries the newest, channel 2, is left out and channel 1 remains.
  ASSERT_EQ(shownHistory(history).size(), 1);
  EXPECT_EQ(shownHistory(history)[0].channel.streamId, 1);
  // Brings the history to 50 entries; leaving out channel 50 gives 49, running from 49 down to 1.
  for (int i = 3; i <= 50; ++i) history.append({"P", "1", i, channel(i)});
  const auto shown = shownHistory(history);
  ASSERT_EQ(shown.size(), 49);
  EXPECT_EQ(shown.first().channel.streamId, 49);  // newest first, without the one playing
  EXPECT_EQ(shown.last().channel.streamId, 1);
}

TEST(SheetTexts, TrackCountsFollowTheDialogs) {
  auto entry = [](QVariant id, QVariant type) {
    QVariantMap map{{"id", id}};
    if (type.isValid()) map["type"] = type;
    return QVariant(map);
  };
  // Ids 1, 2 and 5 make up the audio count and ids 4, 5 and 6 the subtitle count: the typeless
  // entry 5 is in both. The string id and the entry that is no map are in neither.
  const QVariantList tracks = {entry(1, "audio"), entry(2, "AUDIO"), entry(3, "TEXT"), entry(4, "subtitle"),
                               QVariant(QVariantMap{{"id", 5}, {"channelsNumber", 2}}), entry(6, "text"),
                               entry(-1, "text"), entry(QString("7"), "text"), QVariant(QString("not a map")),
                               entry(-1, "audio")};
  // "audio", "AUDIO", and a typeless one with channels; not the player's "Disable" (-1).
  EXPECT_EQ(audioTrackCount(tracks), 3);
  // The host's "subtitle", "text" and the typeless one; not "TEXT", not a
  // negative or textual id.
  EXPECT_EQ(subtitleTrackCount(tracks), 3);
}

TEST(SheetTexts, SegmentsOfTheCoresReportEndExclusively) {
  // As the core writes a report: spans [start, end).
  const auto report = QJsonDocument::fromJson(
      R"({"media_id":"movie_1_7","total_bytes":1000,"cached_bytes":300,"contiguous_bytes":100,)"
      R"("spans":[{"start":0,"end":100},{"start":500,"end":700},{"start":900,"end":900}]})").object();
  const auto snapshot = LocalProxyCacheSnapshot::fromReport(report);
  // The reported cached bytes and the sum of the spans, 100 + 200 + 0, are both 300.
  EXPECT_EQ(snapshot.totalCachedBytes(), 300);
  const auto segments = cachedSegments(snapshot);
  // Three spans give two segments, because the one from 900 to 900 is empty.
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_DOUBLE_EQ(segments[0].end, 0.1);
  EXPECT_DOUBLE_EQ(segments[1].start, 0.5);
  EXPECT_DOUBLE_EQ(segments[1].end, 0.7);
  // Both differences are 0.0004, just inside the tolerance of 0.0005. The next check fails on the
  // number of segments alone.
  EXPECT_TRUE(segmentsEqual(segments, {{0.0004, 0.1}, {0.5, 0.7004}}));
  EXPECT_FALSE(segmentsEqual(segments, {{0.0, 0.1}}));
  // A total of zero gives no segments although a span is listed, since no fraction can be formed.
  EXPECT_TRUE(cachedSegments(LocalProxyCacheSnapshot::fromReport(QJsonDocument::fromJson(
                                 R"({"total_bytes":0,"spans":[{"start":0,"end":10}]})").object()))
                  .empty());
}

TEST(SheetTexts, CatalogueRoutesGiveTheCoresMediaIds) {
  // The file extension is not part of the id, and the next case shows that it may be missing.
  EXPECT_EQ(catalogueMediaIdFromUrl("http://127.0.0.1:8080/movie/3/77.mkv"), QString("movie_3_77"));
  EXPECT_EQ(catalogueMediaIdFromUrl("http://127.0.0.1:8080/series/12/5001"), QString("series_12_5001"));
  // The rejected addresses fail for different reasons: an unknown route with too few parts, a
  // provider that does not start with a digit, and a well-formed path on a route that is neither
  // movie nor series.
  EXPECT_EQ(catalogueMediaIdFromUrl("http://127.0.0.1:8080/mp4/abc"), std::nullopt);
  EXPECT_EQ(catalogueMediaIdFromUrl("http://127.0.0.1:8080/movie/x/1"), std::nullopt);
  EXPECT_EQ(catalogueMediaIdFromUrl("http://127.0.0.1:8080/live/1/2"), std::nullopt);
}

}  // namespace
}  // namespace app::sheet
