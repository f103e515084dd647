// Readers of the catalogue records: key fallbacks, numbers given as text,
// legacy forms, the provider kind rule, and what must fail.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "records/catalog_summaries.h"
#include "records/content_type.h"
#include "records/provider_details.h"
#include "records/xchannel.h"
#include "records/xstream.h"
#include "rest/json_reader.h"

namespace app::catalog {
namespace {

// Text that does not parse gives an empty object and no error, so a typo in a literal shows up as
// defaults or as a missing field.
QJsonObject obj(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(CatalogRecords, SummaryFallbacksAndFailures) {
  // "num" and "epg_id" are alternative keys, and their numbers become text. The name is absent, so
  // its placeholder appears.
  const auto channel = ChannelSummaryDto::fromJson(obj(R"({"num":12,"epg_id":5})"));
  EXPECT_EQ(channel.number, "12");
  EXPECT_EQ(channel.epgChannelId, "5");
  EXPECT_EQ(channel.name, "Unknown Channel");
  EXPECT_EQ(channel.tvArchive, 0);
  const auto catchUp = ChannelSummaryDto::fromJson(obj(R"({"id":3,"tvArchive":1,"tvArchiveDuration":7})"));
  EXPECT_EQ(catchUp.tvArchive, 1);
  EXPECT_EQ(catchUp.tvArchiveDuration, 7);
  EXPECT_EQ(ChannelSummaryDto::fromJson(catchUp.toJson()), catchUp);
  // "count" stands in for the channel count. The next object has neither a count nor an id and
  // must throw.
  EXPECT_EQ(CategorySummaryDto::fromJson(obj(R"({"dbCategoryId":9,"providerName":"P","providerCategoryId":"1","name":"N","count":4})")).channelCount, 4);
  EXPECT_THROW(CategorySummaryDto::fromJson(obj(R"({"providerName":"P","providerCategoryId":"1","name":"N"})")), toolkit::JsonReadError);
  // Movie categories do not take "channelCount" as their count: the 4 is ignored and the result is
  // 0, without a failure.
  EXPECT_EQ(VodCategorySummaryDto::fromJson(obj(R"({"id":1,"providerName":"P","providerCategoryId":"1","name":"N","channelCount":4})")).itemCount, 0);
  const auto movie = VodSummaryDto::fromJson(obj(R"({"name":"Film","logo":"l.jpg","stream_id":"77"})"));
  EXPECT_EQ(movie.title, "Film");
  EXPECT_EQ(movie.sourceStreamId, 77);
  // An unset time leaves the key out altogether.
  EXPECT_FALSE(CategorySummaryDto{}.toJson().contains("lastUpdated"));
}

TEST(CatalogRecords, XStreamAndXChannelReaders) {
  // A rating of 0 counts as not given, so the five-point one is doubled: 4.5 × 2 = 9.0. In the
  // next case "7.2" is usable and wins over 4 × 2 = 8.
  EXPECT_DOUBLE_EQ(XStream::fromJson(obj(R"({"rating":0,"rating_5based":4.5})")).rating, 9.0);
  EXPECT_DOUBLE_EQ(XStream::fromJson(obj(R"({"rating":"7.2","rating_5based":4})")).rating, 7.2);
  EXPECT_EQ(XStream::fromJson(obj(R"({"id":123})")).streamId, "123");
  // Not each text field accepts a number: "id" above does, "custom_sid" does not. Likewise a null
  // "link" fails although an absent one is fine.
  EXPECT_THROW(XStream::fromJson(obj(R"({"custom_sid":5})")), toolkit::JsonReadError);
  EXPECT_THROW(XStream::fromJson(obj(R"({"link":null})")), toolkit::JsonReadError);
  // "0" counts as no id, so the reader goes on to "id". Text that is no number gives 0 and does
  // not throw.
  EXPECT_EQ(XChannel::fromJson(obj(R"({"stream_id":"0","id":"77"})")).streamId, 77);
  EXPECT_EQ(XChannel::fromJson(obj(R"({"stream_id":"abc"})")).streamId, 0);
  EXPECT_EQ(XChannel::fromJson(obj(R"({"tv_archive":"1"})")).tvArchive, 1);
  const auto stream = XStream::fromJson(obj(R"({"name":"A","stream_id":5,"db_id":"9","num":"3"})"));
  EXPECT_EQ(XStream::fromJson(stream.toJson()), stream);
}

TEST(CatalogRecords, ProviderDetailsKeysKindAndEquality) {
  // With no type given the kind is "xtream", and the switches checked below default to on.
  const auto a = ProviderDetails::fromJson(obj(R"({"name":"A","url":"http://127.0.0.1:9"})"));
  EXPECT_TRUE(a.isXtream());
  EXPECT_EQ(a.kind(), "xtream");
  EXPECT_TRUE(a.enabled && a.vodEnabled && a.epgEnabled && a.filterAdult);
  // A null under the short key does not end the search; the long key is tried next.
  EXPECT_EQ(ProviderDetails::fromJson(obj(R"({"n":null,"name":"C"})")).name, "C");
  // For this type the address moves from `url` to `m3uUrl`, and `url` is left empty.
  const auto m3u = ProviderDetails::fromJson(obj(R"({"name":"M","type":"m3u","url":"http://127.0.0.1:9/l.m3u"})"));
  EXPECT_EQ(m3u.m3uUrl, "http://127.0.0.1:9/l.m3u");
  EXPECT_TRUE(m3u.url.isEmpty());
  EXPECT_EQ(ProviderDetails::fromJson(obj(R"({"h":"X","3":"http://127.0.0.1:9/l"})")).kind(), "hdhomerun");
  // The two keys follow different rules: under "af" the number 1 is false and "TRUE" is true in
  // capitals, while under "filter_adult" the number 1 is true but the text "1" is false. With
  // neither key the filter is on.
  struct Case { const char* json; bool filter; } cases[] = {
      {R"({"af":"TRUE"})", true}, {R"({"af":null})", false}, {R"({"af":1})", false},
      {R"({"filter_adult":1})", true}, {R"({"filter_adult":"1"})", false}, {"{}", true}};
  for (const Case& c : cases) EXPECT_EQ(ProviderDetails::fromJson(obj(c.json)).filterAdult, c.filter) << c.json;
  EXPECT_THROW(ProviderDetails::fromJson(obj(R"({"enabled":1})")), toolkit::JsonReadError);
  ProviderDetails b = a;
  b.xmltvUrl = "http://127.0.0.1:9/g.xml";
  EXPECT_NE(a, b) << "a changed guide URL is a changed provider";
  EXPECT_EQ(ProviderDetails::fromJson(b.toJson()), b);
  // Equal values must hash alike, or a `QHash` or `QSet` would miss an entry it holds.
  EXPECT_EQ(qHash(ProviderDetails::fromJson(b.toJson())), qHash(b));
  EXPECT_EQ(Provider::fromJson(Provider{b}.toJson()).providerDetail, b);
}

TEST(CatalogRecords, ContentTypeNames) {
  // Several spellings lead to one type, "Movies" with its capital included; an unknown name gives
  // no value.
  for (const char* name : {"tv", "live", "chans", "channels"}) EXPECT_EQ(contentTypeFromName(QString(name)), ContentType::Live) << name;
  for (const char* name : {"vods", "vod", "movie", "Movies"}) EXPECT_EQ(contentTypeFromName(QString(name)), ContentType::Vod) << name;
  EXPECT_EQ(contentTypeFromName(u"series"), ContentType::Series);
  EXPECT_FALSE(contentTypeFromName(u"plex"));
  // One type has a different name for each use: `Vod` is "vods" as a section but "movie" as a
  // stream type, so the three functions cannot replace one another.
  EXPECT_EQ(sectionName(ContentType::Vod), "vods");
  EXPECT_EQ(apiTypeName(ContentType::Live), "live");
  EXPECT_EQ(streamTypeName(ContentType::Vod), "movie");
}

}  // namespace
}  // namespace app::catalog
