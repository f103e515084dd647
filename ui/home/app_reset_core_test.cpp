// The app's side of "Reset App" over the real core: the window's worker and
// history store in a private home, the preferences on disk. What the reset
// must leave behind: no resume point, no watch history, no channel history
// no last category and no Plex link, neither stored nor still held in memory (the favourites are the
// core's: core_reset_test.cpp).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/shell_mount.h"
#include "history/watch_history_manager.h"
#include "history/watch_history_service.h"
#include "platform/secret_store.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "ports/shell_ports.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "testing/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "utils/error_handler.h"

namespace app {
namespace {

class AppResetOverTheCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    ErrorHandler::setToastPresenter([](const QString&) {});
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx(), dir));
    history = ctx().service<WatchHistoryService>().manager();
    ASSERT_NE(history, nullptr);
    valueOf(history->initialize());
  }
  void TearDown() override {
    window.reset();
    ErrorHandler::setToastPresenter(nullptr);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }
  toolkit::WindowContext& ctx() { return window->context(); }
  template <typename T>
  T valueOf(const toolkit::Future<T>& future) {
    EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
    if (!future.hasValue()) {
      ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
      return T{};
    }
    return future.value();
  }

  QTemporaryDir dir;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  WatchHistoryManager* history = nullptr;
};

TEST_F(AppResetOverTheCore, LeavesNoHistoryResumePointChannelLastCategoryOrPlexLink) {
  Globals& g = globals(ctx());
  valueOf(history->updateMovieHistory("Panel", "Heat", std::nullopt, qint64(9), 4'200'000));
  valueOf(history->updateEpisodeHistory("Dark", 1, 5, "Panel", 7000, std::nullopt, std::nullopt, false));
  catalog::XChannelHistory channel;
  channel.providerName = "Panel";
  channel.channel.name = "News One";
  channel.channel.streamId = 11;
  valueOf(history->addChannelHistory("Panel", QString("1"), channel.channel.toJson()));
  g.channelHistory.append(channel);
  NavigationService& nav = g.navigationService();
  nav.setCurrentProviderName("Panel");
  nav.setCurrentCategoryIndex("3");
  nav.lastCategoryIdMap()["Panel"] = "3";
  nav.lastCategoryNameMap()["Panel"] = "News";
  // A linked Plex server and its token, over the window's preferences.
  PlexProviderRegistry registry(g.prefs);
  plex::SecurePlexTokenStore::Options tokenOptions;
  tokenOptions.keyFile = dir.filePath("plex_token").toStdString();
  tokenOptions.backend = orvel::platform::SecretStore::Backend::keyFileOnly;
  auto tokens = std::make_shared<plex::SecurePlexTokenStore>(tokenOptions);
  PlexEnvironment plexEnv;
  plexEnv.preferences = g.prefs;
  plexEnv.tokenStore = tokens;
  plexEnv.registry = &registry;
  ctx().service<PlexEnvironmentHolder>().environment = plexEnv;
  valueOf(tokens->write("plex-token-1"));
  plex::PlexServer den;
  den.name = "Den";
  den.clientIdentifier = "abcdef123";
  valueOf(registry.syncWithServers({den}));
  ASSERT_EQ(registry.entries().size(), 1u);
  ASSERT_TRUE(valueOf(tokens->read()).has_value());
  PlaybackService& playback = g.playbackService();
  playback.url = "http://127.0.0.1:9/movie/Panel/9.mp4";
  playback.positionMs = 4'200'000;
  valueOf(playback.saveToPrefs());
  ASSERT_GE(valueOf(history->getRecentItems()).size(), 2);
  ASSERT_EQ(valueOf(history->getChannelHistory()).size(), 1);

  ShellPorts ports = ctx().service<ShellMount>().ports();
  ASSERT_NE(ports.appReset, nullptr);
  valueOf(ports.appReset->clearGlobals());

  EXPECT_TRUE(valueOf(history->getRecentItems()).isEmpty());
  EXPECT_EQ(valueOf(history->getMovieHistory("Panel", "Heat")), std::nullopt);
  EXPECT_TRUE(valueOf(history->getChannelHistory()).isEmpty());
  EXPECT_TRUE(g.channelHistory.isEmpty());
  EXPECT_TRUE(nav.lastCategoryIdMap().isEmpty());
  EXPECT_TRUE(nav.lastCategoryNameMap().isEmpty());
  EXPECT_TRUE(nav.currentProviderName().isEmpty());
  EXPECT_TRUE(nav.currentCategoryIndex().isEmpty());
  EXPECT_TRUE(registry.entries().empty()) << "no Plex server kept in memory to be saved again";
  EXPECT_FALSE(g.prefs->getString(kPlexProvidersKey).has_value());
  EXPECT_FALSE(valueOf(tokens->read()).has_value());
  EXPECT_FALSE(QFile::exists(dir.filePath("plex_token")));
  ctx().service<PlexEnvironmentHolder>().environment.reset();  // the registry is this test's
  // The resume point went with the preferences.
  EXPECT_FALSE(g.prefs->getString(PlaybackService::kStateKey).has_value());
}

}  // namespace
}  // namespace app
