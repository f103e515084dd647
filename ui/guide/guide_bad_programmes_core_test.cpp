// Bad programme data through the whole path: the panel of the fixture
// catalogue serves a guide whose News 1 has a zero-length programme and one
// whose stop comes before its start, and whose News 2 has one programme of a
// day that began five hours ago. The real core imports it; the guide's rows
// and pane show what it kept.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "catalog/catalog_client.h"
#include "catalog_fixture.h"
#include "guide/channel_info_pane.h"
#include "guide/guide.h"
#include "guide/guide_catalog.h"
#include "guide/guide_list.h"
#include "guide/guide_operations.h"
#include "guide/guide_row_layout.h"
#include "services/local_vod_proxy_manager.h"
#include "support/event_loop_wait.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/expect_future.h"
#include "ui_support/guide/guide_harness.h"
#include "utils/error_handler.h"

namespace app::guide {
namespace {

using namespace std::chrono_literals;
using app::testing::valueOf;

std::string programme(const std::string& channel, qint64 start, qint64 stop, const std::string& title) {
  const auto stamp = [](qint64 s) {
    return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString("yyyyMMddHHmmss").toStdString() + " +0000";
  };
  return "<programme channel=\"" + channel + "\" start=\"" + stamp(start) + "\" stop=\"" + stamp(stop) +
         "\"><title>" + title + "</title></programme>";
}

TEST(GuideBadProgrammesCore, NoLengthProgrammesAreNotDrawnAndADayLongOneCoversTheWindow) {
  catalog_fixture::CatalogFixture fixture;
  const qint64 now = QDateTime::currentSecsSinceEpoch() / 60 * 60 + 5;
  const qint64 grid = getFirstGuideDateTime(QDateTime::fromSecsSinceEpoch(now)).toSecsSinceEpoch();
  const std::string guide = "<?xml version=\"1.0\"?><tv>" + programme("news-1.panel", grid, grid, "Zero") +
                            programme("news-1.panel", grid + 2400, grid + 2100, "Stop before start") +
                            programme("news-1.panel", grid + 3000, grid + 3600, "Valid") +
                            programme("news-2.panel", grid - 5 * 3600, grid + 19 * 3600, "All day") + "</tv>";
  fixture.server("Fixture Panel").script("/xmltv.php", testing_support::reply(200, guide, "application/xml"));

  QTemporaryDir dir;
  ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(dir));
  ErrorHandler::setToastPresenter([](const QString&) {});
  auto h = std::make_unique<testing::GuideHarness>(QDateTime::fromSecsSinceEpoch(now));
  toolkit::WindowContext& ctx = h->context();
  ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx, dir));
  catalog::ProviderDetails details;
  details.name = "Fixture Panel";
  details.url = QString::fromStdString(fixture.panel().url);
  details.username = QString::fromStdString(fixture.panel().username);
  details.password = QString::fromStdString(fixture.panel().password);
  catalog::CatalogClient* client = valueOf(catalog::CatalogClient::startForProviders(ctx, {{"Fixture Panel", details}}));
  ASSERT_NE(client, nullptr);
  ClientGuideCatalog adapter(*client);
  h->state().ports.catalog = [&adapter]() -> GuideCatalog* { return &adapter; };

  // The sync has landed when News is listed and News 2's day is in the guide.
  qint64 newsId = -1;
  const QDateTime from = QDateTime::fromSecsSinceEpoch(grid), to = from.addSecs(3 * 3600);
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        const auto categories = valueOf(client->fetchCategories());
        for (const auto& category : categories.value()) {
          if (category.name == "News") newsId = category.id;
        }
        if (newsId < 0) return false;
        const auto batch = valueOf(client->fetchEpgBatch({"news-2.panel"}, from, to));
        return batch.hasValue() && !batch.value().value("news-2.panel").isEmpty();
      },
      240000));
  // The core kept News 1's valid programme only.
  const auto kept = valueOf(client->fetchEpgBatch({"news-1.panel"}, from.addSecs(-3600), to)).value();
  QStringList titles;
  for (const auto& event : kept.value("news-1.panel")) titles << event.title;
  EXPECT_EQ(titles, QStringList{"Valid"});

  GuideParams params;
  params.providerName = "Fixture Panel";
  params.providerCategoryId = "1";
  params.categoryId = newsId;
  params.embedded = true;
  Guide* shown = h->open(params);
  h->advance(200ms);
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        h->settle();
        const auto cells = shown->list()->cellsOfRow(1);
        return !cells.isEmpty() && cells[0].title == "All day";
      },
      30000));
  // News 1: an empty cell up to "Valid", no cell for the two without length.
  const auto first = shown->list()->cellsOfRow(0);
  ASSERT_GE(first.size(), 2) << (first.isEmpty() ? std::string() : first[0].title.toStdString());
  EXPECT_FALSE(first[0].programme);
  EXPECT_EQ(first[1].title, "Valid");
  for (const auto& cell : first) {
    EXPECT_NE(cell.title, "Zero");
    EXPECT_NE(cell.title, "Stop before start");
  }
  // News 2: one cell over the whole window, and the pane names it.
  const auto second = shown->list()->cellsOfRow(1);
  ASSERT_EQ(second.size(), 1);
  double strip = 0;
  for (const auto& cell : first) strip += cell.width;
  EXPECT_NEAR(second[0].width, strip, 1e-6);
  h->tap(Qt::Key_Down);
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        h->advance(250ms);
        return shown->pane()->title() == "All day";
      },
      30000))
      << shown->pane()->title().toStdString();

  fixture.server("Fixture Panel").release();
  valueOf(LocalVodProxyManager::instance(ctx).dispose());
  h.reset();
  ErrorHandler::setToastPresenter(nullptr);
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace app::guide
