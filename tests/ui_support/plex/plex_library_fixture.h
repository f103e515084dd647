/*
 * Sets up a linked Plex server named "Den" and drives the browse drawer into its sections by keys.
 * SetUp() scripts both servers, stores a token, registers the server with its enabled sections and
 * publishes all of it through the window's services before the shared shell is built. Tests then
 * call openSection() or toTopEntry() to reach a page, report() to play the part of the player, and
 * states() or applied() to see what came of it. TearDown() also checks that the token reached
 * neither the preferences file nor the collected lines.
 */
#pragma once
// The Plex library tests' window: the browse drawer over the real core, the
// account service fixture (HTTPS, its CA given through the binding) listing
// a media server that is a scripted plain-HTTP server on loopback, with a
// film section, a two-season show and live TV on one tuner. Keys go
// through the window's FocusManager on a fake clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <atomic>

#include "browse/browse_environment.h"
#include "browse/list_levels.h"
#include "images/image_cache.h"
#include "playback/video_control.h"
#include "plex/plex_channel_sheet.h"
#include "plex/plex_grid_page.h"
#include "plex/plex_integration.h"
#include "plex/plex_item_dialogs.h"
#include "plex/plex_live_tv_page.h"
#include "plex/plex_live_tv_playback.h"
#include "plex/plex_next_episode.h"
#include "plex/plex_playback_controller.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "services/playback_hooks.h"
#include "support/event_loop_wait.h"
#include "support/plex_fixture.h"
#include "ui_support/browse_fakes.h"
#include "ui_support/future_wait.h"
#include "ui_support/shell_fixture.h"
#include "utils/plex_token_strip.h"
#include "utils/stable_hash.h"
#include "zenthra/zenthra.h"

namespace app {
namespace plex_library_testing {

using plex_testing::PlexAccountService;
using plex_testing::ScriptedPlexServer;
using testing::awaitValue;
using testing_support::RecordedRequest;
using testing_support::reply;

constexpr const char* kToken = "fixture-plex-token-7c1";
constexpr int kMovies = 120;

inline bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
  return toolkit::testing::run_until(condition, ms);
}

inline std::string queryValue(const std::string& target, const std::string& name) {
  // A missing parameter gives an empty string, so a route that turns the result into a number
  // needs the parameter to be in the request.
  return QUrlQuery(QString::fromStdString(plex_testing::query_of(target)))
      .queryItemValue(QString::fromStdString(name))
      .toStdString();
}

inline QJsonObject movie(int i, const std::string& base) {
  const int key = 1000 + i;
  QJsonObject part{{"id", key}, {"key", QString("/library/parts/%1/file.mp4").arg(key)}, {"container", "mp4"}};
  QJsonObject media{{"id", key}, {"duration", 120000}, {"Part", QJsonArray{part}}};
  // The number is padded so that titles sort as the films are counted: index 7 gives key 1007,
  // "Movie 007" and the year 2007.
  QJsonObject o{{"ratingKey", QString::number(key)}, {"key", QString("/library/metadata/%1").arg(key)},
                {"type", "movie"}, {"title", QString("Movie %1").arg(i, 3, 10, QLatin1Char('0'))},
                {"librarySectionID", 1}, {"year", 2000 + i % 20}, {"duration", 120000},
                {"Media", QJsonArray{media}}};
  // The first two: 11 s and 10 s in; a poster on the server and one elsewhere.
  if (i == 0) o["viewOffset"] = 11000;
  if (i == 1) o["viewOffset"] = 10000;
  o["thumb"] = i == 2 ? QString("http://127.0.0.3:9/elsewhere.jpg") : QString("/library/metadata/%1/thumb").arg(key);
  Q_UNUSED(base);
  return o;
}

inline std::string container(const QJsonArray& metadata, int total) {
  // size counts this answer's entries and totalSize the whole list, which is how a reader of one
  // page learns that more follow.
  QJsonObject c{{"size", metadata.size()}, {"totalSize", total}, {"Metadata", metadata}};
  return QJsonDocument(QJsonObject{{"MediaContainer", c}}).toJson(QJsonDocument::Compact).toStdString();
}

class PlexLibraryTest : public testing::ShellFixture {
 protected:
  // Runs once before the first SetUp() of the suite, where the account service's callback already
  // hands its CA to the core.
  static void SetUpTestSuite() { zenthra::Zenthra::initialize(); }

  void SetUp() override {
    window = std::make_unique<toolkit::testing::UiTestWindow>(QSize(1200, 800));
    account = std::make_unique<PlexAccountService>(
        [](const std::string& ca) { zenthra::Zenthra::httpSetCaBundle(QString::fromStdString(ca)); });
    scriptServer();
    prefs = Preferences::open(dir.filePath("prefs.json"));
    registry = std::make_unique<PlexProviderRegistry>(prefs);
    plex::SecurePlexTokenStore::Options options;
    options.keyFile = dir.filePath("plex_token").toStdString();
    options.backend = orvel::platform::SecretStore::Backend::keyFileOnly;
    tokens = std::make_shared<plex::SecurePlexTokenStore>(options);
    awaitValue(tokens->write(kToken));
    // This entry carries no connection. The media server's address is given in the account
    // service's resources answer, so it has to be found from there.
    plex::PlexServer den;
    den.name = "Den";
    den.clientIdentifier = "srv-1";
    awaitValue(registry->syncWithServers({den}));
    // Keeps the order of sectionOrder(), on which the drawer's opening position depends.
    OrderedTextMap sections;
    for (const auto& [key, value] : sectionOrder()) sections.set(key, value);
    awaitValue(registry->updateEnabledSections("srv-1", sections));
    PlexEnvironment env;
    // The environment holds a plain pointer to the registry, which the fixture owns; TearDown()
    // ends the window first, so the registry outlives its users there.
    env.preferences = prefs;
    env.tokenStore = tokens;
    env.registry = registry.get();
    context().service<PlexEnvironmentHolder>().environment = env;
    browse::BrowseEnvironment& browseEnv = context().service<browse::BrowseEnvironment>();
    browseEnv.setCatalog(&fake);
    screens.listLevels = browse::ListLevels::make;
    // Comes after the environment, the catalogue and the list levels are in place, so that
    // whatever the shell builds can already find them.
    ShellFixture::SetUp();
    usePlexIntegration(context());
    globals(context()).defaultHeaders = {{"User-Agent", "Orvel"}};
  }

  void TearDown() override {
    ShellFixture::TearDown();
    // The host's client is the window's: it ends before the window, or its
    // destructor (at the fixture's own end) reads a window already gone.
    host.detach();
    window.reset();
    // Flushed after the window is gone, so values set while it closed are in the file too, and
    // awaited so that the check below reads the finished file.
    awaitValue(prefs->flush());
    QFile file(prefs->path());
    if (file.open(QIODevice::ReadOnly)) {
      EXPECT_EQ(file.readAll().indexOf(kToken), -1) << "token in the preferences";
    }
    for (const QString& line : lines) EXPECT_EQ(line.indexOf(kToken), -1) << line.toStdString();
  }

  // Pairs of section key and "title|type". Called from SetUp() and not from a constructor, so a
  // subclass's override takes effect. The first pair matters: the drawer may open directly on that
  // section's list.
  virtual std::vector<std::pair<QString, QString>> sectionOrder() const {
    return {{"1", "Films|movie"}, {"2", "Series|show"}, {kPlexLiveTvSectionKey, kPlexLiveTvSectionValue}};
  }

  void scriptServer() {
    // The handlers below keep their own copy of the address, as they run long after this method
    // has returned.
    const std::string base = media.url();
    account->backend().route("/api/v2/resources", [base](const RecordedRequest&) {
      return reply(200,
                   R"([{"name":"Den","clientIdentifier":"srv-1","provides":"server","connections":[)"
                   R"({"protocol":"http","uri":")" + base + R"(","local":true}]}])",
                   "application/json");
    });
    media.route("/library/sections/1/all", [base](const RecordedRequest& r) {
      // Cuts the requested page out of the films: start 100 and size 50 give the 20 films 100 to
      // 119 with a total of 120. A start past the end gives an empty page with the same total.
      const int start = std::stoi(queryValue(r.target, "X-Plex-Container-Start"));
      const int size = std::stoi(queryValue(r.target, "X-Plex-Container-Size"));
      QJsonArray page;
      for (int i = start; i < std::min(kMovies, start + size); ++i) page.append(movie(i, base));
      return reply(200, container(page, kMovies), "application/json");
    });
    // Each film is also answered under its own key, as a list of one.
    for (int i = 0; i < kMovies; ++i) {
      media.answer("/library/metadata/" + std::to_string(1000 + i), 200, container({movie(i, base)}, 1));
    }
    // A show with two seasons; a same-titled show elsewhere in the library.
    auto item = [](const QString& key, const char* type, const QString& title, int index, int parentIndex) {
      QJsonObject o{{"ratingKey", key}, {"type", type}, {"title", title}, {"index", index}};
      // A parentIndex of 0 stands for no parent number, and the field is then left out, as for the
      // show and the seasons.
      if (parentIndex > 0) o["parentIndex"] = parentIndex;
      if (QString(type) == "episode") {
        o["grandparentTitle"] = "Harbour";
        o["duration"] = 60000;
        o["Media"] = QJsonArray{QJsonObject{{"Part", QJsonArray{QJsonObject{{"key", "/library/parts/" + key + "/e.mp4"}}}}}};
      }
      return o;
    };
    media.answer("/library/sections/2/all", 200, container({item("2000", "show", "Harbour", 0, 0)}, 1));
    media.answer("/library/metadata/2000", 200, container({item("2000", "show", "Harbour", 0, 0)}, 1));
    media.answer("/library/metadata/2000/children", 200,
                 container({item("2100", "season", "Season 1", 1, 0), item("2200", "season", "Season 2", 2, 0)}, 2));
    media.answer("/library/metadata/2100", 200, container({item("2100", "season", "Season 1", 1, 0)}, 1));
    // Season 1 is the one season with scripted episodes, and of those 2102 alone has an answer of
    // its own. A test that goes into season 2 or asks for 2101 by itself has to add the route.
    media.answer("/library/metadata/2100/children", 200,
                 container({item("2101", "episode", "Arrival", 1, 1), item("2102", "episode", "Storm", 2, 1)}, 2));
    media.answer("/library/metadata/2102", 200, container({item("2102", "episode", "Storm", 2, 1)}, 1));
    media.answer("/:/timeline", 200, "{}");
    media.answer("/:/scrobble", 200, "{}");
    media.answer("/livetv/dvrs", 200, R"({"MediaContainer":{"Dvr":[{"key":"5","uuid":"dvr-1"}]}})");
    // The channels come out of number order (10, none, 2-1, 2) and one has no number, so a page
    // that sorts them shows a different order from the answer. Channel 2 is the one with a tune
    // answer.
    media.answer("/livetv/dvrs/5/channels", 200,
                 R"({"MediaContainer":{"Channel":[)"
                 R"({"channelIdentifier":"c10","number":"10","title":"Ten","key":"k10"},)"
                 R"({"channelIdentifier":"cx","title":"Free Radio","key":"kx"},)"
                 R"({"channelIdentifier":"c2-1","number":"2-1","title":"Two One","key":"k21"},)"
                 R"({"channelIdentifier":"c2","number":"2","title":"Two","key":"k2"}]}})");
    media.answer("/livetv/dvrs/5/channels/k2/tune", 200, R"({"MediaContainer":{}})");
    media.answer("/status/sessions/background", 200, "{}");
  }

  // Opens the browse drawer, picks `section` ("   Films") and the view
  // option at `option`, all by keys; waits for the page's route.
  void openSection(const QString& section, int option) {
    toTopEntry(section);
    // A negative option stops at the section's list without choosing a view.
    if (option < 0) return;
    auto* drawer = context().service<browse::BrowseEnvironment>().currentState.data();
    ASSERT_NE(drawer, nullptr);
    // The snapshot is taken again after every key, and at most one of the two loops has work: from
    // index 3 to option 1 it is two Ups and no Down. The limit of ten ends the loop if the
    // selection does not move.
    for (int i = 0; i < 10 && drawer->snapshot()["firstIndex"].toInt() > option; ++i) tap(Qt::Key_Up);
    for (int i = 0; i < 10 && drawer->snapshot()["firstIndex"].toInt() < option; ++i) tap(Qt::Key_Down);
    tap(Qt::Key_Return);
  }
  // Opens the browse drawer and moves by keys to the top-list entry
  // `section`, then Right.
  void toTopEntry(const QString& section) {
    shell->openDrawer();
    settle();
    for (int i = 0; i < 10; ++i) advance(100);  // the drawer's restore
    auto* drawer = context().service<browse::BrowseEnvironment>().currentState.data();
    ASSERT_NE(drawer, nullptr);
    QStringList top;
    for (const auto& v : drawer->snapshot()["topRows"].toArray()) top << v.toString();
    const int row = static_cast<int>(top.indexOf(section));
    ASSERT_GE(row, 0) << top.join("|").toStdString();
    // The row is a place in the displayed list, while topIndex is compared with the entry's
    // actionIndex; the two need not be equal.
    const int action = drawer->topEntries()[row].actionIndex;
    // With no other provider the drawer opens on the first Plex section's
    // list (the tests list the section they use first).
    if (drawer->snapshot()["lastFocus"].toInt() == 1) {
      // The focus is already in the section's list here, so there is nothing to move and no Right
      // to send; the check makes sure it is the wanted section.
      ASSERT_EQ(drawer->snapshot()["topIndex"].toInt(), action);
      return;
    }
    for (int i = 0; i < 10 && drawer->snapshot()["topIndex"].toInt() > action; ++i) tap(Qt::Key_Up);
    for (int i = 0; i < 10 && drawer->snapshot()["topIndex"].toInt() < action; ++i) tap(Qt::Key_Down);
    ASSERT_EQ(drawer->snapshot()["topIndex"].toInt(), action);
    tap(Qt::Key_Right);
  }
  void tap(int key) {
    window->tap(key);
    settle();
    // A little fake time after each key lets short timers started by it fire before the next one.
    advance(20);
  }
  PlexGridScaffold* grid() {
    toolkit::Route* r = navigator().current();
    // Null when another kind of page is on top, so it can also be polled until the grid appears.
    return r ? qobject_cast<PlexGridScaffold*>(r->content()) : nullptr;
  }
  template <typename T>
  T* top() {
    toolkit::Route* r = navigator().current();
    return r ? qobject_cast<T*>(r->content()) : nullptr;
  }
  std::vector<RecordedRequest> timeline() const { return media.requests_to("/:/timeline"); }
  // The tracker took the server's answer to the report of `positionMs`.
  bool applied(int64_t positionMs) {
    settle();
    // A missing value reads as -1, which no real position equals. The answer arrives in real time,
    // so this is meant to be polled.
    return prefs->getInt("plex.playback.position").value_or(-1) == positionMs;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    // Gives entries such as "playing@11000" in the order the requests came in, so a whole run can
    // be compared at once.
    for (const auto& r : timeline()) out.push_back(queryValue(r.target, "state") + "@" + queryValue(r.target, "time"));
    return out;
  }
  // The player reports a position, as the host does once a second.
  void report(int64_t positionMs, int64_t durationMs = 120000) {
    host.playing = true;  // the window's position sampler asks the player too
    host.send("onPositionChanged",
              toolkit::codec::EncodableMap{{"position", int64_t{positionMs}}, {"duration", int64_t{durationMs}}});
    settle();
  }

  // The first of these members, so it is destroyed after them and the files inside outlast the
  // stores that use them.
  QTemporaryDir dir;
  std::unique_ptr<PlexAccountService> account;
  ScriptedPlexServer media;
  std::shared_ptr<Preferences> prefs;
  std::unique_ptr<PlexProviderRegistry> registry;
  std::shared_ptr<plex::SecurePlexTokenStore> tokens;
  testing::FakeBrowseCatalog fake;
};

// The drawer opens on the first section's list, so tests of the show start here; live TV is not
// enabled.
class PlexSeriesFirstTest : public PlexLibraryTest {
  std::vector<std::pair<QString, QString>> sectionOrder() const override {
    return {{"2", "Series|show"}, {"1", "Films|movie"}};
  }
};

// Puts live TV first for the same reason and leaves out the series section.
class PlexLiveFirstTest : public PlexLibraryTest {
  std::vector<std::pair<QString, QString>> sectionOrder() const override {
    return {{kPlexLiveTvSectionKey, kPlexLiveTvSectionValue}, {"1", "Films|movie"}};
  }
};

}  // namespace plex_library_testing
}  // namespace app
