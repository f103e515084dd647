// The Plex flow from the drawer on a scripted Plex side: connection choice,
// the 10 s limit with the parallel test and the stored winner, the cancel
// points, the home-user picker and the save-or-discard prompt.
#include "drawer/plex_server_actions.h"

#include <QTemporaryDir>

#include "catalog/catalog_bootstrap.h"
#include "drawer/drawer_environment.h"
#include "drawer/drawer_menu_model.h"
#include "drawer/right_drawer_view.h"
#include "state/globals.h"
#include "ui_support/drawer/fake_plex.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

// Plays the flow through the drawer against a fake Plex whose answers each test sets beforehand.
// PlexFlowTest registers the fake in DrawerEnvironment, chooseServer() opens the entry by
// keyboard, and the tests then read the name of the top route, the calls the session recorded, the
// saved updates and the toasts. server() offers a relay, a remote https and a remote http address,
// none of them local.
PlexServer server() {
  PlexServer s;
  s.name = "Den";
  s.clientIdentifier = "abc";
  s.connections = {{"http://127.0.0.1:32401", false, true},    // relay over http
                   {"https://127.0.0.1:32402", false, false},  // remote https
                   {"http://127.0.0.1:32403", false, false}};
  return s;
}

// Needs no window. A local address beats https, https beats plain http and the relay, and a stored
// address beats the ranking as long as the server still lists it.
TEST(PlexConnectionChoice, PreferenceOrder) {
  testing::FakePlexSession session;
  EXPECT_EQ(_pickPlexConnection(session, server())->uri, "https://127.0.0.1:32402");
  PlexServer local = server();
  local.connections.append({"http://127.0.0.1:32404", true, false});
  EXPECT_EQ(_autoPlexConnection(local)->uri, "http://127.0.0.1:32404");
  PlexServer none = server().copyWith({});
  EXPECT_FALSE(_autoPlexConnection(none).has_value());
  QTemporaryDir dir;
  session.prefs = Preferences::open(dir.filePath("p.json"));
  session.prefs->setString("plex.connection.abc", "http://127.0.0.1:9");  // gone from the server
  EXPECT_EQ(_pickPlexConnection(session, server())->uri, "https://127.0.0.1:32402");
  session.prefs->setString("plex.connection.abc", "http://127.0.0.1:32403");
  EXPECT_EQ(_pickPlexConnection(session, server())->uri, "http://127.0.0.1:32403");
}

class PlexFlowTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    screens.rightDrawer = [](toolkit::WindowContext& c) { return makeRightDrawerView(c); };
    globals(context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    LV::Sources s;
    // The explicit return type matters: without it the lambda would return a copy of the map
    // instead of a reference to the member.
    s.providers = [this]() -> const catalog::CatalogService::ProviderMap& { return providers; };
    s.bootstrap = [this] { return &bootstrap; };
    context().service<LV>().setSources(s);
    plex = std::make_shared<testing::FakePlex>();
    // The stored collections decide the first ticks: Live TV and Movies start ticked, while Shows,
    // which only the server offers, does not.
    plex->linked = {{"abc", "Den", {{"livetv", "Live TV|livetv"}, {"1", "Movies|movie"}}, server().toJson()}};
    plex->session->prefs = globals(context()).prefs;
    plex->session->sectionsByUri["https://127.0.0.1:32402"] = {{"1", "Movies", "movie"}, {"2", "Shows", "show"}};
    context().service<DrawerEnvironment>().plex = plex;
    ShellFixture::SetUp();
  }
  // The ASSERT here leaves only this helper, so a test goes on after a failure and has to check
  // top() itself. The ten-press limit ends the search when the entry is absent.
  void chooseServer() {
    key(Qt::Key_Right);
    advance(50);
    for (int i = 0; i < 10 && focused() != "MenuItem:Den"; ++i) key(Qt::Key_Down);
    ASSERT_EQ(focused(), "MenuItem:Den");
    key(Qt::Key_Return);
    advance(150);
    EXPECT_FALSE(shell->isEndDrawerOpen());
  }
  QString top() { return navigator().current() ? navigator().current()->name() : QString(); }

  QTemporaryDir dir;
  catalog::CatalogService::ProviderMap providers;
  catalog::CatalogBootstrap bootstrap{{}};
  std::shared_ptr<testing::FakePlex> plex;
};

TEST_F(PlexFlowTest, CollectionsFromTheChosenConnectionAndSaving) {
  chooseServer();
  ASSERT_EQ(top(), "PlexCollections");
  EXPECT_TRUE(plex->session->disposed);  // before the dialog shows
  EXPECT_EQ(plex->session->calls.first(), "fetchSections:https://127.0.0.1:32402");
  EXPECT_EQ(focused(), "Tick:Live TV");  // ticked: "livetv" was stored
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "Tick:Shows");
  key(Qt::Key_Return);  // tick Shows
  // Stops at whichever button comes first, after five presses at most, so a missing button ends in
  // the failed ASSERT rather than an endless loop.
  for (int i = 0; i < 5 && focused() != "Cancel" && focused() != "Save"; ++i) key(Qt::Key_Down);
  if (focused() == "Cancel") key(Qt::Key_Right);
  ASSERT_EQ(focused(), "Save");
  key(Qt::Key_Return);
  ASSERT_EQ(plex->updates.size(), 1u);
  // Live TV was stored as "livetv" but is saved under "__plex_live_tv__"; the other ids stay the
  // section keys from the server.
  const std::vector<std::pair<QString, QString>> expected = {
      {"__plex_live_tv__", "Live TV|livetv"}, {"1", "Movies|movie"}, {"2", "Shows|show"}};
  EXPECT_EQ(plex->updates[0].second, expected);
  EXPECT_EQ(plex->updateServers[0]->value("connections").toArray().size(), 1);
  EXPECT_NE(top(), "PlexCollections");
}

TEST_F(PlexFlowTest, ATimedOutSavedConnectionIsReplacedByTheFastest) {
  plex->session->sectionsByUri.remove("https://127.0.0.1:32402");  // never answers
  plex->session->fastest = PlexConnection{"http://127.0.0.1:32403", false, false};
  plex->session->sectionsByUri["http://127.0.0.1:32403"] = {{"1", "Movies", "movie"}};
  chooseServer();
  EXPECT_EQ(top(), "PlexLoading");
  // chooseServer() has already spent 150 ms after Return, so at least 10050 ms have passed here
  // and loading still runs: the 10 s count starts later than the key press. The next 200 ms carry
  // it over the limit.
  advance(9900);
  EXPECT_EQ(top(), "PlexLoading");
  advance(200);
  EXPECT_EQ(top(), "PlexCollections");
  EXPECT_TRUE(said("[Plex] *** Saved connection timed out after 10 seconds, will retry with all connections ***"));
  EXPECT_TRUE(plex->session->calls.contains("findFastest:3"));
  EXPECT_EQ(globals(context()).prefs->getString("plex.connection.abc"), "http://127.0.0.1:32403");
  // The late answer of the first request changes nothing.
  plex->session->pending.front().complete({{"9", "Late", "movie"}});
  settle();
  EXPECT_EQ(plex->session->calls.count("fetchSections:http://127.0.0.1:32403"), 1);
  // Closes the collections so that the second run starts from the shell again.
  navigator().pop();
  settle();

  // The next run goes to the stored winner directly.
  plex->session->calls.clear();
  chooseServer();
  EXPECT_EQ(plex->session->calls.first(), "fetchSections:http://127.0.0.1:32403");
}

TEST_F(PlexFlowTest, ClosingTheLoadingDialogAbandonsTheLoadQuietly) {
  plex->session->sectionsByUri.remove("https://127.0.0.1:32402");
  chooseServer();
  ASSERT_EQ(top(), "PlexLoading");
  key(Qt::Key_Escape);
  EXPECT_TRUE(said("[Plex] Loading dialog dismissed by user."));
  plex->session->pending.front().complete({});
  // Twice the 10 s limit passes, so a timer left running after the dismissal would show up as a
  // retry or a toast.
  advance(20000);
  EXPECT_NE(top(), "PlexCollections");
  EXPECT_TRUE(plex->session->disposed);
  EXPECT_TRUE(context().toasts().texts().isEmpty());
}

TEST_F(PlexFlowTest, SeveralHomeUsersArePicked) {
  plex->session->users = {{"1", "Kim", "t1", false}, {"2", "Lee", "t2", true}};
  // Lee is second in the list, so the focus on Lee shows that the token sets it and not the list
  // order.
  plex->session->token = "t2";
  chooseServer();
  ASSERT_EQ(top(), "PlexHomeUserPicker");
  EXPECT_TRUE(focused().startsWith("Option:Lee"));  // the user of the current token
  key(Qt::Key_Return);
  advance(10);
  EXPECT_TRUE(plex->session->calls.contains("applyHomeUser:Lee"));
  EXPECT_EQ(top(), "PlexCollections");
}

TEST_F(PlexFlowTest, CancellingChangesAsksSaveOrDiscard) {
  chooseServer();
  ASSERT_EQ(top(), "PlexCollections");
  // The focus starts on the first tick, Live TV; unticking it is the change that Escape then asks
  // about.
  key(Qt::Key_Return);  // untick Live TV
  key(Qt::Key_Escape);
  ASSERT_EQ(top(), "PlexSavePrompt");
  key(Qt::Key_Left);  // "Save" has the focus; "Discard" is left of it
  EXPECT_EQ(focused(), "Discard");
  key(Qt::Key_Return);
  EXPECT_TRUE(plex->updates.empty());
  EXPECT_NE(top(), "PlexCollections");
  EXPECT_NE(top(), "PlexSavePrompt");
}

TEST_F(PlexFlowTest, AnEntryWhoseServerLeftTheAccountLoadsNoOtherServersCollections) {
  // Without the stored server JSON the flow must find the server by its id, and the only one on
  // offer is "xyz", not "abc".
  plex->linked[0].serverJson.reset();
  PlexServer other = server();
  other.clientIdentifier = "xyz";
  other.name = "Attic";
  plex->session->servers = {other};
  chooseServer();
  advance(100);
  // Joined first because contains() on the list compares whole entries, and each fetch entry also
  // carries an address.
  EXPECT_FALSE(plex->session->calls.join("|").contains("fetchSections")) << plex->session->calls.join("|").toStdString();
  EXPECT_TRUE(context().toasts().texts().contains("Error loading collections: Server not found"));
  EXPECT_NE(top(), "PlexCollections");
  EXPECT_TRUE(plex->updates.empty());
}

TEST_F(PlexFlowTest, ServerDiscoveryHasA30SecondLimit) {
  plex->linked[0].serverJson.reset();
  plex->session->serversPending = true;
  chooseServer();
  // With the 150 ms from chooseServer() this is at least 30050 ms after Return and still inside
  // the limit; 200 ms more pass it.
  advance(29900);
  EXPECT_EQ(top(), "PlexLoading");
  advance(200);
  EXPECT_NE(top(), "PlexLoading");
  EXPECT_TRUE(context().toasts().texts().contains(
      "Request timed out. Please check your connection to the Plex server."));
  EXPECT_TRUE(plex->session->disposed);
}

}  // namespace
}  // namespace app
