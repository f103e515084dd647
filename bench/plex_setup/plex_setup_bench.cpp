// The setup page opened on a stored token and a locked server, until its
// collections are listed, beside the same core calls made back to back on
// one thread without the UI (home users, resources, sections, DVRs), both
// against the Plex fixture pair on loopback. Prints best-of-N seconds of each
// and their ratio on the last line.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "navigator/navigator.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "support/event_loop_wait.h"
#include "support/plex_fixture.h"
#include "support/ui_test_window.h"
#include "zenthra/zenthra.h"

using namespace app;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  zenthra::Zenthra::initialize();
  // The callback hands the fixture's CA to the core's HTTP layer, so that its https connections
  // can be verified. The core is initialised first because the callback calls into it.
  plex_testing::PlexAccountService account(
      [](const std::string& ca) { zenthra::Zenthra::httpSetCaBundle(QString::fromStdString(ca)); });
  // One backend plays both roles: it answers the account requests and, through this origin, those
  // of the media server named in the resources below.
  const std::string media = account.origin();
  auto& b = account.backend();
  // The token here is the same one that is stored further down and passed to the direct calls;
  // keep them equal when changing it.
  b.answer("/api/v2/home/users", 200, R"([{"id":1,"title":"Owner","authToken":"bench-token"}])");
  // The origin is spliced in between two raw strings because it is known only at run time. The
  // identifier "srv-1" has to match the locked server of the page options.
  b.answer("/api/v2/resources", 200,
           R"([{"name":"Den","clientIdentifier":"srv-1","provides":"server","connections":[{"protocol":"https","uri":")" +
               media + R"(","local":true}]}])");
  // These two libraries and the one DVR below make up the three collections the page is waited on
  // for; adding or removing an answer entry means changing that count too.
  b.answer("/library/sections", 200,
           R"({"MediaContainer":{"Directory":[{"key":"1","title":"Films","type":"movie"},{"key":"2","title":"Series","type":"show"}]}})");
  b.answer("/livetv/dvrs", 200, R"({"MediaContainer":{"Dvr":[{"key":"5","uuid":"dvr-1"}]}})");

  QTemporaryDir dir;
  toolkit::testing::UiTestWindow window;
  auto prefs = Preferences::open(dir.filePath("prefs.json"));
  PlexProviderRegistry registry(prefs);
  plex::SecurePlexTokenStore::Options options;
  options.keyFile = dir.filePath("plex_token").toStdString();
  options.backend = orvel::platform::SecretStore::Backend::keyFileOnly;
  auto tokens = std::make_shared<plex::SecurePlexTokenStore>(options);
  bool written = false;
  tokens->write("bench-token").then(nullptr, [&](const toolkit::Done&) { written = true; });
  toolkit::testing::run_until([&] { return written; }, 20000);
  PlexEnvironment env;
  env.preferences = prefs;
  env.tokenStore = tokens;
  env.registry = &registry;
  // The page opener receives only the context and its options, so the environment has to be in
  // place before the first run.
  window.context().service<PlexEnvironmentHolder>().environment = env;
  window.context().navigator().push(new QWidget(), toolkit::RouteOptions{});

  const double ui = bench::best_of(runs, [&] {
    PlexPocPageOptions locked;
    locked.startMode = 2;
    locked.lockedServerId = "srv-1";
    // The route is kept so that exactly this page can be removed at the end of the run; the page
    // pointer is not used after that.
    toolkit::Route* route = openPlexSetupPage(window.context(), locked);
    auto* page = qobject_cast<PlexPocPage*>(route->content());
    if (!toolkit::testing::run_until([&] { return page->sections().size() == 3; }, 60000)) {
      std::fprintf(stderr, "the collections were not listed\n");
      std::exit(1);
    }
    window.context().navigator().removeRoute(route);
    // Events queued by the removal are handled inside the timed body, so they count towards this
    // run and do not spill into the next.
    QCoreApplication::processEvents();
  });
  const double direct = bench::best_of(runs, [&] {
    using zenthra::Zenthra;
    // Each call starts when the one before has returned, so this is the sum of four round trips
    // with no page work; the answers are not used.
    Zenthra::plexAuthListHomeUsers("bench", "bench-token");
    Zenthra::plexDiscoveryListResources("bench", "bench-token");
    Zenthra::plexLibraryListSections(QString::fromStdString(media), "bench-token");
    Zenthra::plexLivetvListDvrs(QString::fromStdString(media), "bench-token");
  });
  std::printf("ui_s=%.4f direct_s=%.4f ratio=%.2f\n", ui, direct, ui / direct);
  return 0;
}
