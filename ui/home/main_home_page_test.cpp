#include "home/main_home_page.h"

#include "home/focus_failsafe.h"
#include <algorithm>

#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QTemporaryDir>

#include "app/shell_mount.h"
#include "dialogs/track_selection_dialog.h"
#include "navigator/navigator.h"
#include "home/navigation_handler.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "ui_support/shell_fixture.h"
#include "utils/crash_breadcrumbs.h"
#include "utils/error_hooks.h"
#include "utils/preferences.h"
#include "widgets/titled_placeholder.h"

// Last: it brings app::catalog, which hides the core's catalog:: names above.
#include "playback/video_control.h"

namespace app {
namespace {

using testing::ShellFixture;

enum class Start { bare, leftDrawer, endDrawer, fullLiveSheet, compactLiveSheet, compactVodSheet, multiview };

struct KeyCase {
  const char* name;
  Start start;
  std::vector<int> keys;
  bool left;
  bool end;
  bool sheet;
  bool full;
  std::vector<std::string> hostCalls;  // made by the keys, in order
};

class ShellKeys : public ShellFixture {
 protected:
  void enter(Start start) {
    // Something to play, so the play key reaches the host.
    globals(context()).playbackService().url = "http://127.0.0.1/live/1.ts";
    switch (start) {
      case Start::bare: break;
      case Start::leftDrawer: shell->openDrawer(); break;
      case Start::endDrawer: shell->openEndDrawer(); break;
      case Start::fullLiveSheet:
        playback.play("http://127.0.0.1/live/1.ts", true);
        shell->openBottomSheet(true);
        break;
      case Start::compactLiveSheet:
        playback.play("http://127.0.0.1/live/1.ts", true);
        shell->openBottomSheet(false);
        break;
      case Start::compactVodSheet:
        playback.play("http://127.0.0.1/movie/7.mp4", false);
        shell->openBottomSheet(false);
        break;
      case Start::multiview: shell->enableMultiViewMode(); break;
    }
    settle();
    host.calls.clear();
  }
};

TEST_F(ShellKeys, KeySequencesOverTheShellsStates) {
  const KeyCase cases[] = {
      {"up at the bare video does nothing", Start::bare, {Qt::Key_Up}, false, false, false, false, {}},
      {"down opens the full sheet", Start::bare, {Qt::Key_Down}, false, false, true, true, {"showVexelView"}},
      {"a second down changes nothing", Start::bare, {Qt::Key_Down, Qt::Key_Down}, false, false, true, true,
       {"showVexelView"}},
      {"left opens the browse lists", Start::bare, {Qt::Key_Left}, true, false, false, false, {"showVexelView"}},
      {"right opens the menu", Start::bare, {Qt::Key_Right}, false, true, false, false, {"showVexelView"}},
      {"back at the bare video acts as left", Start::bare, {Qt::Key_Escape}, true, false, false, false,
       {"showVexelView"}},
      {"select toggles play", Start::bare, {Qt::Key_Return}, false, false, false, false, {"isPlaying", "playPause"}},
      {"F11 toggles full screen", Start::bare, {Qt::Key_F11}, false, false, false, false, {"toggleFullscreen"}},
      {"back closes the left drawer", Start::leftDrawer, {Qt::Key_Escape}, false, false, false, false, {}},
      {"right inside the left drawer opens nothing", Start::leftDrawer, {Qt::Key_Right}, true, false, false, false,
       {}},
      {"F11 inside a drawer", Start::leftDrawer, {Qt::Key_F11}, true, false, false, false, {"toggleFullscreen"}},
      {"back closes the menu", Start::endDrawer, {Qt::Key_Escape}, false, false, false, false, {}},
      {"left inside the menu opens nothing", Start::endDrawer, {Qt::Key_Left}, false, true, false, false, {}},
      {"back twice: menu closed, then the browse lists", Start::endDrawer, {Qt::Key_Escape, Qt::Key_Escape}, true,
       false, false, false, {"showVexelView"}},
      {"back closes the full sheet", Start::fullLiveSheet, {Qt::Key_Escape}, false, false, false, false, {}},
      {"the full sheet keeps the arrows", Start::fullLiveSheet, {Qt::Key_Left, Qt::Key_Right}, false, false, true,
       true, {}},
      {"left over the compact live sheet", Start::compactLiveSheet, {Qt::Key_Left}, true, false, false, false,
       {"showVexelView"}},
      {"right over the compact live sheet is suppressed", Start::compactLiveSheet, {Qt::Key_Right}, false, false,
       true, false, {}},
      {"down over the compact live sheet opens it full", Start::compactLiveSheet, {Qt::Key_Down}, false, false, true,
       true, {"showVexelView"}},
      {"the compact VOD sheet keeps the arrows", Start::compactVodSheet, {Qt::Key_Left, Qt::Key_Right, Qt::Key_Down},
       false, false, true, false, {}},
      {"multiview takes every key", Start::multiview, {Qt::Key_Left, Qt::Key_Right, Qt::Key_Down, Qt::Key_Escape},
       false, false, false, false, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    enter(c.start);
    for (int code : c.keys) key(code);
    EXPECT_EQ(shell->isDrawerOpen(), c.left);
    EXPECT_EQ(shell->isEndDrawerOpen(), c.end);
    EXPECT_EQ(shell->bsState().isOpen(), c.sheet);
    if (c.sheet) {
      EXPECT_EQ(shell->bsState().fullSize(), c.full);
    }
    EXPECT_EQ(host.methods(), c.hostCalls);
    // Back never leaves the program: the shell stays the mounted root page.
    ASSERT_TRUE(shell);
    EXPECT_EQ(navigator().routes().front()->content(), shell.data());
    EXPECT_EQ(MyHomePage::mounted(context()), shell.data());
    if (c.start == Start::multiview) {
      EXPECT_TRUE(shell->multiViewOn());
      shell->disableMultiViewMode();
    }
    shell->closeDrawers();
    shell->closeBottomSheet();
    playback.play(QString(), false);
    settle();
  }
}

TEST_F(ShellKeys, MultiviewHandsEveryKeyToTheOverlayAndTheHostHearsTheSwitch) {
  std::vector<int> overlay_keys;
  screens.multiView = [&](toolkit::WindowContext&) {
    auto* overlay = new MultiViewView;
    overlay->focusNode = new toolkit::FocusNode(overlay, "Tiles");
    overlay->keyHandler = [&](const toolkit::KeyEvent& event) {
      if (event.phase == toolkit::KeyPhase::Down) overlay_keys.push_back(event.key);
      return toolkit::KeyResult::Handled;
    };
    return overlay;
  };
  remount();
  host.calls.clear();
  shell->openDrawer();
  shell->enableMultiViewMode();
  settle();
  EXPECT_FALSE(shell->drawersOpen());
  EXPECT_EQ(focused(), "MVTopKeyCapture");
  EXPECT_TRUE(globals(context()).navigationService().isSubScreenActive());
  EXPECT_FALSE(shell->canHandleGlobalGestures());
  for (int code : {Qt::Key_Left, Qt::Key_Escape, Qt::Key_Return}) key(code);
  EXPECT_EQ(overlay_keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Escape, Qt::Key_Return}));
  // A tile added from the guide is a live start: the compact sheet shows over
  // the tiles for its 2 s; once it closes the overlay still hears the keys.
  const auto calls_before = host.calls;
  playback.play("http://127.0.0.1/live/2.ts", true);
  shell->closeWindowsAndShowVideo();
  advance(600);
  ASSERT_TRUE(shell->bsState().isOpen());
  advance(2500);
  ASSERT_FALSE(shell->bsState().isOpen());
  EXPECT_EQ(focused(), "MVTopKeyCapture");
  overlay_keys.clear();
  key(Qt::Key_Down);
  EXPECT_EQ(overlay_keys, (std::vector<int>{Qt::Key_Down}));
  playback.play(QString(), false);
  host.calls = calls_before;
  shell->enableMultiViewMode();  // a second call only refocuses the overlay
  settle();
  shell->disableMultiViewMode();
  settle();
  EXPECT_EQ(host.methods(), (std::vector<std::string>{"showVexelView", "enableMultiView", "disableMultiView"}));
  EXPECT_FALSE(globals(context()).navigationService().isSubScreenActive());
  EXPECT_TRUE(shell->canHandleGlobalGestures());
}

TEST_F(ShellFixture, PopAttemptsOnTheRootNeverPop) {
  // The guide's escape flag swallows one attempt; the next opens the browse lists.
  shell->setGuideEscapeFlag(true);
  EXPECT_FALSE(shell->onWillPop());
  EXPECT_FALSE(shell->guideEscapeFlag());
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_FALSE(shell->onWillPop());
  EXPECT_TRUE(shell->isDrawerOpen());
  EXPECT_FALSE(shell->onWillPop());
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_FALSE(navigator().maybePop());
  EXPECT_EQ(navigator().routes().size(), 1u);
}

struct GridCase {
  const char* name;
  const char* listType;
  bool ready;
  const char* categoryKey;
  bool grid;
};

TEST_F(ShellFixture, BackAtTheVideoReturnsToTheLastMovieGrid) {
  catalog.categories = {{GridKind::vods, {"Provider A", "12", "501", 3, "FILMES | Globo"}},
                        {GridKind::series, {"Provider A", "40", "9", 2, "Novelas"}}};
  const GridCase cases[] = {
      {"movies of a known category", "vods", true, "12", true},
      {"series of a known category", "series", true, "40", true},
      {"movie items not ready", "vods", false, "12", false},
      {"a category with no summary", "vods", true, "99", false},
      {"live channels", "tv", true, "12", false},
  };
  auto& navigation = globals(context()).navigationService();
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    navigation.setLastListType(c.listType);
    navigation.setCurrentProviderName("Provider A");
    navigation.setCurrentCategoryIndex(c.categoryKey);
    navigation.setLastVodStreamId(QString("76"));
    navigation.setLastSeriesId(QString("75"));
    navigation.setCurrentCategoryName(QString("FILMES | Globo"));  // a movie category browsed last
    catalog.vod_series_ready = c.ready;
    key(Qt::Key_Escape);
    advance(100);
    toolkit::Route* top = navigator().current();
    EXPECT_EQ(top->name() == "/grid_streams", c.grid);
    EXPECT_EQ(shell->isDrawerOpen(), !c.grid);
    if (c.grid) {
      EXPECT_EQ(top->content()->property("selectedId").toString(), QString(c.listType) == "vods" ? "76" : "75");
      // The grid's title names its own category, whichever list was browsed before.
      EXPECT_EQ(navigation.currentCategoryName(),
                std::optional<QString>(QString(c.listType) == "vods" ? "FILMES | Globo" : "Novelas"));
      EXPECT_EQ(catalog.fetched_limits.back(), QString(c.listType) == "vods" ? 3 : 2);
      // Leaving the grid with "true" goes on to the browse lists.
      navigator().pop(QVariant(true));
      settle();
      EXPECT_TRUE(shell->isDrawerOpen());
    }
    shell->closeDrawers();
    settle();
  }
}

TEST_F(ShellFixture, ClosingADrawerPutsFocusInTheHighestZoneLeft) {
  // No zone left: the shell's own node.
  shell->openEndDrawer();
  settle();
  EXPECT_EQ(focused(), "RightDrawerViewScope");
  key(Qt::Key_Escape);
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");

  // A search opened over the compact live sheet: back closes the search and
  // focus goes to the sheet, the highest zone still on screen.
  playback.play("http://127.0.0.1/live/1.ts", true);
  shell->openBottomSheet(false);
  settle();
  shell->setEndDrawerWidget(makeTitledPlaceholder(context(), "SearchList", "Search", [] {
    static const FocusZone zone = FocusZone::search;
    return &zone;
  }()), true);
  settle();
  EXPECT_EQ(context().service<FocusService>().highestPriorityZone(), FocusZone::search);
  EXPECT_EQ(focused(), "SearchListScope");
  key(Qt::Key_Escape);
  EXPECT_FALSE(shell->isEndDrawerOpen());
  EXPECT_EQ(context().service<FocusService>().highestPriorityZone(), FocusZone::bottomSheet);
  EXPECT_EQ(focused(), "LiveSheetFocus");
  EXPECT_TRUE(said("[MyHomePage] onEndDrawerChanged: Reset endDrawerWidget to RightDrawerView"));
}

TEST_F(ShellFixture, FailsafeRefocusesOnlyWhenNothingHoldsFocusAndNothingIsOpen) {
  ASSERT_EQ(focused(), "MyHomePageScaffoldFocus");
  shell->scaffoldNode()->unfocus();
  settle();
  ASSERT_EQ(focused(), "");
  advance(3000);
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");

  // A drawer open blocks it; a paused app too.
  shell->openDrawer();
  settle();
  QApplication::focusWidget()->clearFocus();
  advance(3000);
  EXPECT_EQ(focused(), "");
  shell->closeDrawer();
  settle();
  context().service<AppLifecycle>().setState(AppLifecycleState::paused);
  shell->scaffoldNode()->unfocus();
  advance(3000);
  EXPECT_EQ(focused(), "");
  context().service<AppLifecycle>().setState(AppLifecycleState::resumed);
  advance(3000);
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");
}

TEST_F(ShellFixture, ResumesRestartTheFailsafeButWrapTheErrorHookOnce) {
  int earlier_hook = 0;
  remount([&] { context().service<UiErrorHook>().setHandler([&](const UiError&) { ++earlier_hook; }); });
  for (int i = 0; i < 3; ++i) {
    context().service<AppLifecycle>().setState(AppLifecycleState::paused);
    settle();
    context().service<AppLifecycle>().setState(AppLifecycleState::resumed);
    settle();
  }
  EXPECT_TRUE(shell->focusFailsafe().isRunning());
  context().service<UiErrorHook>().report({"RangeError: index 5 out of range", "ListView.build\n"});
  EXPECT_EQ(earlier_hook, 1);
  int crumbs = 0;
  for (const QString& entry : CrashBreadcrumbs::entries()) {
    crumbs += entry.contains("FocusFailsafe.VexelError.onError: RangeError: index 5 out of range");
  }
  EXPECT_EQ(crumbs, 1);

  // The focus rectangle failure is repaired, not passed on.
  context().service<UiErrorHook>().report(
      {kNullCheckFailure, QString(kFocusRectFrame) + "\nFocusTraversal.move\n"});
  settle();
  EXPECT_EQ(earlier_hook, 1);
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");

  // Gone with the shell, its hook gives the earlier one back; what the
  // shell's own children do while it is torn down finds no shell through
  // the port.
  bool childSawShell = true;
  QObject::connect(new QObject(shell.data()), &QObject::destroyed,
                   [&] { childSawShell = context().service<ShellScreensRef>().get() != nullptr; });
  delete shell.data();
  EXPECT_FALSE(childSawShell);
  settle();
  context().service<UiErrorHook>().report({"late", ""});
  EXPECT_EQ(earlier_hook, 2);
}

TEST_F(ShellFixture, PauseSavesAPlayingMovieButNoLiveChannel) {
  struct Case {
    const char* name;
    bool live;
    bool playing;
    int64_t position;
    std::vector<bool> savedPlaying;
    int64_t savedPosition;
  };
  const Case cases[] = {
      {"a movie playing at 95 s", false, true, 95000, {true}, 95000},
      {"a paused movie keeps its position", false, false, 95000, {false}, 1234},
      {"a live channel saves nothing", true, true, 95000, {}, 0},
      {"a movie at 0 saves nothing", false, true, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    playback.play(c.live ? "http://127.0.0.1/live/1.ts" : "http://127.0.0.1/movie/7.mp4", c.live);
    playback.saved.clear();
    playback.position_ms = 1234;
    host.bridge(context()).playing.setValue(c.playing);
    host.position = c.position;
    context().service<AppLifecycle>().setState(AppLifecycleState::paused);
    settle();
    std::vector<bool> saved;
    for (const auto& s : playback.saved) {
      saved.push_back(s.wasPlaying);
      EXPECT_EQ(s.positionMs, c.savedPosition);
    }
    EXPECT_EQ(saved, c.savedPlaying);
    context().service<AppLifecycle>().setState(AppLifecycleState::resumed);
    settle();
    // Resuming never seeks or replays.
    for (const auto& call : host.calls) EXPECT_NE(call.method, "seek");
  }
}

TEST_F(ShellFixture, PauseSaveReachesTheWindowsPreferences) {
  // The shell as the root application mounts it: the window's host channel
  // and the globals' playback state, saved into the preferences file.
  QTemporaryDir dir;
  Globals& window_globals = globals(context());
  window_globals.prefs = Preferences::open(dir.filePath("preferences.json"));
  PlaybackService& state = window_globals.playbackService();
  state.url = "http://127.0.0.1/movie/7.mp4";
  state.isLiveStream = false;
  // Saved, as the start-up finds it: the shell's start reloads the playback
  // state from the preferences.
  auto saved = state.saveToPrefs();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return saved.isReady(); }));
  context().service<ShellHostLink>() = {&host.bridge(context())};
  host.send("onPlaying");
  delete shell.data();
  settle();
  shell = new MyHomePage(context(), context().service<ShellMount>().ports());
  navigator().push(shell, toolkit::RouteOptions{toolkit::RouteKind::Page, "/home"});
  settle();
  // The shell's start reloads the saved playback state; let it finish first.
  toolkit::testing::run_until([] { return false; }, 500);
  host.position = 95000;
  context().service<AppLifecycle>().setState(AppLifecycleState::paused);
  auto stored = [&] {
    auto text = window_globals.prefs->getString(PlaybackService::kStateKey);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
  };
  // The stored document says "playing" already (the player's start patched
  // it), so only the save's own end tells that its position has landed.
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] { return said("_savePlaybackStateForScreenSaver: State saved successfully"); }));
  EXPECT_TRUE(stored().value("wasPlaying").toBool());
  EXPECT_EQ(stored().value("positionMs").toInteger(), 95000);
  EXPECT_EQ(stored().value("url").toString(), "http://127.0.0.1/movie/7.mp4");
  auto flushed = window_globals.prefs->flush();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return flushed.isReady(); }));
  EXPECT_TRUE(flushed.value());
}

TEST_F(ShellFixture, SheetFormsTimersAndTheirFocus) {
  // A full sheet asked for while a movie plays opens compact, with the VOD
  // controls focused, and closes 15 s after its last build.
  playback.play("http://127.0.0.1/movie/7.mp4", false);
  shell->openBottomSheet(true);
  settle();
  EXPECT_FALSE(shell->bsState().fullSize());
  EXPECT_EQ(focused(), "VodProgressFocus");
  advance(14999);
  EXPECT_TRUE(shell->bsState().isOpen());
  advance(1);
  EXPECT_FALSE(shell->bsState().isOpen());
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");

  // The compact live sheet lasts 2 s.
  playback.play("http://127.0.0.1/live/1.ts", true);
  shell->openBottomSheet(false);
  settle();
  advance(2000);
  EXPECT_FALSE(shell->bsState().isOpen());
  // Once the user presses keys in it, it waits as long as a full sheet
  // after the last one: it does not hide under the user's hands.
  shell->openBottomSheet(false);
  settle();
  advance(1500);
  shell->bsState().resetCloseTimer(context().clock(), [this] { shell->closeBottomSheet(); });
  advance(14999);
  EXPECT_TRUE(shell->bsState().isOpen());
  advance(1);
  EXPECT_FALSE(shell->bsState().isOpen());

  // Showing the video again brings the compact sheet back for live only.
  for (bool live : {true, false}) {
    playback.play(live ? "http://127.0.0.1/live/1.ts" : "http://127.0.0.1/movie/7.mp4", live);
    shell->openDrawer();
    settle();
    shell->closeWindowsAndShowVideo();
    settle();
    EXPECT_FALSE(shell->drawersOpen());
    advance(500);
    EXPECT_EQ(shell->bsState().isOpen(), live) << live;
    shell->closeBottomSheet();
    settle();
  }
  // A start shows the video twice (the list closes, then the launch): the
  // sheet opens once, half a second after the last of them.
  playback.play("http://127.0.0.1/live/1.ts", true);
  shell->closeWindowsAndShowVideo();
  advance(300);
  shell->closeWindowsAndShowVideo();
  advance(250);
  EXPECT_FALSE(shell->bsState().isOpen());
  advance(300);
  EXPECT_TRUE(shell->bsState().isOpen());
}

TEST_F(ShellFixture, TheSheetStaysWhileItsAudioDialogIsOpenAndItsTimeRunsFromTheDialogsEnd) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full sheet" : "compact sheet");
    playback.play("http://127.0.0.1/live/1.ts", true);
    shell->openBottomSheet(full);
    settle();
    toolkit::Route* dialog = openAudioSelectionDialog(context());
    ASSERT_NE(dialog, nullptr);
    settle();
    advance(60000);
    EXPECT_TRUE(shell->bsState().isOpen()) << "a minute with the dialog open";
    context().navigator().removeRoute(dialog);
    settle();
    advance(BottomSheetState::kLongTimeout.count() - 1);
    EXPECT_TRUE(shell->bsState().isOpen()) << "the long wait after the dialog's last key";
    advance(BottomSheetState::kLongTimeout.count());
    EXPECT_FALSE(shell->bsState().isOpen());
  }
}

TEST_F(ShellFixture, BodyFollowsProvidersAndPlayback) {
  EXPECT_EQ(shell->bodyKind(), BodyKind::video);
  EXPECT_EQ(catalog.background_loads, 1);
  catalog.providers.clear();
  remount();
  EXPECT_EQ(shell->bodyKind(), BodyKind::firstTime);
  auto* title = shell->bodyWidget()->findChild<QLabel*>("Title");
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->isVisible());
  EXPECT_EQ(title->text(), "Welcome");
  EXPECT_FALSE(shell->scaffoldNode()->hasFocus());
  EXPECT_FALSE(shell->canHandleGlobalGestures());
  shell->openDrawer();
  EXPECT_FALSE(shell->isDrawerOpen());  // no drawers over the first-run screen
  shell->refresh();
  settle();
  EXPECT_EQ(shell->bodyKind(), BodyKind::firstTime);
  host.bridge(context()).playing.setValue(true);  // media activity replaces it
  settle();
  EXPECT_EQ(shell->bodyKind(), BodyKind::video);
}

// What the deferred start-up throws is said in the body and the log; the
// window, its right drawer and its keys go on.
TEST_F(ShellFixture, TheDeferredStartUpsErrorIsTheBodyAndTheWindowGoesOn) {
  catalog.on_background_loading = [] { throw std::runtime_error("the catalogue store is locked"); };
  remount();
  ASSERT_EQ(shell->bodyKind(), BodyKind::error);
  auto* text = shell->bodyWidget()->findChild<QLabel*>("BodyText");
  if (!text) text = qobject_cast<QLabel*>(shell->bodyWidget());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "Initialization Error: the catalogue store is locked");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith("Error during deferred initialization: the catalogue store is locked\n");
  }));
  shell->openDrawer();
  ASSERT_TRUE(shell->isDrawerOpen());
  EXPECT_EQ(shell->drawerContent()->objectName(), "SizedBox") << "the lists need what failed";
  EXPECT_TRUE(shell->drawerContent()->findChildren<QWidget*>().isEmpty());
  shell->closeDrawer();
  settle();
  shell->openEndDrawer();
  EXPECT_TRUE(shell->isEndDrawerOpen());
  catalog.on_background_loading = nullptr;
}

TEST_F(ShellFixture, CatalogueUpdatesFillTheChannelListsOnceAndBatchGuideUpdates) {
  catalog.providers = {"A", "B", "C"};
  catalog.channels["A"] = {{{1, "One"}, {2, "Two"}}, {{2, "Two"}, {3, "Three"}}};
  catalog.channels["B"] = {{{3, "Three"}}};
  for (const char* type : {"channel", "channel"}) shell->handleUIUpdate(type, "all");
  settle();
  auto& caches = context().service<ShellChannelCaches>();
  EXPECT_EQ(caches.completeChannelIdList, (QList<int64_t>{1, 2, 3, 3}));
  EXPECT_TRUE(said("addChannelsToCaches: Channels not yet loaded for provider: C"));

  for (int i = 0; i < 10; ++i) shell->handleUIUpdate("epg", i % 2 ? "A" : "all");
  settle();
  advance(1000);
  EXPECT_EQ(shell->pendingEpgUpdates(), (QSet<QString>{"A", "all"}));
  lines.clear();
  advance(1000);
  EXPECT_TRUE(said("MyHomePageState: Guide hidden - keeping 2 pending EPG updates for lazy refresh"));

  // Categories bring the browse lists up only while nothing is loaded for playback.
  shell->handleUIUpdate("categories", "A");
  settle();
  EXPECT_TRUE(shell->isDrawerOpen());
  shell->closeDrawer();
  playback.play("http://127.0.0.1/movie/7.mp4", false);
  shell->handleUIUpdate("categories", "A");
  settle();
  EXPECT_FALSE(shell->isDrawerOpen());
}

// The first provider saved from the first-run screen: once its categories
// have come the lists take the screen's place, and Back from them is the video
// with the lists one key away, not a welcome screen that stays.
TEST_F(ShellFixture, TheFirstProvidersCategoriesReplaceTheFirstRunScreenWithTheLists) {
  catalog.providers.clear();
  remount();
  ASSERT_EQ(shell->bodyKind(), BodyKind::firstTime);
  shell->handleUIUpdate("categories", "all");
  settle();
  EXPECT_EQ(shell->bodyKind(), BodyKind::firstTime) << "no provider yet: the screen stays";
  EXPECT_FALSE(shell->isDrawerOpen());

  catalog.providers = {"My Playlist"};
  shell->handleUIUpdate("categories", "My Playlist");
  settle();
  EXPECT_EQ(shell->bodyKind(), BodyKind::video);
  EXPECT_TRUE(shell->isDrawerOpen()) << "the new provider's lists";
}

TEST_F(ShellFixture, ImageCacheWatchdogClearsAboveFourFifths) {
  auto& memory = context().images().memory();
  memory.setLimits(50, 15 * 1024 * 1024);
  for (int count : {40, 41}) {
    memory.clear();
    for (int i = 0; i < count; ++i) {
      QImage image(4, 4, QImage::Format_ARGB32);
      memory.insert(QString::number(i), image);
    }
    advance(30000);
    EXPECT_EQ(memory.count(), count == 40 ? 40 : 0) << count;
  }
}

TEST_F(ShellFixture, APlaybackStartedBeforeTheShellIsShownByTheShellWhichJoinsTheRestore) {
  // The start-up begins the restore and its launch reaches the host while
  // no shell exists yet, with the browse lists' request to open pending.
  const QString url = QStringLiteral("http://127.0.0.1:9/live/1/5");
  remount([this, url] {
    lines.clear();
    host.bridge(context());
    playback.play(url, true);
    VideoControl& control = VideoControl::of(context());
    control.restoreAtStart();
    control.launchVideoURLAndPopContext(url, true, std::nullopt);
    ASSERT_TRUE(toolkit::testing::run_until([this] { return !host.callsOf("setMedia").empty(); }, 5000));
    settle();
  });
  EXPECT_TRUE(said("initState: Joining the playback restore begun at start-up"));
  EXPECT_EQ(lines.count("_startPositionTracking: Position tracking timer started"), 1)
      << "the shell runs the restore's steps no second time";
  EXPECT_EQ(host.callsOf("setMedia").size(), 1u);
  // What the launch would have done with a shell there: the video shown,
  // no drawer over it, the scaffold focused and the compact live sheet
  // half a second later.
  EXPECT_EQ(shell->bodyKind(), BodyKind::video);
  EXPECT_FALSE(shell->drawersOpen());
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");
  advance(400);
  EXPECT_TRUE(shell->bsState().isOpen());
  EXPECT_FALSE(shell->bsState().fullSize());
  advance(2000);
  EXPECT_FALSE(shell->bsState().isOpen());
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");

  // A shell that mounts after no such launch opens no sheet by itself.
  playback.play(QString(), false);
  remount();
  advance(1000);
  EXPECT_FALSE(shell->bsState().isOpen());
}

}  // namespace
}  // namespace app
