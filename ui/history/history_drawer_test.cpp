// The right drawer's developer tools reach the real diagnostics pages by
// keys: in the home shell on the fake clock, the drawer's own page opener
// pushes each page's route, the page takes the keys and back returns.
#include <QTemporaryDir>

#include "debug/debug_cache_page.h"
#include "debug/debug_log_viewer.h"
#include "debug/epg_coverage_debug_page.h"
#include "drawer/drawer_menu_model.h"
#include "drawer/right_drawer_view.h"
#include "history/history_pages.h"
#include "navigator/route.h"
#include "state/globals.h"
#include "ui_support/shell_fixture.h"
#include "utils/preferences.h"

namespace app {
namespace {

// Drives the shell by key presses alone and checks the route and the focus after each step.
// `SetUp` puts the drawer builder, preferences and data sources in place before the base set-up
// runs, and registers the pages after it. The sources offer an empty provider map and no client,
// so the test brings no catalogue of its own. `choose` walks a menu to an entry and activates it,
// and the test calls it once for the submenu and once for the page.
class HistoryDrawerTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    screens.rightDrawer = [](toolkit::WindowContext& c) { return makeRightDrawerView(c); };
    globals(context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    LV::Sources s;
    // The written return type hands out the member itself; without it the lambda would return a
    // copy.
    s.providers = [this]() -> const catalog::CatalogService::ProviderMap& { return providers; };
    s.bootstrap = [] { return nullptr; };
    s.fetchFilters = [](const QString&) { return toolkit::Future<catalog::ProviderFilters>::ready({}); };
    s.hasClient = [] { return false; };
    context().service<LV>().setSources(s);
    ShellFixture::SetUp();
    registerHistoryPages(context());
  }
  void choose(const QString& firstLine) {
    // The limit of 40 presses turns a missing entry into a failed assertion instead of an endless
    // loop.
    for (int i = 0; i < 40 && focused() != "MenuItem:" + firstLine; ++i) key(Qt::Key_Down);
    ASSERT_EQ(focused(), "MenuItem:" + firstLine);
    key(Qt::Key_Return);
    advance(150);
  }
  QTemporaryDir dir;
  catalog::CatalogService::ProviderMap providers;
};

TEST_F(HistoryDrawerTest, DeveloperToolsOpenTheRealPages) {
  struct Case {
    const char* entry;
    const char* route;
    const char* focus;
  } cases[] = {{"Debug Log", "/debug_log", "SendLogsButton"},
               {"EPG Coverage Debug", "/epg_coverage_debug", "EpgCoverageDebugPage"},
               {"Debug Cache", "/debug_cache", "DebugCachePage"}};
  // Each round must end back at "/", since the next one opens the drawer again with the Right key
  // from there.
  for (const Case& c : cases) {
    key(Qt::Key_Right);
    advance(50);
    ASSERT_TRUE(shell->isEndDrawerOpen()) << c.entry;
    choose("Developer Tools");
    choose(c.entry);
    advance(50);
    ASSERT_NE(navigator().current(), nullptr);
    EXPECT_EQ(navigator().current()->name(), c.route);
    EXPECT_EQ(focused(), c.focus) << c.entry;
    key(Qt::Key_Escape);
    advance(50);
    EXPECT_EQ(navigator().current()->name(), "/") << c.entry;
  }
}

}  // namespace
}  // namespace app
