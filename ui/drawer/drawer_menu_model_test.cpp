/*
 * Drives LV through scripted sources: the fixture's provider map, cached summaries, two promises
 * and a movable clock take the place of the catalogue. Menu tests build the list and compare
 * labels and focus. Recount tests complete the promises and run the event loop until the loading
 * flag is clear before they look at the stored count. The counters for filter requests and
 * notifications show whether a recount was started or held back. A last test checks the icon font
 * on its own.
 */
#include "drawer/drawer_menu_model.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "catalog/catalog_bootstrap.h"
#include "support/event_loop_wait.h"
#include "theme/fonts.h"

namespace app {
namespace {

using catalog::CatalogResult;
using catalog::CategorySummaryDto;
using toolkit::Future;
using toolkit::Promise;

catalog::Provider provider(const QString& name, bool enabled = true) {
  catalog::Provider p;
  p.providerDetail.name = name;
  p.providerDetail.url = "http://127.0.0.1:1";
  p.providerDetail.enabled = enabled;
  return p;
}

CategorySummaryDto live(const QString& provider, const QString& name, qint64 channels) {
  CategorySummaryDto c;
  c.providerName = provider;
  c.providerCategoryId = name;
  c.name = name;
  c.channelCount = channels;
  return c;
}

// A catalogue behind the model: providers, cached summaries, scripted filter
// and category answers, a wall clock the test moves.
class MenuModelTest : public ::testing::Test {
 protected:
  // The lambdas read the fixture's fields at each call, so a test can change providers, answers or
  // the clock after the model exists.
  void SetUp() override {
    LV::Sources s;
    s.providers = [this]() -> const catalog::CatalogService::ProviderMap& { return providers; };
    s.bootstrap = [this] { return &bootstrap; };
    s.fetchFilters = [this](const QString&) {
      ++filterRequests;
      return filters.future();
    };
    s.fetchAllCategories = [this]() -> std::optional<Future<CatalogResult<QList<CategorySummaryDto>>>> {
      if (!clientRuns) return std::nullopt;
      return categories.future();
    };
    s.notifyCatalog = [this] { ++notified; };
    s.nowMs = [this] { return now; };
    model = std::make_unique<LV>(s);
  }
  // Each call is a full menu build, so it can also start a recount for each enabled provider.
  QStringList labels() {
    QStringList out;
    for (const MenuItemData& item : model->getRightMenuItems()) out << item.label;
    return out;
  }
  // The first entry with autofocus, taken from a build of its own; empty when none has it.
  QString focused() {
    for (const MenuItemData& item : model->getRightMenuItems())
      if (item.autofocus) return item.label;
    return {};
  }

  catalog::CatalogService::ProviderMap providers;
  catalog::CatalogBootstrap bootstrap{{}};
  Promise<catalog::ProviderFilters> filters;
  Promise<CatalogResult<QList<CategorySummaryDto>>> categories;
  bool clientRuns = true;
  int filterRequests = 0;
  int notified = 0;
  // Far above the 5000 ms interval: a provider never counted has last time 0, so the first build
  // starts a recount.
  qint64 now = 1'000'000;
  // Declared last and so destroyed first, before the fields its sources point to.
  std::unique_ptr<LV> model;
};

// The entries after the providers, the same in each menu, with both dividers.
const QStringList kTail = {"Add Provider", "-", "App Settings", "Remote Provision", "Refresh Guide Data (EPG)",
                           "Clear EPG Cache", "Clear Image Cache", "Clear All Caches", "Clear All Cache Files",
                           "Refresh Cache (Force Redownload)", "Check for Updates", "Acknowledgments", "About",
                           "Reset App", "Debug Log", "-", "Exit App"};

// Shows that a disabled provider gets no row yet keeps Manage Providers, and that the focus then
// falls to Add Provider. No summaries are cached, so provider labels are bare names.
TEST_F(MenuModelTest, BaseMenuOverProviderSets) {
  struct Case {
    const char* name;
    catalog::CatalogService::ProviderMap providers;
    QStringList head;
    QString focus;
  };
  const Case cases[] = {
      {"no provider", {}, {}, "Add Provider"},
      {"all disabled", {{"Off", provider("Off", false)}}, {"Manage Providers"}, "Add Provider"},
      {"sorted ignoring case", {{"beta", provider("beta")}, {"Alpha", provider("Alpha")}},
       {"Manage Providers", "Alpha", "beta"}, "Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    providers = c.providers;
    EXPECT_EQ(labels(), c.head + kTail);
    EXPECT_EQ(focused(), c.focus);
  }
}

// P's categories hold 1000 and 234 channels, 1234 in all, shown as 1.2K; the 900 guide channels
// are written out in full.
TEST_F(MenuModelTest, CountLinesFromTheCachedSummaries) {
  providers = {{"P", provider("P")}, {"Q", provider("Q")}};
  bootstrap.globalCachedCategoriesByProvider = {{"P", {live("P", "News", 1000), live("P", "Sport", 234)}}};
  catalog::VodCategorySummaryDto movies;
  movies.providerName = "Q";
  movies.itemCount = 120;
  bootstrap.globalCachedVodCategoriesByProvider = {{"Q", {movies}}};
  catalog::EpgCoverageSummaryDto coverage;
  coverage.providerName = "P";
  coverage.channelsWithEpg = 900;
  bootstrap.globalCachedEpgCoverage = {coverage};
  const QStringList all = labels();
  EXPECT_EQ(all[1], "P\n   Channels:1.2K\n   Guide:900");
  EXPECT_EQ(all[2], "Q\n   Movies:120");  // no channel line at 0
}

// Covers each side of the steps: 999 stays as it is, 1000 takes K, 12345 loses its decimals,
// 999999 rounds up into M.
TEST_F(MenuModelTest, CompactNumbers) {
  const std::pair<qint64, const char*> cases[] = {{0, "0"},        {999, "999"},     {1000, "1K"},
                                                  {1234, "1.2K"},  {12345, "12K"},   {123456, "123K"},
                                                  {999999, "1M"},  {1500000, "1.5M"}, {2000000000, "2B"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(LV::compactNumber(value), text) << value;
}

TEST_F(MenuModelTest, FilteredRecountIsThrottledAndShownByTheNextBuild) {
  providers = {{"P", provider("P")}};
  EXPECT_FALSE(labels()[1].contains("Filtered"));  // the first build: nothing counted yet
  labels();
  EXPECT_EQ(filterRequests, 1);  // two builds within 5 s: one recount
  catalog::ProviderFilters hidden;
  hidden.hiddenCategories = {"Adult", "Nowhere"};  // a name without a category adds nothing
  hidden.hiddenChannels = {{"7", {1, 2, 3}}};
  filters.complete(hidden);
  categories.complete(CatalogResult<QList<CategorySummaryDto>>::of(
      {live("P", "Adult", 40), live("Other", "Adult", 500), live("P", "News", 9)}));
  // finishRecount stores the count and notifies in the same call that clears the flag, so both can
  // be checked once the flag is down.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !model->isRecounting("P"); }));
  // 40 for P's Adult category plus 3 single channels. The 500 belong to another provider, and News
  // with its 9 is not hidden.
  EXPECT_EQ(model->filteredCountCache().value("P"), 43);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(labels()[1].endsWith("\n   Filtered:43"));
  EXPECT_EQ(filterRequests, 1);
  // Exactly the interval: the check lets 5000 ms through and holds 4999 back.
  now += 5000;
  labels();
  EXPECT_EQ(filterRequests, 2);
}

// The filters arrive but the category list fails, so no count is stored. A flag left set would
// stop the second recount, and filterRequests would stay at 1.
TEST_F(MenuModelTest, AFailedRecountClearsItsFlagAndIsTriedAgain) {
  providers = {{"P", provider("P")}};
  labels();
  filters.complete({});
  categories.complete(CatalogResult<QList<CategorySummaryDto>>::failure("status 500"));
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !model->isRecounting("P"); }));
  EXPECT_FALSE(model->filteredCountCache().contains("P"));
  now += 5000;
  // A fresh promise, so the second recount does not get the completed answer of the first.
  filters = {};
  labels();
  EXPECT_EQ(filterRequests, 2);
}

// With no client and no list fetched before, the recount falls through to the bootstrap's flat
// globalCachedCategories; the per-provider map behind the Channels line is not used.
TEST_F(MenuModelTest, WithoutAClientTheRecountUsesTheCachedSummaries) {
  clientRuns = false;
  providers = {{"P", provider("P")}};
  bootstrap.globalCachedCategories = {live("P", "Adult", 12)};
  catalog::ProviderFilters hidden;
  hidden.hiddenCategories = {"Adult"};
  filters.complete(hidden);
  labels();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !model->isRecounting("P"); }));
  EXPECT_EQ(model->filteredCountCache().value("P"), 12);
}

// A code point the bundled icon font lacks paints a box beside its entry.
TEST(DrawerMenuIcons, EveryMenuIconIsInTheBundledIconFont) {
  if (!toolkit::iconFontAvailable()) GTEST_SKIP() << "the icon font is not installed";
  const QFontMetrics metrics(toolkit::iconFont(24));
  // Kept by hand: a constant added to menu_icons is not tested until it is entered here.
  const struct {
    const char* name;
    char32_t code;
  } icons[] = {
      {"kAdd", menu_icons::kAdd},
      {"kSettingsInputComponent", menu_icons::kSettingsInputComponent},
      {"kSettingsApplications", menu_icons::kSettingsApplications},
      {"kSettingsRemote", menu_icons::kSettingsRemote},
      {"kRefresh", menu_icons::kRefresh},
      {"kDeleteSweep", menu_icons::kDeleteSweep},
      {"kBrokenImage", menu_icons::kBrokenImage},
      {"kCleaningServices", menu_icons::kCleaningServices},
      {"kDeleteForever", menu_icons::kDeleteForever},
      {"kSync", menu_icons::kSync},
      {"kSystemUpdate", menu_icons::kSystemUpdate},
      {"kInfoOutline", menu_icons::kInfoOutline},
      {"kInfo", menu_icons::kInfo},
      {"kDangerous", menu_icons::kDangerous},
      {"kReport", menu_icons::kReport},
      {"kExitToApp", menu_icons::kExitToApp},
      {"kCloud", menu_icons::kCloud},
      {"kConstruction", menu_icons::kConstruction},
      {"kAnalytics", menu_icons::kAnalytics},
      {"kStorage", menu_icons::kStorage},
      {"kPlayCircleOutline", menu_icons::kPlayCircleOutline},
      {"kCalendarToday", menu_icons::kCalendarToday},
      {"kImage", menu_icons::kImage},
      {"kEdit", menu_icons::kEdit},
      {"kFilterList", menu_icons::kFilterList},
      {"kBarChart", menu_icons::kBarChart},
      {"kChevronRight", menu_icons::kChevronRight},
      {"kArrowBack", menu_icons::kArrowBack},
      {"kClose", menu_icons::kClose},
      {"kError", menu_icons::kError},
      {"kPerson", menu_icons::kPerson},
      {"kCheck", menu_icons::kCheck},
      {"kCheckCircle", menu_icons::kCheckCircle},
      {"kLiveTv", menu_icons::kLiveTv},
      {"kMovie", menu_icons::kMovie},
      {"kTv", menu_icons::kTv},
      {"kMusicNote", menu_icons::kMusicNote},
      {"kPhoto", menu_icons::kPhoto},
      {"kFolder", menu_icons::kFolder},
      {"kDelete", menu_icons::kDelete},
  };
  // EXPECT lets the loop go on after a miss, so one run names each icon that is absent.
  for (const auto& icon : icons) EXPECT_TRUE(metrics.inFontUcs4(icon.code)) << icon.name;
}

}  // namespace
}  // namespace app
