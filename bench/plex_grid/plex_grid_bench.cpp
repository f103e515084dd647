// The library grid over a 10,000-item section on the Plex media server
// fixture (loopback): open the page, first tile painted, then Down key by
// key through the window's FocusManager to the last tile, every page loaded
// on the way. Beside it, the same 200 pages fetched back to back through the
// core on one thread without the UI. Prints best-of-N seconds of each and
// their ratio on the last line.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "navigator/navigator.h"
#include "plex/plex_grid_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "support/event_loop_wait.h"
#include "support/plex_fixture.h"
#include "support/ui_test_window.h"
#include "zenthra/zenthra.h"

using namespace app;

namespace {

constexpr int kItems = 10000;
constexpr const char* kToken = "bench-token";

// Returns the raw value of one query parameter, without percent-decoding, or an empty string when
// it is absent. A hit counts only at the start of the query or right after '&': looking for "size"
// in "pagesize=9&size=50", the hit at 4 is passed over and the one at 11 gives "50".
std::string queryValue(const std::string& target, const std::string& name) {
  const std::string query = plex_testing::query_of(target);
  const std::string key = name + "=";
  size_t at = query.find(key);
  while (at != std::string::npos && at != 0 && query[at - 1] != '&') at = query.find(key, at + 1);
  if (at == std::string::npos) return {};
  const size_t end = query.find('&', at);
  return query.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

// Builds one page of the made-up library, cut off at the last item: start 9990 with size 50 yields
// 10 entries, and a start past the end yields none. "size" tells the entries in this page, while
// "totalSize" stays 10000 so that a client knows there is more to load.
std::string page(int start, int size) {
  QJsonArray items;
  for (int i = start; i < std::min(kItems, start + size); ++i) {
    const QString key = QString::number(100000 + i);
    // Keys run from 100000 to 109999, so no two items share one. Titles are padded to five digits,
    // which makes title order the same as index order.
    items.append(QJsonObject{{"ratingKey", key},
                             {"key", "/library/metadata/" + key},
                             {"type", "movie"},
                             {"title", QString("Movie %1").arg(i, 5, 10, QChar('0'))},
                             {"year", 1990 + i % 30},
                             {"duration", 5400000}});
  }
  const QJsonObject container{{"MediaContainer", QJsonObject{{"totalSize", kItems}, {"size", items.size()},
                                                             {"Metadata", items}}}};
  return QJsonDocument(container).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the QApplication is constructed, since that is when Qt picks its platform
  // plug-in; no display is needed then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  zenthra::Zenthra::initialize();
  plex_testing::ScriptedPlexServer media;
  media.route("/library/sections/1/all", [](const testing_support::RecordedRequest& r) {
    // A missing parameter comes back as an empty string, which atoi turns into 0: the first page,
    // with the size falling back to 50 below.
    const int start = std::atoi(queryValue(r.target, "X-Plex-Container-Start").c_str());
    const int size = std::atoi(queryValue(r.target, "X-Plex-Container-Size").c_str());
    return testing_support::reply(200, page(start, size > 0 ? size : 50), "application/json");
  });

  QTemporaryDir dir;
  toolkit::testing::UiTestWindow window(QSize(1200, 800));
  auto prefs = Preferences::open(dir.filePath("prefs.json"));
  PlexProviderRegistry registry(prefs);
  plex::SecurePlexTokenStore::Options options;
  options.keyFile = dir.filePath("plex_token").toStdString();
  options.backend = orvel::platform::SecretStore::Backend::keyFileOnly;
  auto tokens = std::make_shared<plex::SecurePlexTokenStore>(options);
  bool written = false;
  tokens->write(kToken).then(nullptr, [&](const toolkit::Done&) { written = true; });
  // The write reports through a callback, so the event loop has to run here; the wait keeps the
  // service from being bootstrapped while the token is still on its way.
  toolkit::testing::run_until([&] { return written; }, 20000);
  PlexEnvironment env;
  env.preferences = prefs;
  env.tokenStore = tokens;
  env.registry = &registry;
  std::shared_ptr<PlexService> service;
  PlexService::bootstrap(env, window.clock(), PlexServiceOptions::standard())
      .then(nullptr, [&](const std::shared_ptr<PlexService>& s) { service = s; });
  toolkit::testing::run_until([&] { return service != nullptr; }, 20000);
  plex::PlexServer server;
  server.name = "Den";
  server.clientIdentifier = "srv-1";
  plex::PlexConnection connection;
  connection.protocol = "http";
  connection.uri = QUrl(QString::fromStdString(media.url()));
  connection.local = true;
  server.connections = {connection};
  // An empty page at the bottom of the stack, left in place when each run pops its grid.
  window.context().navigator().push(new QWidget(), toolkit::RouteOptions{});

  // Larger than any real time, so the first run replaces it. It keeps the best first tile on its
  // own, which need not come from the run with the best total.
  double firstTile = 1e100;
  const double ui = bench::best_of(runs, [&] {
    const auto opened = std::chrono::steady_clock::now();
    auto* grid = new PlexGridScaffold(window.context(), PlexGridRequest{"Films", "all", service, server, "1", "Den"});
    toolkit::RouteOptions route;
    route.name = PlexGridScaffold::routeName(PlexGridRequest{"Films", "all", service, server, "1", "Den"});
    window.context().navigator().push(grid, route);
    // Items alone are not enough: the Down keys below go to whatever holds the focus, so a tile
    // must have it before the first key is sent.
    if (!toolkit::testing::run_until([&] { return !grid->items().isEmpty() && grid->tileNode()->hasPrimaryFocus(); },
                                     60000)) {
      std::fprintf(stderr, "the first page never showed\n");
      std::exit(1);
    }
    // Grabbing renders the widget at once, so the time taken next includes painting.
    window.root()->grab();  // the first tiles painted
    firstTile = std::min(firstTile, std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count());
    const int columns = grid->grid()->gridLayout().columns;
    // Bounds the walk in case the focus gets stuck. With 5 columns there are 2000 rows and the
    // limit is 4100 key presses, about two for each row.
    for (int guard = 0; guard < 2 * kItems / columns + 100; ++guard) {
      // Rows are compared, not indexes, because Down need not land on the very last tile. With 7
      // columns the last row is 9999 / 7 = 1428 and starts at index 9996, so reaching 9996 is
      // enough.
      if (grid->items().size() == kItems && grid->grid()->currentIndex() / columns == (kItems - 1) / columns) break;
      window.tap(Qt::Key_Down);
      window.clock().advance(toolkit::Millis(20));  // the scroll animation moves on
      // Waiting here keeps key presses from being spent at the end of the loaded items while the
      // next page is still coming.
      if (grid->isLoading()) toolkit::testing::run_until([&] { return !grid->isLoading(); }, 60000);
    }
    // A walk ended by the guard with pages missing would give too short a time, so it ends the
    // program instead of being reported.
    if (grid->items().size() != kItems) {
      std::fprintf(stderr, "stopped at %lld items\n", static_cast<long long>(grid->items().size()));
      std::exit(1);
    }
    window.root()->grab();
    window.context().navigator().pop();
    QCoreApplication::processEvents();
  });
  const double direct = bench::best_of(runs, [&] {
    // Starts 0, 50, ... 9950 make the 200 requests, each begun after the previous call returned;
    // the results are dropped because only the time matters.
    for (int start = 0; start < kItems; start += 50) {
      const QJsonObject query{{"sectionId", "1"}, {"start", start}, {"size", 50}, {"sort", "titleSort:asc"}};
      zenthra::Zenthra::plexLibraryListItems(QString::fromStdString(media.url()), kToken, query);
    }
  });
  std::printf("first_tile_s=%.4f\n", firstTile);
  std::printf("ui_s=%.4f direct_s=%.4f ratio=%.2f\n", ui, direct, ui / direct);
  return 0;
}
