// The search drawer offscreen, driven by keys through the window's focus
// manager on a fake clock, over the real catalogue client talking to a
// scripted stand-in of the core's API on loopback (its request log shows
// which searches reached the core).
#include "search/search_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "catalog/catalog_client.h"
#include "focus/focus_manager.h"
#include "lists/positioned_list.h"
#include "search/search_services.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/future_wait.h"
#include "utils/preferences.h"

// GoogleTest finds PrintTo through the namespace of the argument's type, so the overloads have to
// stand in Qt's own namespace, which may be a custom one. With them a failed comparison prints
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

namespace app {
namespace {

using app::testing::CatalogStubServer;

const std::string kSearch = "/api/v1/search";
const std::string kBatch = "/api/v1/epg/batch";

// A body that is not valid JSON gives an empty object, which answerSearch then reads as limit 0
// with no content types.
QJsonObject bodyOf(const testing_support::RecordedRequest& r) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

// The catalogue the stub answers from: live channels, movies and series by name.
struct StubCatalogue {
  QStringList channels{"News One", "News Two", "Newsroom", "Sports News", "Kids Zone", "Sports One"};
  QStringList movies{"New Dawn", "Old Times", "Sports Movie"};
  QStringList series{"Newsmakers"};
  // 350 gives "Bulk News 000" to "Bulk News 349", added after the fixed channels.
  int extraNews = 0;  // "Bulk News <n>" channels, for limits
  std::map<QString, QString> logoPaths;  // channel name -> logo path on the stub
};

// Passes searches and guide batches to the real client, so requests do travel to the stub, while
// the provider questions are answered here.
class StubSearchCatalog : public SearchCatalog {
 public:
  explicit StubSearchCatalog(catalog::CatalogClient& client) : client_(client) {}
  bool hasClient() const override { return true; }
  toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList& t, int limit,
                                                                               const QString& q) override {
    return client_.searchAll(t, limit, q);
  }
  toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList& ids,
                                                                           const QDateTime& s,
                                                                           const QDateTime& e) override {
    return client_.fetchEpgBatch(ids, s, e);
  }
  // Rows of the provider "Off", which answerSearch puts in, are the ones this makes the drawer
  // leave out.
  bool providerEnabled(const QString& name) const override { return name == "Panel"; }
  int providerCount() const override { return 1; }

 private:
  catalog::CatalogClient& client_;
};

class SearchListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt gives a widget the focus only in an active window, and the key tests check the field's
    // own focus.
    ASSERT_TRUE(window.isActive());
    stub.on(kSearch, [this](const testing_support::RecordedRequest& r) { return answerSearch(r); });
    stub.on(kBatch, [this](const testing_support::RecordedRequest& r) { return answerBatch(r); });
    toolkit::WindowContext& ctx = window.context();
    // The preferences live in this test's folder, so each test starts with an empty search history
    // unless it writes one before open().
    globals(ctx).prefs = Preferences::open(dir.filePath("prefs.json"));
    auto& services = ctx.service<SearchServices>();
    services.catalog = std::make_unique<StubSearchCatalog>(client);
    services.launchVideo = [this](const QString& p, const catalog::XChannel& c, const QString& cat) {
      launched << p + "/" + c.name + "/" + cat;
    };
    // Records the route and the row's name, for example "/stream_details Sports Movie".
    services.openDetails = [this](const QString& route, const XChannelSearch& row) {
      opened << route + " " + row.displayName();
    };
  }
  void TearDown() override {
    // Requests still held by the stub are let go before the drawer is deleted.
    stub.release();
    delete list.data();
    settle();
  }

  void open() {
    list = new SearchList(window.context(), window.root());
    list->setGeometry(window.root()->rect());
    list->show();
    settle();
    advance(60);  // the scope, then the field 50 ms later
    ASSERT_TRUE(list->fieldNode()->hasPrimaryFocus());
    advance(300);  // the first (empty) debounced search ends the loading state
    ASSERT_FALSE(list->isLoading());
  }

  // Plays the core's search: filters the names by the query, numbers the hits and sends them back
  // grouped by content type.
  testing_support::CannedResponse answerSearch(const testing_support::RecordedRequest& r) {
    const QJsonObject body = bodyOf(r);
    const QString q = body.value("query").toString().trimmed();
    const int limit = body.value("limit").toInt();
    if (holdQuery == q.toStdString()) {
      // Keeps the answer back until the test sets released, for at most 1000 rounds of 10 ms, so a
      // failed test cannot block the stub for longer than 10 seconds.
      for (int i = 0; i < 1000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const QStringList types = body.value("contentTypes").toVariant().toStringList();
    // The limit applies to each content type by itself. Names are lowered but the query is not, so
    // the tests type their queries in lower case.
    const auto pick = [&](const QStringList& names) {
      QStringList found;
      for (const QString& n : names) {
        if (n.toLower().contains(q) && found.size() < limit) found << n;
      }
      return found;
    };
    QStringList channels = catalogue.channels;
    for (int i = 0; i < catalogue.extraNews; ++i) channels << QStringLiteral("Bulk News %1").arg(i, 3, 10, QChar('0'));
    QJsonArray live, vod, series;
    int id = 0;
    if (types.contains("channels")) {
      for (const QString& n : pick(channels)) {
        // Ids follow the order of the hits, so they change with the query, and the third channel
        // found belongs to the disabled provider. For "ne" that is Newsroom; for "bulk" it is
        // "Bulk News 002", which leaves 99 of 100 rows.
        QJsonObject row{{"id", ++id}, {"providerName", id == 3 ? "Off" : "Panel"},
                        {"providerCategoryId", "7"}, {"sourceStreamId", 100 + id}, {"name", n},
                        {"epgChannelId", "epg" + QString::number(id)}};
        if (auto logo = catalogue.logoPaths.find(n); logo != catalogue.logoPaths.end()) {
          // The stub serves the pictures too, so its port goes into the address.
          row.insert("logoUrl", QStringLiteral("http://127.0.0.1:%1%2").arg(stub.port()).arg(logo->second));
        }
        live.append(row);
      }
    }
    if (types.contains("vod")) {
      for (const QString& n : pick(catalogue.movies)) {
        // Numbering goes on from the channels, so an id is used once in an answer.
        vod.append(QJsonObject{{"id", ++id}, {"providerName", "Panel"}, {"providerCategoryId", "3"},
                               {"sourceStreamId", 500 + id}, {"title", n}});
      }
    }
    if (types.contains("series")) {
      for (const QString& n : pick(catalogue.series)) {
        series.append(QJsonObject{{"id", ++id}, {"providerName", "Panel"}, {"providerCategoryId", "4"},
                                  {"seriesId", QString::number(900 + id)}, {"title", n}});
      }
    }
    const QJsonObject answer{{"success", true},
                             {"results", QJsonObject{{"channels", live}, {"vod", vod}, {"series", series}}}};
    return testing_support::reply(200, QJsonDocument(answer).toJson().toStdString(), "application/json");
  }

  testing_support::CannedResponse answerBatch(const testing_support::RecordedRequest& r) {
    const QUrlQuery query(QString::fromStdString(CatalogStubServer::queryOf(r.target)));
    const qint64 now = window.clock().epochMillis() / 1000;
    QJsonObject byId;
    // Gives each channel two programmes: one that ended a minute ago and one that began a minute
    // ago and runs another half hour. The drawer has to choose the second, so a row showing
    // "Earlier" would be wrong.
    for (const QString& id : query.queryItemValue("ids", QUrl::FullyDecoded).split(',')) {
      byId.insert(id, QJsonArray{QJsonObject{{"start", now - 3600}, {"end", now - 60}, {"title", "Earlier"}},
                                 QJsonObject{{"start", now - 60}, {"end", now + 1800}, {"title", "On " + id}}});
    }
    return testing_support::reply(200, QJsonDocument(byId).toJson().toStdString(), "application/json");
  }

  static void settle() {
    // Several rounds, because handling an event can post new ones.
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
  }
  void advance(int ms) {
    window.clock().advance(toolkit::Millis(ms));
    settle();
  }
  bool waitFor(const std::function<bool()>& condition) {
    // Waits in real time, up to 10 seconds, while the fake clock stands still, so no debounce can
    // run out during the wait.
    return toolkit::testing::run_until(condition, 10000);
  }
  void type(const QString& text) {
    QTest::keyClicks(list->field(), text);
    settle();
  }
  void key(int code) {
    // Goes through the window and its focus manager, whereas type() sends keys straight to the
    // field.
    window.tap(code);
    settle();
  }
  QStringList names() const {
    QStringList out;
    for (const auto& r : list->results()) {
      // Writes the list as plain text: "#" before a header, "+" for the load-more row and the bare
      // name otherwise, so one comparison checks order and grouping together.
      out << (r.isHeader() ? "#" + r.headerTitle() : r.kind() == SearchRowKind::loadMore ? "+" : r.displayName());
    }
    return out;
  }
  size_t searches() const { return stub.count(kSearch); }

  CatalogStubServer stub;
  StubCatalogue catalogue;
  std::string holdQuery;
  // Atomic, because the stub's handler waits on it while the test's thread goes on and sets it.
  std::atomic<bool> released{false};
  // Declared before the window and so removed after it, since the preferences file lies in this
  // folder.
  QTemporaryDir dir;
  toolkit::testing::UiTestWindow window;
  // Built from the window's rest() and clock(), so it has to be declared after the window. The
  // port comes from a function that reads it from the stub.
  catalog::CatalogClient client{window.context().rest(), window.context().clock(),
                                [this] { return toolkit::Future<int>::ready(stub.port()); }};
  QPointer<SearchList> list;
  QStringList launched, opened;
};

TEST_F(SearchListTest, TypingDebouncesReRunsFromTheCacheAndRefinesWithoutARequest) {
  open();
  type("ne");
  // One millisecond short of the 300 ms debounce; the next step completes it.
  advance(299);
  EXPECT_EQ(searches(), 0u) << "still inside the debounce";
  advance(1);
  ASSERT_TRUE(waitFor([&] { return !list->isLoading() && !list->results().isEmpty(); }));
  EXPECT_EQ(searches(), 1u);
  // "ne" is found in six channels, Kids Zone and Sports One among them through "Zone" and "One".
  // Newsroom is the third hit and so belongs to the disabled provider.
  EXPECT_EQ(names(), (QStringList{"#Live TV Channels", "News One", "News Two", "Kids Zone", "Sports News",
                                  "Sports One", "#Movies", "New Dawn", "#Series", "Newsmakers"}))
      << "names that start with the query first; the disabled provider's channel is left out";
  ASSERT_EQ(stub.count(kBatch), 1u) << "one guide batch for every live row";
  const QUrlQuery batch(QString::fromStdString(CatalogStubServer::queryOf(stub.arrived(kBatch).front().target)));
  // The fake clock has not moved since the search ran, so the batch's limits can be compared to
  // the second: two hours back and six hours ahead.
  const qint64 now = window.clock().epochMillis() / 1000;
  EXPECT_EQ(batch.queryItemValue("start").toLongLong(), now - 2 * 3600);
  EXPECT_EQ(batch.queryItemValue("end").toLongLong(), now + 6 * 3600);
  // Six channels were found and one is disabled, so five ids are asked for.
  EXPECT_EQ(batch.queryItemValue("ids", QUrl::FullyDecoded).split(',').size(), 5) << "the enabled live rows";
  // Index 0 is the header; index 1 is News One, the first hit with id 1, hence "On epg1".
  ASSERT_TRUE(list->results()[1].epgProg);
  EXPECT_EQ(list->results()[1].epgProg->t, "On epg1") << "the programme on air now";
  EXPECT_TRUE(list->results()[1].isLive);

  advance(200);  // the 500 ms re-run
  settle();
  EXPECT_EQ(searches(), 1u) << "the re-run is answered by the cache";
  EXPECT_EQ(list->selectedIndex(), 0);

  type("w");  // "new" narrows "ne": 100 ms, from the rows shown
  advance(100);
  ASSERT_TRUE(waitFor([&] { return !list->isLoading(); }));
  // Kids Zone and Sports One matched "ne" but do not contain "new", so they drop out.
  EXPECT_EQ(names(), (QStringList{"#Live TV Channels", "News One", "News Two", "Sports News", "#Movies", "New Dawn",
                                  "#Series", "Newsmakers"}));
  type("s r");  // "news r" narrows "new" as well
  advance(100);
  ASSERT_TRUE(waitFor([&] { return !list->isLoading(); }));
  // The words are matched separately: Sports News has "news" and an "r" in "Sports", and
  // Newsmakers has both too. News One and News Two lack the "r", and New Dawn lacks "news".
  EXPECT_EQ(names(), (QStringList{"#Live TV Channels", "Sports News", "#Series", "Newsmakers"}));
  advance(500);
  EXPECT_EQ(searches(), 1u);
}

TEST_F(SearchListTest, AHeldOlderSearchNeverOverwritesANewerOne) {
  open();
  holdQuery = "sports";
  type("sports");
  advance(300);
  // The stub counts a request when it arrives, so the older search is known to be under way before
  // the new text is typed.
  ASSERT_TRUE(waitFor([&] { return searches() == 1; }));
  list->field()->selectAll();
  type("kids");
  advance(300);
  ASSERT_TRUE(waitFor([&] { return searches() == 2 && !list->isLoading(); }));
  EXPECT_EQ(names(), (QStringList{"#Live TV Channels", "Kids Zone"}));
  // The handler looks at this flag every 10 ms, so the 300 ms below leave time for the old answer
  // to be sent and handled.
  released = true;
  toolkit::testing::run_until([] { return false; }, 300);  // the older answer arrives and is dropped
  EXPECT_EQ(names(), (QStringList{"#Live TV Channels", "Kids Zone"}));
  advance(500);
  // The re-run at 500 ms asks for "kids" again and finds it in the cache, so the count stays at
  // one search for each query.
  EXPECT_EQ(searches(), 2u) << "the newer query is cached, the dropped one was not applied";
}

TEST_F(SearchListTest, LoadMoreAsksWith200Then300AndANewQueryStartsAt100) {
  // More than 300, so each of the three limits comes back full and the load-more row stays.
  catalogue.extraNews = 350;
  open();
  type("bulk");
  advance(300);
  ASSERT_TRUE(waitFor([&] { return !list->results().isEmpty() && !list->isLoading(); }));
  ASSERT_EQ(list->results().size(), 101);  // header, 99 rows (one provider is off), load more
  EXPECT_EQ(list->results().last().kind(), SearchRowKind::loadMore);
  EXPECT_TRUE(list->lastSearchWasLimited());
  key(Qt::Key_Down);
  ASSERT_TRUE(list->resultsFocused());
  EXPECT_EQ(list->selectedIndex(), 1);
  // Pressing again without a release makes repeats. From row 1 it takes 99 steps to reach row 100,
  // so 105 presses also test the stop at the end.
  for (int i = 0; i < 105; ++i) window.press(Qt::Key_Down);  // repeats stop on the last row
  window.release(Qt::Key_Down);
  settle();
  EXPECT_EQ(list->selectedIndex(), 100);
  // Row 100 is the load-more row, so Return asks for the next 100.
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return searches() == 2 && !list->isLoading(); }));
  // A header, 199 channels and the load-more row: one channel of the 200 again belongs to the
  // disabled provider.
  EXPECT_EQ(list->results().size(), 201);
  // Index 100 was the load-more row and now holds an ordinary channel, so the user goes on from
  // where the list has grown.
  EXPECT_EQ(list->selectedIndex(), 100) << "a load more keeps the selection";
  // Called directly this time; the key route was covered above.
  list->loadMoreResults();
  ASSERT_TRUE(waitFor([&] { return searches() == 3 && !list->isLoading(); }));
  EXPECT_EQ(list->results().size(), 301);
  key(Qt::Key_Left);  // back to the field
  list->field()->selectAll();
  // This query extends "bulk", but the rows shown were cut off at 300 and may lack matches, so
  // they cannot answer it.
  type("bulk news 1");
  advance(100);  // narrows, but the last search was limited: a full search
  ASSERT_TRUE(waitFor([&] { return searches() == 4; }));
  // The limits come from the request bodies as the stub received them. The last 100 shows that a
  // new query does not keep the raised limit.
  std::vector<int> limits;
  for (const auto& r : stub.arrived(kSearch)) limits.push_back(bodyOf(r).value("limit").toInt());
  EXPECT_EQ(limits, (std::vector<int>{100, 200, 300, 100}));
  EXPECT_EQ(globals(window.context()).prefs->getString("search_history").value_or(""), "[\"bulk\"]")
      << "choosing the load-more row stores the query";
}

TEST_F(SearchListTest, KeysMoveBetweenFieldFilterBarAndResults) {
  open();
  type("sports");
  advance(300);
  ASSERT_TRUE(waitFor([&] { return !list->results().isEmpty() && !list->isLoading(); }));
  // The indexes used below follow from this list: headers at 0 and 3, rows at 1, 2 and 4.
  ASSERT_EQ(names(), (QStringList{"#Live TV Channels", "Sports News", "Sports One", "#Movies", "Sports Movie"}));

  key(Qt::Key_Right);
  EXPECT_TRUE(list->filterBarFocused());
  EXPECT_EQ(list->focusedFilterIndex(), 0);
  key(Qt::Key_Left);
  EXPECT_TRUE(list->fieldNode()->hasPrimaryFocus());
  EXPECT_TRUE(list->field()->hasFocus()) << "the field has Qt's focus while its node is primary";

  key(Qt::Key_Down);
  EXPECT_TRUE(list->resultsFocused());
  EXPECT_FALSE(list->field()->hasFocus());
  EXPECT_EQ(list->selectedIndex(), 1);
  // The first Down goes from 1 to 2 and the second from 2 to 4, past the Movies header.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(list->selectedIndex(), 4) << "headers are passed over";
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  EXPECT_EQ(list->selectedIndex(), 1);
  // Row 1 is the first that can be selected, so Up leaves the list and enters the filter bar at
  // its default button.
  key(Qt::Key_Up);
  EXPECT_TRUE(list->filterBarFocused());
  EXPECT_EQ(list->focusedFilterIndex(), 1) << "the Movies button";

  key(Qt::Key_Return);  // Movies off: the cache goes and the search runs at once
  ASSERT_TRUE(waitFor([&] { return searches() == 2 && !list->isLoading(); }));
  EXPECT_EQ(bodyOf(stub.arrived(kSearch).back()).value("contentTypes").toVariant().toStringList(),
            (QStringList{"channels", "series"}));
  EXPECT_EQ(names(), (QStringList{"#Live TV Channels", "Sports News", "Sports One"}));
  // The focus is on Movies at index 1, so Left reaches Live TV at 0, and two steps right from
  // there reach Series at 2.
  key(Qt::Key_Left);
  key(Qt::Key_Return);  // Live TV off
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Return);  // Series off
  ASSERT_TRUE(waitFor([&] { return names() == QStringList{"#No content types selected"}; }));
  // Starting from index 2, five steps would lead to 7; the index stops at 5.
  for (int i = 0; i < 5; ++i) key(Qt::Key_Right);
  EXPECT_EQ(list->focusedFilterIndex(), 5) << "the Back button after the five filters";
  // The list holds only the notice, which is a header, so the focus enters at index 0.
  key(Qt::Key_Down);
  EXPECT_TRUE(list->resultsFocused());
  // With no selectable row, Up leaves the focus in the results, and Left then goes straight to the
  // field. From the filter bar's second button Left would only have moved to the first.
  key(Qt::Key_Up);
  key(Qt::Key_Left);
  EXPECT_TRUE(list->fieldNode()->hasPrimaryFocus());
}

TEST_F(SearchListTest, HistoryByKeysAndChoosingResults) {
  // Awaited so that the history is stored before the drawer opens. The last entry, "news", is the
  // newest.
  testing::awaitValue(globals(window.context()).prefs->setString("search_history", "[\"sports\",\"news\"]"));
  open();
  EXPECT_TRUE(list->showsHistory());
  key(Qt::Key_Down);
  ASSERT_TRUE(list->resultsFocused());
  EXPECT_EQ(list->selectedIndex(), 0) << "the newest entry, news";
  // Two entries and the clearing row make positions 0 to 2, so the third Down has nowhere further
  // to go.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(list->selectedIndex(), 2) << "stops on Clear Search History";
  // Up goes from position 2 to 1, which is "sports", the older entry.
  key(Qt::Key_Up);
  key(Qt::Key_Return);  // sports, searched at once
  ASSERT_TRUE(waitFor([&] { return searches() == 1 && !list->isLoading(); }));
  EXPECT_EQ(list->text(), "sports");
  EXPECT_EQ(list->selectedIndex(), 1) << "the first row under the first header";
  // Long enough for both the 300 ms debounce and the 500 ms re-run, had the change of text started
  // them.
  advance(1000);
  EXPECT_EQ(searches(), 1u) << "chosen, not typed: no debounced repeat";

  key(Qt::Key_Return);  // Sports News: played, the query moves to the newest place
  EXPECT_EQ(launched, (QStringList{"Panel/Sports News/7"}));
  // "sports" was already in the history; playing the row moves it to the end and does not add it
  // twice.
  EXPECT_EQ(list->searchHistory(), (QStringList{"news", "sports"}));
  // From row 1 to row 2, then past the Movies header to row 4.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);  // Sports Movie: its page opens as a task after the key
  // The page opens from a queued call, which the settling inside key() has already run.
  EXPECT_EQ(opened, (QStringList{"/stream_details Sports Movie"}));

  key(Qt::Key_Left);
  list->field()->selectAll();
  // Deleting the selected text empties the field, and the history can be shown again.
  QTest::keyClick(list->field(), Qt::Key_Backspace);
  settle();
  // The first Down enters the history at position 0, and two more reach position 2, the clearing
  // row.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);  // Clear Search History
  // Pending writes are finished first, so the value read next is the stored one.
  testing::awaitValue(globals(window.context()).prefs->flush());
  EXPECT_EQ(globals(window.context()).prefs->getString("search_history").value_or(""), "[]");
  EXPECT_TRUE(list->searchHistory().isEmpty());
}

TEST_F(SearchListTest, ARowShowsItsChannelsLogoOnceLoadedAndNoBoxWithoutOne) {
  // A plain red picture, so a single pixel is enough to tell whether the logo has been drawn.
  QImage red(64, 64, QImage::Format_RGB32);
  red.fill(QColor(220, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  stub.on("/logo/red.png", [png](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, png.toStdString(), "image/png");
  });
  stub.on("/logo/slow.png", [png](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, png.toStdString(), "image/png");
  });
  // Requests for this path get no answer until stub.release(), which keeps row 3 in its loading
  // state.
  stub.hold("/logo/slow.png");
  catalogue.logoPaths = {{"News One", "/logo/red.png"}, {"Sports News", "/logo/slow.png"}};
  open();
  type("news");
  advance(300);
  ASSERT_TRUE(waitFor([&] { return !list->isLoading() && !list->results().isEmpty(); }));
  ASSERT_EQ(names().mid(0, 4), (QStringList{"#Live TV Channels", "News One", "News Two", "Sports News"}));
  // The request has arrived, so row 3 is really waiting for its picture and has not merely failed
  // to ask for it.
  ASSERT_TRUE(waitFor([&] { return stub.count("/logo/slow.png") == 1; }));
  // Rows 2 and 3 are not selected, so their fill is the list's own.
  const auto boxAndFill = [&](int row) {
    const QImage shot = list->list()->grab().toImage();
    // Row positions count from the top of the list's content, so the scroll offset is taken off to
    // find the row in the grabbed picture.
    const int top = int(list->list()->rowTop(row) - list->list()->controller()->offset());
    const int mid = top + int(list->list()->rowHeight(row) / 2);
    // Takes two pixels at the row's middle height: x = 30, where a logo would be drawn, and x = 2,
    // left of it, which shows the row's own fill.
    return std::pair{shot.pixelColor(5 + 25, mid), shot.pixelColor(2, mid)};
  };
  // The picture's red is 220, so a value over 200 shows that it has been painted.
  ASSERT_TRUE(waitFor([&] { return boxAndFill(1).first.red() > 200; })) << "the loaded logo is drawn";
  for (int row : {2, 3}) {
    SCOPED_TRACE(row == 2 ? "no logo" : "logo still loading");
    const auto [box, fill] = boxAndFill(row);
    // Comparing against the row's own fill keeps the check independent of the theme's colours.
    EXPECT_EQ(box, fill) << "nothing is drawn where there is no picture yet";
  }
  stub.release();
  ASSERT_TRUE(waitFor([&] { return boxAndFill(3).first.red() > 200; })) << "the late logo repaints its row";
  // Row 2 has no logo path, so it must look the same after the late picture has been drawn next to
  // it.
  EXPECT_EQ(boxAndFill(2).first, boxAndFill(2).second);
}

}  // namespace
}  // namespace app
