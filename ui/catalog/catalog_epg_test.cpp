// The guide's programme lookups: the picking rules over a table of moments,
// and the lookups through the real catalogue client against a scripted
// stand-in of the core's batch route on loopback (time on a fake clock).
#include "catalog/catalog_epg.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTimeZone>
#include <QUrlQuery>

#include "catalog/catalog_client.h"
#include "clock/clock.h"
#include "rest/rest_client.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/future_wait.h"

namespace app::catalog {
namespace {

using namespace std::chrono_literals;

const std::string kBatch = "/api/v1/epg/batch";

// Leaves the description unset, which the check for an empty `d` below relies on.
EpgEventDto event(const char* title, qint64 start, qint64 end) {
  EpgEventDto e;
  e.title = title;
  e.start = QDateTime::fromSecsSinceEpoch(start);
  e.end = QDateTime::fromSecsSinceEpoch(end);
  return e;
}

// Folds a missing programme into a plain word, so the table and the expectations can compare one
// string for both outcomes.
QString titleOf(const std::optional<EpgProg>& programme) { return programme ? programme->t : QStringLiteral("none"); }

TEST(CatalogEpg, TheAiringOrNextAndTheLastEndedProgrammes) {
  // Unordered, as a batch may answer; a broken event (end before start) in between.
  const QList<EpgEventDto> events = {event("Late", 7200, 10800), event("Broken", 5000, 4000),
                                     event("Early", 0, 3600), event("Middle", 3600, 7200)};
  // Each moment is put to both rules over the same list. At 4500 the broken row matters most: its
  // end, 4000, is later than Early's 3600, so without the check for broken rows it would be picked
  // as the last ended.
  const struct {
    qint64 at;
    const char* airing;
    const char* ended;
  } cases[] = {
      {-600, "Early", "none"},     // nothing airs yet: the earliest that starts later
      {0, "Early", "none"},        // a start is inside its programme; nothing ended yet
      {3599, "Early", "none"},
      {3600, "Middle", "Early"},   // an end is outside: the next one airs, the first has ended
      {4500, "Middle", "Early"},   // the broken row is never a programme
      {9000, "Late", "Middle"},
      {10800, "none", "Late"},     // past the guide's end
  };
  for (const auto& c : cases) {
    // Names the moment in a failure message, since the expectations let the loop go on.
    SCOPED_TRACE(c.at);
    EXPECT_EQ(titleOf(programAtIn(events, c.at)), c.airing);
    EXPECT_EQ(titleOf(previousProgramIn(events, c.at)), c.ended);
  }
  EXPECT_EQ(titleOf(previousProgramIn({event("First", 0, 3600), event("Second", 1800, 3600)}, 4000)), "First")
      << "equal ends keep the first in list order";
  const auto middle = programAtIn(events, 5000);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->s, 3600);
  EXPECT_EQ(middle->e, 7200);
  EXPECT_EQ(middle->d, "") << "no description is an empty text";
}

// The members build on each other in declaration order: the REST client holds the network manager
// and the clock, and the catalogue client uses both REST client and clock and asks the stub for
// its port. Destruction runs in reverse, so the catalogue client goes before what it uses. Keep
// this order when adding members.
class CatalogEpgClientTest : public ::testing::Test {
 protected:
  // Fixed to UTC and to the fake clock's date, so the expected epoch seconds do not depend on the
  // machine's time zone.
  QDateTime at(int hour, int minute = 0) const {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute), QTimeZone::utc());
  }
  // One `arg` call fills both `%3` places, so the title "Noon" also gives the description "About
  // Noon".
  static std::string row(const QDateTime& start, const QDateTime& end, const char* title) {
    return QStringLiteral(R"({"start":%1,"end":%2,"title":"%3","description":"About %3"})")
        .arg(start.toSecsSinceEpoch())
        .arg(end.toSecsSinceEpoch())
        .arg(title)
        .toStdString();
  }
  QUrlQuery lastBatch() const {
    const auto batches = stub.arrived(kBatch);
    // An empty query makes the expectations fail readably; `back()` on an empty list would be
    // undefined.
    if (batches.empty()) return {};
    return QUrlQuery(QString::fromStdString(app::testing::CatalogStubServer::queryOf(batches.back().target)));
  }
  // The lookup is made before this body runs, so its request is already waiting when the clock
  // moves. The fake clock does not advance by itself, so the step has to come before the wait.
  std::optional<EpgProg> answer(const toolkit::Future<std::optional<EpgProg>>& lookup) {
    clock.advance(200ms);  // the batch's quiet period
    return app::testing::awaitValue(lookup);
  }

  app::testing::CatalogStubServer stub;
  toolkit::FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch()};
  QNetworkAccessManager network;
  toolkit::RestClient rest{network, clock};
  CatalogClient client{rest, clock, [this] { return toolkit::Future<int>::ready(stub.port()); }};
};

TEST_F(CatalogEpgClientTest, LookupsAskTheirWindowsAndPickByTheRules) {
  // Three programmes back to back, so 12:00 is both the end of Late Morning and the start of Noon
  // and tests both boundaries at once.
  stub.json(kBatch, "{\"news.ch\":[" + row(at(10), at(11), "Morning") + "," + row(at(11), at(12), "Late Morning") +
                        "," + row(at(12), at(13), "Noon") + "]}");
  XChannel channel;
  channel.epgChannelId = "news.ch";

  const auto noon = answer(catalogGetProgramAt(&client, channel, at(12)));
  ASSERT_TRUE(noon);
  EXPECT_EQ(noon->t, "Noon") << "a start is inclusive, an end exclusive";
  EXPECT_EQ(noon->d, "About Noon");
  EXPECT_EQ(noon->s, at(12).toSecsSinceEpoch());
  EXPECT_EQ(noon->e, at(13).toSecsSinceEpoch());
  EXPECT_EQ(lastBatch().queryItemValue("ids"), "news.ch");
  EXPECT_EQ(lastBatch().queryItemValue("start"), QString::number(at(10).toSecsSinceEpoch())) << "two hours before";
  EXPECT_EQ(lastBatch().queryItemValue("end"), QString::number(at(18).toSecsSinceEpoch())) << "six hours after";

  // At 9:30 nothing airs, and Morning at 10:00 is the earliest later start.
  EXPECT_EQ(titleOf(answer(catalogGetProgramAtByEpgId(&client, "news.ch", at(9, 30)))), "Morning")
      << "before the first programme: the next one";
  // By 12:00 Morning and Late Morning have both ended; the later end wins, while Noon still runs
  // until 13:00.
  EXPECT_EQ(titleOf(answer(catalogGetPreviousProgram(&client, channel, at(12)))), "Late Morning");
  // Morning is still on at 10:30, so no programme has ended yet.
  EXPECT_EQ(titleOf(answer(catalogGetPreviousProgramByEpgId(&client, "news.ch", at(10, 30)))), "none");
  EXPECT_EQ(titleOf(answer(catalogGetProgramAtByEpgId(&client, "other.ch", at(12)))), "none")
      << "a channel the guide does not know";
}

TEST_F(CatalogEpgClientTest, NoClientOrNoGuideIdAnswersNoneWithoutAsking) {
  stub.json(kBatch, "{}");
  XChannel withoutGuide;
  // Covers both reasons for not asking, a channel without a guide id and a null client, each
  // through the airing and the previous lookup.
  for (const auto& lookup :
       {catalogGetProgramAt(&client, withoutGuide, at(12)), catalogGetPreviousProgram(&client, withoutGuide, at(12)),
        catalogGetProgramAtByEpgId(nullptr, "news.ch", at(12)),
        catalogGetPreviousProgramByEpgId(nullptr, "news.ch", at(12))}) {
    // Readiness is checked before the clock moves or the event loop runs, so the answer must come
    // at once.
    ASSERT_TRUE(lookup.isReady());
    EXPECT_FALSE(lookup.value().has_value());
  }
  // Passes the same quiet period that releases a batch in the other test, then lets the event loop
  // run with a condition that never holds. Without both steps a request still on its way would go
  // unseen and the zero count would prove nothing.
  clock.advance(200ms);
  toolkit::testing::run_until([] { return false; }, 150);
  EXPECT_EQ(stub.count(kBatch), 0u);
}

}  // namespace
}  // namespace app::catalog
