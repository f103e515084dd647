/*
 * Runs the ingest functions that take a URL against a local HTTP server and checks which rows
 * become visible. Each successful download replaces the provider's rows of its kind, while an
 * error reply or a null argument leaves rows and counters alone. The steps build on each other,
 * since the final counter depends on every channel ingest before it.
 */
#include <gtest/gtest.h>

#include "ingest/ingest_test_support.h"
#include "support/loopback_http_server.h"

using namespace content_testing;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {

class IngestDownload : public ingest_testing::IngestTest {};

TEST_F(IngestDownload, UrlSlotsIngestCompletedDownloadsOnly) {
  // Each channel source serves a different name, so the visible name tells which ingest published
  // last. Any other path gets a 404 with an HTML body.
  LoopbackHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/list.m3u") return testing_support::reply(200, "#EXTINF:-1,M\nhttp://h/m\n");
    if (request.target == "/lineup.json") {
      return testing_support::reply(200, R"([{"GuideNumber":"1","GuideName":"L","URL":"http://h/l"}])");
    }
    if (request.target == "/live") return testing_support::reply(200, R"([{"name":"X","stream_id":3}])");
    if (request.target == "/vod") return testing_support::reply(200, R"([{"name":"V","stream_id":4}])");
    if (request.target == "/series") return testing_support::reply(200, R"([{"name":"S","series_id":"5"}])");
    if (request.target == "/cats") return testing_support::reply(200, R"([{"category_id":"9","category_name":"C"}])");
    return testing_support::reply(404, "<html>Not Found</html>", "text/html");
  });
  const auto& t = table();
  t.catalog_content_ingest_m3u_from_url(handle_, provider_, server.url("/list.m3u").c_str());
  EXPECT_EQ(visible("channels", "t.name", "live_generation"), "M");
  t.catalog_content_ingest_hdhomerun_lineup_from_url(handle_, provider_, server.url("/lineup.json").c_str());
  // Playlist, lineup and live list share the channels table and live_generation, so "L" replaces
  // "M" here and "X" replaces "L" later.
  EXPECT_EQ(visible("channels", "t.name", "live_generation"), "L");
  // The store's own method reports success as a bool: true for the lineup, false for the 404
  // below. This repeat publishes one more generation.
  EXPECT_TRUE(store().ingest_hdhomerun_lineup_from_url(provider_, server.url("/lineup.json")));
  EXPECT_FALSE(store().ingest_hdhomerun_lineup_from_url(provider_, server.url("/missing")));
  t.catalog_content_ingest_xtream_live_from_url(handle_, provider_, server.url("/live").c_str());
  EXPECT_EQ(visible("channels", "t.name", "live_generation"), "X");
  t.catalog_content_ingest_xtream_vod_from_url(handle_, provider_, server.url("/vod").c_str());
  EXPECT_EQ(visible("vod", "t.name", "vod_generation"), "V");
  t.catalog_content_ingest_xtream_series_from_url(handle_, provider_, server.url("/series").c_str());
  EXPECT_EQ(visible("series", "t.name", "series_generation"), "S");
  // Categories take their kind as an argument, and the row is found again by the provider's
  // category_id.
  t.catalog_content_ingest_xtream_categories_from_url(handle_, provider_, "vod", server.url("/cats").c_str());
  EXPECT_EQ(one("SELECT name FROM categories WHERE source_id = '9';"), "C");
  // An error page changes nothing.
  t.catalog_content_ingest_xtream_live_from_url(handle_, provider_, server.url("/missing").c_str());
  t.catalog_content_ingest_m3u_from_url(handle_, provider_, server.url("/missing").c_str());
  EXPECT_EQ(visible("channels", "t.name", "live_generation"), "X");
  // Four channel ingests succeeded: the playlist, the lineup twice and the live list. Films and
  // series have their own counters, and the two failed downloads add nothing.
  EXPECT_EQ(counter("live_generation"), 4);
  // Null arguments do nothing.
  t.catalog_content_ingest_m3u_from_url(handle_, provider_, nullptr);
  t.catalog_content_ingest_xtream_categories_from_url(handle_, provider_, nullptr, server.url("/cats").c_str());
  // Here the handle is null while the JSON is a valid empty list.
  t.catalog_content_ingest_xtream_live(nullptr, provider_, "[]", -1);
  EXPECT_EQ(counter("live_generation"), 4);
}

}  // namespace
