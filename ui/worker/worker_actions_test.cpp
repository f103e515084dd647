// Every worker action through a real worker thread on real stores: one table
// of payloads and expected answers, run in order against one set of
// databases (later rows read what earlier rows wrote).
#include <functional>
#include <set>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include "support/loopback_http_server.h"
#include "ui_support/worker_test_support.h"

namespace app {
namespace {

using testing::settled;
using A = NativeWorkerAction;

// One step of the table: an action, its payload and what is expected of the reply. The three
// helpers below each fill one kind of expectation and leave the other two empty, which is how the
// loop at the end of the test tells them apart.
struct Row {
  A action;
  NativeWorkerPayload payload;
  // Exactly one of: the answer, a part of the error text, a check.
  QVariant answer;
  // A non-empty text marks the row as one that must fail, so a row expecting an error cannot leave
  // it empty: it would be treated as a success row.
  QString errorPart;
  // Used where the exact answer is not known beforehand or only part of it matters; an empty
  // function means comparing with `answer`.
  std::function<bool(const QVariant&)> check;
};

Row answers(A action, NativeWorkerPayload payload, QVariant answer) { return {action, std::move(payload), answer, {}, {}}; }
Row fails(A action, NativeWorkerPayload payload, QString part) { return {action, std::move(payload), {}, part, {}}; }
Row checks(A action, NativeWorkerPayload payload, std::function<bool(const QVariant&)> check) {
  return {action, std::move(payload), {}, {}, std::move(check)};
}

const QVariant kTrue(true);
// The type is checked first because toList() gives an empty list for a value that is no list.
// Without it, listOf(0) would also accept null.
auto listOf(int size) {
  return [size](const QVariant& v) { return v.typeId() == QMetaType::QVariantList && v.toList().size() == size; };
}
// Asks for LongLong as well as the lower bound, so a reply that is a text or a null does not pass
// as 0.
auto integerAtLeast(qint64 least) {
  return [least](const QVariant& v) { return v.typeId() == QMetaType::LongLong && v.toLongLong() >= least; };
}
// A reply that is no map gives an empty one, whose missing entry differs from the expected value,
// so the check fails without a separate type test. The key is kept as a pointer, which suits the
// string literals passed here.
auto field(const char* key, QVariant expected) {
  return [key, expected](const QVariant& v) { return v.toMap().value(QLatin1String(key)) == expected; };
}
// Matches the invalid QVariant that mapOrNull() and textOrNull() give when nothing was found.
bool isNull(const QVariant& v) { return !v.isValid(); }

// %1 and %2 are the start and stop times that guideText() fills in; the offset +0000 states that
// they are UTC.
const char* kGuide = R"(<?xml version="1.0" encoding="UTF-8"?>
<tv><channel id="one.de"><display-name>One</display-name></channel>
<programme channel="one.de" start="%1 +0000" stop="%2 +0000"><title>News</title></programme></tv>)";

// The programme runs from 10 minutes ago to 50 minutes from now. Being made from the current time,
// it lies inside the ingest window whenever the test runs, even in the row that narrows hoursBack
// to 2.
QString guideText() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  return QString::fromUtf8(kGuide).arg(now.addSecs(-600).toString("yyyyMMddHHmmss"),
                                       now.addSecs(3000).toString("yyyyMMddHHmmss"));
}

class WorkerActionsTest : public testing::WorkerTest {};

// Runs the whole table on one worker, then checks that no action was left out. The guide file and
// the HTTP server are set up first, because rows in the middle of the table read from them.
TEST_F(WorkerActionsTest, EveryActionAnswersItsPayloadOnRealStores) {
  const QString guidePath = path("guide.xml");
  {
    // The inner block closes the file, so its bytes are written out before the worker opens it by
    // name.
    QFile file(guidePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(guideText().toUtf8());
  }
  // The handler captures its own copy of the body, so its reply does not depend on this local. The
  // server itself has to live until the URL ingest row has run.
  const std::string guideBody = guideText().toStdString();
  testing_support::LoopbackHttpServer guideServer(
      [guideBody](const testing_support::RecordedRequest&) { return testing_support::reply(200, guideBody, "application/xml"); });
  // The port is asked of the running server, so the URL can only be built after it.
  const QString guideUrl = QStringLiteral("http://127.0.0.1:%1/guide.xml").arg(guideServer.port());
  const QDateTime start = QDateTime::currentDateTimeUtc();

  makeWorker();
  const QString content = path("data/native/catalog_native_v2.sqlite");
  const QString history = path("data/history.sqlite");
  // The provider synced by the first content row is expected to get id 1, which the
  // contentGetProviderId row confirms. The number is a plain int, which PayloadReader accepts as
  // an integer.
  const QVariantMap provider{{"providerId", 1}};
  // Takes the base by value, so the shared payloads below stay unchanged. insert() replaces an
  // existing key, which means a value in `more` wins over one in `base`.
  auto with = [](QVariantMap base, QVariantMap more) {
    for (auto it = more.cbegin(); it != more.cend(); ++it) base.insert(it.key(), it.value());
    return base;
  };
  // Also sent as it is: as the key of a lookup, and as a progress update without "progressMs",
  // which has to fail.
  const QVariantMap movie{{"title", "Heat"}, {"providerName", "p"}};
  const QVariantMap episode{{"seriesTitle", "Dark"}, {"seasonNumber", 1}, {"episodeNumber", 2}, {"providerName", "p"}};
  // Used for adding, asking and removing, so all these rows mean the same favourite; adding only
  // needs a name and a logo on top.
  const QVariantMap favourite{{"providerId", 1}, {"type", "live"}, {"streamId", 1001}};

  // The order is part of the test. A favourite is added, found, removed and then no longer found,
  // and the movie's progress goes from 1000 to 2000 before it is read back. historyClearAll comes
  // after the rows that need those entries. A row put in between has to leave the counts expected
  // further down intact.
  const std::vector<Row> rows = {
      answers(A::initStores, allStores(), kTrue),
      fails(A::initStores, {{"historyDbPath", history}}, "Bad state: historyDbPath requires contentDbPath"),
      answers(A::initHistoryStore, {{"contentDbPath", content}, {"historyDbPath", history}}, kTrue),
      // Content.
      answers(A::contentSyncProviders, {{"json", R"([{"name":"Prov 'A'","type":"m3u","url":"http://127.0.0.1:1/x.m3u"}])"}}, kTrue),
      checks(A::contentListProviders, {}, [](const QVariant& v) {
        // The size test comes first and guards the access to element 0. The quotes in the name
        // show that it passes through the store unchanged.
        return v.toList().size() == 1 && v.toList()[0].toMap().value("name") == "Prov 'A'";
      }),
      answers(A::contentGetProviderId, {{"providerName", "Prov 'A'"}}, QVariant(qint64(1))),
      fails(A::contentGetProviderId, {}, "TypeError: payload \"providerName\" must be a text, not null"),
      checks(A::contentFindSeriesIdByName, with(provider, {{"name", "Nobody"}}), isNull),
      answers(A::contentAddFavorite, with(favourite, {{"name", "One"}, {"logo", "http://127.0.0.1/one.png"}}), kTrue),
      answers(A::contentIsFavorite, favourite, QVariant(true)),
      checks(A::contentGetFavorites, {{"type", "live"}}, listOf(1)),
      answers(A::contentRemoveFavorite, favourite, kTrue),
      answers(A::contentIsFavorite, favourite, QVariant(false)),
      answers(A::contentSetCategoryHidden, with(provider, {{"type", "live"}, {"name", "News"}, {"hidden", true}}), kTrue),
      answers(A::contentSetItemHidden, with(provider, {{"table", "channels"}, {"streamId", 5}, {"hidden", true}}), kTrue),
      answers(A::contentSetCategoryAdult, with(provider, {{"type", "live"}, {"name", "7"}, {"isAdult", true}}), kTrue),
      answers(A::contentSetItemAdult, with(provider, {{"table", "channels"}, {"streamId", 5}, {"isAdult", false}}), kTrue),
      fails(A::contentSetItemAdult, with(provider, {{"table", "channels"}, {"streamId", "5"}, {"isAdult", false}}),
            "must be an integer"),
      answers(A::contentSetMetadata, {{"key", "k"}, {"value", "v"}}, kTrue),
      answers(A::contentSetAdultRegex, {{"pattern", "(?i)adult"}}, kTrue),
      answers(A::contentSetProviderFilterAdult, with(provider, {{"filterAdult", true}}), kTrue),
      answers(A::contentResetAllHiddenFlags, {}, kTrue),
      answers(A::contentPruneProvider, provider, kTrue),
      checks(A::contentGetEpgDataCoverage, {}, [](const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }),
      // Nothing listens on port 80 of the loopback address: the device is not added.
      answers(A::homerunAddDeviceAsProvider, {{"ip", "127.0.0.1"}}, QVariant(false)),
      // Guide.
      answers(A::epgInsertEvent, {{"channelId", "two.de"}, {"start", start}, {"end", start.addSecs(3600)}, {"title", "Film"}}, kTrue),
      fails(A::epgInsertEvent, {{"channelId", "two.de"}, {"start", "today"}, {"end", start}, {"title", "Film"}}, "date-time"),
      answers(A::epgIngestXmltv, {{"xmltvPath", guidePath}}, kTrue),
      answers(A::epgIngestXmltvFile, {{"filePath", guidePath}, {"clearExisting", true}, {"hoursBack", 2}}, kTrue),
      answers(A::epgIngestXmltvUrl, {{"url", guideUrl}}, kTrue),
      fails(A::epgIngestXmltvFile, {{"filePath", path("missing.xml")}}, "ZenthraException: Failed to ingest XMLTV file"),
      checks(A::epgRunRetentionPolicy, {}, integerAtLeast(0)),
      checks(A::epgPrune, {{"beforeSec", 0}}, integerAtLeast(0)),
      fails(A::epgPrune, {}, "TypeError: payload \"beforeSec\" must be an integer, not null"),
      answers(A::epgVacuum, {}, kTrue),
      checks(A::epgGetMeta, {}, [](const QVariant& meta) { return meta.toMap().contains("programme_count"); }),
      // History.
      checks(A::historyAddChannel, {{"providerName", "p"}, {"catIndex", "2"}, {"channelJson", R"({"stream_id":5,"name":"One"})"}},
             integerAtLeast(0)),
      checks(A::historyGetChannels, {}, listOf(1)),
      checks(A::historyGetChannels, {{"unique", true}, {"providerName", "p"}}, listOf(1)),
      answers(A::historyClearChannels, {{"providerName", QVariant()}}, QVariant(qint64(0))),
      checks(A::historyGetChannels, {}, listOf(0)),
      answers(A::historyUpsertMovie, with(movie, {{"progressMs", 1000}, {"year", 1995}}), QVariant(qint64(0))),
      answers(A::historyUpdateMovieProgress, with(movie, {{"progressMs", 2000}}), QVariant(qint64(0))),
      answers(A::historyMarkMovieWatched, with(movie, {{"watched", true}}), QVariant(qint64(0))),
      // Without "watched" and "progressMs" the stored values stay.
      answers(A::historyUpsertMovie, with(movie, {{"movieId", 77}}), QVariant(qint64(0))),
      checks(A::historyGetMovie, movie, [](const QVariant& v) {
        // Each value comes from a different earlier row: 2000 from the progress update, watched
        // from the mark, 77 from the last upsert. That upsert gave neither progress nor watched,
        // so this also proves that it did not overwrite them.
        const QVariantMap m = v.toMap();
        return m.value("progressMs").toLongLong() == 2000 && m.value("watched") == true && m.value("movieId") == 77;
      }),
      checks(A::historyGetMovie, {{"title", "Unknown"}, {"providerName", "p"}}, isNull),
      answers(A::historyUpsertEpisode, with(episode, {{"progressMs", 5000}, {"episodeTitle", "Lies"}}), QVariant(qint64(0))),
      answers(A::historyUpdateEpisodeProgress, with(episode, {{"progressMs", 6000}}), QVariant(qint64(0))),
      answers(A::historyMarkEpisodeWatched, with(episode, {{"watched", false}}), QVariant(qint64(0))),
      checks(A::historyGetEpisode, episode, field("progressMs", qint64(6000))),
      checks(A::historyGetSeriesEpisodes, {{"seriesTitle", "Dark"}, {"providerName", "p"}}, listOf(1)),
      checks(A::historyGetResumeEpisode, {{"seriesTitle", "Dark"}, {"providerName", "p"}}, field("episodeNumber", qint64(2))),
      checks(A::historyGetRecent, {}, listOf(2)),
      checks(A::historyGetRecent, {{"limit", 1}}, listOf(1)),
      checks(A::historyGetAllMovies, {}, listOf(1)),
      checks(A::historyGetAllEpisodes, {{"limit", 10}, {"offset", 1}}, listOf(0)),
      answers(A::historyClearAll, {}, kTrue),
      checks(A::historyGetAllMovies, {}, listOf(0)),
      fails(A::historyUpdateMovieProgress, movie, "must be an integer, not null"),
      // Settings.
      answers(A::settingsSet, {{"key", "theme"}, {"value", "dark"}}, kTrue),
      answers(A::settingsGet, {{"key", "theme"}}, QVariant("dark")),
      answers(A::settingsGet, {{"key", "missing"}, {"defaultValue", QVariant()}}, QVariant("")),
      answers(A::settingsSetInt, {{"key", "port"}, {"value", 6969}}, kTrue),
      answers(A::settingsGetInt, {{"key", "port"}}, QVariant(qint64(6969))),
      answers(A::settingsGetInt, {{"key", "missing"}, {"defaultValue", 4}}, QVariant(qint64(4))),
      answers(A::settingsSetBool, {{"key", "adult"}, {"value", true}}, kTrue),
      answers(A::settingsGetBool, {{"key", "adult"}}, QVariant(true)),
      answers(A::settingsGetBool, {{"key", "missing"}}, QVariant(false)),
      checks(A::settingsGetAllJson, {}, [](const QVariant& v) { return v.toString().contains("\"theme\""); }),
      fails(A::settingsSet, {{"key", 5}, {"value", "x"}}, "TypeError: payload \"key\" must be a text"),
      // The core without a store; discovery is refused before it sends anything.
      fails(A::homerunDiscover, {{"timeoutMs", "soon"}}, "TypeError: payload \"timeoutMs\" must be an integer"),
      checks(A::getNextEpisode,
             {{"seriesJson", R"({"episodes":[{"season":1,"episode":1},{"season":1,"episode":2}]})"},
              {"currentSeason", 1},
              {"currentEpisode", 1}},
             field("episode", qint64(2))),
      checks(A::getNextEpisode,
             {{"seriesJson", R"({"episodes":[{"season":1,"episode":1}]})"}, {"currentSeason", 1}, {"currentEpisode", 1}},
             isNull),
  };

  // Collects the actions that had a row, as numbers to compare with the enum below.
  std::set<int> covered;
  for (const Row& row : rows) {
    // A failure inside the loop would otherwise name only the shared line of the check; the trace
    // adds the action and its payload.
    SCOPED_TRACE(actionName(row.action).toStdString() + " " +
                 QJsonDocument::fromVariant(row.payload).toJson(QJsonDocument::Compact).toStdString());
    // Rows that expect an error count too. homerunDiscover is covered only by such a row, so the
    // test sends no discovery.
    covered.insert(static_cast<int>(row.action));
    // One request at a time: the reply is settled before it is read and before the next row
    // starts, since later rows need what this one wrote.
    const auto answer = worker->execute(row.action, row.payload);
    settled(answer);
    if (!row.errorPart.isEmpty()) {
      // ASSERT ends the whole test, not just this row, because error() below needs an error to be
      // there and later rows would build on a wrong state.
      ASSERT_TRUE(answer.hasError());
      // Only a part has to match, so a row can give the full text with its "TypeError: " prefix or
      // just "date-time".
      EXPECT_NE(answer.error().message.find(row.errorPart.toStdString()), std::string::npos) << answer.error().message;
      // The reply holds no value here, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(answer.hasValue()) << answer.error().message;
    // An empty std::function tests as false, which sends rows made by answers() to the comparison.
    if (row.check) {
      EXPECT_TRUE(row.check(answer.value())) << answer.value().toString().toStdString() << " / "
                                             << QJsonDocument::fromVariant(answer.value()).toJson().toStdString();
    } else {
      EXPECT_EQ(answer.value(), row.answer) << answer.value().toString().toStdString();
    }
  }
  // Goes through every number below kNativeWorkerActionCount, so a new action without a row fails
  // here under its name. This relies on the enum counting up from 0 without gaps.
  for (int index = 0; index < kNativeWorkerActionCount; ++index) {
    EXPECT_TRUE(covered.count(index)) << "no row for " << actionName(NativeWorkerAction(index)).toStdString();
  }
}

// Opens nothing at first and then only the content store, to show that each store is checked on
// its own and that the error names the one that is closed.
TEST_F(WorkerActionsTest, StoreActionsFailBeforeTheirStoreIsOpen) {
  makeWorker();
  EXPECT_EQ(testing::errorOf(worker->execute(A::historyGetRecent)), "Bad state: History store is not open in the worker");
  // Only the content path is given, which initStores accepts; the guide store stays closed. A
  // history path without a content path is refused instead, as a row in the table above shows.
  NativeWorkerPayload contentOnly{{"contentDbPath", path("data/native/catalog_native_v2.sqlite")}};
  run(A::initStores, contentOnly);
  // Guide coverage needs the guide store as well as the content store.
  EXPECT_EQ(testing::errorOf(worker->execute(A::contentGetEpgDataCoverage)),
            "Bad state: EPG store is not open in the worker");
}

}  // namespace
}  // namespace app
