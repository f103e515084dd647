// The free-streams route over a real local server, its index served by a
// second loopback server (or read from a file), with the core's HTTP client
// and cache between them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include <simdjson.h>

#include "api/api_test_fixture.h"
#include "api/free_streams_community_index.h"
#include "api/free_streams_index.h"
#include "http/http_cache.h"
#include "http/http_client.h"

namespace {

using api_testing::ApiFixture;

// Only the first three entries are usable. The other four must each be dropped for one reason: a
// file address, a device address, no fileName, and a fileName that is a number. The "countries"
// names hold CH alone, and its "Switzerland" differs from the "Schweiz" of the playlist, so a test
// can tell which of the two was used.
const char* kIndex = R"({
  "languages": {"en": "English", "de": "German", "fr": "French"},
  "countries": {"CH": "Switzerland"},
  "playlists": [
    {"id":"us","fileName":"us.m3u","countryCode":"US","countryName":"United States","displayTitle":"USA",
     "downloadUrl":"http://127.0.0.1:9/us.m3u","languageCodes":["en"]},
    {"id":"de","fileName":"de.m3u","countryCode":"DE","countryName":"Germany","displayTitle":"Deutschland",
     "downloadUrl":"https://127.0.0.1:9/de.m3u","languageCodes":["de"]},
    {"id":"ch","fileName":"ch.m3u","countryCode":"CH","countryName":"Schweiz","displayTitle":"Switzerland",
     "downloadUrl":"http://127.0.0.1:9/ch.m3u","languageCodes":["de","fr"]},
    {"id":"local","fileName":"x.m3u","countryCode":"XX","countryName":"X","displayTitle":"Local file",
     "downloadUrl":"file:///etc/passwd","languageCodes":["en"]},
    {"id":"dev","fileName":"v.m3u","countryCode":"XX","countryName":"X","displayTitle":"Camera",
     "downloadUrl":"v4l2:///dev/video0","languageCodes":["en"]},
    {"id":"nofile","countryCode":"US","countryName":"US","displayTitle":"No file name",
     "downloadUrl":"http://127.0.0.1:9/n.m3u","languageCodes":["en"]},
    {"id":"num","fileName":7,"countryCode":"US","countryName":"US","displayTitle":"Number",
     "downloadUrl":"http://127.0.0.1:9/7.m3u","languageCodes":["en"]}
  ]})";

// The community site's format: countries with their languages (ISO 639-3),
// and every language it knows, most spoken nowhere on its country list.
const char* kCommunityCountries = R"([
  {"name":"Switzerland","code":"CH","languages":["deu","fra","ita"],"flag":"🇨🇭"},
  {"name":"Germany","code":"DE","languages":["deu"],"flag":"🇩🇪"},
  {"name":"Austria","code":"AT","languages":["deu"],"flag":"🇦🇹"},
  {"name":"France","code":"FR","languages":["fra"],"flag":"🇫🇷"},
  {"name":"Nowhere","code":"../x","languages":["deu"],"flag":""},
  {"name":7,"code":"ZZ","languages":[]}
])";
// Latin and Klingon appear in no country's list above, so neither may turn up as a section.
const char* kCommunityLanguages = R"([
  {"name":"German","code":"deu"},{"name":"French","code":"fra"},{"name":"Italian","code":"ita"},
  {"name":"Latin","code":"lat"},{"name":"Klingon","code":"tlh"}
])";

// Runs a second loopback server as the source of the index. Its handlers read the fields below at
// each request, so a test changes what the source says by assigning to them between two calls, and
// counts in fetches what got past the cache.
class FreeStreamsRouteTest : public ApiFixture {
 protected:
  // The base SetUp runs first because folder and api, used further down, belong to it. The routes
  // are in place before the server starts.
  void SetUp() override {
    ApiFixture::SetUp();
    index_server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
    index_server->add_route("/index.json", [this](const vp::HttpRequest&) {
      // Counted before the broken check, so a failed answer counts as a fetch too.
      ++fetches;
      if (broken) {
        vp::HttpResponse r = vp::HttpResponse::ok(std::vector<uint8_t>{'<', 'h', '1', '>'}, "text/html");
        r.status = 500;
        r.reason = "Internal Server Error";
        return r;
      }
      const std::string text = body;
      vp::HttpResponse r = vp::HttpResponse::ok(std::vector<uint8_t>(text.begin(), text.end()), "application/json");
      // Ten minutes of freshness let the cache answer the next request for this address; the tests
      // that compare fetches depend on it.
      r.headers["Cache-Control"] = "max-age=600";
      return r;
    });
    // The community site's two lists.
    index_server->add_route("/api/", [this](const vp::HttpRequest& request) {
      ++fetches;
      // One handler serves both lists: a path that begins with /api/countries.json gets the
      // countries, any other path under /api/ the languages.
      const bool countries = request.path.find("/api/countries.json") == 0;
      const std::string text = countries ? countries_body : languages_body;
      vp::HttpResponse r = vp::HttpResponse::ok(std::vector<uint8_t>(text.begin(), text.end()), "application/json");
      r.headers["Cache-Control"] = "max-age=600";
      // Only the status changes here; the body is still a valid list, so the loader has to notice
      // the failure by the status.
      if (broken) r.status = 500;
      return r;
    });
    // Port 0 lets the system pick a free port, which is why the tests build their addresses from
    // base_url().
    ASSERT_TRUE(index_server->start(0));
    cache = catalog::http::HttpCache::open(folder.file("http.db"), folder.file("bodies"));
    // Without a client set here the route would make one with no cache for each request, and the
    // fetch counts would not hold.
    api->set_http_client(std::make_shared<catalog::http::HttpClient>(cache));
  }
  // The environment belongs to the whole process, so a variable left set would steer the next
  // test's source. The server stops before the base fixture goes, since its handlers use this
  // object.
  void TearDown() override {
    unsetenv(catalog::api::kFreeStreamsIndexVariable);
    unsetenv(catalog::api::kFreeStreamsOriginVariable);
    index_server->stop();
    ApiFixture::TearDown();
  }
  // The route reads the variable at every request, so the new source counts from the next call on;
  // the last argument makes setenv replace an earlier value.
  void useSource(const std::string& source) { setenv(catalog::api::kFreeStreamsIndexVariable, source.c_str(), 1); }
  std::string indexUrl() const { return index_server->base_url() + "/index.json"; }

  std::shared_ptr<vp::VodProxyServer> index_server;
  std::shared_ptr<catalog::http::HttpCache> cache;
  // Atomic, like broken, because both the server's handlers and the test body touch it.
  std::atomic<int> fetches{0};
  std::atomic<bool> broken{false};
  std::string body = kIndex;
  std::string countries_body = kCommunityCountries;
  std::string languages_body = kCommunityLanguages;
};

// Titles in document order, so a comparison checks the order as well. A displayTitle that is
// missing or not text makes simdjson throw, which fails the test.
std::vector<std::string> titles(simdjson::dom::element list) {
  std::vector<std::string> out;
  for (simdjson::dom::element p : list.get_array()) out.emplace_back(std::string_view(p["displayTitle"]));
  return out;
}

TEST_F(FreeStreamsRouteTest, SectionsRecommendationsAndDroppedEntries) {
  useSource(indexUrl());
  auto answer = call("GET", "/api/v1/catalog/free-streams?lang=de&country=US&force=false");
  ASSERT_EQ(answer.status, 200) << answer.body;
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(answer.body);
  // German, then English, French by name; a playlist of two languages in both.
  std::vector<std::string> names, codes;
  for (simdjson::dom::element s : doc["sections"].get_array()) {
    names.emplace_back(std::string_view(s["languageName"]));
    codes.emplace_back(std::string_view(s["languageCode"]));
  }
  // Sections are sorted by name alone: asking with lang=de does not move German to the front.
  EXPECT_EQ(names, (std::vector<std::string>{"English", "French", "German"}));
  EXPECT_EQ(titles(doc["sections"].at(0)["playlists"]), (std::vector<std::string>{"USA"}));
  // The Swiss playlist lists de and fr, so it is found here and under French as well.
  EXPECT_EQ(titles(doc["sections"].at(2)["playlists"]), (std::vector<std::string>{"Deutschland", "Switzerland"}));
  // By language (de) or by country (US), in the index's order.
  EXPECT_EQ(titles(doc["recommended"]), (std::vector<std::string>{"USA", "Deutschland", "Switzerland"}));
  EXPECT_EQ(std::string_view(doc["userCountry"]["code"]), "US");
  // The index's "countries" has no US, so this name can only come from the countryName of the
  // matching playlist.
  EXPECT_EQ(std::string_view(doc["userCountry"]["name"]), "United States");
  EXPECT_EQ(std::string_view(doc["userLanguageNames"].at(0)), "German");
  // Searching the raw answer covers the sections and the recommended list at once.
  EXPECT_EQ(answer.body.find("passwd"), std::string::npos);
  EXPECT_EQ(answer.body.find("v4l2"), std::string::npos);
  EXPECT_EQ(answer.body.find("No file name"), std::string::npos);
  EXPECT_EQ(answer.body.find("Number"), std::string::npos);

  // A country known only from the index's names; no language at all.
  answer = call("GET", "/api/v1/catalog/free-streams?lang=&country=ch");
  ASSERT_EQ(answer.status, 200);
  // Parsing again reuses the parser's memory, so elements of the first answer are no longer valid;
  // doc is replaced in the same step.
  doc = parser.parse(answer.body);
  EXPECT_EQ(titles(doc["recommended"]), (std::vector<std::string>{"Switzerland"}));
  // The playlist's countryName wins over the "Switzerland" in the index's "countries". The
  // lower-case "ch" of the query still matches, as the country is upper-cased before comparing.
  EXPECT_EQ(std::string_view(doc["userCountry"]["name"]), "Schweiz");
  EXPECT_EQ(doc["userLanguageNames"].get_array().size(), 0u);
  answer = call("GET", "/api/v1/catalog/free-streams");
  doc = parser.parse(answer.body);
  // Without a country the member is null, not an object with empty texts.
  EXPECT_TRUE(doc["userCountry"].is_null());
  EXPECT_EQ(doc["recommended"].get_array().size(), 0u);
}

// With no index configured, the community site's lists: one playlist per
// country and per spoken language, grouped by language, the asker's country
// first among the recommended ones.
TEST_F(FreeStreamsRouteTest, TheCommunityListsByDefault) {
  unsetenv(catalog::api::kFreeStreamsIndexVariable);
  const std::string origin = index_server->base_url();
  // The closing slash is added on purpose: the addresses expected below have a single slash after
  // the host, so it must be taken off.
  setenv(catalog::api::kFreeStreamsOriginVariable, (origin + "/").c_str(), 1);
  auto answer = call("GET", "/api/v1/catalog/free-streams?lang=de&country=AT&force=false");
  ASSERT_EQ(answer.status, 200) << answer.body;
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(answer.body);
  std::vector<std::string> names;
  for (simdjson::dom::element s : doc["sections"].get_array()) names.emplace_back(std::string_view(s["languageName"]));
  EXPECT_EQ(names, (std::vector<std::string>{"French", "German", "Italian"})) << "languages nobody speaks are left out";
  // Country playlists keep the order of the site's list and come before the playlist of the
  // language itself.
  EXPECT_EQ(titles(doc["sections"].at(1)["playlists"]),
            (std::vector<std::string>{"Switzerland", "Germany", "Austria", "German"}));
  // Austria matches country=AT and moves to the front, while the others keep their order. They
  // match at all only because "de" is turned into the site's "deu".
  EXPECT_EQ(titles(doc["recommended"]), (std::vector<std::string>{"Austria", "Switzerland", "Germany", "German"}));
  simdjson::dom::element austria = doc["recommended"].at(0);
  EXPECT_EQ(std::string_view(austria["downloadUrl"]), origin + "/iptv/countries/at.m3u");
  EXPECT_EQ(std::string_view(austria["countryCode"]), "AT");
  EXPECT_EQ(std::string_view(doc["recommended"].at(3)["downloadUrl"]), origin + "/iptv/languages/deu.m3u");
  EXPECT_EQ(std::string_view(doc["userCountry"]["name"]), "Austria");
  EXPECT_EQ(std::string_view(doc["userLanguageNames"].at(0)), "German");
  // Neither the country whose code is not two letters nor the one whose name is a number may reach
  // the document.
  EXPECT_EQ(answer.body.find("Nowhere"), std::string::npos);
  EXPECT_EQ(answer.body.find("ZZ"), std::string::npos);

  // Both lists come from the cache until a forced load.
  const int fetched = fetches.load();
  // Another language needs no new fetch, because what is cached is the two lists and not the
  // finished document.
  ASSERT_EQ(call("GET", "/api/v1/catalog/free-streams?lang=fr&country=").status, 200);
  EXPECT_EQ(fetches.load(), fetched);
  ASSERT_EQ(call("GET", "/api/v1/catalog/free-streams?lang=fr&force=true").status, 200);
  // Two more fetches, one for each list: the force must reach both.
  EXPECT_EQ(fetches.load(), fetched + 2);
}

TEST_F(FreeStreamsRouteTest, CacheAnswersUntilForced) {
  useSource(indexUrl());
  ASSERT_EQ(call("GET", "/api/v1/catalog/free-streams?lang=en").status, 200);
  ASSERT_EQ(call("GET", "/api/v1/catalog/free-streams?lang=en&force=false").status, 200);
  EXPECT_EQ(fetches.load(), 1);  // fresh for ten minutes
  // The new index is a bare list without "languages" or "countries", the other shape the builder
  // accepts. It becomes visible only once a request goes past the cache.
  body = R"([{"id":"n","fileName":"n.m3u","countryCode":"NL","countryName":"Netherlands","displayTitle":"New",
    "downloadUrl":"http://127.0.0.1:9/n.m3u","languageCodes":["nl"]}])";
  auto forced = call("GET", "/api/v1/catalog/free-streams?lang=en&force=true");
  EXPECT_EQ(fetches.load(), 2);
  ASSERT_EQ(forced.status, 200);
  // The new playlist is Dutch and so not recommended for lang=en, but it still stands in a section
  // of its own.
  EXPECT_NE(forced.body.find("\"New\""), std::string::npos);
}

// A source whose host never answers is 504 (no connection), any other
// failure 503.
TEST_F(FreeStreamsRouteTest, ABrokenOrUnreachableSourceIsAnError) {
  // One way for a source to fail: setup runs just before the request, and name labels a failed
  // check.
  struct Case {
    const char* name;
    std::function<void()> setup;
    int status;
  };
  // The cases run in this order and share the fixture's state, so a later one builds on what
  // earlier ones left: "not JSON" has to switch broken off again. The "?2" and "?3" make new
  // addresses, so that no answer stored for an earlier one can stand in for the changed body.
  const std::vector<Case> cases = {
      {"server error", [this] { broken = true; useSource(indexUrl()); }, 503},
      {"nobody listening", [this] { useSource("http://127.0.0.1:1/index.json"); }, 504},
      {"not JSON", [this] { broken = false; body = "<html>"; useSource(indexUrl() + "?2"); }, 503},
      {"no playlists", [this] { body = R"({"lists":[]})"; useSource(indexUrl() + "?3"); }, 503},
      {"missing file", [this] { useSource(folder.file("absent.json")); }, 503},
      {"default lists, nobody listening",
       [] {
         // From here on no index is configured, so the remaining cases all go through the
         // community lists and only change their origin.
         unsetenv(catalog::api::kFreeStreamsIndexVariable);
         setenv(catalog::api::kFreeStreamsOriginVariable, "http://127.0.0.1:1", 1);
       },
       504},
      {"default lists, server error",
       [this] {
         broken = true;
         setenv(catalog::api::kFreeStreamsOriginVariable, index_server->base_url().c_str(), 1);
       },
       503},
      {"default lists, not lists",
       [this] {
         broken = false;
         // Valid JSON, but an object where the site gives a list.
         countries_body = R"({"countries":[]})";
         setenv(catalog::api::kFreeStreamsOriginVariable, (index_server->base_url() + "/").c_str(), 1);
       },
       503},
      {"default lists, origin not on the web",
       [this] { setenv(catalog::api::kFreeStreamsOriginVariable, ("file://" + folder.file("")).c_str(), 1); }, 503},
  };
  for (const Case& c : cases) {
    c.setup();
    auto answer = call("GET", "/api/v1/catalog/free-streams?lang=en&country=US");
    EXPECT_EQ(answer.status, c.status) << c.name;
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    // Both kinds of failure must still carry a JSON body with success false and an error text that
    // is not empty.
    ASSERT_EQ(parser.parse(answer.body).get(doc), simdjson::SUCCESS) << c.name;
    EXPECT_FALSE(bool(doc["success"])) << c.name;
    EXPECT_FALSE(std::string_view(doc["error"]).empty()) << c.name;
  }
}

// A file is read anew at each request and does not pass through the HTTP cache, so the second call
// sees the larger file at once.
TEST_F(FreeStreamsRouteTest, ALocalFileAndItsSizeCap) {
  const std::string path = folder.file("index.json");
  { std::ofstream(path) << kIndex; }
  useSource("file://" + path);
  auto answer = call("GET", "/api/v1/catalog/free-streams?lang=fr");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_NE(answer.body.find("\"Switzerland\""), std::string::npos);
  {
    // Opening the stream empties the file, and the end of the block closes it, so the whole
    // content is on disk before the request.
    std::ofstream big(path);
    // One byte over the limit; a file of exactly kMaxIndexBytes would still be read.
    big << std::string(static_cast<size_t>(catalog::api::kMaxIndexBytes) + 1, ' ');
  }
  EXPECT_EQ(call("GET", "/api/v1/catalog/free-streams?lang=fr").status, 503);
}

}  // namespace
