// The guide's event record reads strictly (integers told from reals and
// texts, dates in range) and the compact programme record compares by
// title, description and times only.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include "records/epg_records.h"
#include "rest/json_reader.h"
#include "utils/error_handler.h"
#include "utils/logger.h"

namespace app::catalog {
namespace {

// Text that does not parse gives an empty object, so a typo in a literal shows up as a missing
// "start", not as a parse error.
QJsonObject obj(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(EpgRecords, EventReadsStartAndEndAsEpochSecondsAndDerivesAnId) {
  const auto event = EpgEventDto::fromJson(obj(R"({"start":1700000000,"end":1700003600,"title":"News"})"));
  EXPECT_EQ(event.start.toSecsSinceEpoch(), 1700000000);
  EXPECT_EQ(event.start.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(event.start.secsTo(event.end), 3600);
  EXPECT_FALSE(event.description.has_value());
  // The second event shares the start but has another end and title, so equal ids show that
  // neither takes part.
  EXPECT_EQ(event.id, EpgEventDto::fromJson(obj(R"({"start":1700000000,"end":1,"title":"x"})")).id)
      << "derived from the start alone";
  EXPECT_FALSE(EpgEventDto::fromJson(obj(R"({"start":1,"end":2,"title":"t","description":null})")).description);
  const QJsonObject out = event.toJson();
  EXPECT_EQ(out.value("start").toInteger(), 1700000000000LL) << "written in milliseconds";
  EXPECT_TRUE(out.value("description").isNull());
}

// Each object breaks one rule, and each must both throw and log exactly one error.
TEST(EpgRecords, EventRefusesWhatIsNotStrictlyItsTypeAndLogsTheChannel) {
  std::vector<QString> errors;
  setLoggerObserverForTesting([&](char level, const QString&, const QString& line) {
    if (level == 'E') errors.push_back(line);
  });
  // Replaces the presenter with one that does nothing while the errors are provoked.
  ErrorHandler::setToastPresenter([](const QString&) {});
  const char* bad[] = {
      R"({"start":1.5,"end":2,"title":"t"})",
      R"({"start":"1500","end":2,"title":"t"})",
      R"({"end":2,"title":"t"})",
      R"({"start":null,"end":2,"title":"t"})",
      R"({"start":1,"end":8640000000001,"title":"t"})",
      R"({"start":1,"end":2,"title":null,"epg_channel_id":"bbc.one"})",
      R"({"start":1,"end":2})",
      R"({"start":1,"end":2,"title":"t","id":"7"})",
      R"({"start":1,"end":2,"title":"t","description":5})",
  };
  for (const char* json : bad) {
    EXPECT_THROW(EpgEventDto::fromJson(obj(json)), toolkit::JsonReadError) << json;
  }
  // Nine objects must give nine lines. Stopping here on a mismatch protects the indexing below,
  // where `errors[i]` belongs to `bad[i]`.
  ASSERT_EQ(errors.size(), std::size(bad));
  // The first object has no "epg_channel_id", so the line says "null"; the sixth, at index 5,
  // names its channel.
  EXPECT_TRUE(errors[0].contains("EpgEventDto.fromJson failed for channel null: ")) << errors[0].toStdString();
  EXPECT_TRUE(errors[5].contains("for channel bbc.one: ")) << errors[5].toStdString();
  EXPECT_TRUE(errors[5].contains("JSON: {")) << errors[5].toStdString();
  // Both limits are inclusive, and an empty title is still a text.
  EXPECT_NO_THROW(EpgEventDto::fromJson(obj(R"({"start":-8640000000000,"end":8640000000000,"title":""})")));
  setLoggerObserverForTesting(nullptr);
  ErrorHandler::setToastPresenter(nullptr);
}

TEST(EpgRecords, ProgrammeEqualityAndHashIgnoreOffsetAndId) {
  const auto event = EpgEventDto::fromJson(obj(R"({"start":100,"end":200,"title":"T","description":"D"})"));
  EpgProg a = EpgProg::fromEvent(event);
  EXPECT_EQ(a.s, 100);
  EXPECT_EQ(a.o, 0);
  EpgProg b = a;
  b.o = 5;
  b.i = "x";
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  // The set collapses to one element only if hash and equality agree, so this checks the two
  // together.
  EXPECT_EQ(QSet<EpgProg>({a, b}).size(), 1);
  EpgProg c = a;
  // Moving the end from 200 to 201 is enough to make another programme.
  c.e = 201;
  EXPECT_NE(a, c);
  // The expected keys are in alphabetical order because QJsonObject sorts them, whatever order
  // `toJson` lists them in.
  EXPECT_EQ(QJsonDocument(a.toJson()).toJson(QJsonDocument::Compact),
            R"({"d":"D","e":200,"i":"","o":0,"s":100,"t":"T"})");
}

}  // namespace
}  // namespace app::catalog
