// The category and channel filters against the real core over the fixture
// catalogue: the window's worker and stores in a private folder, its local
// server on a loopback port, the fixture panel as the provider, keys through
// the window's FocusManager. What the core holds is read back with its own
// filters route.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "filters/channel_filter_page.h"
#include "filters/filter_dialog.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "services/local_vod_proxy_manager.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/expect_future.h"
#include "worker/native_worker.h"

namespace app {
namespace {

using testing::valueOf;

// Each test starts with a fully synced provider and drives the real dialog by keys, then compares
// what the dialog shows with what coreFilters() reads back from the core. The usual path is
// openDialog(), some keys, leave() with an answer, closed(), then coreFilters(). Opening the
// dialog again after a save also checks the way back, since the new dialog loads its state from
// the core.
class FilterDialogCoreTest : public ::testing::Test {
 protected:
  // Called from SetUp() and not from a constructor, so an override in a derived fixture takes
  // effect before the panel is built.
  virtual catalog_fixture::FixtureOptions fixtureOptions() { return {}; }
  // The order matters: the temporary home is set before the window and its stores exist, and the
  // settings database is installed before initialize() runs. The plain "/" page pushed at the end
  // is the bottom of the route stack, which closed() later looks for.
  void SetUp() override {
    fixture = std::make_unique<catalog_fixture::CatalogFixture>(fixtureOptions());
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    Globals& g = globals(ctx);
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, dir));
    NativeWorker& worker = NativeWorker::instance(ctx);
    g.appConfigService().setSettingsDatabase(std::make_shared<WorkerSettingsDatabase>(worker));
    valueOf(g.appConfigService().initialize(g.prefs));
    ctx.navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    synced();
  }
  // The proxy is disposed while the window's context still exists, and the window goes before the
  // environment variables are unset. The null check covers a SetUp() that stopped before creating
  // the window.
  void TearDown() override {
    if (window) valueOf(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  void synced() {
    toolkit::WindowContext& ctx = window->context();
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    valueOf(layer.service().initialize(globals(ctx).prefs));
    catalog::ProviderDetails d;
    d.name = "Fixture Panel";
    d.url = QString::fromStdString(fixture->panel().url);
    d.username = QString::fromStdString(fixture->panel().username);
    d.password = QString::fromStdString(fixture->panel().password);
    layer.service().putProvider(d);
    valueOf(layer.service().saveProviderDetails(globals(ctx).prefs));
    QStringList phases;
    // Subscribed before startForProviders(), so a "coreReady" sent during the start is not missed.
    // The failure message prints the phases seen so far.
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    valueOf(layer.startForProviders({{"Fixture Panel", d}}));
    ASSERT_NE(layer.client(), nullptr);
    layer.bootstrap().initCatalogEventBridge();
    ASSERT_TRUE(toolkit::testing::run_until([&] { return phases.contains("coreReady"); }, 120000))
        << phases.join(",").toStdString();
  }

  toolkit::WindowContext& ctx() { return window->context(); }
  catalog::CatalogClient& client() { return catalog::CatalogClient::instance(ctx()); }
  catalog::ProviderId providerId() { return valueOf(client().getProviderId("Fixture Panel")).value(); }
  // What the core holds now.
  QJsonObject coreFilters() { return valueOf(client().fetchFilters(providerId())).value(); }

  // One key press with its consequences: settle() runs the events it posted, so the caller can
  // check the result on the next line.
  void key(int code) {
    window->tap(code);
    settle();
  }
  // Handling one event can post another, hence several rounds. Deferred deletes are sent by hand
  // because processEvents() outside a running event loop does not deliver them, and closed pages
  // would otherwise linger.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  QString top() { return ctx().navigator().current()->name(); }
  // Waits with the window's clock moving, so its settle timers run.
  bool until(const std::function<bool()>& condition, int timeout_ms) {
    // Each step moves the window's clock by 50 ms and then waits up to 50 ms of real time, so
    // 30000 allows at most 600 steps. The check after the loop counts a condition that came true
    // in the last step.
    for (int waited = 0; waited < timeout_ms && !condition(); waited += 50) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(condition, 50);
    }
    return condition();
  }

  // Returns once the filters are loaded and the list has focus; keys sent earlier would not reach
  // the list. It uses EXPECT because the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  FilterDialog* openDialog() {
    FilterDialog::open(ctx(), "Fixture Panel");
    auto* dialog = qobject_cast<FilterDialog*>(ctx().navigator().current()->content());
    EXPECT_TRUE(toolkit::testing::run_until([&] { return dialog->loaded() && dialog->listNode()->hasFocus(); }));
    EXPECT_GE(dialog->categories().size(), 4);
    return dialog;
  }
  // Opens the channels of the row selected in the dialog, so callers move the selection there
  // first.
  ChannelFilterPage* openChannels() {
    key(Qt::Key_Right);
    EXPECT_EQ(top(), "/channel_filter");
    auto* page = qobject_cast<ChannelFilterPage*>(ctx().navigator().current()->content());
    EXPECT_TRUE(toolkit::testing::run_until([&] { return page->loaded() && page->listNode()->hasFocus(); }));
    // The save question must come up, so callers make an edit first. The button is found by its
    // object name, which equals the answer. A save finishes asynchronously, so callers wait with
    // closed() before they read the core.
    return page;
  }
  // Leaves the dialog and answers the save question with `answer`.
  void leave(const QString& answer) {
    key(Qt::Key_Escape);
    ASSERT_EQ(top(), "SaveChangesDialog");
    QWidget* button = ctx().navigator().current()->content()->findChild<QWidget*>(answer);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  bool closed() {
    return toolkit::testing::run_until([&] { return top() == "/"; }, 30000);
  }

  // Declared first and so destroyed last: the folder outlives the fixture and the window that use
  // files in it.
  QTemporaryDir dir;
  std::unique_ptr<catalog_fixture::CatalogFixture> fixture;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
};

TEST_F(FilterDialogCoreTest, HidingACategoryShowsItsChannelsAgainAndShowingItRestoresIt) {
  FilterDialog* dialog = openDialog();
  const catalog::CategorySummaryDto first = dialog->categories().front();
  ChannelFilterPage* page = openChannels();
  ASSERT_GE(page->channels().size(), 2);
  EXPECT_EQ(page->channels().size(), first.channelCount);
  const qint64 a = page->channels()[0].streamId;
  const qint64 b = page->channels()[1].streamId;
  // Return toggles the first row and Select the second, so two channels are hidden. A category of
  // 12 channels must then read "10 of 12 channels visible".
  key(Qt::Key_Return);
  key(Qt::Key_Down);
  key(Qt::Key_Select);  // the whole select set toggles
  key(Qt::Key_Escape);
  ASSERT_EQ(top(), kFilterDialogRoute);
  EXPECT_EQ(dialog->rowSubtitle(0),
            QString("%1 of %2 channels visible").arg(first.channelCount - 2).arg(first.channelCount));
  leave("Save");
  ASSERT_TRUE(closed());
  QJsonArray stored = coreFilters().value("hiddenChannels").toObject().value(first.providerCategoryId).toArray();
  // Array comparison is ordered, so the ids must be stored in the page's order with nothing added.
  EXPECT_EQ(stored, (QJsonArray{a, b}));

  // Hiding the category drops its single choices: the core hides it by name
  // and shows those channels again.
  dialog = openDialog();
  EXPECT_EQ(dialog->hiddenChannels().value(first.providerCategoryId), (QList<qint64>{a, b}));
  key(Qt::Key_Return);
  EXPECT_TRUE(dialog->hiddenCategories().contains(first.name));
  leave("Save");
  ASSERT_TRUE(closed());
  QJsonObject now = coreFilters();
  EXPECT_EQ(now.value("hiddenCategories").toArray(), QJsonArray{first.name});
  // The category's key itself must be gone; an empty list left under it would fail here.
  EXPECT_FALSE(now.value("hiddenChannels").toObject().contains(first.providerCategoryId));

  // Showing it again.
  dialog = openDialog();
  key(Qt::Key_Return);
  leave("Save");
  ASSERT_TRUE(closed());
  EXPECT_TRUE(coreFilters().value("hiddenCategories").toArray().isEmpty());
}

// Movies and series are hidden like live categories; the window hears of it
// from the core (not from the dialog) and the flag outlives a forced sync.
TEST_F(FilterDialogCoreTest, AMovieCategoryHiddenIsHeardOfAndOutlivesASync) {
  FilterDialog* dialog = openDialog();
  // kinds() runs parallel to categories(), so the index of the first movie kind is also its row in
  // the list. indexOf() gives -1 when there is none.
  const int movies = int(dialog->kinds().indexOf(catalog::ContentType::Vod));
  ASSERT_GE(movies, 0) << "the dialog offers movie categories";
  EXPECT_GE(dialog->kinds().indexOf(catalog::ContentType::Series), 0);
  const catalog::CategorySummaryDto category = dialog->categories()[movies];
  EXPECT_EQ(dialog->rowSubtitle(movies), QString("%1 movies").arg(category.channelCount));
  // Asks the core afresh on each call. The provider name is compared too, since another provider
  // could have a category of the same name.
  auto listed = [&] {
    const auto answer = valueOf(client().fetchVodCategories());
    const QList<catalog::VodCategorySummaryDto> movies = answer.value();
    return std::any_of(movies.begin(), movies.end(), [&](const catalog::VodCategorySummaryDto& c) {
      return c.name == category.name && c.providerName == "Fixture Panel";
    });
  };
  ASSERT_TRUE(listed());
  // The selection starts at row 0, so reaching row n takes n presses.
  for (int i = 0; i < movies; ++i) key(Qt::Key_Down);
  key(Qt::Key_Return);
  ASSERT_TRUE(dialog->hiddenCategories().contains(category.name));
  QStringList phases;
  catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx());
  auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
  leave("Save");
  ASSERT_TRUE(closed());
  EXPECT_TRUE(coreFilters().value("hiddenCategories").toArray().contains(category.name));
  // Uses until() and not run_until(), because the window's settle timers need its clock to
  // advance.
  ASSERT_TRUE(until([&] { return phases.contains("catalogChanged"); }, 30000))
      << phases.join(",").toStdString();
  EXPECT_FALSE(listed());

  // Cleared so that only a "fullReady" from the forced sync below can end the wait.
  phases.clear();
  ASSERT_TRUE(valueOf(client().refreshCatalog(true)));
  ASSERT_TRUE(toolkit::testing::run_until([&] { return phases.contains("fullReady"); }, 120000))
      << phases.join(",").toStdString();
  EXPECT_FALSE(listed()) << "still hidden after the sync";
  EXPECT_TRUE(coreFilters().value("hiddenCategories").toArray().contains(category.name));
}

TEST_F(FilterDialogCoreTest, NoOpSaveDiscardAndAFailedSave) {
  // Toggled twice: asked, saved, nothing changes in the core.
  FilterDialog* dialog = openDialog();
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  key(Qt::Key_Return);
  // The flag records that something was toggled, not that the result differs, so the save question
  // still appears after two toggles that cancel out.
  EXPECT_TRUE(dialog->hasChanges());
  leave("Save");
  ASSERT_TRUE(closed());
  EXPECT_TRUE(coreFilters().value("hiddenCategories").toArray().isEmpty());

  // Discard restores the loaded state and writes nothing.
  dialog = openDialog();
  key(Qt::Key_Return);
  leave("Discard");
  ASSERT_TRUE(closed());
  EXPECT_TRUE(coreFilters().value("hiddenCategories").toArray().isEmpty());

  // Cancel stays with the edits.
  dialog = openDialog();
  const QString name = dialog->categories().front().name;
  key(Qt::Key_Return);
  leave("Cancel");
  EXPECT_EQ(top(), kFilterDialogRoute);
  EXPECT_TRUE(dialog->hiddenCategories().contains(name));

  // A save the core cannot take (the provider is gone) keeps the dialog and
  // its edits; nothing is reported as saved.
  const int port = valueOf(LocalVodProxyManager::instance(ctx()).ensureProxy());
  // The provider is deleted straight through the core's local server, behind the open dialog,
  // whose edits are still pending after Cancel.
  const QUrl remove(QStringLiteral("http://127.0.0.1:%1/api/v1/providers/%2").arg(port).arg(providerId().value()));
  ASSERT_EQ(valueOf(ctx().rest().send("DELETE", remove, {}, {}, toolkit::Millis(8000))).status, 200);
  leave("Save");
  // Expected to run the full 3 seconds: a dialog that closes late would be caught as well.
  EXPECT_FALSE(toolkit::testing::run_until([&] { return top() == "/"; }, 3000));
  EXPECT_EQ(top(), kFilterDialogRoute);
  EXPECT_TRUE(dialog->hasChanges());
  EXPECT_TRUE(dialog->hiddenCategories().contains(name));
}

// A category of more than 1000 channels: the page lists the first 1000, in
// the core's order, and a change to the last of them is saved.
class ThousandChannelFilterTest : public FilterDialogCoreTest {
 protected:
  catalog_fixture::FixtureOptions fixtureOptions() override {
    catalog_fixture::FixtureOptions options;
    // The first category gets one channel more than the page lists, the smallest size that shows
    // the limit.
    options.channels = 2860;  // 1430 on the panel, 1001 in its first category
    options.guide_hours_before = 1;
    options.guide_hours_after = 3;
    return options;
  }
};

TEST_F(ThousandChannelFilterTest, ListsTheFirstThousandAndSavesAChangeToTheLast) {
  FilterDialog* dialog = openDialog();
  ASSERT_GE(dialog->categories().front().channelCount, 1001);
  ChannelFilterPage* page = openChannels();
  ASSERT_EQ(page->channels().size(), 1000);
  // Five presses more than there are rows: the selection must stop at index 999, while wrapping
  // round would end at 5. Plain taps with one settle() at the end save a settle per key.
  for (int i = 0; i < 1005; ++i) window->tap(Qt::Key_Down);
  settle();
  EXPECT_EQ(page->selectedIndex(), 999);
  const qint64 last = page->channels().back().streamId;
  key(Qt::Key_Space);
  key(Qt::Key_Escape);
  leave("Save");
  ASSERT_TRUE(closed());
  const QJsonObject now = coreFilters();
  QJsonArray all;
  // Gathers the ids of every category, so a channel hidden by mistake anywhere would fail the
  // comparison.
  for (const QJsonValue& ids : now.value("hiddenChannels").toObject()) {
    for (const QJsonValue& id : ids.toArray()) all.append(id);
  }
  EXPECT_EQ(all, QJsonArray{last});
}

}  // namespace
}  // namespace app
