/*
 * SetUp runs the base fixture first, since it fills that fixture's content and epg stores. Each
 * provider has to exist before ingest files rows under its id. Both providers receive identical
 * rows, so stream 100 exists twice and only the provider id tells the copies apart. The ids stay
 * in provider and other for the tests to use.
 */
#pragma once
// The API fixture with a small catalogue of two Xtream providers (one live,
// one movie and one series category each) and a guide of three events.

#include "api/api_test_fixture.h"

namespace api_testing {

class CatalogFixture : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    provider = content->create_or_get_provider("My IPTV", "xtream", "http://127.0.0.1:9", "u", "p");
    other = content->create_or_get_provider("Other", "xtream", "http://127.0.0.1:9", "u", "p");
    ingest(provider);
    ingest(other);
    // The two news.ch events meet at 2000 without overlapping. No ingested channel carries
    // film.ch, so its event has no counterpart in the catalogue.
    epg->insert_event("news.ch", 1000, 2000, "Morning", "");
    epg->insert_event("news.ch", 2000, 3000, "Noon", "");
    epg->insert_event("film.ch", 1500, 2500, "Matinee", "");
  }
  void ingest(int64_t id) {
    auto text = [](const std::string& json) { return json; };
    const std::string categories_live = text("[{\"category_id\":\"7\",\"category_name\":\"News\"}]");
    const std::string categories_vod = text("[{\"category_id\":\"5\",\"category_name\":\"Films\"}]");
    const std::string categories_series = text("[{\"category_id\":\"6\",\"category_name\":\"Shows\"}]");
    // Categories go in before the items that refer to them by 7, 5 and 6.
    content->ingest_xtream_categories(id, "live", categories_live.data(), categories_live.size());
    content->ingest_xtream_categories(id, "vod", categories_vod.data(), categories_vod.size());
    content->ingest_xtream_categories(id, "series", categories_series.data(), categories_series.size());
    // Only News One has a guide id; News Two covers the case of a channel without one.
    const std::string live =
        "[{\"stream_id\":100,\"name\":\"News One\",\"category_id\":\"7\",\"epg_channel_id\":\"news.ch\"},"
        "{\"stream_id\":101,\"name\":\"News Two\",\"category_id\":\"7\"}]";
    const std::string vod =
        "[{\"stream_id\":17,\"name\":\"Film\",\"category_id\":\"5\",\"stream_icon\":\"http://127.0.0.1:9/l.png\","
        "\"rating\":7,\"container_extension\":\"mkv\"}]";
    const std::string series =
        "[{\"series_id\":42,\"name\":\"Show\",\"category_id\":\"6\",\"cover\":\"http://127.0.0.1:9/c.png\","
        "\"plot\":\"Plot\"}]";
    content->ingest_xtream_live(id, live.data(), live.size());
    content->ingest_xtream_vod(id, vod.data(), vod.size());
    content->ingest_xtream_series(id, series.data(), series.size());
  }
  int64_t provider = 0;
  int64_t other = 0;
};


}  // namespace api_testing
