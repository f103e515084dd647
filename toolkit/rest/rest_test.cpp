/*
 * Drives RestClient against a real HTTP server on the loopback address, while a FakeClock decides
 * when requests time out, so the deadline is tested apart from how long a transfer really takes.
 * The server's handler picks its answer from the target and method, which lets one client meet a
 * success, an error status, a time-out and a refused connection in turn. The JsonReader tests
 * parse literal objects and check which key wins, when the default is returned and when
 * JsonReadError is thrown, up to the limits of 64-bit integers.
 */
#include "rest/rest_client.h"

#include <gtest/gtest.h>

#include <limits>

#include <QJsonDocument>

#include "rest/json_reader.h"
#include "support/event_loop_wait.h"
#include "support/loopback_http_server.h"

namespace toolkit {
namespace {

// Turns the event loop until the future is ready, since replies arrive only through the loop. If
// the wait gives up, EXPECT_TRUE records a failure but the test goes on, so callers still assert
// hasValue or hasError before reading the result.
template <typename T>
Future<T> settled(Future<T> future) {
  EXPECT_TRUE(testing::run_until([&] { return future.isReady(); }));
  return future;
}

TEST(RestClientTest, AnswersOfAnyStatusTimeOutsAndTransportErrorsApart) {
  testing_support::LoopbackHttpServer server([](const testing_support::RecordedRequest& request) {
    if (request.target == "/api/v1/slow") {
      auto answer = testing_support::reply(200, "[]", "application/json");
      answer.delay_ms = 1500;
      return answer;
    }
    if (request.method == "POST") return testing_support::reply(201, request.body, "application/json");
    return testing_support::reply(404, "");
  });
  // The client keeps references to both, so they are declared before it and destroyed after it.
  QNetworkAccessManager network;
  FakeClock clock;
  RestClient client(network, clock);

  auto posted = settled(client.post(QUrl(QString::fromStdString(server.url("/api/v1/providers"))), R"({"name":"A"})",
                                    {{"Content-Type", "application/json"}}));
  ASSERT_TRUE(posted.hasValue()) << posted.error().message;
  EXPECT_EQ(posted.value().status, 201);
  EXPECT_EQ(posted.value().text(), R"({"name":"A"})");
  // Asked for in lower case because header() must match names without regard to case.
  EXPECT_EQ(posted.value().header("content-type"), "application/json");
  EXPECT_EQ(server.requests().back().headers.at("content-type"), "application/json");

  auto missing = settled(client.get(QUrl(QString::fromStdString(server.url("/nothing")))));
  ASSERT_TRUE(missing.hasValue());
  EXPECT_EQ(missing.value().status, 404);

  // The deadline is checked from both sides: at 29999 ms the future is still pending after a turn
  // of the loop, and one more millisecond fails it. The message holds whole seconds, 30000 / 1000
  // = 30.
  auto slow = client.get(QUrl(QString::fromStdString(server.url("/api/v1/slow"))), Millis(30000));
  clock.advance(Millis(29999));
  QCoreApplication::processEvents();
  EXPECT_FALSE(slow.isReady());
  clock.advance(Millis(1));
  settled(slow);
  ASSERT_TRUE(slow.hasError());
  EXPECT_EQ(slow.error().kind, FutureError::Kind::TimedOut);
  EXPECT_EQ(slow.error().message, "timed out after 30s");

  // The inner scope destroys the server but keeps its URL, so nothing listens on that port and the
  // connection is refused.
  std::string closed_url;
  {
    testing_support::LoopbackHttpServer gone;
    closed_url = gone.url("/api/v1/providers");
  }
  auto refused = settled(client.get(QUrl(QString::fromStdString(closed_url))));
  ASSERT_TRUE(refused.hasError());
  EXPECT_EQ(refused.error().kind, FutureError::Kind::Network);
  EXPECT_EQ(refused.error().message.find("127.0.0.1"), std::string::npos);
}

TEST(JsonReaderTest, KeyFallbacksDefaultsTypesAndNumbersAsText) {
  const auto object = QJsonDocument::fromJson(R"({
    "num": 7, "name": null, "title": "News", "id": "42", "count": "x", "rate": "2.5",
    "isAdult": "true", "isHidden": false, "list": [1], "epg_id": 12.5, "big": 1700000000123
  })").object();
  const JsonReader json(object);
  EXPECT_EQ(json.anyText({"number", "num"}, ""), "7");              // second key, text of a number
  EXPECT_EQ(json.text({"name", "title"}, "Unknown"), "News");       // null counts as absent
  EXPECT_EQ(json.text({"missing"}, "Unknown Channel"), "Unknown Channel");
  EXPECT_EQ(json.lenientInteger({"id"}, 0), 42);                   // a number given as text
  EXPECT_EQ(json.lenientInteger({"count"}, 0), 0);                 // text that does not parse
  EXPECT_DOUBLE_EQ(json.lenientReal({"rate"}, 0), 2.5);
  EXPECT_TRUE(json.lenientFlag({"isAdult"}, false));
  EXPECT_FALSE(json.flag({"isHidden"}, true));
  EXPECT_EQ(json.anyText({"epg_id"}, ""), "12.5");
  EXPECT_EQ(json.requiredInteger({"big"}), 1700000000123);
  EXPECT_EQ(json.array({"list"}).size(), 1);
  EXPECT_FALSE(json.optionalText({"absent"}).has_value());
  // The wrong JSON type is an error, for required and optional fields alike.
  EXPECT_THROW(json.integer({"id"}, 0), JsonReadError);
  EXPECT_THROW(json.text({"num"}, ""), JsonReadError);
  EXPECT_THROW(json.requiredText({"absent"}), JsonReadError);
  // The same text "true" that lenientFlag accepts above is a wrong type for flag.
  EXPECT_THROW(json.flag({"isAdult"}, false), JsonReadError);
  EXPECT_THROW(json.child({"list"}), JsonReadError);
}

TEST(JsonReaderTest, WholeNumbersBeyondSixtyFourBitsAreNoIntegers) {
  // 9223372036854775808 is 2^63, one more than the largest qint64, while -2^63 is exactly the
  // smallest and must still be read.
  const auto object = QJsonDocument::fromJson(R"({"huge": 1e300, "edge": 9223372036854775808,
    "low": -9223372036854775808, "text": "1e300"})").object();
  const JsonReader json(object);
  EXPECT_THROW(json.integer({"huge"}, 5), JsonReadError);  // Qt alone reads it as 0
  EXPECT_THROW(json.integer({"edge"}, 5), JsonReadError);
  EXPECT_EQ(json.integer({"low"}, 5), std::numeric_limits<qint64>::min());
  EXPECT_EQ(json.lenientInteger({"huge"}, 5), 5);  // no out-of-range conversion
  EXPECT_EQ(json.lenientInteger({"edge"}, 5), 5);
  EXPECT_EQ(json.lenientInteger({"text"}, 5), 5);
}

// Playlist channels carry hashed 64-bit ids: every digit must survive.
TEST(JsonReaderTest, SixtyFourBitIdsAreReadToTheLastDigit) {
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: read through a
  // double it would become 9007199254740992. The longer id would lose its last digits in the same
  // way.
  const auto object = QJsonDocument::fromJson(R"({"id": 1809107785666811074, "odd": 9007199254740993})").object();
  const JsonReader json(object);
  EXPECT_EQ(json.integer({"id"}, 0), 1809107785666811074);
  EXPECT_EQ(json.lenientInteger({"id"}, 0), 1809107785666811074);
  EXPECT_EQ(json.requiredInteger({"odd"}), 9007199254740993);
}

}  // namespace
}  // namespace toolkit
