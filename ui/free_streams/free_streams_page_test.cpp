// The free-streams pages on a test window, keys through the FocusManager on
// the fake clock: the catalogue's records, the list's key table, the
// preview's keys and overlay, and saving; first over a scripted catalogue,
// then over the real core's route, HTTP client and stores.
#include "free_streams/free_streams_page.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "free_streams/free_streams_preview_page.h"
#include "free_streams/free_streams_repository.h"
#include "lists/positioned_list.h"
#include "navigator/navigator.h"
#include "rest/json_reader.h"
#include "services/local_vod_proxy_manager.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fixture.h"
#include "utils/preferences.h"
#include "zenthra/zenthra.h"

namespace app::free_streams {
namespace {

using catalog::CatalogResult;
using catalog::FreeStreamsResultDto;

// One catalogue record in the JSON shape that FreeStreamsResultDto::fromJson reads. The title
// doubles as id and display title, and lower-cased it gives the file name: "A" becomes "a.m3u".
// The language is fixed to "en", so a test that needs another language gets it from the section
// around the record.
QJsonObject playlist(const QString& title, const QString& url, const QString& country = "US") {
  return {{"id", title},         {"fileName", title.toLower() + ".m3u"}, {"countryCode", country},
          {"countryName", "C"},  {"displayTitle", title},                {"downloadUrl", url},
          {"languageCodes", QJsonArray{"en"}}};
}

// Wraps tiles and sections into a whole catalogue answer. The country defaults to JSON null, which
// is read as a user without a known country; tests that need one pass an object with code and
// name.
QJsonObject document(QJsonArray recommended, QJsonArray sections, QJsonValue country = QJsonValue::Null,
                     QJsonArray names = {"English"}) {
  return {{"sections", sections}, {"recommended", recommended}, {"userCountry", country},
          {"userLanguageCodes", QJsonArray{"en"}}, {"userLanguageNames", names}};
}

QJsonObject section(const QString& code, const QString& name, QJsonArray playlists) {
  return {{"languageCode", code}, {"languageName", name}, {"playlists", playlists}};
}

// The same record gets a different language label by where it stands: "Unknown" among the
// recommended, the section's name inside a section, although its languageCodes say "en" in both
// places.
TEST(FreeStreamsRecordsTest, LabelsCountriesSavedNamesAndSchemes) {
  const auto dto = FreeStreamsResultDto::fromJson(
      document({playlist("A", "http://x/a.m3u")}, {section("en", "English", {playlist("A", "http://x/a.m3u")})},
               QJsonObject{{"code", "DE"}, {"name", ""}}));
  const FreeStreamsResult r = FreeStreamsResult::fromDto(dto);
  EXPECT_EQ(r.recommended[0].languageName, "Unknown");
  EXPECT_EQ(r.sections[0].playlists[0].languageName, "English");
  // The country was given with an empty name, so displayName falls back to the code.
  EXPECT_EQ(r.userCountry->displayName(), "DE");
  EXPECT_EQ(r.recommended[0].playlist.providerDisplayName(), "Free Streams - A");
  // A null country must come out as an empty optional, not as a country with blank fields.
  EXPECT_FALSE(FreeStreamsResult::fromDto(FreeStreamsResultDto::fromJson(document({}, {}))).userCountry);
  // A record that lacks a field the reader needs makes the whole document throw; it is not dropped
  // quietly from the list.
  QJsonObject broken = playlist("B", "http://x/b.m3u");
  broken.remove("fileName");
  EXPECT_THROW(FreeStreamsResultDto::fromJson(document({broken}, {})), toolkit::JsonReadError);

  // Network schemes are playable, and spaces around the address are tolerated. Local files, device
  // paths and capture schemes are refused, because a playlist comes from outside and its entries
  // must not open things on the user's machine. An empty address is refused too.
  for (const auto& [url, playable] : std::vector<std::pair<QString, bool>>{
           {"http://h/a.ts", true}, {"https://h/a.m3u8", true}, {"rtsp://h/s", true}, {"rtmp://h/s", true},
           {"udp://239.0.0.1:1234", true}, {"rtp://239.0.0.1:5004", true}, {"  http://h/a  ", true},
           {"file:///etc/passwd", false}, {"/dev/video0", false}, {"v4l2:///dev/video0", false},
           {"screen://", false}, {"dvb://", false}, {"", false}}) {
    EXPECT_EQ(isPlayableStreamUrl(url), playable) << url.toStdString();
  }
  EXPECT_TRUE(isWebPlaylistUrl("https://h/a.m3u"));
  EXPECT_FALSE(isWebPlaylistUrl("file:///tmp/a.m3u"));
}

class FreeStreamsPageTest : public testing::ShellFixture {
 protected:
  // Everything the page looks up on the window has to be in place before a test pushes the route:
  // preferences, the catalogue layer, the scripted source and the link opener. The scripted load
  // reads doc and failing when it is called, so a test sets them before open() and not before
  // SetUp.
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(prefsDir.isValid());
    globals(context()).prefs = Preferences::open(prefsDir.filePath("prefs.json"));
    auto owned = std::make_unique<catalog::testing::FakeCatalogStore>();
    // The raw pointer is taken before ownership moves into the options and on to the layer. It
    // lets tests script the store, and it is valid only until layer.reset() in TearDown.
    store = owned.get();
    catalog::CatalogWindow::Options options;
    options.store = std::move(owned);
    layer = std::make_unique<catalog::CatalogWindow>(context(), std::move(options));
    context().service<FreeStreamsSource>().load = [this](const QLocale&) {
      ++loads;
      using R = CatalogResult<std::optional<FreeStreamsResultDto>>;
      // Both outcomes are futures that are already complete, so settling the event loop is enough
      // for the page to show its result and no real waiting is needed.
      if (failing) return toolkit::Future<R>::ready(R::failure("HTTP 503"));
      return toolkit::Future<R>::ready(R::of(FreeStreamsResultDto::fromJson(doc)));
    };
    // Stands in for the system's browser: the address is recorded and reported as opened.
    context().service<FreeStreamsLinks>().open = [this](const QUrl& url) {
      opened << url;
      return true;
    };
    registerFreeStreamsPages(context());
  }
  // The order matters. Pages are popped and the loop settled while the services they use still
  // exist, then the catalogue layer goes, and last the window context that the layer was built on.
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    layer.reset();
    ShellFixture::TearDown();
  }
  FreeStreamsPage* open() {
    navigator().pushNamed(kFreeStreamsRoute);
    settle();
    return page();
  }
  // Gives null when the route on top holds another kind of page, so a null result after a key
  // press is how the tests see that the page has closed.
  FreeStreamsPage* page() {
    auto* route = navigator().current();
    return route ? qobject_cast<FreeStreamsPage*>(route->content()) : nullptr;
  }
  FreeStreamsPreviewPage* preview() {
    auto* route = navigator().current();
    return route ? qobject_cast<FreeStreamsPreviewPage*>(route->content()) : nullptr;
  }

  QTemporaryDir prefsDir;
  catalog::testing::FakeCatalogStore* store = nullptr;
  std::unique_ptr<catalog::CatalogWindow> layer;
  QJsonObject doc;
  bool failing = false;
  int loads = 0;
  QList<QUrl> opened;
};

// Walks the list's key handling one press at a time and checks all three parts of the selection
// state after each.
TEST_F(FreeStreamsPageTest, KeyTableOverRecommendedAndSections) {
  // Flat indices run through the recommended tiles first and then the section: R1 to R3 are 0 to
  // 2, S1 is 3 and S2 is 4. Headers and gaps are rows but take no index.
  doc = document({playlist("R1", "http://h/1"), playlist("R2", "http://h/2"), playlist("R3", "http://h/3")},
                 {section("de", "German", {playlist("S1", "http://h/4"), playlist("S2", "http://h/5")})},
                 QJsonObject{{"code", "US"}, {"name", "United States"}});
  FreeStreamsPage* p = open();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->loaded());
  EXPECT_EQ(focused(), "FreeStreamsPage");
  // The first header's subtitle joins the user's language names and country with a bullet, and the
  // controls sit on this row because it is the first header.
  EXPECT_EQ(p->rowTexts()[0], QString::fromUtf8("Recommended for you | English \u2022 United States [controls]"));
  EXPECT_TRUE(p->rowTexts().contains("German | Language code: DE"));
  EXPECT_EQ(p->flatPlaylists()[3].playlist.displayTitle, "S1");  // the section follows the recommended tiles

  struct Step {
    int key;
    int index;
    bool header, close;
  };
  // Each entry holds a key and the state expected after it, starting from tile 0 with the header
  // not focused. Up on tile 0 focuses the header but keeps the index at 0. From there Right and
  // Left switch between the notice and the close control, and Down returns to tile 0 and clears
  // the close choice.
  const std::vector<Step> steps = {
      {Qt::Key_Down, 1, false, false}, {Qt::Key_Down, 2, false, false}, {Qt::Key_Down, 3, false, false},
      {Qt::Key_Down, 4, false, false}, {Qt::Key_Down, 4, false, false},  // the last stays
      {Qt::Key_Left, 4, false, false},                                    // not handled on the list
      {Qt::Key_Up, 3, false, false},   {Qt::Key_Up, 2, false, false},   {Qt::Key_Up, 1, false, false},
      {Qt::Key_Up, 0, false, false},   {Qt::Key_Up, 0, true, false},    {Qt::Key_Up, 0, true, false},
      {Qt::Key_Right, 0, true, true},  {Qt::Key_Left, 0, true, false},  {Qt::Key_Right, 0, true, true},
      {Qt::Key_Down, 0, false, false}, {Qt::Key_Up, 0, true, false},  // back to the notice, never the close control
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    key(steps[i].key);
    EXPECT_EQ(p->selectedIndex(), steps[i].index) << "step " << i;
    EXPECT_EQ(p->headerFocused(), steps[i].header) << "step " << i;
    EXPECT_EQ(p->closeSelected(), steps[i].close) << "step " << i;
  }
  // The table ends with the header focused and the notice chosen, so Enter here acts on the
  // notice. Changing the last steps would change what this key does.
  key(Qt::Key_Enter);  // keypad Enter on the notice button
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("free_streams_notice.html"));
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  EXPECT_EQ(page(), nullptr) << "Select on the close control closes the page";
}

// Two sections of twelve tiles, enough to scroll, with a header and a gap between them, so a
// tile's row differs from its flat index. Scrolling by the flat index would stop short of the
// selected tile.
TEST_F(FreeStreamsPageTest, ScrollingUsesTheTilesRealPlace) {
  QJsonArray first, second;
  for (int i = 0; i < 12; ++i) first.append(playlist("A" + QString::number(i), "http://h/a" + QString::number(i)));
  for (int i = 0; i < 12; ++i) second.append(playlist("B" + QString::number(i), "http://h/b" + QString::number(i)));
  doc = document({}, {section("en", "English", first), section("fr", "French", second)});
  FreeStreamsPage* p = open();
  ASSERT_TRUE(p->loaded());
  // No recommendations: the controls are on the first header.
  EXPECT_EQ(p->rowTexts()[0], "English | Language code: EN [controls]");
  for (int i = 0; i < 20; ++i) key(Qt::Key_Down);
  // Scrolling gets 200 ms of the fake clock before the positions are read.
  advance(200);
  toolkit::PositionedList* list = p->list();
  const auto positions = list->itemPositions();
  // Row of tile 20: one header, twelve tiles, a gap, a header, then B7.
  const int row = 1 + 12 + 1 + 1 + 7;
  // Edges are fractions of the viewport, 0 at its start and 1 at its end, with a tolerance of 0.01
  // for rounding. A row missing from the positions leaves the flag false, so being out of view
  // fails the check as well.
  bool seen = false;
  for (const auto& at : positions)
    if (at.index == row) seen = at.leadingEdge >= -0.01 && at.trailingEdge <= 1.01;
  EXPECT_TRUE(seen) << "the selected tile is fully in view";
  // Twenty presses lead from tile 20 back to tile 0, and one more focuses the header. The offset
  // must then be exactly 0, or the header with its controls would be partly scrolled away.
  for (int i = 0; i < 21; ++i) key(Qt::Key_Up);
  advance(200);
  EXPECT_TRUE(p->headerFocused());
  EXPECT_EQ(list->controller()->offset(), 0);
}

// The flag has to be set before the page opens, because the load happens once per page.
TEST_F(FreeStreamsPageTest, AFailedLoadShowsTheErrorAndBackCloses) {
  failing = true;
  FreeStreamsPage* p = open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->findChild<QLabel*>("Status")->text(), "Unable to load free streams.");
  // The source failed with "HTTP 503", but the page shows its own fixed sentence in place of that
  // detail.
  EXPECT_EQ(p->errorText(), "Failed to load free streams from catalog");
  key(Qt::Key_Escape);
  EXPECT_EQ(page(), nullptr);
}

// Numbering starts at 2 and takes the lowest free number. With the plain name and "(3)" taken, the
// result is "(2)"; once that is stored too, 2 and 3 are both passed over and the result is "(4)".
// A name nobody uses is returned without a number.
TEST_F(FreeStreamsPageTest, UniqueNamesFillTheFirstGap) {
  auto& service = layer->service();
  catalog::ProviderDetails d;
  d.m3uUrl = "http://h/x";
  for (const char* name : {"Free Streams - A", "Free Streams - A (3)"}) {
    d.name = name;
    service.putProvider(d);
  }
  EXPECT_EQ(uniqueProviderName(service, "Free Streams - A"), "Free Streams - A (2)");
  d.name = "Free Streams - A (2)";
  service.putProvider(d);
  EXPECT_EQ(uniqueProviderName(service, "Free Streams - A"), "Free Streams - A (4)");
  EXPECT_EQ(uniqueProviderName(service, "Free Streams - B"), "Free Streams - B");
  // Three providers now share this address and the plain name is the one reported. Addresses are
  // compared as exact text, so an upper-case scheme does not match, and an empty address finds no
  // provider.
  EXPECT_EQ(FreeStreamsRepository::getSavedProviderName(service, "http://h/x"), "Free Streams - A");
  EXPECT_FALSE(FreeStreamsRepository::getSavedProviderName(service, "HTTP://h/x"));
  EXPECT_FALSE(FreeStreamsRepository::getSavedProviderName(service, ""));
}


// Here the catalogue is scripted, but the preview fetches its playlist over HTTP from a loopback
// server. That is why the core is initialized first and the waits poll in real time.
TEST_F(FreeStreamsPageTest, AFailedStoreKeepsThePreviewOpenWithItsError) {
  zenthra::Zenthra::ensureInitialized();
  testing::CatalogStubServer lists;
  lists.on("/a.m3u", [](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, "#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/1.ts\n", "audio/x-mpegurl");
  });
  const QString url = QStringLiteral("http://127.0.0.1:%1/a.m3u").arg(lists.port());
  doc = document({playlist("A", url)}, {section("en", "English", {playlist("A", url)})});
  FreeStreamsPage* p = open();
  ASSERT_TRUE(p->loaded());
  key(Qt::Key_Return);
  auto* preview = qobject_cast<FreeStreamsPreviewPage*>(navigator().current()->content());
  ASSERT_NE(preview, nullptr);
  // Waiting for either outcome ends the wait as soon as the fetch fails, and the next assertion
  // can then print the preview's error in place of a bare timeout.
  ASSERT_TRUE(toolkit::testing::run_until([&] { settle(); return preview->loaded() || !preview->errorText().isEmpty(); }, 30000));
  ASSERT_TRUE(preview->loaded()) << preview->errorText().toStdString();
  key(Qt::Key_Up);
  ASSERT_TRUE(preview->saveCardFocused());
  // Switched on only after the preview has loaded, so that the save is the step that fails.
  store->syncFails = true;
  key(Qt::Key_Return);
  advance(100);
  EXPECT_EQ(navigator().current()->content(), preview) << "the preview stays open";
  EXPECT_FALSE(layer->service().provider("Free Streams - A")) << "nothing that was not stored counts as saved";
  EXPECT_EQ(preview->saveButtonText(), "Save as M3U provider");
  bool told = false;
  // Only the start of the message is compared, since the rest carries the reason for the failure.
  for (const QString& t : context().toasts().texts()) told = told || t.startsWith("Unable to save this playlist: ");
  EXPECT_TRUE(told) << context().toasts().texts().join("|").toStdString();
  EXPECT_FALSE(context().toasts().texts().contains("Saved Free Streams - A. Loading channels..."));

  // A second try once the store works again saves under the same name: the
  // failed try left no provider behind and the card takes Select again.
  store->syncFails = false;
  // Taken after the failed try, so the later check counts only what the second try stores, whether
  // or not the store recorded the first.
  const size_t syncsBefore = store->synced.size();
  ASSERT_TRUE(preview->saveCardFocused());
  key(Qt::Key_Return);
  // Comparing with p proves that the preview uncovered the same page object and did not open a new
  // one.
  ASSERT_TRUE(toolkit::testing::run_until([&] { settle(); return page() == p; }, 10000))
      << "a stored playlist closes the preview";
  EXPECT_EQ(store->synced.size(), syncsBefore + 1);
  ASSERT_TRUE(layer->service().provider("Free Streams - A"));
  EXPECT_EQ(layer->service().provider("Free Streams - A")->providerDetail.m3uUrl, url);
  EXPECT_FALSE(layer->service().provider("Free Streams - A (1)"));
  EXPECT_TRUE(FreeStreamsRepository::isPlaylistSaved(layer->service(), url));
}

// The real core under the pages: its local server answers the free-streams
// route from an index file, the preview fetches a playlist from a loopback
// server through the core's HTTP client, and saving goes to the real stores.
class FreeStreamsCoreTest : public testing::ShellFixture {
 protected:
  // The temporary home comes first, because the window's stores are opened inside it. The index
  // file, its environment variable and the locale must also be ready before a test pushes the
  // route, since the catalogue is loaded when the page opens.
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(home));
    remount([this] { ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(context(), home)); });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(lists.port());
    lists.on("/news.m3u", [](const testing_support::RecordedRequest&) {
      // Three entries for three cases: a complete one, one whose address is a local device, and
      // one with neither title nor group. The second must be listed but refused, and the third
      // needs made-up labels.
      return testing_support::reply(200,
                                    "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Harbor News\nhttp://127.0.0.1:9/news.ts\n"
                                    "#EXTINF:-1,Local Camera\nfile:///dev/video0\n#EXTINF:-1,\nrtsp://127.0.0.1:9/s\n",
                                    "audio/x-mpegurl");
    });
    lists.on("/gone.m3u", [](const testing_support::RecordedRequest&) {
      // The body is HTML on purpose, so that a preview showing the body instead of the status
      // would be noticed.
      return testing_support::reply(404, "<html>not here</html>", "text/html");
    });
    QJsonArray entries{playlist("News", base + "/news.m3u"), playlist("Gone", base + "/gone.m3u", "DE")};
    QFile index(home.filePath("index.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QJsonDocument(QJsonObject{{"playlists", entries}, {"languages", QJsonObject{{"en", "English"}}}})
                    .toJson());
    // Closing flushes the file; the core opens it by path and would otherwise risk reading an
    // incomplete index.
    index.close();
    qputenv("CATALOG_FREE_STREAMS_INDEX", index.fileName().toUtf8());
    // An English-speaking user in the United States: both playlists are recommended.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerFreeStreamsPages(context());
  }
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    // Disposal is asynchronous, so it is awaited here, while the window context that holds the
    // manager still exists.
    auto disposed = LocalVodProxyManager::instance(context()).dispose();
    toolkit::testing::run_until([&] { return disposed.isReady(); }, 30000);
    // Environment variables and the default locale belong to the whole process and would leak into
    // later tests. The two XDG directories are cleared only after the base fixture is down, so the
    // paths stay in force until then.
    qunsetenv("CATALOG_FREE_STREAMS_INDEX");
    qunsetenv("CATALOG_FREE_STREAMS_ORIGIN");
    QLocale::setDefault(saved_locale);
    ShellFixture::TearDown();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }
  // Real work (the core's server, its HTTP client) in real time; the fake
  // clock moves only when `clockMs` is given.
  bool waitFor(const std::function<bool()>& done, int clockMs = 0) {
    // Returns whether the condition held within 60 seconds of real time. The clock step is added
    // on each poll, so the fake time that passes depends on how many polls the work takes; callers
    // that care about timers should keep the step small.
    return toolkit::testing::run_until([&] {
      if (clockMs > 0) advance(clockMs);
      settle();
      return done();
    }, 60000);
  }
  template <typename T>
  T* top() {
    auto* route = navigator().current();
    return route ? qobject_cast<T*>(route->content()) : nullptr;
  }

  QTemporaryDir home;
  testing::CatalogStubServer lists;
  // Default-constructed, it copies the default locale in force when the fixture is built. That is
  // before SetUp replaces it, so TearDown can put the old one back.
  QLocale saved_locale;
};

TEST_F(FreeStreamsCoreTest, ListsPreviewsPlaysAndSavesOverTheRealCore) {
  ASSERT_NE(navigator().pushNamed(kFreeStreamsRoute), nullptr);
  auto* page = top<FreeStreamsPage>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return page->loaded() || !page->errorText().isEmpty(); }));
  ASSERT_TRUE(page->loaded()) << page->errorText().toStdString();
  // The playlist is found by title because its place depends on how the core orders the catalogue.
  // The loop does not stop at a match, so the last tile with that title wins; its index is also
  // the number of Down presses from tile 0.
  int news = -1;
  for (int i = 0; i < page->flatPlaylists().size(); ++i)
    if (page->flatPlaylists()[i].playlist.displayTitle == "News") news = i;
  ASSERT_GE(news, 0);
  for (int i = 0; i < news; ++i) key(Qt::Key_Down);
  key(Qt::Key_Return);
  auto* preview = top<FreeStreamsPreviewPage>();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(waitFor([&] { return preview->loaded() || !preview->errorText().isEmpty(); }));
  ASSERT_TRUE(preview->loaded()) << preview->errorText().toStdString();
  // The device entry is counted: unplayable entries stay in the list and are refused only when
  // selected.
  ASSERT_EQ(preview->entries().size(), 3);
  EXPECT_EQ(preview->rowText(0), "Harbor News\nNews");
  // An entry without a title is named by its place counted from one, so index 2 gives "Channel 3",
  // and a missing group reads "Uncategorized".
  EXPECT_EQ(preview->rowText(2), "Channel 3\nUncategorized");
  EXPECT_EQ(preview->saveCardTitle(), "Save this playlist");

  // A device entry is refused; the selection still moves to it.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(preview->selectedIndex(), 1);
  EXPECT_FALSE(preview->overlayShown());
  EXPECT_TRUE(context().toasts().texts().contains("This channel does not include a playable stream URL."));
  // The refusal must come before the player is touched, not after a failed attempt to play.
  EXPECT_TRUE(host.callsOf("setMedia").empty());

  key(Qt::Key_Up);
  key(Qt::Key_Return);
  ASSERT_TRUE(preview->overlayShown());
  // The clock moves only 10 ms per poll, to stay well below the five seconds after which the card
  // fades; the next check needs it still visible.
  ASSERT_TRUE(waitFor([&] { return !host.callsOf("setMedia").empty(); }, 10));
  EXPECT_TRUE(preview->overlayCardVisible());
  key(Qt::Key_Return);  // Select does nothing while the overlay is up
  EXPECT_TRUE(preview->overlayShown());
  advance(5000);
  EXPECT_FALSE(preview->overlayCardVisible()) << "the card fades after five seconds";
  EXPECT_TRUE(preview->overlayShown()) << "the layer stays";
  key(Qt::Key_Escape);
  EXPECT_FALSE(preview->overlayShown());
  EXPECT_EQ(top<FreeStreamsPreviewPage>(), preview) << "Back only closed the overlay";

  // Up from the first channel reaches the save card; Select saves.
  key(Qt::Key_Up);
  EXPECT_TRUE(preview->saveCardFocused());
  EXPECT_EQ(focused(), "SaveCard");
  // Right and Left visit the close control and come back, so that the Return after them saves and
  // does not close the preview.
  key(Qt::Key_Right);
  EXPECT_TRUE(preview->saveCloseSelected());
  key(Qt::Key_Left);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return top<FreeStreamsPage>() == page; }, 50))
      << "saving=" << preview->saving() << " toasts=" << context().toasts().texts().join("|").toStdString()
      << " focus=" << focused().toStdString() << " card=" << preview->saveButtonText().toStdString();
  const catalog::Provider* saved = catalog::CatalogWindow::of(context()).service().provider("Free Streams - News");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->providerDetail.kind(), "m3u");
  EXPECT_EQ(saved->providerDetail.m3uUrl, QStringLiteral("http://127.0.0.1:%1/news.m3u").arg(lists.port()));
  EXPECT_FALSE(saved->providerDetail.vodEnabled);
  // The playlist stands among the recommended and in the English section, so at least two tiles
  // must carry the badge. One alone would mean that only the opened tile was refreshed.
  int badges = 0;
  for (const QString& row : page->rowTexts()) badges += row == "News [Saved]" ? 1 : 0;
  EXPECT_GE(badges, 2) << "every tile of the address: " << page->rowTexts().join("|").toStdString();

  // A playlist that answers 404 shows its status, not its error page.
  int gone = -1;
  for (int i = 0; i < page->flatPlaylists().size(); ++i)
    if (page->flatPlaylists()[i].playlist.displayTitle == "Gone") gone = i;
  while (page->selectedIndex() < gone) key(Qt::Key_Down);
  while (page->selectedIndex() > gone) key(Qt::Key_Up);
  key(Qt::Key_Return);
  preview = top<FreeStreamsPreviewPage>();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(waitFor([&] { return !preview->errorText().isEmpty() || preview->loaded(); }));
  EXPECT_EQ(preview->errorText(), "HTTP 404");
  EXPECT_EQ(preview->findChild<QLabel*>("Status")->text(), "We could not preview this playlist.");
  key(Qt::Key_Escape);
  EXPECT_EQ(top<FreeStreamsPage>(), page);
}

// With no index configured the core reads the community site's lists, here
// served on loopback in that site's format.
TEST_F(FreeStreamsCoreTest, TheCommunityListsByLanguageWithTheUsersCountryFirst) {
  // SetUp pointed the core at an index file. That setting has to go before the page opens, or the
  // lists from the origin would not be used.
  qunsetenv("CATALOG_FREE_STREAMS_INDEX");
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(lists.port());
  qputenv("CATALOG_FREE_STREAMS_ORIGIN", base.toUtf8());
  // Canada comes before the United States in this file. That makes the user's country moving to
  // the front of the recommended tiles visible as a real reordering.
  lists.on("/api/countries.json", [](const testing_support::RecordedRequest&) {
    return testing_support::reply(200,
                                  R"([{"name":"Canada","code":"CA","languages":["eng","fra"],"flag":""},)"
                                  R"({"name":"United States","code":"US","languages":["eng","spa"],"flag":""}])",
                                  "application/json");
  });
  lists.on("/api/languages.json", [](const testing_support::RecordedRequest&) {
    return testing_support::reply(
        200, R"([{"name":"English","code":"eng"},{"name":"French","code":"fra"},{"name":"Spanish","code":"spa"}])",
        "application/json");
  });
  // Only this country's playlist is served, because it is the only one the test opens; the other
  // tiles are built from the two JSON files.
  lists.on("/iptv/countries/us.m3u", [](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Harbor News\nhttp://127.0.0.1:9/n.ts\n",
                                  "audio/x-mpegurl");
  });
  ASSERT_NE(navigator().pushNamed(kFreeStreamsRoute), nullptr);
  auto* page = top<FreeStreamsPage>();
  ASSERT_TRUE(waitFor([&] { return page->loaded() || !page->errorText().isEmpty(); }));
  ASSERT_TRUE(page->loaded()) << page->errorText().toStdString();
  QStringList shown;
  for (const auto& view : page->flatPlaylists()) shown << view.languageName + ": " + view.playlist.displayTitle;
  // The recommended tiles come first, labelled "Unknown": the user's country, then Canada, which
  // also lists "eng", then the English list. In the sections, countries keep the file's order and
  // the language's own list comes last. English therefore has Canada, United States, English,
  // while French has only Canada and Spanish only the United States before their own lists.
  EXPECT_EQ(shown, (QStringList{"Unknown: United States", "Unknown: Canada", "Unknown: English", "English: Canada",
                                "English: United States", "English: English", "French: Canada", "French: French",
                                "Spanish: United States", "Spanish: Spanish"}));
  // The Select below relies on this: tile 0 is the United States, the one playlist the server can
  // answer.
  ASSERT_EQ(page->selectedIndex(), 0);

  key(Qt::Key_Return);
  auto* preview = top<FreeStreamsPreviewPage>();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(waitFor([&] { return preview->loaded() || !preview->errorText().isEmpty(); }));
  ASSERT_TRUE(preview->loaded()) << preview->errorText().toStdString();
  ASSERT_EQ(preview->entries().size(), 1);
  key(Qt::Key_Up);
  ASSERT_TRUE(preview->saveCardFocused());
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return top<FreeStreamsPage>() == page; }, 50));
  const catalog::Provider* saved =
      catalog::CatalogWindow::of(context()).service().provider("Free Streams - United States");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->providerDetail.kind(), "m3u");
  EXPECT_EQ(saved->providerDetail.m3uUrl, base + "/iptv/countries/us.m3u");
}

// No connection to the catalogue's source is told apart from a broken one.
TEST_F(FreeStreamsCoreTest, AFailedCatalogueIsAnErrorOnThePage) {
  // One catalogue setup and the two texts the page must show for it.
  struct Case {
    QByteArray index, origin;
    QString status, detail;
  };
  // The first two cases name a loopback port where the connection fails, once for the origin and
  // once for the index, and the page speaks of the connection with no detail. The third names a
  // file that does not exist, which is no network trouble, so the general message appears with its
  // detail.
  for (const Case& c : {Case{"", "http://127.0.0.1:1", "Free streams need an internet connection.", ""},
                        Case{"http://127.0.0.1:1/index.json", "", "Free streams need an internet connection.", ""},
                        Case{home.filePath("absent.json").toUtf8(), "", "Unable to load free streams.",
                             "Failed to load free streams from catalog"}}) {
    qputenv("CATALOG_FREE_STREAMS_INDEX", c.index);
    qputenv("CATALOG_FREE_STREAMS_ORIGIN", c.origin);
    ASSERT_NE(navigator().pushNamed(kFreeStreamsRoute), nullptr);
    auto* page = top<FreeStreamsPage>();
    ASSERT_TRUE(waitFor([&] { return page->loaded() || !page->errorText().isEmpty(); }));
    EXPECT_FALSE(page->loaded());
    EXPECT_EQ(page->findChild<QLabel*>("Status")->text(), c.status);
    EXPECT_EQ(page->findChild<QLabel*>("Detail")->text(), c.detail);
    // Closing the page makes the next pass push a new one, which loads again under that pass's
    // settings.
    navigator().pop();
    settle();
  }
}

}  // namespace
}  // namespace app::free_streams
