// The guide over the real core: its worker and stores in a private folder,
// its local server on a loopback port, an Xtream panel stub on loopback with
// a category of 1,100 channels (guide ids on odd ones only, a catch-up
// channel) and an XMLTV guide of half-hour programmes around the real now.
// The guide pages through "/catalog/items", paints rows from "/epg/batch",
// steps by the core's programmes and plays the catch-up channel with its
// archive; keys go through the window's FocusManager on a fake clock set to
// the real now.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "catalog/catalog_client.h"
#include "catalog/testing/log_lines.h"
#include "guide/guide_catalog.h"
#include "guide/guide_list.h"
#include "guide/guide_operations.h"
#include "guide/testing/guide_harness.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "testing/core_window_stores.h"
#include "testing/event_loop_wait.h"
#include "testing/expect_future.h"
#include "testing/fake_catalog_server.h"
#include "utils/db_paths.h"
#include "utils/error_handler.h"
#include "utils/preferences.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace app::guide {
namespace {

constexpr int kBigCategory = 1100;
constexpr int kGuideChannels = 200;  // odd stream ids below this carry programmes

using app::testing::valueOf;

std::string xmltvTime(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyyMMddHHmmss").toStdString() + " +0000";
}

std::string liveStreams() {
  std::string out = "[";
  for (int i = 1; i <= kBigCategory + 20; ++i) {
    if (i > 1) out += ",";
    const std::string id = std::to_string(i);
    const std::string category = i <= kBigCategory ? "1" : "2";
    const std::string epg = i % 2 == 1 ? "ch" + id : "";
    const std::string archive = i == 5 ? R"(,"tv_archive":1,"tv_archive_duration":3)" : "";
    out += R"({"name":"Channel )" + std::string(i < 1000 ? (i < 100 ? (i < 10 ? "000" : "00") : "0") : "") + id +
           R"(","stream_id":)" + id + R"(,"category_id":")" + category + R"(","epg_channel_id":")" + epg + "\"" +
           archive + "}";
  }
  return out + "]";
}

std::string guideDocument(qint64 now) {
  const qint64 first = (now / 1800) * 1800 - 6 * 3600;
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><tv>)";
  for (int i = 1; i < kGuideChannels; i += 2) {
    out += R"(<channel id="ch)" + std::to_string(i) + R"("><display-name>Channel )" + std::to_string(i) +
           "</display-name></channel>";
  }
  for (int i = 1; i < kGuideChannels; i += 2) {
    for (int slot = 0; slot < 60; ++slot) {
      const qint64 start = first + slot * 1800;
      out += R"(<programme start=")" + xmltvTime(start) + R"(" stop=")" + xmltvTime(start + 1800) +
             R"(" channel="ch)" + std::to_string(i) + R"("><title>Show )" + std::to_string(i) + "-" +
             std::to_string(slot) + "</title></programme>";
    }
  }
  return out + "</tv>";
}

class GuideCoreTest : public ::testing::Test {
 protected:
  static QDateTime realNow() {
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 60 * 60 + 5);
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(dir));
    ErrorHandler::setToastPresenter([](const QString&) {});
    const std::string streams = liveStreams();
    const std::string guideText = guideDocument(now.toSecsSinceEpoch());
    testing_support::FakeCatalogue catalogue;
    catalogue.live = 1;
    catalogue.categories = 2;
    panel.set_catalogue(catalogue);
    panel.set_content([streams, guideText](const testing_support::RecordedRequest&,
                                           const std::string& key) -> std::optional<testing_support::CannedResponse> {
      if (key == "get_live_streams") return testing_support::reply(200, streams, "application/json");
      if (key == "/xmltv.php") return testing_support::reply(200, guideText, "application/xml");
      return std::nullopt;
    });

    h = std::make_unique<testing::GuideHarness>(now);
    toolkit::WindowContext& ctx = h->context();
    ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx, dir));

    catalog::ProviderDetails details;
    details.name = "Panel";
    details.url = QString::fromStdString(panel.base_url());
    details.username = "user";
    details.password = "pass";
    client = valueOf(catalog::CatalogClient::startForProviders(ctx, {{"Panel", details}}));
    ASSERT_NE(client, nullptr);
    adapter = std::make_unique<ClientGuideCatalog>(*client);
    h->state().ports.catalog = [this]() -> GuideCatalog* { return adapter.get(); };

    // The sync has landed when the big category is full and its guide is in.
    ASSERT_TRUE(toolkit::testing::run_until(
        [&] {
          if (categoryId < 0) {
            const auto categories = valueOf(client->fetchCategories());
            for (const auto& category : categories.value()) {
              if (category.providerCategoryId == "1") categoryId = category.id;
            }
            return false;
          }
          if (valueOf(client->getChannels(categoryId, 1, kBigCategory - 1)).value().isEmpty()) return false;
          const auto batch = valueOf(client->fetchEpgBatch({"ch1"}, now, now.addSecs(3600)));
          return batch.hasValue() && !batch.value().value("ch1").isEmpty();
        },
        120000))
        << "category " << categoryId;
  }
  void TearDown() override {
    if (h) valueOf(LocalVodProxyManager::instance(h->context()).dispose());
    h.reset();
    ErrorHandler::setToastPresenter(nullptr);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  GuideParams params(std::optional<QString> initial = std::nullopt) {
    GuideParams p;
    p.providerName = "Panel";
    p.providerCategoryId = "1";
    p.categoryId = categoryId;
    p.initialStreamId = std::move(initial);
    p.embedded = true;
    return p;
  }
  bool waitFor(const std::function<bool()>& condition) { return toolkit::testing::run_until(condition, 30000); }

  QDateTime now = realNow();
  QTemporaryDir dir;
  testing_support::FakeCatalogServer panel{"user", "pass"};
  std::unique_ptr<testing::GuideHarness> h;
  catalog::CatalogClient* client = nullptr;
  std::unique_ptr<ClientGuideCatalog> adapter;
  qint64 categoryId = -1;
  catalog::testing::LogLines logs;
};

TEST_F(GuideCoreTest, PagesRowsSteppingExtendedSearchAndACatchUpChannelOverTheCore) {
  Guide* guide = h->open(params());
  ASSERT_TRUE(waitFor([&] { return guide->channelsLoaded() && !guide->isLoading(); }));
  EXPECT_EQ(guide->channels().size(), 50);
  EXPECT_TRUE(guide->hasMoreChannels());
  valueOf(guide->fetchMoreChannels());
  EXPECT_EQ(guide->channels().size(), 150);
  EXPECT_EQ(guide->channels()[0].sourceStreamId, 1);

  // Rows: odd channels have the core's programmes, even ones none.
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    const auto cells = guide->list()->cellsOfRow(0);
    return !cells.isEmpty() && cells[0].title.startsWith("Show 1-");
  }));
  EXPECT_EQ(guide->list()->cellsOfRow(1)[0].title, "Information Unavailable");
  EXPECT_TRUE(guide->list()->cellsOfRow(0)[0].focused);

  // Right steps to the next programme start (half-hour programmes).
  h->tap(Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] {
    h->advance(std::chrono::milliseconds(250));
    return guide->guideOffsetMinutes() == 30;
  }));
  // Down four rows to the catch-up channel; a held select plays it once, archive kept.
  for (int i = 0; i < 4; ++i) h->tap(Qt::Key_Down);
  EXPECT_EQ(guide->currentChannelId(), "5");
  EXPECT_EQ(guide->guideOffsetMinutes(), 0);
  h->press(Qt::Key_Return);
  h->press(Qt::Key_Return, true);
  h->release(Qt::Key_Return);
  ASSERT_EQ(h->launches.size(), 1u);
  EXPECT_EQ(h->launches[0].channel.streamId, 5);
  EXPECT_TRUE(h->launches[0].channel.hasCatchUp());
  EXPECT_EQ(h->launches[0].channel.tvArchiveDuration, 3);
  EXPECT_EQ(h->launches[0].providerName, "Panel");
  h->closeGuide();

  // The extended search from a first page: position 620 after six pages, 1060 never.
  h->state().categoryCache = CategoryListCache();
  guide = h->open(params("620"));
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    for (const auto& c : guide->channels()) {
      if (c.sourceStreamId == 620) return true;
    }
    return false;
  }));
  EXPECT_EQ(guide->channels().size(), 650);
  h->closeGuide();

  h->state().categoryCache = CategoryListCache();  // a first visit again
  guide = h->open(params("1060"));
  ASSERT_TRUE(waitFor([&] { return logs.has('W', "after extended fetch"); }));
  EXPECT_TRUE(logs.has('W', "Safety limit reached (1000 channels), stopping search"));
  EXPECT_EQ(guide->channels().size(), 1050);
}

}  // namespace
}  // namespace app::guide
