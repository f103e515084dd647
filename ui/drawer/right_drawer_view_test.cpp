// The right drawer in the real home shell, driven by keys through the
// window's FocusManager on the fake clock: what it lists, where the focus
// starts and what every entry does.
#include "drawer/right_drawer_view.h"

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>

#include "app/window_port_fills.h"
#include "catalog/catalog_bootstrap.h"
#include "drawer/drawer_environment.h"
#include "drawer/drawer_menu_model.h"
#include "drawer/menu_row.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "providers/provider_pages.h"
#include "state/globals.h"
#include "ui_support/drawer/fake_plex.h"
#include "ui_support/shell_fixture.h"
#include "utils/preferences.h"

namespace app {
namespace {

// Builds a provider whose address is on the loopback interface. The key under which it is stored
// comes from each test's map literal, not from here, so the two names have to be kept equal by
// hand.
catalog::Provider provider(const QString& name, bool enabled = true) {
  catalog::Provider p;
  p.providerDetail.name = name;
  p.providerDetail.url = "http://127.0.0.1:1";
  p.providerDetail.enabled = enabled;
  return p;
}

// Fills the drawer's data sources and its environment with recorders, so a test can press keys and
// then compare counters and lists instead of watching real effects. Tests change the public
// members before open() to choose what the drawer finds.
class DrawerTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    // Everything from here to the base SetUp() at the end has to be in place first, so that
    // whatever the base starts already finds the drawer factory, the sources and the environment.
    screens.rightDrawer = [](toolkit::WindowContext& c) { return makeRightDrawerView(c); };
    // The file lives in this fixture's temporary directory. GoogleTest builds a new fixture for
    // each test, so stored preferences do not leak from one test into the next.
    globals(context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    LV::Sources s;
    // The explicit return type hands out the member itself; a lambda without it would return a
    // copy. Tests can therefore assign providers after SetUp() and the next read sees the new map.
    s.providers = [this]() -> const catalog::CatalogService::ProviderMap& { return providers; };
    s.bootstrap = [this] { return &bootstrap; };
    s.fetchFilters = [](const QString&) { return toolkit::Future<catalog::ProviderFilters>::ready({}); };
    s.hasClient = [] { return false; };
    context().service<LV>().setSources(s);
    DrawerEnvironment& env = context().service<DrawerEnvironment>();
    // Records a page as its name, plus a colon and the argument if there is one: "AppSettings"
    // without an argument, "AddXstream:TV" for the provider TV.
    env.openPage = [this](const QString& page, const QVariant& argument) {
      pages << page + (argument.toString().isEmpty() ? QString() : ":" + argument.toString());
    };
    // Reads syncAnswer at the time of the call, so a test may change the answer between two
    // refreshes.
    env.startForcedSync = [this] {
      ++syncs;
      return toolkit::Future<SyncStart>::ready(syncAnswer);
    };
    env.resetCoverageBaseline = [this] { ++baselineResets; };
    env.clearHttpCache = [this] {
      ++cacheClears;
      return true;
    };
    // Three files and 2048 bytes are the fixed answer behind the "Deleted 3 cache files (2.0 kB)."
    // toast that SubmenusCloseWithTheDrawer expects.
    env.deleteCacheFiles = [] { return toolkit::Future<CacheFilesFreed>::ready({3, 2048}); };
    env.exitApp = [this] { ++exits; };
    env.about = [this](QWidget*) { ++abouts; };
    env.showWebServer = [this] { ++webServer; };
    ShellFixture::SetUp();
  }

  // Asks the shell afresh on each call instead of keeping a pointer across openings. The result is
  // null without a shell or when the end drawer holds another type of widget.
  RightDrawerView* drawer() { return shell ? qobject_cast<RightDrawerView*>(shell->endDrawerContent()) : nullptr; }
  // Opens the drawer with the Right key and gives it 50 ms of fake time. It has to stay a void
  // function because a failing ASSERT returns without a value, and that return leaves only this
  // helper, not the calling test.
  void open() {
    key(Qt::Key_Right);
    advance(50);
    ASSERT_TRUE(shell->isEndDrawerOpen());
    ASSERT_NE(drawer(), nullptr);
  }
  // Lists the rows by the first line of their labels, so a Plex server labelled with a second line
  // for its user still compares as plain "Living Room". The drawer must be open, since its pointer
  // is used unchecked.
  QStringList menu() {
    QStringList out;
    for (MenuRow* row : drawer()->rows()) out << row->item().label.section('\n', 0, 0);
    return out;
  }
  // Moves down to the entry by keys and selects it.
  void choose(const QString& firstLine) {
    // The limit of 40 presses ends the walk when the entry does not exist, and the assertion below
    // then names the row that held the focus instead. If the entry is already focused, no Down key
    // is sent at all.
    for (int i = 0; i < 40 && focused() != "MenuItem:" + firstLine; ++i) key(Qt::Key_Down);
    ASSERT_EQ(focused(), "MenuItem:" + firstLine);
    key(Qt::Key_Return);
    advance(150);
  }
  QStringList toasts() { return context().toasts().texts(); }


 public:
  // Public because the check functions in EveryEntryRunsItsAction reach the counters through a
  // DrawerTest reference. C++ does not let a derived test class read protected members through a
  // reference to its base.
  QTemporaryDir dir;
  catalog::CatalogService::ProviderMap providers;
  catalog::CatalogBootstrap bootstrap{{}};
  QStringList pages;
  SyncStart syncAnswer = SyncStart::started;
  int syncs = 0, baselineResets = 0, cacheClears = 0, exits = 0, abouts = 0, webServer = 0;
};

// The part of the main menu that does not depend on providers. Tests put the expected provider
// rows in front and compare the whole list, so the order counts, and the "-" rows are compared
// like the others.
const QStringList kMainTail = {"Web Provision", "-", "App Settings", "Refresh Guide Data (EPG)",
                               "Check for Updates", "Acknowledgments", "About", "Reset App",
                               "Cache Management", "-", "Developer Tools", "Exit App"};

// A disabled provider gets no row of its own but still makes "Manage Providers" appear. The focus
// starts on the first listed provider, or on "Add Provider" when none is listed.
TEST_F(DrawerTest, RightArrowOpensTheMenuOverProviderSets) {
  struct Case {
    const char* name;
    catalog::CatalogService::ProviderMap providers;
    QStringList head;
    QString focus;
  };
  const Case cases[] = {
      {"no provider", {}, {"Add Provider"}, "Add Provider"},
      {"all disabled", {{"Off", provider("Off", false)}}, {"Manage Providers", "Add Provider"}, "Add Provider"},
      {"beta and Alpha", {{"beta", provider("beta")}, {"Alpha", provider("Alpha")}},
       {"Manage Providers", "Add Provider", "Alpha", "beta"}, "Alpha"},
  };
  // The map is replaced while the drawer is shut, and the Escape at the end of each pass shuts it
  // again, so each case is read by a fresh opening.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    providers = c.providers;
    open();
    EXPECT_EQ(menu(), c.head + kMainTail);
    EXPECT_EQ(focused(), "MenuItem:" + c.focus);
    // The drawer takes 40 percent of a window 1280 pixels wide, which is 512 pixels.
    EXPECT_EQ(drawer()->width(), 1280 * 40 / 100);
    key(Qt::Key_Escape);
    EXPECT_FALSE(shell->isEndDrawerOpen());
  }
}

// Linked Plex servers get their own heading and rows even with no provider in the map, which is
// why "Manage Providers" is absent from the expected head.
TEST_F(DrawerTest, PlexServersWithTheStoredHomeUser) {
  auto plex = std::make_shared<testing::FakePlex>();
  plex->linked = {{"srv1", "Living Room", {}, std::nullopt}};
  // Set after SetUp() has run but before the first open(), so the drawer finds the fake when it
  // builds its rows.
  context().service<DrawerEnvironment>().plex = plex;
  globals(context()).prefs->setString("plex.home.user.name", "Kim");
  open();
  EXPECT_EQ(menu(), (QStringList{"Add Provider", "Plex Linked Servers", "Living Room"} + kMainTail));
  ASSERT_NE(drawer()->row("Living Room"), nullptr);
  // menu() cuts labels at the line break, so the user's name can be checked only on the full label
  // of the row.
  EXPECT_EQ(drawer()->row("Living Room")->item().label, QString::fromUtf8("Living Room\n \u00b7 Kim"));
  key(Qt::Key_Escape);
  globals(context()).prefs->setString("plex.home.user.name", "");
  open();
  EXPECT_EQ(drawer()->row("Living Room")->item().label, "Living Room");
}

// Each entry is chosen in a fresh drawer and judged by four things: whether the drawer stays open,
// which pages were asked for, which toast appeared and which counter moved.
TEST_F(DrawerTest, EveryEntryRunsItsAction) {
  // An empty toast or an empty check means there is nothing of that sort to compare, and the loop
  // skips it. The list of pages is compared in every case, so an entry that opens a page
  // unexpectedly fails.
  struct Case {
    QString entry;
    bool drawerStays;
    QStringList pages;
    QString toast;
    std::function<bool(DrawerTest&)> check;
  };
  const std::vector<Case> cases = {
      {"App Settings", false, {"AppSettings"}, {}, {}},
      {"Acknowledgments", false, {"AcknowledgementsPage"}, {}, {}},
      {"Add Provider", false, {"AddProviderDialog"}, {}, {}},
      {"Web Provision", false, {}, {}, [](DrawerTest& t) { return t.webServer == 1; }},
      {"About", false, {}, {}, [](DrawerTest& t) { return t.abouts == 1; }},
      {"Refresh Guide Data (EPG)", false, {}, "Guide refresh started.",
       [](DrawerTest& t) { return t.syncs == 1 && t.baselineResets == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.toStdString());
    pages.clear();
    // The checks expect exactly 1, so what an earlier case counted has to be cleared first.
    webServer = abouts = syncs = baselineResets = 0;
    open();
    choose(c.entry);
    EXPECT_EQ(shell->isEndDrawerOpen(), c.drawerStays);
    EXPECT_EQ(pages, c.pages);
    if (!c.toast.isEmpty()) {
      EXPECT_TRUE(toasts().contains(c.toast)) << toasts().join("|").toStdString();
    }
    // Calling an empty std::function throws, so cases without a check must be passed over here.
    if (c.check) {
      EXPECT_TRUE(c.check(*this));
    }
    while (navigator().canPop()) navigator().pop();
    settle();
  }
}

// The baseline is reset when a refresh is already running as well as when one starts, but not when
// the start failed. The expected count is therefore 1 for alreadyRunning and 0 for failed.
TEST_F(DrawerTest, AGuideRefreshSaysWhatTheSyncAnswered) {
  const std::pair<SyncStart, const char*> cases[] = {{SyncStart::alreadyRunning, "A refresh is already running."},
                                                     {SyncStart::failed, "Guide refresh failed."}};
  for (const auto& [answer, text] : cases) {
    syncAnswer = answer;
    baselineResets = 0;
    open();
    choose("Refresh Guide Data (EPG)");
    EXPECT_TRUE(toasts().contains(text)) << toasts().join("|").toStdString();
    EXPECT_EQ(baselineResets, answer == SyncStart::failed ? 0 : 1);
  }
}

TEST_F(DrawerTest, UpdatesInProgressKeepTheDrawerOpen) {
  globals(context()).isOtaUpdateInProgress.setValue(true);
  open();
  choose("Check for Updates");
  EXPECT_TRUE(shell->isEndDrawerOpen());
  EXPECT_TRUE(toasts().contains("An update is already in progress."));
  EXPECT_TRUE(pages.isEmpty());
  globals(context()).isOtaUpdateInProgress.setValue(false);
  // No open() is needed here because the refused attempt left the drawer on screen. With the flag
  // cleared, the same entry now opens its page.
  choose("Check for Updates");
  EXPECT_EQ(pages, QStringList{"OtaUpdateDialog"});
}

// Covers both answers of both confirmations. The two differ in where the focus starts: Exit can be
// confirmed with one press, Reset needs a move to the right first.
TEST_F(DrawerTest, ConfirmationsForResetAndExit) {
  open();
  choose("Exit App");
  // The route's name tells that the confirmation is on top before the next key is sent to it.
  ASSERT_EQ(navigator().current()->name(), "Exit App");
  key(Qt::Key_Escape);  // back closes without effect
  EXPECT_EQ(exits, 0);
  open();
  choose("Exit App");
  key(Qt::Key_Return);  // "Exit" has the focus
  EXPECT_EQ(exits, 1);

  // A destructive confirmation starts on Cancel.
  open();
  choose("Reset App");
  ASSERT_EQ(navigator().current()->name(), "Confirm Reset");
  EXPECT_EQ(focused(), "Cancel");
  key(Qt::Key_Return);
  // Two signs together show that Cancel did its work: the dialog is no longer current and the
  // reset toast did not appear.
  EXPECT_NE(navigator().current()->name(), "Confirm Reset");
  EXPECT_FALSE(toasts().contains("App Resetting..."));
  open();
  choose("Reset App");
  key(Qt::Key_Right);
  ASSERT_EQ(focused(), "Yes, Reset");
  key(Qt::Key_Return);
  EXPECT_TRUE(toasts().contains("App Resetting..."));
}

// The reset deletes the downloads too: the confirmation says how many, how
// large and which, and adds nothing when there are none. Cancel keeps them.
TEST_F(DrawerTest, TheResetConfirmationNamesTheDownloadsItDeletes) {
  const QString question =
      "Are you sure you want to reset the app?\nAll providers and settings will be deleted. This cannot be undone.";
  // Sizes count in decimal units with one digit after the point: 3'120'000 bytes read 3.1 MB. One
  // download is announced without a number, and beyond three titles the rest is counted, so five
  // give "A, B, C and 2 more".
  const struct {
    DownloadsOnDisk held;
    QString text;
  } cases[] = {
      {{}, question},
      {{1, 1'500'000, {"Heat"}}, question + "\nYour download (1.5 MB) will be deleted too: Heat."},
      {{2, 3'120'000, {"Heat", "Alien"}}, question + "\nYour 2 downloads (3.1 MB) will be deleted too: Heat, Alien."},
      {{5, 2'000'000'000, {"A", "B", "C", "D", "E"}},
       question + "\nYour 5 downloads (2.0 GB) will be deleted too: A, B, C and 2 more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    int asked = 0;
    // Set anew in each pass because it captures that pass's counter and case by reference.
    context().service<DrawerEnvironment>().downloadsOnDisk = [&] {
      ++asked;
      return c.held;
    };
    open();
    choose("Reset App");
    ASSERT_EQ(navigator().current()->name(), "Confirm Reset");
    // The downloads are looked up once per confirmation, not once for each part of the text.
    EXPECT_EQ(asked, 1);
    // Searches the labels by their text, which does not depend on how the dialog is laid out. The
    // match is on the whole string, so anything added to the bare question would fail the first
    // case.
    QStringList texts;
    for (const QLabel* label : navigator().current()->content()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(c.text)) << texts.join(" | ").toStdString();
    key(Qt::Key_Return);  // Cancel
    // Fatal, because the next pass would otherwise send its keys to a dialog that is still open.
    ASSERT_NE(navigator().current()->name(), "Confirm Reset");
    EXPECT_FALSE(toasts().contains("App Resetting..."));
  }
}

// The submenu slides in from the right edge over 300 ms and back out
// before the main view returns, on the window's clock.
TEST_F(DrawerTest, SubmenusSlideInAndOutOnTheWindowClock) {
  context().animations().setEnabled(true);
  open();
  // Walks to the row by hand because choose() lets 150 ms pass after the Return key, and the
  // offset has to be read at the very start of the slide.
  for (int i = 0; i < 40 && focused() != "MenuItem:Cache Management"; ++i) key(Qt::Key_Down);
  ASSERT_EQ(focused(), "MenuItem:Cache Management");
  key(Qt::Key_Return);
  ASSERT_TRUE(drawer()->submenuShown());
  EXPECT_DOUBLE_EQ(drawer()->submenuSlideOffset(), 1.0) << "starts one drawer width to the right";
  auto* column = drawer()->findChild<QScrollArea*>();
  ASSERT_NE(column, nullptr);
  // 96 of the 300 ms is about a third of the slide.
  advance(96);
  const double early = drawer()->submenuSlideOffset();
  EXPECT_GT(early, 0.2);
  EXPECT_LT(early, 0.8) << "ease-out: most of the way after a third of the time";
  // The offset is a fraction of the drawer's width: in a drawer of 512 pixels, an offset of 0.5
  // puts the column at x = 256. One pixel of tolerance covers the rounding.
  EXPECT_NEAR(column->x(), early * drawer()->width(), 1.0);
  // Mid-slide the drawer's left edge shows its own card, not the rows.
  const QImage shot = drawer()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(4, shot.height() / 2).rgb(), context().theme().colors().cardColor.rgb());
  // Together with the 96 ms before, this makes 316 ms, just past the end of the slide, so the
  // offset must be exactly zero.
  advance(220);
  EXPECT_EQ(drawer()->submenuSlideOffset(), 0.0);
  EXPECT_EQ(column->x(), 0);
  EXPECT_EQ(focused(), "MenuItem:Back");

  key(Qt::Key_Return);  // the back row
  advance(150);
  EXPECT_TRUE(drawer()->submenuShown()) << "stays on screen while it slides out";
  EXPECT_GT(drawer()->submenuSlideOffset(), 0.0);
  // 150 and 200 ms make 350, past the 300 ms of the slide out, so the main view has to be back.
  advance(200);
  EXPECT_FALSE(drawer()->submenuShown());
  EXPECT_EQ(column->x(), 0);
  // Compares only the last rows, as many as kMainTail has, and leaves the provider part of the
  // menu to other tests.
  EXPECT_EQ(menu().mid(menu().size() - kMainTail.size()), kMainTail);
  // The focus returns to where the main menu starts, not to the "Cache Management" row that opened
  // the submenu.
  EXPECT_EQ(focused(), "MenuItem:Add Provider");
}

// Unlike the test before, this one does not switch animations on, so it checks what submenus
// contain and when they close, not how they move.
TEST_F(DrawerTest, SubmenusCloseWithTheDrawer) {
  open();
  choose("Cache Management");
  ASSERT_TRUE(drawer()->submenuShown());
  EXPECT_EQ(drawer()->submenuTitle(), "Cache Management");
  EXPECT_EQ(menu(), (QStringList{"Back", "Clear EPG Cache", "Clear Image Cache", "Clear All Caches",
                                 "Clear All Cache Files", "Refresh Cache (Force Redownload)"}));
  EXPECT_EQ(focused(), "MenuItem:Back");
  key(Qt::Key_Escape);  // back inside a submenu closes the whole drawer
  EXPECT_FALSE(shell->isEndDrawerOpen());
  open();
  // The drawer forgets the submenu when it closes: reopening starts in the main view.
  EXPECT_FALSE(drawer()->submenuShown());

  choose("Cache Management");
  choose("Clear All Cache Files");
  EXPECT_FALSE(shell->isEndDrawerOpen());
  EXPECT_TRUE(toasts().contains("Deleted 3 cache files (2.0 kB).")) << toasts().join("|").toStdString();

  open();
  choose("Cache Management");
  choose("Clear EPG Cache");
  // Clearing the guide cache also starts a sync. It is the first one in this test, so the counter
  // stands at 1.
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(toasts().contains("Guide refresh started."));

  open();
  choose("Developer Tools");
  choose("Debug Cache");
  // An exact comparison works because none of the entries chosen earlier in this test asked for a
  // page.
  EXPECT_EQ(pages, QStringList{"DebugCachePage"});
  EXPECT_FALSE(shell->isEndDrawerOpen());
}

// The form depends on which detail is filled in: a device id leads to AddHomerun, a playlist
// address to AddM3U, and a provider with neither to AddXstream, whatever its isM3u8 flag says.
TEST_F(DrawerTest, EditProviderOpensTheFormOfTheProvidersKind) {
  auto details = [](bool hls, const QString& m3u, const QString& device) {
    catalog::Provider p = provider("TV");
    p.providerDetail.isM3u8 = hls;
    p.providerDetail.m3uUrl = m3u;
    p.providerDetail.homerunDeviceId = device;
    return p;
  };
  const std::pair<catalog::Provider, const char*> cases[] = {
      {details(true, "", ""), "AddXstream:TV"},  // an HLS panel keeps its credentials' form
      {details(false, "", ""), "AddXstream:TV"},
      {details(false, "http://127.0.0.1/list.m3u", ""), "AddM3U:TV"},
      {details(false, "", "1050ABCD"), "AddHomerun:TV"},
  };
  for (const auto& [p, page] : cases) {
    providers = {{"TV", p}};
    pages.clear();
    open();
    choose("TV");
    EXPECT_FALSE(shell->isEndDrawerOpen());
    ASSERT_EQ(navigator().current()->name(), "ProviderActions");
    EXPECT_EQ(focused(), "Option:Edit Provider");
    key(Qt::Key_Return);
    EXPECT_EQ(pages, QStringList{page});
  }
  // The map still holds the last provider of the loop, so the second option can be tried without
  // setting up another.
  open();
  choose("TV");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "Option:Filter Categories / Channels");
  key(Qt::Key_Return);
  // Looks at the last entry only, since the list still holds the page that the final pass of the
  // loop opened.
  EXPECT_EQ(pages.last(), "FilterDialog:TV");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The real page opener: provider forms and statistics go to their own routes,
// a screen not plugged in yet to its titled placeholder.
class DrawerPagesTest : public testing::ShellFixture {};

// Fills a local environment with the program's own functions instead of the recorders used above,
// then checks the route that each page name leads to.
TEST_F(DrawerPagesTest, ProviderPagesOpenTheirRoutesOthersAPlaceholder) {
  registerProviderPages(context());
  DrawerEnvironment real;
  fillDrawerEnvironment(context(), real);
  struct Case {
    const char* page;
    const char* argument;
    const char* route;
  };
  for (const Case& c : {Case{"AddM3U", "", "/add_m3u"}, Case{"AddXstream", "", "/add_xstream"},
                        Case{"AddHomerun", "", "/add_homerun"}, Case{"ProviderStatsPage", "Panel", "/provider_stats"},
                        Case{"AppSettings", "", "/app_settings"}, Case{"OtaUpdateDialog", "", "/ota_update"}}) {
    real.openPage(c.page, QString::fromLatin1(c.argument));
    // The pushed route is read only after the window has settled.
    settle();
    ASSERT_NE(context().navigator().current(), nullptr) << c.page;
    EXPECT_EQ(context().navigator().current()->name(), c.route) << c.page;
  }
}

}  // namespace
}  // namespace app
