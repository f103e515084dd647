// The App Settings page on the real shell's window, driven by keys through
// the window's FocusManager on the fake clock: the arrow order, the slider
// keys and limits, the web server's editors, the list dialogs and the focus
// logs; values are read back from the app settings service.
#include "settings/app_settings.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include "app/window_port_fills.h"
#include "drawer/drawer_environment.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "state/app_config_service.h"
#include "state/globals.h"
#include "ui_support/shell_fixture.h"
#include "utils/preferences.h"

namespace app {
namespace {

// Thirteen settings, each as a pair: the control at an even index, its Reset right after it. The
// first test compares this list with targetLabels() entry by entry, so a control added to the page
// or moved on it needs the same change here.
const QStringList kOrder = {
    "NetworkCacheSlider",     "ResetNetworkCacheButton",     "SortCategoriesSwitch",
    "ResetSortCategoriesButton", "SortChannelsSwitch",        "ResetSortChannelsButton",
    "GuideUpdateSlider",      "ResetGuideUpdateButton",      "UpdateChannelControl",
    "ResetUpdateChannelButton", "ExperimentalSwitch",         "ResetExperimentalButton",
    "ErrorReportingSwitch",   "ResetErrorReportingButton",   "DefaultLangDropdown",
    "ResetDefaultLangButton", "DefaultSubtitleLangDropdown", "ResetDefaultSubtitleLangButton",
    "ThemeSelectionControl",  "ResetThemeButton",            "WebServerPort",
    "ResetWebServerPortButton", "WebServerPassword",          "ResetWebServerPasswordButton",
    "PreferHighQualitySwitch", "ResetPreferHighQualityButton"};

class AppSettingsTest : public testing::ShellFixture {
 protected:
  // Each test gets its own preferences file in a fresh temporary directory, so nothing stored by
  // another test leaks in.
  void SetUp() override {
    ShellFixture::SetUp();
    globals(context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    bool ready = false;
    config().initialize(globals(context()).prefs).then(nullptr, [&ready](const toolkit::Done&) { ready = true; });
    // Only a successful load sets the flag. The loop settles at most 50 times, so a load that
    // fails or never ends makes the assertion fail instead of hanging the test.
    for (int i = 0; i < 50 && !ready; ++i) settle();
    ASSERT_TRUE(ready);
  }
  AppConfigService& config() { return globals(context()).appConfigService(); }
  // Goes through the drawer's own openPage, so the test meets the page as the drawer opens it. The
  // cast gives null for another widget, and EXPECT_NE does not end the test, so callers assert the
  // pointer again before they use it.
  AppSettings* openPage() {
    DrawerEnvironment real;
    fillDrawerEnvironment(context(), real);
    real.openPage("AppSettings", {});
    settle();
    auto* page = qobject_cast<AppSettings*>(navigator().current()->content());
    EXPECT_NE(page, nullptr);
    return page;
  }
  // Down (or up) until `label` has the focus.
  void walkTo(const QString& label) {
    // Presses Down only and relies on the wrap at the end: a lap of the page has 15 stops, so 30
    // presses are enough from any of them. Of the Resets, only the sliders' are stops on this
    // walk. A failed assertion leaves this helper, not the calling test.
    for (int i = 0; i < 30 && focused() != label; ++i) key(Qt::Key_Down);
    ASSERT_EQ(focused(), label);
  }
  // Sends what a held key sends: one plain press, `repeats` auto-repeated presses and one release,
  // so a call with 8 repeats makes nine presses in all.
  void hold(int code, int repeats) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    for (int i = 0; i < repeats; ++i) {
      QKeyEvent again(QEvent::KeyPress, code, Qt::NoModifier, QString(), true);
      // The focus is looked up anew for each event, because a press can move it and a real
      // keyboard's repeats then reach the new widget.
      QApplication::sendEvent(QApplication::focusWidget(), &again);
    }
    QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &up);
    settle();
  }
  QString routeName() { return navigator().current()->name(); }
  QTemporaryDir dir;
};

TEST_F(AppSettingsTest, ArrowsWalkTheRowsAndWrapAndLeftRightReachTheResets) {
  AppSettings* page = openPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->targetLabels(), kOrder);
  EXPECT_EQ(focused(), "NetworkCacheSlider");
  // Up on the first row wraps to the last row's control, not to its Reset, though that Reset is
  // last in kOrder.
  key(Qt::Key_Up);
  EXPECT_EQ(focused(), "PreferHighQualitySwitch");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "NetworkCacheSlider");
  // Down goes from row to row, never from a control to its Reset and back;
  // a slider's Reset (its arrows step the slider) comes after it.
  const QStringList rows = {"NetworkCacheSlider", "ResetNetworkCacheButton", "SortCategoriesSwitch",
                            "SortChannelsSwitch", "GuideUpdateSlider", "ResetGuideUpdateButton",
                            "UpdateChannelControl", "ExperimentalSwitch", "ErrorReportingSwitch",
                            "DefaultLangDropdown", "DefaultSubtitleLangDropdown", "ThemeSelectionControl",
                            "WebServerPort", "WebServerPassword", "PreferHighQualitySwitch"};
  QStringList walk{focused()};
  for (int i = 1; i < rows.size(); ++i) {
    key(Qt::Key_Down);
    walk << focused();
  }
  EXPECT_EQ(walk, rows) << "the text fields hand up and down on";
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "ResetPreferHighQualityButton");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "NetworkCacheSlider") << "from a Reset, down goes on to the next row";
  // Left and right go between a control and its Reset.
  walkTo("ExperimentalSwitch");
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "ResetExperimentalButton");
  key(Qt::Key_Left);
  EXPECT_EQ(focused(), "ExperimentalSwitch");
  // Back closes the page.
  key(Qt::Key_Escape);
  EXPECT_EQ(routeName(), "/");
}

TEST_F(AppSettingsTest, HeldArrowsStepTheSlidersUpToTheirLimits) {
  // Both values are set before the page opens and lie close to the upper limits: 9700 ms is three
  // 100 ms steps below 10000, so the nine presses of the first hold() must stop at the limit after
  // the third.
  config().setNetworkCacheDurationMs(9700);
  config().setGuideUpdateIntervalMs(166LL * 3'600'000);
  AppSettings* page = openPage();
  ASSERT_NE(page, nullptr);
  hold(Qt::Key_Right, 8);
  EXPECT_EQ(config().networkCacheDurationMs(), 10000);
  EXPECT_EQ(page->lineText("CacheDurationLine"), "Cache Duration: 10.0 seconds");
  EXPECT_EQ(focused(), "NetworkCacheSlider");
  key(Qt::Key_Left);
  EXPECT_EQ(config().networkCacheDurationMs(), 9900);
  // 121 presses of 100 ms would take off 12100 ms; from 9900 the lower limit of 300 is met after
  // 96 of them, and the rest change nothing.
  hold(Qt::Key_Left, 120);
  EXPECT_EQ(config().networkCacheDurationMs(), 300);
  EXPECT_EQ(page->lineText("CacheDurationLine"), "Cache Duration: 0.3 seconds");

  walkTo("GuideUpdateSlider");
  hold(Qt::Key_Right, 5);
  EXPECT_EQ(config().guideUpdateIntervalMs(), 168LL * 3'600'000);
  EXPECT_EQ(page->lineText("UpdateIntervalLine"), "Update Interval: 7.0 days");
  // Select shows the hint and changes nothing; the hint goes after 2 s.
  key(Qt::Key_Return);
  EXPECT_TRUE(page->sliderHintShown());
  EXPECT_EQ(config().guideUpdateIntervalMs(), 168LL * 3'600'000);
  advance(2000);
  EXPECT_FALSE(page->sliderHintShown());
  // Right stays on the slider; its Reset is next in the order.
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "GuideUpdateSlider");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "ResetGuideUpdateButton");
  key(Qt::Key_Return);
  EXPECT_EQ(config().guideUpdateIntervalMs(), 14'400'000);
  EXPECT_EQ(page->lineText("UpdateIntervalLine"), "Update Interval: 4.0 hours");
}

TEST_F(AppSettingsTest, WebServerFieldsStoreOnlyValidValues) {
  AppSettings* page = openPage();
  ASSERT_NE(page, nullptr);
  walkTo("WebServerPort");
  struct PortCase {
    const char* text;
    std::int64_t stored;
  };
  // The cases build on each other: a rejected text must leave the port stored before it. 0, 65536
  // and 70000 keep the 1, and the letters and the empty text keep 65535, the highest port allowed.
  for (const PortCase& c : {PortCase{"1", 1}, PortCase{"0", 1}, PortCase{"65536", 1}, PortCase{"70000", 1},
                            PortCase{"65535", 65535}, PortCase{"ab", 65535}, PortCase{"", 65535}}) {
    // The whole text at once, as a paste: typing stores each valid prefix.
    page->portEditor()->selectAll();
    if (QString(c.text).isEmpty()) {
      QTest::keyClick(page->portEditor(), Qt::Key_Backspace);
    } else {
      page->portEditor()->insert(c.text);
    }
    settle();
    EXPECT_EQ(config().webServerPort(), c.stored) << c.text;
  }
  key(Qt::Key_Down);
  ASSERT_EQ(focused(), "WebServerPassword") << "Down goes to the next row, past the port's Reset";
  config().setWebServerPassword("keep");
  struct CodeCase {
    const char* typed;
    const char* stored;
  };
  // These cases build on each other too, and here the text is typed key by key, so the field
  // passes through partial codes. "a" and "AB1" are too short and leave "keep"; "AB1Z" is stored
  // in lower case; "ab!d" never makes four allowed characters, so "ab1z" stays.
  for (const CodeCase& c : {CodeCase{"a", "keep"}, CodeCase{"AB1", "keep"}, CodeCase{"AB1Z", "ab1z"},
                            CodeCase{"ab!d", "ab1z"}, CodeCase{"x9y8q", "x9y8"}}) {
    page->passwordEditor()->selectAll();
    QTest::keyClicks(page->passwordEditor(), c.typed);
    settle();
    EXPECT_EQ(config().webServerPassword(), c.stored) << c.typed;
  }
  EXPECT_EQ(page->passwordEditor()->text(), "x9y8") << "a fifth character cannot be typed";
  page->passwordEditor()->selectAll();
  QTest::keyClick(page->passwordEditor(), Qt::Key_Backspace);
  settle();
  EXPECT_EQ(config().webServerPassword(), "") << "an empty code is stored: a new one comes at the next display";
}

TEST_F(AppSettingsTest, ListDialogsHoldTheBackKeyAndStoreTheChoice) {
  AppSettings* page = openPage();
  ASSERT_NE(page, nullptr);
  walkTo("UpdateChannelControl");
  key(Qt::Key_Return);
  ASSERT_EQ(routeName(), "SelectionDialog");
  EXPECT_TRUE(page->dialogOpen());
  key(Qt::Key_Escape);
  EXPECT_EQ(routeName(), "/app_settings") << "back closes only the dialog";
  EXPECT_FALSE(page->dialogOpen());
  EXPECT_EQ(focused(), "UpdateChannelControl");
  EXPECT_EQ(config().updateChannel(), "");
  key(Qt::Key_Return);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(config().updateChannel(), "beta");
  EXPECT_EQ(page->lineText("UpdateChannelControl"), "Channel: Beta");
  EXPECT_EQ(focused(), "UpdateChannelControl");

  walkTo("DefaultSubtitleLangDropdown");
  EXPECT_EQ(page->lineText("DefaultSubtitleLangDropdown"), "Language: Don't show subtitles");
  key(Qt::Key_Return);
  key(Qt::Key_Down);  // "No preference"
  key(Qt::Key_Return);
  settle();
  // This choice is stored as its own text; only the "Don't show subtitles" entry has the empty
  // string as its stored form.
  EXPECT_EQ(config().defaultSubtitleLanguage(), "No preference");
}

TEST_F(AppSettingsTest, SwitchesToggleOnSelectAndLogFocusDebounced) {
  AppSettings* page = openPage();
  ASSERT_NE(page, nullptr);
  walkTo("ExperimentalSwitch");
  key(Qt::Key_Return);
  EXPECT_TRUE(config().experimental());
  key(Qt::Key_Space);
  EXPECT_FALSE(config().experimental());
  lines.clear();
  toolkit::FocusNode* sort = page->targetNode("SortCategoriesSwitch");
  toolkit::FocusNode* other = page->targetNode("NetworkCacheSlider");
  // The focus swaps every 30 ms and the sort switch gets it at 0, 60 and 120 ms. The first check,
  // at 180 ms, is only 60 ms after the last of these and must find no line. After 100 ms more
  // there must be exactly one line for the three visits, although the focus has meanwhile settled
  // on the slider.
  for (int i = 0; i < 6; ++i) {
    (i % 2 ? other : sort)->requestFocus();
    settle();
    advance(30);
  }
  EXPECT_EQ(lines.filter("Focus: SortCategoriesSwitch").size(), 0);
  advance(100);
  EXPECT_EQ(lines.filter("Focus: SortCategoriesSwitch").size(), 1);
}

}  // namespace
}  // namespace app
