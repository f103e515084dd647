// The catalogue client against a scripted stand-in of the core's API on
// loopback, with time driven by a fake clock: decoding of bad bodies,
// time-outs at their edges, shared requests, caches, the guide batches, and
// the requests the client sends.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include "catalog/catalog_client.h"
#include "clock/clock.h"
#include "rest/rest_client.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/future_wait.h"
#include "utils/error_handler.h"
#include "utils/logger.h"

namespace app::catalog {
namespace {

using app::testing::awaitValue;
using app::testing::CatalogStubServer;
using namespace std::chrono_literals;

const std::string kItems = "/api/v1/catalog/items";
const std::string kCategories = "/api/v1/catalog/categories";
const std::string kBatch = "/api/v1/epg/batch";
const std::string kTrigger = "/api/v1/sync/trigger";
const std::string kProviders = "/api/v1/providers";

// The pairs stay percent-encoded in the returned query; `item` does the decoding when it reads a
// value.
QUrlQuery queryOf(const testing_support::RecordedRequest& request) {
  return QUrlQuery(QString::fromStdString(CatalogStubServer::queryOf(request.target)));
}
// A missing key reads as an empty text, so comparing with "" cannot tell an absent key from one
// sent without a value.
QString item(const testing_support::RecordedRequest& request, const QString& key) {
  return queryOf(request).queryItemValue(key, QUrl::FullyDecoded);
}
// A body that is no JSON object becomes an empty object, so checks that a key is present fail
// instead of crashing.
QJsonObject bodyOf(const testing_support::RecordedRequest& request) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Collects log lines through the process-wide logger observer for as long as it lives. The
// destructor must take both hooks back, because the observer captures `this`.
class LogLines {
 public:
  LogLines() {
    setLoggerObserverForTesting([this](char level, const QString&, const QString& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, line});
    });
    // Errors would otherwise go to the toast presenter; a presenter that does nothing keeps them
    // out of the test.
    ErrorHandler::setToastPresenter([](const QString&) {});
  }
  ~LogLines() {
    setLoggerObserverForTesting(nullptr);
    ErrorHandler::setToastPresenter(nullptr);
  }
  // Matches on the level and on a part of the line, and returns copies, so the result stays valid
  // after a later `clear`.
  std::vector<QString> with(char level, const QString& part = "CatalogClient") const {
    std::lock_guard lock(mutex_);
    std::vector<QString> found;
    for (const auto& [l, line] : lines_) {
      if (l == level && line.contains(part)) found.push_back(line);
    }
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<char, QString>> lines_;
};

// Member order matters here: the client holds references to `rest` and `clock` and asks `stub` for
// its port, so it is declared after them and destroyed before them. `logs` comes last and thus
// unhooks the logger first.
class CatalogClientTest : public ::testing::Test {
 protected:
  CatalogStubServer stub;
  // Time stands still until a test calls `advance`, which is why the bounds below can be checked
  // to the tenth of a second.
  toolkit::FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch()};
  QNetworkAccessManager network;
  toolkit::RestClient rest{network, clock};
  // The port future is ready at once, so a request never waits for a server to be started.
  CatalogClient client{rest, clock, [this] { return toolkit::Future<int>::ready(stub.port()); }};
  LogLines logs;

  // Waits up to 10 s of real time, without moving the fake clock, for requests to arrive at the
  // stub. It says nothing about whether they have been answered.
  bool waitFor(const std::string& path, size_t count) {
    return toolkit::testing::run_until([&] { return stub.count(path) >= count; }, 10000);
  }
  // A few turns of the loop, for "nothing more happens" checks.
  static void settle() { toolkit::testing::run_until([] { return false; }, 150); }
};

// One channel row without the list around it; tests add the brackets. Its ids are numbers, since a
// text id makes the whole page fail, as the "text id" case shows.
const char* kChannel = R"({"id":1,"providerName":"P","providerCategoryId":"7","sourceStreamId":101,"name":"One"})";

// ---- decoding ----

TEST_F(CatalogClientTest, BadBodiesFailWithOneLineEachAndNeverLookLikeAnEmptyPage) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    CatalogResult<int>::Status expected;
    char level;            // the line's level, 0 for no line
    const char* line;      // a part of it
  } cases[] = {
      {"blank", 200, " \n\t ", CatalogResult<int>::Status::Failed, 'W', "Empty/heartbeat response for getChannels"},
      {"heartbeat", 200, "::ping 12", CatalogResult<int>::Status::Failed, 'W', "Empty/heartbeat response"},
      {"html", 200, "<html>\n<body>" + std::string(200, 'x'), CatalogResult<int>::Status::Failed, 'E',
       "Invalid JSON response for getChannels: <html>\\n<body>"},
      {"object for a list", 200, "{\"a\":1}", CatalogResult<int>::Status::Failed, 'E',
       "Expected JSON array for getChannels, got object"},
      {"cut off", 200, "[{\"id\":", CatalogResult<int>::Status::Failed, 'E', "JSON decode failed for getChannels"},
      {"text id", 200, "[{\"id\":\"1\"}]", CatalogResult<int>::Status::Failed, 'E', "getChannels failed: "},
      {"refused", 500, std::string("[") + kChannel + "]", CatalogResult<int>::Status::Failed, 0, ""},
      {"empty page", 200, "[]", CatalogResult<int>::Status::Empty, 0, ""},
      {"page", 200, std::string("[") + kChannel + "]", CatalogResult<int>::Status::Value, 0, ""},
  };
  // Each case asks for another category, so no case can be served by a request that belongs to an
  // earlier one.
  int category = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    stub.json(kItems, c.body, c.status);
    const auto result = awaitValue(client.getChannels(++category, 100, 0));
    EXPECT_EQ(int(result.status()), int(c.expected));
    // A failed result still carries a value, an empty list. Only the status separates it from an
    // empty page, so callers must look there first.
    if (result.isFailure()) {
      EXPECT_TRUE(result.value().isEmpty());
    }
    // The refused case has a perfectly good page as its body: the status 500 alone makes it fail,
    // and it does so without a log line.
    if (c.level == 0) {
      EXPECT_TRUE(logs.with('E').empty() && logs.with('W').empty());
      continue;
    }
    const auto lines = logs.with(c.level);
    // The cut-off body is the one case that logs two error lines; the decode message must be the
    // first of them.
    ASSERT_EQ(lines.size(), c.level == 'E' && std::string(c.name) == "cut off" ? 2u : 1u);
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.line))) << lines[0].toStdString();
    if (std::string(c.name) == "html") {
      // Everything after the label is the quoted body. The body has 213 characters, of which 120
      // are quoted; its one line feed is written as a backslash and an n, which makes 121.
      const QString quoted = lines[0].section(QStringLiteral("getChannels: "), 1);
      EXPECT_EQ(quoted.size(), 120 + 1) << "120 characters, the line feed shown as two";
    }
  }
  // The stub still answers with the last case's page, so this reads the row's content and not just
  // its status.
  const auto page = awaitValue(client.getChannels(++category, 100, 0));
  ASSERT_EQ(page.value().size(), 1);
  EXPECT_EQ(page.value()[0].sourceStreamId, 101);
}

TEST_F(CatalogClientTest, ChannelPageQueryKeysInOrder) {
  stub.json(kItems, "[]");
  // Each question is awaited before the next is asked, so the order of arrival at the stub is the
  // order of these calls.
  awaitValue(client.getChannels(12, 100, 200, {false, false, "alpha"}));
  awaitValue(client.getVodItems(4, 200, "alpha"));
  awaitValue(client.getSeriesItems(5, 200));
  const auto requests = stub.arrived(kItems);
  ASSERT_EQ(requests.size(), 3u);
  // The whole query text is compared, so a changed key order or an added key fails the test, not
  // only a wrong value.
  EXPECT_EQ(CatalogStubServer::queryOf(requests[0].target),
            "type=live&category_id=12&limit=100&offset=200&include_hidden=false&include_adult=false&sort=alpha");
  EXPECT_EQ(CatalogStubServer::queryOf(requests[1].target),
            "type=vod&category_id=4&limit=200&offset=0&include_hidden=false&include_adult=false&sort=alpha");
  EXPECT_EQ(item(requests[2], "type"), "series");
  // `getSeriesItems` takes no offset, yet the key is sent, with the first page as its value.
  EXPECT_EQ(item(requests[2], "offset"), "0");
}

// ---- time-outs ----

TEST_F(CatalogClientTest, EachRequestTimesOutAtItsOwnBoundAndNotBefore) {
  struct Case {
    const char* name;
    std::string path;
    std::chrono::milliseconds limit;
    std::function<toolkit::Future<bool>()> call;  // true when it failed
  } cases[] = {
      {"page", kItems, 8s,
       [this] { return client.getChannels(1, 10, 0).map([](const auto& r) { return r.isFailure(); }); }},
      {"sync trigger", kTrigger, 30s, [this] { return client.refreshCatalog(true).map([](const bool& ok) { return !ok; }); }},
      {"guide batch", kBatch, 30s,
       [this] {
         // Calls the batch request directly and not through the question queue, so the 30 s are
         // measured without the quiet period in front.
         return client.fetchEpgBatch({"a"}, QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(3600))
             .map([](const auto& r) { return r.isFailure(); });
       }},
      // The core asks the panel with its own 15 s bound; the client waits past it.
      {"series details", "/api/v1/series/details", 35s,
       [this] { return client.fetchSeriesDetails("9").map([](const auto& r) { return r.isFailure(); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    stub.json(c.path, "{}");
    // The stub keeps the request unanswered, which leaves the fake clock as the only thing that
    // can end it.
    stub.hold(c.path);
    const size_t before = stub.count(c.path);
    auto failed = c.call();
    // The request must have reached the stub before time moves; otherwise the advance could pass
    // before the client's time-out has begun.
    ASSERT_TRUE(waitFor(c.path, before + 1));
    // For the page request this stops at 7.9 s; the 100 ms further down bring it to exactly 8 s.
    clock.advance(c.limit - 100ms);
    settle();
    EXPECT_FALSE(failed.isReady()) << "still waiting 0.1 s before the bound";
    clock.advance(100ms);
    ASSERT_TRUE(app::testing::awaitReady(failed));
    EXPECT_TRUE(failed.value());
    // The bound appears in the line in whole seconds, such as "timed out after 8s", so the log
    // also proves which limit was applied.
    const auto lines = logs.with('E', QStringLiteral("timed out after %1s").arg(c.limit.count() / 1000));
    EXPECT_EQ(lines.size(), 1u);
    // Lets the held request go, so that it does not linger into the next case.
    stub.release();
  }
}

TEST_F(CatalogClientTest, SeriesDetailsAnsweredAfterTheCoresPanelFetchStillArrive) {
  stub.json("/api/v1/series/details", R"({"info":{"name":"Show","rating":7}})");
  stub.hold("/api/v1/series/details");
  auto details = client.fetchSeriesDetails("900");
  ASSERT_TRUE(waitFor("/api/v1/series/details", 1));
  // 20 s is beyond the usual 8 s and the core's own 15 s bound but within the 35 s for series
  // details, so the question must still be open.
  clock.advance(20s);
  stub.release();
  const auto result = awaitValue(details);
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value()->info.name, "Show");
  // The rating is sent as the whole number 7 and has to be accepted as a floating-point value.
  EXPECT_DOUBLE_EQ(result.value()->info.rating, 7.0);
  // The answer has no seasons at all; that gives an empty list and does not spoil the details.
  EXPECT_TRUE(result.value()->seasons.isEmpty());
}

// ---- sharing and caches ----

TEST_F(CatalogClientTest, IdenticalPagesInFlightShareOneRequest) {
  stub.json(kItems, std::string("[") + kChannel + "]");
  // Holding the answers keeps the first question in flight while the second, identical one is
  // asked.
  stub.hold(kItems);
  auto first = client.getChannels(3, 100, 0);
  auto second = client.getChannels(3, 100, 0);
  auto other = client.getChannels(3, 100, 100);
  // Two requests are expected for three questions; the pause afterwards gives a wrongly sent third
  // one time to show up.
  ASSERT_TRUE(waitFor(kItems, 2));
  settle();
  EXPECT_EQ(stub.count(kItems), 2u) << "same key shared, another offset is its own request";
  stub.release();
  EXPECT_EQ(awaitValue(first).value(), awaitValue(second).value());
  awaitValue(other);
  // Channel pages are shared only while in flight and not cached, so the same question asked later
  // sends a new request.
  awaitValue(client.getChannels(3, 100, 0));
  EXPECT_EQ(stub.count(kItems), 3u) << "after the answer the key is free again";
}

TEST_F(CatalogClientTest, CategoriesReusedFor29point9sAskedAgainAt30s) {
  stub.json(kCategories, R"([{"id":1,"providerName":"P","providerCategoryId":"1","name":"News","count":4}])");
  const auto first = awaitValue(client.fetchCategories());
  ASSERT_TRUE(first.hasValue());
  EXPECT_EQ(first.value()[0].channelCount, 4);
  // 29.9 s after the answer the entry is still fresh, so the next question adds no request.
  clock.advance(29900ms);
  EXPECT_TRUE(awaitValue(client.fetchCategories()).hasValue());
  EXPECT_EQ(stub.count(kCategories), 1u);
  awaitValue(client.fetchCategories({false, true, {}}));
  EXPECT_EQ(stub.count(kCategories), 2u) << "hidden included is another key";
  // Now the first entry is exactly 30 s old, which already counts as stale. The entry with hidden
  // categories is only 0.1 s old and has its own key.
  clock.advance(100ms);
  awaitValue(client.fetchCategories());
  EXPECT_EQ(stub.count(kCategories), 3u);
  EXPECT_EQ(item(stub.arrived(kCategories)[1], "include_hidden"), "true");

  // An empty answer is not kept, and a failure is a failure, not "no categories".
  stub.json(kCategories, "[]");
  // Ages the entry stored by the third request. Both questions that follow must reach the stub, 3
  // + 2 = 5, because the empty answer between them was not stored.
  clock.advance(30s);
  EXPECT_TRUE(awaitValue(client.fetchCategories()).isEmpty());
  EXPECT_TRUE(awaitValue(client.fetchCategories()).isEmpty());
  EXPECT_EQ(stub.count(kCategories), 5u);
  stub.json(kCategories, "oops", 500);
  const auto failed = awaitValue(client.fetchVodCategories());
  EXPECT_TRUE(failed.isFailure());
  EXPECT_TRUE(failed.value().isEmpty());
}

TEST_F(CatalogClientTest, CoverageCountsChannelsWithGuideDataAndRetriesWithoutTheKey) {
  stub.json("/api/v1/epg/coverage", R"({"providerCoverage":{
      "A":{"coverage":50,"totalChannels":"15","channelsWithEpgId":9,"channelsWithEpgData":6},
      "B":{"totalChannels":"x"}}})");
  const auto coverage = awaitValue(client.getEpgCoverage());
  ASSERT_TRUE(coverage.hasValue());
  ASSERT_EQ(coverage.value().size(), 2);
  // The total arrives as the text "15" and is still read as 15. The 6 comes from
  // `channelsWithEpgData`; the 9 channels that merely have a guide id are not counted.
  EXPECT_EQ(coverage.value()[0], (EpgCoverageSummaryDto{"A", 15, 6}));
  // A text that is no number and a missing field both become 0, and the provider keeps its row.
  EXPECT_EQ(coverage.value()[1], (EpgCoverageSummaryDto{"B", 0, 0}));
  awaitValue(client.fetchEpgCoverage());
  EXPECT_EQ(stub.count("/api/v1/epg/coverage"), 1u);

  stub.json("/api/v1/epg/coverage", R"({"other":{}})");
  // The stored coverage has to expire first, or it would hide the answer without the expected key.
  // Both questions then go out: 1 + 2 = 3.
  clock.advance(30s);
  EXPECT_TRUE(awaitValue(client.getEpgCoverage()).isFailure());
  awaitValue(client.getEpgCoverage());
  EXPECT_EQ(stub.count("/api/v1/epg/coverage"), 3u) << "a failed answer is not cached";
}

// ---- requests sent ----

TEST_F(CatalogClientTest, RefreshIsTrueOnlyWhenEveryTriggerAnswered200) {
  // Two providers share the name "A" so that the choice between ids 3 and 4 can be seen; "Busy" is
  // the one whose trigger gets refused.
  stub.json(kProviders, R"([{"id":3,"name":"A"},{"id":4,"name":"A"},{"id":7,"name":"Busy"}])");
  stub.on(kTrigger, [](const testing_support::RecordedRequest& r) {
    return r.target.find("id=7") != std::string::npos ? testing_support::reply(409, R"({"error":"running"})")
                                                       : testing_support::reply(200, R"({"success":true})");
  });
  EXPECT_TRUE(awaitValue(client.refreshCatalog(true)));
  auto triggers = stub.arrived(kTrigger);
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].method, "POST") << "the core refuses GET";
  EXPECT_EQ(CatalogStubServer::queryOf(triggers[0].target), "force=true");

  EXPECT_TRUE(awaitValue(client.refreshCatalog(false, {"A"})));
  EXPECT_EQ(CatalogStubServer::queryOf(stub.arrived(kTrigger).back().target), "id=3&force=false")
      << "the first provider of that name";

  // "A" is triggered all the same, which raises the count from 2 to 3; the unknown name sends
  // nothing but turns the result false.
  EXPECT_FALSE(awaitValue(client.refreshCatalog(true, {"A", "Nobody"})));
  EXPECT_EQ(stub.count(kTrigger), 3u) << "no trigger for an unknown name";
  // The refused provider stands first on purpose: only then does the count of 5 show that "A" was
  // still triggered after the 409.
  EXPECT_FALSE(awaitValue(client.refreshCatalog(true, {"Busy", "A"})));
  EXPECT_EQ(stub.count(kTrigger), 5u) << "a refused trigger does not stop the others";

  // The body is a valid empty list, so only the 503 can tell "could not be read" from "no provider
  // of that name".
  stub.json(kProviders, "[]", 503);
  EXPECT_FALSE(awaitValue(client.refreshCatalog(true, {"A"})));
  const auto id = awaitValue(client.getProviderId("A"));
  EXPECT_TRUE(id.isFailure()) << "an unreadable provider list is not \"no such provider\"";
}

TEST_F(CatalogClientTest, ProvidersArePostedWithKindSwitchesAndTunerId) {
  stub.json(kProviders, R"({"success":true})");
  ProviderDetails tuner;
  tuner.name = "Tuner";
  tuner.m3uUrl = "http://127.0.0.1:9/list.m3u";
  // The tuner also has a playlist address; the device id decides the kind, which is posted as
  // "hdhomerun".
  tuner.homerunDeviceId = "1040ABCD";
  ProviderDetails panel;
  panel.name = "Panel";
  panel.url = "http://127.0.0.1:9";
  panel.username = "u";
  panel.password = "p";
  panel.isM3u8 = true;
  panel.filterAdult = false;
  panel.vodEnabled = false;
  panel.xmltvUrl = "http://127.0.0.1:9/guide.xml";
  // The value counts the providers the core accepted, not those sent; here both posts are answered
  // with success.
  EXPECT_EQ(awaitValue(client.updateProviders({{"Tuner", tuner}, {"Panel", panel}})), 2);
  const auto posts = stub.arrived(kProviders);
  ASSERT_EQ(posts.size(), 2u);
  const QJsonObject first = bodyOf(posts[0]);
  EXPECT_EQ(first["type"], "hdhomerun");
  EXPECT_EQ(first["homerun_device_id"], "1040ABCD");
  const QJsonObject second = bodyOf(posts[1]);
  EXPECT_EQ(posts[1].method, "POST");
  EXPECT_EQ(posts[1].headers.at("content-type"), "application/json");
  EXPECT_EQ(second["type"], "xtream") << "the M3U8 switch is no kind";
  EXPECT_EQ(second["is_m3u8"], true);
  EXPECT_EQ(second["filter_adult"], false);
  EXPECT_EQ(second["vod_enabled"], false);
  EXPECT_EQ(second["xmltv_url"], "http://127.0.0.1:9/guide.xml");
  // These keys must be in the body even where the test set no value, as with `m3u_url` and the two
  // switches.
  for (const char* key : {"name", "url", "username", "password", "m3u_url", "enabled", "epg_enabled"}) {
    EXPECT_TRUE(second.contains(key)) << key;
  }

  // A failed status and a refusal in the answer's body alike: not taken.
  for (const auto& [body, status] : {std::pair{"no", 500}, std::pair{R"({"success":false,"error":"bad url"})", 200}}) {
    SCOPED_TRACE(body);
    stub.json(kProviders, body, status);
    logs.clear();
    // "Panel" was already accepted above and is posted again: leaving out known providers is the
    // work of `start`, not of `updateProviders`.
    EXPECT_EQ(awaitValue(client.updateProviders({{"Panel", panel}})), 0);
    EXPECT_EQ(logs.with('E', "Error adding provider Panel").size(), 1u);
  }
}

TEST_F(CatalogClientTest, LocationAsksByProviderAndStreamAndNotFoundIsEmpty) {
  // The category index is a text and the channel index a number, and the record keeps them that
  // way.
  stub.json("/api/v1/catalog/location", R"({"providerName":"P","categoryIndex":"12","channelIndex":3})");
  const auto found = awaitValue(client.findChannelLocation(ProviderId(2), ChannelId(501)));
  ASSERT_TRUE(found.hasValue());
  EXPECT_EQ(*found.value(), (ChannelLocationDto{"P", "12", 3}));
  const auto sent = stub.arrived("/api/v1/catalog/location")[0];
  EXPECT_EQ(item(sent, "stream_id"), "501");
  EXPECT_EQ(item(sent, "provider_id"), "2");

  // For this route a 404 is an answer, "there is no such channel", and so gives Empty, while the
  // 500 below is a failure.
  stub.json("/api/v1/catalog/location", R"({"error":"Not Found"})", 404);
  const auto missing = awaitValue(client.findChannelLocation(ProviderId(2), ChannelId(9)));
  EXPECT_TRUE(missing.isEmpty());
  EXPECT_FALSE(missing.value().has_value());
  stub.json("/api/v1/catalog/location", "DB query error", 500);
  EXPECT_TRUE(awaitValue(client.findChannelLocation(ProviderId(2), ChannelId(9))).isFailure());
}

TEST_F(CatalogClientTest, SearchSendsItsFieldsAndTellsRefusalFromNothingFound) {
  // The search route names its fields differently from the catalogue pages: `stream_id`, here even
  // as a text, and `logo`. Both must end up in the same movie record.
  stub.json("/api/v1/search",
            R"({"success":true,"results":{"vod":[{"id":4,"stream_id":"88","name":"Film","logo":"p.jpg"}]}})");
  const auto found = awaitValue(client.searchAll({}, 20, "film"));
  ASSERT_TRUE(found.hasValue());
  EXPECT_EQ(found.value().totalCount(), 1);
  EXPECT_EQ(found.value().vod[0].sourceStreamId, 88) << "the search's own key";
  EXPECT_EQ(found.value().vod[0].title, "Film");
  EXPECT_EQ(found.value().vod[0].posterUrl, "p.jpg");
  const QJsonObject body = bodyOf(stub.arrived("/api/v1/search")[0]);
  // No kinds means every kind, and this is said by leaving the key out and not by sending an empty
  // list.
  EXPECT_FALSE(body.contains("contentTypes"));
  EXPECT_EQ(body["query"], "film");
  EXPECT_EQ(body["limit"], 20);
  EXPECT_EQ(body["include_hidden"], false);
  awaitValue(client.searchAll({"channels", "series"}, 5, "x"));
  EXPECT_EQ(bodyOf(stub.arrived("/api/v1/search")[1])["contentTypes"], QJsonArray({"channels", "series"}));

  // The result lists are present but empty, so a decoder that ignored `success` would report
  // "nothing found" instead of a failure.
  stub.json("/api/v1/search", R"({"success":false,"results":{"vod":[]}})");
  EXPECT_TRUE(awaitValue(client.searchAll({}, 20, "film")).isFailure());
  stub.json("/api/v1/search", R"({"success":true,"results":{}})");
  EXPECT_TRUE(awaitValue(client.searchAll({}, 20, "film")).isEmpty());

  stub.json("/api/v1/catalog/search", "[]");
  // Plus, ampersand, equals sign, space and a non-ASCII letter all change meaning or break a query
  // if not encoded; the stub must get back exactly the text that was typed.
  awaitValue(client.searchVod("a+b&c d=é"));
  const auto sent = stub.arrived("/api/v1/catalog/search")[0];
  EXPECT_EQ(item(sent, "q"), "a+b&c d=é");
  EXPECT_EQ(item(sent, "type"), "vod");
  // `searchVod` has no limit parameter; the client sends a fixed 100.
  EXPECT_EQ(item(sent, "limit"), "100");
}

TEST_F(CatalogClientTest, FavouritesFiltersAndFreeStreamsOnTheStub) {
  stub.json("/api/v1/catalog/favorites", R"([{"provider_name":"P","stream_id":5}])");
  const auto favourites = awaitValue(client.fetchFavorites());
  ASSERT_TRUE(favourites.hasValue());
  EXPECT_EQ(item(stub.arrived("/api/v1/catalog/favorites")[0], "type"), "live");
  stub.json("/api/v1/catalog/favorites", "[]");
  EXPECT_TRUE(awaitValue(client.fetchFavorites()).isEmpty());
  // Here a 404 is a failure, unlike for the channel location, where it means that there is none.
  stub.json("/api/v1/catalog/favorites", "", 404);
  EXPECT_TRUE(awaitValue(client.fetchFavorites()).isFailure()) << "a missing route is no empty list";

  // Nothing is hidden in this answer, yet it counts as a value, since the object itself has
  // content.
  stub.json("/api/v1/filters", R"({"success":true,"hiddenCategories":[],"hiddenChannels":{}})");
  EXPECT_TRUE(awaitValue(client.fetchFilters(ProviderId(3))).hasValue());
  EXPECT_EQ(item(stub.arrived("/api/v1/filters")[0], "provider_id"), "3");

  // The same playlist serves in a section and among the recommended ones, so one text covers both
  // places where it is decoded.
  const std::string playlist =
      R"({"id":"de","fileName":"de.m3u","countryCode":"DE","countryName":"Germany","displayTitle":"Germany",)"
      R"("downloadUrl":"http://127.0.0.1:9/de.m3u","languageCodes":["deu"]})";
  stub.json("/api/v1/catalog/free-streams",
            R"({"sections":[{"languageCode":"deu","languageName":"German","playlists":[)" + playlist +
                R"(]}],"recommended":[)" + playlist +
                R"(],"userCountry":null,"userLanguageCodes":["deu"],"userLanguageNames":["German"]})");
  // Language and country are taken apart: German in Austria must give "de" and "AT", not the
  // country most common for the language.
  const auto free = awaitValue(client.loadFreeStreams(QLocale(QLocale::German, QLocale::Austria)));
  ASSERT_TRUE(free.hasValue());
  EXPECT_EQ(free.value()->sections[0].playlists[0].languageCodes, QStringList{"deu"});
  EXPECT_FALSE(free.value()->userCountry);
  const auto sent = stub.arrived("/api/v1/catalog/free-streams")[0];
  EXPECT_EQ(CatalogStubServer::queryOf(sent.target), "lang=de&country=AT&force=false");
  awaitValue(client.loadFreeStreams(QLocale::c()));  // the C locale names no country
  EXPECT_EQ(item(stub.arrived("/api/v1/catalog/free-streams")[1], "country"), "");

  // A number stands where a language code text belongs. This fails the whole answer; the bad entry
  // is not skipped, as a bad guide event would be.
  stub.json("/api/v1/catalog/free-streams", R"({"sections":[],"recommended":[],"userLanguageCodes":[1],)"
                                            R"("userLanguageNames":[]})");
  EXPECT_TRUE(awaitValue(client.loadFreeStreams(QLocale::c())).isFailure());
}

// ---- guide windows ----

class GuideBatchTest : public CatalogClientTest {
 protected:
  QDateTime at(int hour, int minute = 0) const {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute), QTimeZone::utc());
  }
  // Start and end go out in whole seconds since the epoch, the unit in which the batch request
  // also names its window.
  static std::string event(const QDateTime& start, const QDateTime& end, const char* title) {
    return QStringLiteral(R"({"start":%1,"end":%2,"title":"%3"})")
        .arg(start.toSecsSinceEpoch())
        .arg(end.toSecsSinceEpoch())
        .arg(title)
        .toStdString();
  }
  // Only queues the question. Unless the cache can answer, the test must move the clock before a
  // request leaves.
  toolkit::Future<CatalogResult<QList<EpgEventDto>>> ask(const QString& id, const QDateTime& s, const QDateTime& e) {
    return client.fetchEpgWindowByEpgChannelId(id, s, e);
  }
};

TEST_F(GuideBatchTest, RowsOfOneWindowGoInOneBatchWindowsOfOtherHoursInTheNext) {
  stub.json(kBatch, "{\"c1\":[" + event(at(10), at(11), "News") + "],\"c2\":[]}");
  std::vector<toolkit::Future<CatalogResult<QList<EpgEventDto>>>> rows;
  // Thirty questions over twenty ids: c0 to c9 are asked twice. At 3 ms apart they take 90 ms, so
  // no quiet period ends in between.
  for (int i = 0; i < 30; ++i) {
    rows.push_back(ask(QStringLiteral("c%1").arg(i % 20), at(10), at(14)));
    clock.advance(3ms);
  }
  auto later = ask("c1", at(15), at(16));
  // 289 ms after the first question, but only 199 ms after the last one, which is what counts
  // below the 1 s limit.
  clock.advance(199ms);
  settle();
  EXPECT_EQ(stub.count(kBatch), 0u) << "the quiet period restarts with every question";
  clock.advance(1ms);
  for (auto& row : rows) ASSERT_TRUE(app::testing::awaitReady(row));
  ASSERT_TRUE(app::testing::awaitReady(later));
  const auto batches = stub.arrived(kBatch);
  // One batch carries one window: 10:00 to 14:00 goes first, 15:00 to 16:00 in a request of its
  // own.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(item(batches[0], "ids").split(',').size(), 20) << "repeated ids asked once";
  EXPECT_EQ(item(batches[0], "start"), QString::number(at(10).toSecsSinceEpoch()));
  EXPECT_EQ(item(batches[0], "end"), QString::number(at(14).toSecsSinceEpoch()));
  EXPECT_EQ(item(batches[1], "ids"), "c1");
  EXPECT_EQ(rows[1].value().value().size(), 1);
  // Row 21 is c1 again, since 21 % 20 = 1.
  EXPECT_EQ(rows[21].value().value(), rows[1].value().value()) << "the same window asked twice, one answer";
  EXPECT_TRUE(rows[2].value().isEmpty()) << "an empty list in the answer";
  EXPECT_TRUE(rows[3].value().isEmpty()) << "a channel missing from the answer";
  EXPECT_TRUE(rows[3].value().answered());
}

TEST_F(GuideBatchTest, WindowsWidenToWholeHoursSoTheCacheNeverAnswersForHoursItLacks) {
  stub.json(kBatch, "{\"c\":[" + event(at(10), at(12), "A") + "," + event(at(14), at(15), "Late") + "]}");
  auto first = ask("c", at(10), at(14));
  clock.advance(200ms);
  const auto firstEvents = awaitValue(first);
  // The answer also holds "Late", which starts at 14:00. The end of a window is exclusive, so the
  // event is filtered out here.
  ASSERT_EQ(firstEvents.value().size(), 1) << "only what overlaps the window asked";

  // 10:15 to 13:30 widens to 10:00 to 14:00, the window already stored. The future must be ready
  // before the clock moves.
  auto inside = ask("c", at(10, 15), at(13, 30));
  EXPECT_TRUE(inside.isReady()) << "same whole hours: from the cache";
  EXPECT_EQ(awaitValue(inside).value().size(), 1);

  auto shifted = ask("c", at(10, 59), at(14, 59));
  EXPECT_FALSE(shifted.isReady()) << "10:59-14:59 reaches into the 14:00 hour";
  clock.advance(200ms);
  const auto shiftedEvents = awaitValue(shifted);
  ASSERT_EQ(stub.count(kBatch), 2u);
  const auto second = stub.arrived(kBatch)[1];
  EXPECT_EQ(item(second, "start"), QString::number(at(10).toSecsSinceEpoch()));
  EXPECT_EQ(item(second, "end"), QString::number(at(15).toSecsSinceEpoch()));
  // The request covers 10:00 to 15:00, and the events are cut to 10:59 to 14:59: "A" runs until
  // 12:00 and "Late" starts at 14:00, so both overlap.
  ASSERT_EQ(shiftedEvents.value().size(), 2);
  EXPECT_EQ(shiftedEvents.value()[1].title, "Late");

  clock.advance(60s);
  // The result is not needed; the third request alone shows that the stored window has expired.
  ask("c", at(10), at(14));
  clock.advance(200ms);
  EXPECT_TRUE(waitFor(kBatch, 3)) << "cached for 60 s";
}

TEST_F(GuideBatchTest, ABatchLeavesAtMostOneSecondAfterItsFirstQuestion) {
  stub.json(kBatch, "{}");
  // Questions fall at 0, 150, 300, 450, 600 and 750 ms, each within the 200 ms quiet period of the
  // one before, so that period never gets to send the batch.
  for (int i = 0; i < 6; ++i) {
    ask(QStringLiteral("c%1").arg(i), at(10), at(14));
    clock.advance(150ms);  // each question comes before the quiet period ends
  }
  // 900 ms after the first question now.
  settle();
  EXPECT_EQ(stub.count(kBatch), 0u);
  // Asked at 900 ms, this one would move the quiet period's end to 1100 ms; the limit of 1 s after
  // the first question has to win.
  ask("c6", at(10), at(14));
  clock.advance(99ms);
  settle();
  EXPECT_EQ(stub.count(kBatch), 0u);
  // Exactly 1000 ms after the first question. The seventh, only 100 ms old, travels along.
  clock.advance(1ms);
  ASSERT_TRUE(waitFor(kBatch, 1));
  EXPECT_EQ(item(stub.arrived(kBatch)[0], "ids").split(',').size(), 7);
}

TEST_F(GuideBatchTest, OneMalformedEventIsSkippedAndLoggedTheRestOfTheAnswerStands) {
  // The start of the second event is 1.5, not a whole number of seconds, which makes this event
  // malformed and leaves its neighbours alone.
  stub.json(kBatch, "{\"a\":[" + event(at(10), at(11), "Kept") +
                        R"(,{"start":1.5,"end":7200,"title":"Fraction","epg_channel_id":"a"}],"b":[)" +
                        event(at(11), at(12), "Other") + "]}");
  const auto batch = awaitValue(client.fetchEpgBatch({"a", "b"}, at(10), at(14)));
  ASSERT_TRUE(batch.hasValue());
  ASSERT_EQ(batch.value().value("a").size(), 1);
  EXPECT_EQ(batch.value().value("a")[0].title, "Kept");
  ASSERT_EQ(batch.value().value("b").size(), 1);
  // The bad event gets an error line with the reason; the warning below gives the number skipped
  // for the channel.
  EXPECT_EQ(logs.with('E', "EpgEventDto.fromJson failed for channel a: ").size(), 1u);
  EXPECT_EQ(logs.with('W', "skipped 1 malformed event(s) of channel a").size(), 1u);
}

TEST_F(GuideBatchTest, AFailedBatchFailsItsQuestionsAndIsNotCached) {
  stub.json(kBatch, "EPG Store not available", 500);
  auto a = ask("a", at(10), at(14));
  auto b = ask("b", at(10), at(14));
  clock.advance(200ms);
  EXPECT_TRUE(awaitValue(a).isFailure());
  EXPECT_TRUE(awaitValue(b).isFailure());
  stub.json(kBatch, "{\"a\":[" + event(at(11), at(12), "Back") + "]}");
  auto again = ask("a", at(10), at(14));
  // A cached failure, or an empty list stored in its place, would make this future ready at once.
  EXPECT_FALSE(again.isReady());
  clock.advance(200ms);
  EXPECT_EQ(awaitValue(again).value().size(), 1);
  EXPECT_EQ(stub.count(kBatch), 2u);
}

TEST_F(GuideBatchTest, AQuestionQueuedBehindASlowWindowFailsAt35sAndItsLateAnswerIsIgnored) {
  stub.json(kBatch, "{\"a\":[" + event(at(11), at(12), "A") + "],\"b\":[" + event(at(15), at(16), "B") + "]}");
  stub.hold(kBatch);
  auto first = ask("a", at(10), at(14));
  auto queued = ask("b", at(15), at(16));
  clock.advance(200ms);
  // Only the first window's request is out; the second window waits until that one has been
  // answered or has given up.
  ASSERT_TRUE(waitFor(kBatch, 1));
  clock.advance(30s);  // the first window's request gives up at its 30 s
  ASSERT_TRUE(app::testing::awaitReady(first));
  EXPECT_TRUE(first.value().isFailure());
  ASSERT_TRUE(waitFor(kBatch, 2)) << "then the flush sends the next window";
  // 0.2 + 30 + 4.7 = 34.9 s since the question was asked. Its own request is only 4.7 s old, so
  // its 30 s bound plays no part.
  clock.advance(4700ms);
  settle();
  EXPECT_FALSE(queued.isReady());
  clock.advance(100ms);  // 35 s after it was asked
  ASSERT_TRUE(app::testing::awaitReady(queued));
  EXPECT_TRUE(queued.value().isFailure());
  EXPECT_EQ(logs.with('I', "Completer timeout for key: epg:b:").size(), 1u);
  // The answer for "b" arrives after its question has already failed; it must neither complete
  // that question a second time nor enter the cache.
  stub.release();
  settle();
  auto again = ask("b", at(15), at(16));
  EXPECT_FALSE(again.isReady()) << "neither the time-out nor the late answer was cached";
  clock.advance(200ms);
  ASSERT_TRUE(waitFor(kBatch, 3));
  EXPECT_EQ(awaitValue(again).value().size(), 1);
}

TEST_F(GuideBatchTest, AfterTheGuideChangedNeitherCachedNorInFlightWindowsAnswerAgain) {
  // An empty list is a proper answer and is cached, which is what makes a guide imported later
  // invisible until the windows are dropped.
  stub.json(kBatch, R"({"c":[]})");  // the guide not yet imported
  auto empty = ask("c", at(10), at(14));
  clock.advance(200ms);
  ASSERT_TRUE(awaitValue(empty).value().isEmpty());
  stub.hold(kBatch);
  // This question is on its way when the guide changes, so its answer may still describe the old
  // one.
  auto inFlight = ask("d", at(10), at(14));
  clock.advance(200ms);
  ASSERT_TRUE(waitFor(kBatch, 2));

  client.dropEpgWindows();
  stub.json(kBatch, "{\"c\":[" + event(at(10), at(11), "Imported") + "],\"d\":[" + event(at(10), at(11), "D") + "]}");
  stub.release();
  // Dropping the windows does not cancel what is in flight: the question still completes, but its
  // answer is not stored.
  ASSERT_TRUE(app::testing::awaitReady(inFlight));
  auto again = ask("c", at(10), at(14));
  EXPECT_FALSE(again.isReady()) << "the empty answer of the old guide is gone";
  auto d = ask("d", at(10), at(14));
  EXPECT_FALSE(d.isReady()) << "an answer to a question asked before the change is not kept";
  clock.advance(200ms);
  ASSERT_EQ(awaitValue(again).value().size(), 1);
  EXPECT_EQ(awaitValue(again).value()[0].title, "Imported");
  EXPECT_EQ(awaitValue(d).value().size(), 1);
  EXPECT_TRUE(ask("d", at(10), at(14)).isReady()) << "answers asked after the change are cached as before";
  // One request for "c", one for "d", and one batch that carried both after the change; the last
  // question came from the cache.
  EXPECT_EQ(stub.count(kBatch), 3u);
}

}  // namespace
}  // namespace app::catalog
