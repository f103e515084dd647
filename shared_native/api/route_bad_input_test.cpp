// Requests a client got wrong, on every route that reads a body or a
// parameter, through the real server over the fixture catalogue: each is
// answered 4xx with the JSON error body, and none changes a store, queues a
// command or starts a sync.

#include <iterator>
#include <string>
#include <vector>

#include "api/catalog_test_fixture.h"
#include "db/sqlite_statement.h"

namespace {

using api_testing::CatalogFixture;

// One request and the refusal it must get. The struct owns no text: its pointers refer to literals
// or to the const strings built further down, which live as long as the program, so a copy of a
// row stays valid.
struct BadInput {
  const char* method;
  const char* path;
  // An empty string is not the same as nullptr: "" goes out as a body of zero length, nullptr as
  // no body at all. Both have to be refused as invalid JSON where a route needs a body, as the
  // /api/play and /api/playback/seek rows show.
  const char* body;  // nullptr: no body
  int status;
  // Looked up anywhere in the answer, so a short piece such as "name must be" is enough where
  // another row already holds the longer text. An empty string here would match every answer and
  // check nothing.
  const char* error;  // a part of the "error" text
};

// The rows are independent and may stand in any order, since none of them may leave a trace. Many
// sit just past a limit: ports 0 and 65536 surround the range 1 to 65535, 4294967296 is 2^32, and
// 18446744073709551615 is the largest unsigned 64-bit number, too big for a signed one. The PUT
// rows name provider 1 because the fixture holds it; the refusal then comes from the value sent
// and not from an unknown id.
const BadInput kBadInputs[] = {
    {"POST", "/api/v1/settings", "not json", 400, "Invalid JSON"},
    {"POST", "/api/v1/settings", "[{\"user_agent\":\"x\"}]", 400, "Expected a JSON object"},
    {"POST", "/api/v1/settings", "\"user_agent\"", 400, "Expected a JSON object"},
    {"POST", "/api/v1/providers", "{\"name\":", 400, "Invalid JSON"},
    {"POST", "/api/v1/providers", "[{\"name\":\"New\"}]", 400, "Expected a JSON object"},
    {"PUT", "/api/v1/providers/1", "nope", 400, "Invalid JSON"},
    {"DELETE", "/api/v1/providers/NoSuchProvider", nullptr, 400, "Missing provider ID"},
    {"DELETE", "/api/v1/providers", nullptr, 400, "Missing provider ID"},
    // Ids no provider has are named, not answered as done.
    {"DELETE", "/api/v1/providers/999999", nullptr, 404, "Provider 999999 not found"},
    {"DELETE", "/api/v1/providers?id=999999", nullptr, 404, "Provider 999999 not found"},
    {"POST", "/api/v1/sync/trigger?id=999999", nullptr, 404, "Provider 999999 not found"},
    {"POST", "/api/v1/providers/999999/refresh", nullptr, 404, "Provider 999999 not found"},
    {"PUT", "/api/v1/providers/1/filters", "x", 400, "Invalid JSON"},
    {"PUT", "/api/v1/providers/1/filters", "[]", 400, "Expected a JSON object"},
    {"PUT", "/api/v1/providers/1/filters", "{\"hiddenCategories\":[\"News\", 7]}", 400, "hiddenCategories"},
    {"PUT", "/api/v1/providers/1/filters", "{\"hiddenCategories\":[\"News\"],\"hiddenChannels\":{\"7\":[\"100\"]}}",
     400, "hiddenChannels"},
    {"PUT", "/api/v1/providers/1/filters", "{\"hiddenChannels\":{\"7\":[18446744073709551615]}}", 400,
     "hiddenChannels"},
    {"PUT", "/api/v1/filters", "{}", 400, "Missing provider ID"},
    {"GET", "/api/v1/filters", nullptr, 400, "Missing provider ID"},
    {"GET", "/api/v1/filters-info", nullptr, 400, "Missing provider ID"},
    {"GET", "/api/v1/filters-info/1/channels/x", nullptr, 400, "Missing category ID"},
    {"GET", "/api/v1/catalog/items", nullptr, 400, "Missing category_id"},
    {"GET", "/api/v1/catalog/items?category_id=abc", nullptr, 400, "Invalid category_id"},
    {"GET", "/api/v1/catalog/items?category_id=1&limit=many", nullptr, 400, "Invalid limit"},
    {"GET", "/api/v1/catalog/items?category_id=1&type=radio", nullptr, 400, "Invalid content type"},
    {"GET", "/api/v1/catalog/search?type=radio&q=x", nullptr, 400, "Invalid content type"},
    {"GET", "/api/v1/catalog/location", nullptr, 400, "Missing stream_id"},
    {"GET", "/api/v1/catalog/location?stream_id=x", nullptr, 400, "Invalid stream_id"},
    {"GET", "/api/v1/catalog/items/details", nullptr, 400, "Missing VOD ID"},
    {"GET", "/api/v1/series/details", nullptr, 400, "Missing series ID"},
    {"POST", "/api/v1/search", "nope", 400, "Failed to parse JSON body"},
    {"GET", "/api/v1/browse/live", nullptr, 400, "Missing provider ID"},
    {"GET", "/api/v1/browse/live?provider_id=1&category_id=x", nullptr, 400, "Invalid category_id"},
    {"GET", "/api/v1/epg/events?id=news.ch&start=1", nullptr, 400, "Missing parameters"},
    {"GET", "/api/v1/epg/events?id=news.ch&start=x&end=2", nullptr, 400, "Invalid timestamp"},
    {"GET", "/api/v1/epg/batch?start=1&end=2", nullptr, 400, "Missing parameters"},
    {"POST", "/api/playback/seek", nullptr, 400, "Invalid JSON"},
    {"POST", "/api/playback/seek", "{}", 400, "Missing seconds or position"},
    {"POST", "/api/playback/seek", "{\"seconds\":\"30\"}", 400, "seconds must be a whole number"},
    {"POST", "/api/playback/seek", "{\"seconds\":1.5}", 400, "seconds must be a whole number"},
    {"POST", "/api/playback/seek", "{\"position\":true}", 400, "position must be a whole number"},
    {"POST", "/api/playback/seek", "{\"position\":4294967296}", 400, "position must be a whole number"},
    {"POST", "/api/play", "", 400, "Invalid JSON"},
    {"POST", "/api/play", "{\"provider\":1,\"type\":\"live\",\"id\":\"100\"}", 400, "provider must be a string"},
    {"POST", "/api/play", "{\"provider\":\"My IPTV\",\"type\":\"live\",\"id\":100}", 400, "id must be a string"},
    {"POST", "/api/play", "{\"provider\":\"My IPTV\"}", 400, "Missing required fields"},
    {"POST", "/api/play-episode", "{\"provider\":\"P\",\"series_id\":42,\"episode_id\":\"1\"}", 400,
     "series_id must be a string"},
    {"POST", "/api/play-episode", "{\"provider\":\"P\"}", 400, "Missing required fields"},
    {"POST", "/api/remote/press", "", 400, "Invalid JSON"},
    {"POST", "/api/remote/press", "{}", 400, "Missing action"},
    {"POST", "/api/remote/press", "{\"action\":5}", 400, "action must be a string"},
    {"POST", "/api/remote/press", "{\"action\":\"UP\"}", 400, "Unknown action: UP"},
    {"POST", "/api/internal/control/status", "{", 400, "Invalid JSON"},
    {"POST", "/api/internal/control/status", "{\"is_playing\":\"yes\"}", 400, "is_playing"},
    {"POST", "/api/import", "words", 400, "Invalid JSON"},
    {"POST", "/api/import", "[]", 400, "Expected a JSON object"},
    // The first provider is good, the second is not: neither is stored.
    {"POST", "/api/import", "{\"providers\":[{\"name\":\"A\",\"type\":\"m3u\"},{\"name\":\"B\",\"enabled\":\"yes\"}]}",
     400, "Invalid provider in backup"},
    {"POST", "/api/auth", "code", 401, "Invalid JSON"},
    // Providers the sync could not work with, or that would show as junk.
    {"POST", "/api/v1/providers", "{\"name\":\"\",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\"}", 400,
     "name must be 1 to 200 characters"},
    {"POST", "/api/v1/providers", "{\"name\":\"   \",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\"}", 400,
     "name must be"},
    {"POST", "/api/v1/providers", "{\"name\":\"\\u0000\",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a\"}", 400,
     "name must be"},
    {"POST", "/api/v1/providers", "{\"name\":\"Ctl\\u202eGrp\\u0085\",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a\"}",
     400, "name must be"},
    {"POST", "/api/v1/providers", "{\"name\":5,\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\"}", 400,
     "name must be a string"},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"abc\",\"url\":\"http://127.0.0.1:9\"}", 400,
     "type must be xtream, m3u or hdhomerun"},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"-1\",\"url\":\"http://127.0.0.1:9\"}", 400,
     "type must be"},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"xtream\",\"url\":\"\"}", 400,
     "url must be an http or https address"},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"xtream\",\"url\":\"ftp://127.0.0.1\"}", 400,
     "url must be"},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"m3u\",\"m3u_url\":\"../../etc/passwd\"}", 400,
     "m3u_url must be"},
    {"POST", "/api/v1/providers",
     "{\"name\":\"A\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\",\"xmltv_url\":\"javascript:x\"}", 400,
     "xmltv_url must be"},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"m3u\",\"m3u_url\":\"http://h/a\",\"enabled\":\"yes\"}",
     400, "enabled must be true or false"},
    {"PUT", "/api/v1/providers/1", "{\"id\":1,\"name\":\"\"}", 400, "name must be"},
    {"PUT", "/api/v1/providers/1", "{\"id\":1,\"type\":\"abc\"}", 400, "type must be"},
    {"PUT", "/api/v1/providers/1", "{\"id\":1,\"url\":\"127.0.0.1:9\"}", 400, "url must be"},
    // Settings of the wrong type or beyond their range; a good member beside
    // a bad one is not stored either.
    {"POST", "/api/v1/settings", "{\"web_server_password\":true}", 400, "web_server_password must be a string"},
    {"POST", "/api/v1/settings", "{\"web_server_port\":\"true\"}", 400,
     "web_server_port must be a whole number from 1 to 65535"},
    {"POST", "/api/v1/settings", "{\"web_server_port\":0}", 400, "web_server_port must be"},
    {"POST", "/api/v1/settings", "{\"web_server_port\":65536}", 400, "web_server_port must be"},
    {"POST", "/api/v1/settings", "{\"web_server_port\":80.5}", 400, "web_server_port must be"},
    {"POST", "/api/v1/settings", "{\"user_agent\":\"Box\",\"experimental\":\"yes\"}", 400,
     "experimental must be true or false"},
    {"POST", "/api/v1/settings", "{\"user_agent\":\"Box\",\"network_cache_duration_ms\":-1}", 400,
     "network_cache_duration_ms must be a whole number from 0 to 600000"},
    {"POST", "/api/v1/settings", "{\"aspect_ratio\":\"wide\"}", 400, "aspect_ratio must be a number"},
    {"POST", "/api/v1/settings", "{\"user_agent\":\"a\\u0001b\"}", 400, "user_agent must be a string"},
};

// A name one character longer than a provider's may be, and one of 1 MB.
const std::string kLongNameBody = "{\"name\":\"" + std::string(201, 'n') +
                                  "\",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\"}";
// 1 << 20 is 1048576 letters. The row that uses this expects the same 400 and the same text as the
// name of 201 letters, so a body of this size must get as far as the name check instead of being
// turned away for its length.
const std::string kHugeNameBody = "{\"name\":\"" + std::string(1 << 20, 'n') +
                                  "\",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\"}";
// Must stay below the two strings: objects at namespace scope in one source file are initialised
// in the order they are defined, and c_str() needs a string that is already built. The pointers
// stay good afterwards because the strings are const.
const BadInput kBuiltInputs[] = {
    {"POST", "/api/v1/providers", kLongNameBody.c_str(), 400, "name must be 1 to 200 characters"},
    {"POST", "/api/v1/providers", kHugeNameBody.c_str(), 400, "name must be 1 to 200 characters"},
};

// Every row of every table of the catalogue, and the settings.
std::string snapshot(catalog::content::ContentStore& content, catalog::settings::SettingsStore& settings) {
  // Everything is joined into one text, so a single comparison of two snapshots shows a change in
  // any setting, row or column.
  std::string all = settings.get_all_json();
  content.with_connection([&](sqlite3* db) {
    std::vector<std::string> tables;
    // The table names come from the database itself, so a new table is covered without a change
    // here. Sorting them keeps the text of two snapshots comparable.
    catalog::db::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (names.next_row()) tables.push_back(names.column_text(0));
    for (const auto& table : tables) {
      // A table name cannot be a bound parameter, so it is put into the statement, in double
      // quotes so that a name which is also an SQL keyword still parses.
      catalog::db::Statement rows(db, "SELECT * FROM \"" + table + "\"");
      all += "\n" + table + ":";
      // The column count belongs to the prepared statement, not to a row, so it can be read before
      // the first step and holds for an empty table too.
      const int columns = sqlite3_column_count(rows.get());
      while (rows.next_row()) {
        // NULL is written as "~" to keep it apart from empty text: a row of 1, NULL and '' becomes
        // "1|~||;". A write that merely turned a NULL into '' would still show.
        for (int c = 0; c < columns; ++c) all += (rows.column_is_null(c) ? "~" : rows.column_text(c)) + "|";
        all += ";";
      }
    }
    return 0;
  });
  return all;
}

// Sends every bad row to one server and compares the stores with the same starting snapshot after
// each of them. A row that writes something is therefore caught under its own trace, though the
// rows after it will then fail the comparison as well.
TEST_F(CatalogFixture, BadRequestsAreRefusedWithJsonAndChangeNothing) {
  const std::string before = snapshot(*content, *settings);
  // The two tables are joined so that one loop serves both. Copying a row copies its pointers and
  // its status, not the long bodies.
  std::vector<BadInput> inputs(std::begin(kBadInputs), std::end(kBadInputs));
  inputs.insert(inputs.end(), std::begin(kBuiltInputs), std::end(kBuiltInputs));
  for (const auto& input : inputs) {
    // The trace names the failing row. The cut at 200 characters keeps the body of a million
    // letters out of the output, and the test for nullptr is needed because a std::string must not
    // be built from a null pointer.
    SCOPED_TRACE(std::string(input.method) + " " + input.path + " " +
                 (input.body ? std::string(input.body).substr(0, 200) : "<no body>"));
    // The internal routes answer the program alone: the bad input must be
    // refused for what it is, past the key check.
    std::vector<std::string> headers;
    // rfind with position 0 can match only at the very start, which makes it a test for the
    // prefix. Without the key these rows would get 403 instead of the 400 they expect.
    if (std::string_view(input.path).rfind("/api/internal/", 0) == 0) headers.push_back(control_key_header());
    // The conversion to optional keeps nullptr and "" apart: nullopt sends no body, an empty
    // string sends an empty one.
    auto answer = call(input.method, input.path, input.body ? std::optional<std::string>(input.body) : std::nullopt,
                       headers);
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it. The
    // answer is printed because the status alone seldom tells which check refused the request.
    EXPECT_EQ(answer.status, input.status) << answer.body;
    // Position 0 again: the answer has to begin with the JSON error form, so plain text or an HTML
    // page fails even if it contains the expected words.
    EXPECT_EQ(answer.body.rfind("{\"success\":false,\"error\":\"", 0), 0u) << answer.body;
    EXPECT_NE(answer.body.find(input.error), std::string::npos) << answer.body;
    EXPECT_EQ(snapshot(*content, *settings), before);
  }
  // Looked at once after the loop, because next() takes a command out of the queue. A failure here
  // says that some row queued a command or started a sync, but not which one.
  EXPECT_FALSE(api->control_queue().next().has_value());
  EXPECT_TRUE(sync->calls.empty());
}

// A request for a thumbnail is told that none can be made; any other
// method names nothing here.
TEST_F(CatalogFixture, ThumbnailsWithoutAGeneratorSayTheyAreNotAvailable) {
  // The body is well-formed JSON, so the 501 cannot be mistaken for a complaint about the input.
  // The same body then goes out with the other methods, which leaves the method as the one
  // difference behind their 404.
  const std::string body = "{\"mediaId\":\"m\",\"proxyUrl\":\"http://127.0.0.1:1/x\"}";
  auto answer = call("POST", "/api/v1/thumbnails/generate", body);
  EXPECT_EQ(answer.status, 501);
  EXPECT_EQ(answer.body, "{\"success\":false,\"error\":\"Thumbnail generation is not available in this program\"}");
  for (const char* method : {"GET", "PUT", "DELETE"})
    EXPECT_EQ(call(method, "/api/v1/thumbnails/generate", body).status, 404) << method;
}

// The counterpart of the refusals: a server that turned down everything would pass the bad-input
// test, but not this one.
TEST_F(CatalogFixture, SuccessfulWritesAnswerTheirJson) {
  auto settings_answer = call("POST", "/api/v1/settings", std::string("{\"user_agent\":\"Box\"}"));
  EXPECT_EQ(settings_answer.status, 200);
  EXPECT_EQ(settings_answer.body, "{\"success\":true}");
  // A negative number seeks backwards and has to come through with its sign, so -30 is expected in
  // the queue and not 30 or a refusal.
  auto seek = call("POST", "/api/playback/seek", std::string("{\"seconds\":-30}"));
  EXPECT_EQ(seek.body, "{\"success\":true,\"action\":\"seek\",\"queued\":true}");
  auto queued = api->control_queue().next();
  // ASSERT, because the next line reads through the optional. The settings request queues nothing,
  // so the seek is the first command to come out.
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->seconds, -30);
}

}  // namespace
