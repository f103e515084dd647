// The provider statistics page: its rows and time texts, and the page on a
// test window with keys through the FocusManager over scripted probes.
#include "providers/provider_stats.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>

#include "catalog/catalog_window.h"
#include "providers/provider_pages.h"
#include "providers/provider_probes.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

// The present is pinned, so no result depends on the clock. `ago(s)` hands over a moment `s`
// seconds before it and `until(s)` one `s` seconds after it.
TEST(ProviderStatsTextTest, AgoUntilAndCounts) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  auto ago = [&](qint64 s) { return ProviderStatsPage::formatAgo(now.addSecs(-s), now); };
  auto until = [&](qint64 s) { return ProviderStatsPage::formatUntil(now.addSecs(s), now); };
  EXPECT_EQ(ago(59), "59s ago");
  // 3,660 s splits into one hour and one minute. At exactly 4 h the text has no minutes part,
  // while 3 h 59 m still shows both.
  EXPECT_EQ(ago(61 * 60), "1h 1m ago");
  EXPECT_EQ(ago(3 * 3600 + 59 * 60), "3h 59m ago");
  EXPECT_EQ(ago(4 * 3600), "4h ago");
  EXPECT_EQ(ago(3 * 86400), "3d ago");
  // Eight days back is written as a calendar date. The expected text is made from the same local
  // time, so the check holds in whatever time zone the test runs.
  EXPECT_EQ(ago(8 * 86400), now.addSecs(-8 * 86400).toString("yyyy-MM-dd"));
  EXPECT_EQ(until(2 * 3600 + 5 * 60), "in 2h 5m");
  EXPECT_EQ(until(30), "in 30s");
  // 25 h gives "in 1d": the hour left over is dropped, not rounded up.
  EXPECT_EQ(until(25 * 3600), "in 1d");
  // A negative offset is a moment 120 s in the past, so `formatUntil` must switch to the "ago"
  // wording.
  EXPECT_EQ(until(-120), "2m ago");
  EXPECT_EQ(ProviderStatsPage::formatCount(0), "0");
  EXPECT_EQ(ProviderStatsPage::formatCount(1234567), "1,234,567");
}

TEST(ProviderStatsTextTest, RowsSayWhatTheyCount) {
  const QDateTime now = QDateTime::currentDateTime();
  ProviderStats empty;
  // Six rows come out even though each figure is zero, so the catalogue rows do not depend on
  // there being anything to count.
  EXPECT_EQ(ProviderStatsPage::rowsFor(empty, now).size(), 6);  // no guide block
  ProviderStats s;
  s.liveCategories = 3;
  s.liveChannels = 1200;
  s.epgChannels = 40;
  s.channelsWithEpg = 30;
  s.epgPrograms = 2500;
  s.channelsWithEpgId = 150;
  s.totalChannels = 200;
  // 7,510 s ahead: 2 h and 5 min, with 10 s over that must not show in "in 2h 5m".
  s.latestProgram = now.addSecs(2 * 3600 + 5 * 60 + 10);
  QStringList metrics;
  QMap<QString, StatsRow> byMetric;
  for (const StatsRow& row : ProviderStatsPage::rowsFor(s, now)) {
    // The list keeps the order of the rows; the map sorts by key, so it serves only for looking a
    // row up by name.
    metrics << row.metric;
    byMetric[row.metric] = row;
  }
  // `mid(6)` skips the catalogue rows. Times left unset in `s`, such as `earliestProgram`, must
  // add no row of their own.
  EXPECT_EQ(metrics.mid(6), (QStringList{"Catalog EPG IDs", "EPG Channels", "Channels with EPG", "EPG Programs",
                                         "Latest Program"}));
  EXPECT_EQ(byMetric["Live Channels"].value, "1,200");
  EXPECT_EQ(byMetric["Catalog EPG IDs"].value, "150/200");
  // 150 of 200 is 0.75, shown with one decimal.
  EXPECT_EQ(byMetric["Catalog EPG IDs"].details, "75.0%");
  EXPECT_EQ(byMetric["Channels with EPG"].value, "30");
  EXPECT_EQ(byMetric["EPG Programs"].value, "2,500");
  EXPECT_EQ(byMetric["Latest Program"].details, "in 2h 5m");
}

class ProviderStatsPageTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    auto owned = std::make_unique<catalog::testing::FakeCatalogStore>();
    catalog::CatalogWindow::Options options;
    // The window takes the store over; the fixture keeps no pointer to it.
    options.store = std::move(owned);
    layer = std::make_unique<catalog::CatalogWindow>(context(), std::move(options));
    catalog::ProviderDetails d;
    d.name = "Panel";
    d.url = "http://127.0.0.1:9/";
    layer->service().putProvider(d);
    auto& caches = layer->bootstrap();
    // 18 categories of 10 channels belong to "Panel", hence the 18 and 180 expected below. The two
    // of "Elsewhere" would make it 20 and 200 if the page did not filter by provider.
    for (int i = 0; i < 20; ++i) {
      catalog::CategorySummaryDto c;
      c.providerName = i < 18 ? "Panel" : "Elsewhere";
      c.channelCount = 10;
      caches.globalCachedCategories.push_back(c);
    }
    caches.globalCachedEpgCoverage.push_back({"Panel", 180, 120});
    ProviderProbes& p = context().service<ProviderProbes>();
    // The probes answer with futures that are already complete, and the counters show how often
    // the page asked.
    p.guideMeta = [this] {
      ++metaReads;
      return toolkit::Future<std::optional<QJsonObject>>::ready(QJsonObject{{"programme_count", 900}});
    };
    p.runGuideRetention = [this] {
      ++retentions;
      // The flag is read at each call, so a test can switch between failure and success while the
      // page is open.
      if (retentionFails) return toolkit::Future<int>::failed({toolkit::FutureError::Kind::Failed, "disk full"});
      return toolkit::Future<int>::ready(1234);
    };
    p.refreshProvider = [this](const QString& name) {
      refreshed << name;
      return toolkit::Future<bool>::ready(refreshAccepted);
    };
    p.syncEnded = [this](const QString&) {
      // Each call puts a fresh promise in place, so a test must complete `syncEnd` after the
      // refresh it belongs to has started; completing it earlier would reach an older promise.
      syncEnd = toolkit::Promise<QString>();
      return syncEnd.future();
    };
    registerProviderPages(context());
  }
  // Pages go first, while the catalogue window they read from still exists; the window goes before
  // the base fixture whose context it was built on.
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    layer.reset();
    ShellFixture::TearDown();
  }
  ProviderStatsPage* page() {
    // Null both when nothing is open and when the current page is of another type, which is how a
    // test sees that the page was left.
    return navigator().current() ? qobject_cast<ProviderStatsPage*>(navigator().current()->content()) : nullptr;
  }
  QStringList toasts() { return context().toasts().texts(); }

  std::unique_ptr<catalog::CatalogWindow> layer;
  int metaReads = 0;
  int retentions = 0;
  bool retentionFails = false;
  bool refreshAccepted = true;
  QStringList refreshed;
  toolkit::Promise<QString> syncEnd;
};

TEST_F(ProviderStatsPageTest, FiguresKeysAndButtons) {
  ASSERT_NE(navigator().pushNamed(kProviderStatsRoute, QString("Panel")), nullptr);
  settle();
  ASSERT_NE(page(), nullptr);
  ASSERT_TRUE(page()->stats().has_value());
  EXPECT_EQ(page()->stats()->liveCategories, 18);
  EXPECT_EQ(page()->stats()->liveChannels, 180);
  EXPECT_EQ(page()->stats()->epgChannels, 180);
  EXPECT_EQ(page()->stats()->channelsWithEpg, 120);
  EXPECT_EQ(page()->stats()->epgPrograms, 900);
  EXPECT_EQ(focused(), "StatsTable");
  key(Qt::Key_Down);
  // When all rows fit the viewport the scroll bar's maximum is 0 and the offset cannot move, so
  // that case passes too.
  EXPECT_EQ(page()->tableOffset() > 0 || page()->findChild<QScrollArea*>("StatsTable")->verticalScrollBar()->maximum() == 0,
            true);
  EXPECT_EQ(focused(), "StatsTable");  // Down scrolls, it does not leave the table
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "ClearBtn");
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "RefreshBtn");
  key(Qt::Key_Left);
  ASSERT_EQ(focused(), "ClearBtn");
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(retentions, 1);
  EXPECT_TRUE(toasts().contains("Provider cache cleared: 1,234 programmes removed")) << toasts().join("|").toStdString();
  // One read came from opening the page, the second from the clearing.
  EXPECT_EQ(metaReads, 2);  // reloaded

  // The second press only has an effect if the button was enabled again after the first action and
  // kept the focus.
  retentionFails = true;
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(toasts().contains("Failed to clear cache: disk full"));

  // A refresh the core does not accept is a failure.
  retentionFails = false;
  refreshAccepted = false;
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(refreshed, QStringList{"Panel"});
  EXPECT_TRUE(toasts().contains("Failed to refresh data: the core did not accept the sync request"));
  EXPECT_FALSE(toasts().contains("Provider data refreshed"));
  refreshAccepted = true;
  advance(6000);
  key(Qt::Key_Return);
  settle();
  EXPECT_FALSE(toasts().contains("Provider data refreshed")) << "accepted, but the sync has not ended";
  // Taken after the press, so the comparison below counts only the read caused by the end of the
  // sync.
  const int readsBeforeEnd = metaReads;
  // An end without text counts as success; the later one with a text is a failure, and that text
  // becomes the reason in the toast.
  syncEnd.complete(QString());
  settle();
  EXPECT_TRUE(toasts().contains("Provider data refreshed"));
  EXPECT_EQ(metaReads, readsBeforeEnd + 1) << "the figures are read again once the data came";
  advance(6000);
  key(Qt::Key_Return);
  settle();
  syncEnd.complete(QStringLiteral("Login failed"));
  settle();
  EXPECT_TRUE(toasts().contains("Failed to refresh data: Login failed"));

  key(Qt::Key_Escape);
  EXPECT_EQ(page(), nullptr);
}

// The guide store's meta counts every provider's guide: beside a second
// provider its counts, times and completion are not this one's figures.
TEST_F(ProviderStatsPageTest, TheStoreWideGuideCountsStayOffAPageBesideAnotherProvider) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // Replaces the probe from `SetUp` before the page opens, because the page reads the meta on
  // opening.
  context().service<ProviderProbes>().guideMeta = [now] {
    return toolkit::Future<std::optional<QJsonObject>>::ready(
        QJsonObject{{"programme_count", 900}, {"completed", true}, {"updated_at", now - 600},
                    {"earliest_start", now - 7200}, {"latest_end", now + 7200}});
  };
  catalog::ProviderDetails other;
  other.name = "Elsewhere";
  other.url = "http://127.0.0.1:9/";
  // Registering the second provider is what matters here: in the test above "Elsewhere" has
  // categories but is not registered, and the 900 programmes are shown.
  layer->service().putProvider(other);
  ASSERT_NE(navigator().pushNamed(kProviderStatsRoute, QString("Panel")), nullptr);
  settle();
  ASSERT_TRUE(page()->stats().has_value());
  EXPECT_EQ(page()->stats()->epgPrograms, 0) << "the store's 900 programmes are not Panel's";
  EXPECT_EQ(page()->stats()->epgChannels, 180) << "Panel's own coverage";
  EXPECT_EQ(page()->stats()->liveCategories, 18);
  EXPECT_EQ(page()->stats()->epgCompleted, std::nullopt) << "the other provider's guide is not Panel's";
  // The expression is true as soon as one of the three times is set, so this demands that all are
  // empty.
  EXPECT_FALSE(page()->stats()->epgUpdated || page()->stats()->earliestProgram || page()->stats()->latestProgram);
}

TEST_F(ProviderStatsPageTest, AnUnknownProviderCannotBeRefreshed) {
  ASSERT_NE(navigator().pushNamed(kProviderStatsRoute, QString("Nobody")), nullptr);
  settle();
  ASSERT_TRUE(page()->stats().has_value());
  EXPECT_EQ(page()->stats()->liveCategories, 0);
  // No sync was heard of, so no "Sync" row comes first and row 0 is a catalogue figure.
  EXPECT_EQ(page()->rows()[0].value, "0");
  settle();
  // Called directly, without the button; the outcome is read from the toasts, and the probe must
  // not have been reached.
  page()->refreshProviderData();
  settle();
  EXPECT_TRUE(toasts().contains("Provider not found: Nobody"));
  EXPECT_TRUE(refreshed.isEmpty());
}

}  // namespace
}  // namespace app
