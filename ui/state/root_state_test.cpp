// Themes, and the orderly exit that runs once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include "app/window_app_state.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "state/app_state.h"
#include "state/globals.h"
#include "state/theme_state.h"
#include "support/ui_test_window.h"
#include "utils/app_exit.h"
#include "utils/logger.h"

namespace app {
namespace {

// The theme values are checked through the same lookup that a stored setting goes through, then a
// counter and a list show which calls to setTheme have an effect.
TEST(ThemeState, StoredNameMatchesExactlyAndTheSameThemeNeitherSavesNorNotifies) {
  ASSERT_EQ(AppTheme::allThemes().size(), 8u);
  EXPECT_EQ(AppTheme::allThemes().front().name, "Orvel Blue");
  EXPECT_EQ(AppTheme::byName("Nordic Ice").primaryColor, QColor::fromRgba(0xFF0097A7));
  // The lookup is case-sensitive, so the lower-case name misses and yields the fall-back.
  EXPECT_EQ(AppTheme::byName("nordic ice").name, "Orvel Blue");
  // The leading B3 is the alpha byte (179 of 255), so this also proves that transparency survives
  // the conversion to QColor.
  EXPECT_EQ(AppTheme::byName("Midnight Dark").secondaryTextColor, QColor::fromRgba(0xB3FFFFFF));

  QStringList saved;
  int notified = 0;
  ThemeState state("Deep Purple", [&saved](const QString& name) { saved << name; });
  state.addListener(nullptr, [&notified] { ++notified; });
  EXPECT_EQ(state.currentTheme().name, "Deep Purple");
  state.setTheme(AppTheme::deepPurple());
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_EQ(notified, 0);
  state.setTheme(AppTheme::byName("Emerald Matrix"));
  EXPECT_EQ(saved, QStringList{"Emerald Matrix"});
  EXPECT_EQ(notified, 1);
}

// The state is wired to the window's services, so each of them is fired once by hand; the sum of 4
// would differ if one were not forwarded or were forwarded twice.
TEST(AppState, NotifiesForEachOfTheFourServicesItAggregates) {
  toolkit::testing::UiTestWindow window;
  toolkit::WindowContext& context = window.context();
  AppState& state = windowAppState(context);
  int notified = 0;
  state.addListener(nullptr, [&notified] { ++notified; });
  Globals& g = globals(context);
  g.appConfigService().notifyListeners();
  g.playbackService().notifyListeners();
  g.navigationService().notifyListeners();
  catalog::CatalogWindow::of(context).service().notifyListeners();
  EXPECT_EQ(notified, 4);
}

TEST(AppExit, RunsOnceEveryStepDespiteFailures) {
  QStringList lines;
  setLoggerObserverForTesting([&lines](char, const QString&, const QString& line) { lines << line; });
  QStringList steps;
  // Left incomplete for now, this promise holds the exit in its first step so that the second
  // request overlaps it.
  toolkit::Promise<toolkit::Done> proxyGone;
  AppExitPorts ports;
  ports.disposeLocalProxy = [&] {
    steps << "dispose";
    return proxyGone.future();
  };
  ports.pausePlayback = [&] {
    steps << "pause";
    // This step fails through its future, while the UI wakelock step below throws directly; the
    // exit has to survive both kinds.
    return toolkit::Future<toolkit::Done>::failed({toolkit::FutureError::Kind::Failed, "no player"});
  };
  ports.releaseUiWakelock = [&] {
    steps << "ui wakelock";
    throw std::runtime_error("not held");
  };
  ports.disableNativeWakelock = [&] {
    steps << "native wakelock";
    return toolkit::Future<bool>::ready(true);
  };
  ports.closeApplication = [&] { steps << "close"; };
  ports.setLifecycleEvent = [&](const QString& text) { steps << text; };
  AppExit exit(std::move(ports));

  auto first = exit.performAppExit();
  exit.performAppExit();
  EXPECT_EQ(lines.filter("AppExit: Exit already in progress, ignoring duplicate request.").size(), 1);
  proxyGone.complete({});
  // The remaining steps may need event loop turns; the limit of 50 turns a hang into a failed
  // assertion.
  for (int i = 0; i < 50 && !first.isReady(); ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(first.isReady());
  // Lifecycle texts and port calls share one list, so their relative order is checked too.
  EXPECT_EQ(steps, (QStringList{"shutdown_requested", "dispose", "pause", "ui wakelock", "native wakelock", "close",
                                "shutdown"}));
  EXPECT_EQ(lines.filter("AppExit: Error while pausing before exit: no player").size(), 1);
  EXPECT_EQ(lines.filter("wakelock disable failed (likely already inactive): not held").size(), 1);
  EXPECT_TRUE(exit.completed());
  exit.performAppExit();
  EXPECT_EQ(lines.filter("AppExit: Exit already completed, ignoring duplicate request.").size(), 1);
  EXPECT_EQ(steps.count("close"), 1);
  // The observer refers to the local list of lines, so it is removed before that list is
  // destroyed.
  setLoggerObserverForTesting(nullptr);
}

}  // namespace
}  // namespace app
