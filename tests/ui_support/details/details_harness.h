/*
 * Builds a complete window for tests of the details pages, with two bare routes already on its
 * navigator. SetUp() opens the stores in a temporary home, fills DetailsServices with the app's
 * wiring and then replaces the provider, launch and download entries with lambdas over the
 * fixture's members. Tests steer the answers through providerKnown, downloadItems and
 * enqueueFails, and read the outcome from launches, urls, enqueued, resumed and playedLocal.
 * advance() moves fake time, while valueOf() and until() wait in real time for the worker and the
 * stub.
 */
#pragma once
// The details pages on a test window over the real core: the window's worker
// with its stores and history store in a private folder (the real history
// store answers every watch-history question), a management-API stand-in on
// loopback for the catalogue answers, and the pages' launches, downloads and
// toasts recorded. Keys go through the window's FocusManager on a fake clock.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "app/window_port_fills.h"
#include "catalog/catalog_client.h"
#include "details/details_services.h"
#include "navigator/navigator.h"
#include "notify/change_notifier.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/core_window_stores.h"
#include "utils/error_handler.h"

namespace app::details::testing {

// A late or failed future is recorded as a non-fatal failure and answered with T{}, so the calling
// test goes on; T has to be default-constructible. A late one is reported twice, by the wait and
// again as "not ready".
template <typename T>
T valueOf(const toolkit::Future<T>& future, int ms = 30000) {
  EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, ms));
  if (!future.hasValue()) {
    ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
    return T{};
  }
  return future.value();
}

struct LaunchRecord {
  QString provider;
  catalog::XStream stream;
  int64_t progressMs = 0;
};

class DetailsHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT inside a helper returns from that helper alone; this wrapper is what makes SetUp()
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(home));
    ErrorHandler::setToastPresenter([](const QString&) {});
    window = std::make_unique<toolkit::testing::UiTestWindow>(QSize(1280, 720));
    ASSERT_TRUE(window->isActive());
    ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx(), home));
    const uint16_t port = stub.port();
    client = std::make_unique<catalog::CatalogClient>(ctx().rest(), ctx().clock(),
                                                      [port] { return toolkit::Future<int>::ready(port); });
    // The app's wiring (the watch history, the options menu), then fakes.
    DetailsServices& s = DetailsServices::of(ctx());
    // Has to come before the assignments below, which replace parts of the real wiring; run after
    // them, it could put the real launches and downloads back.
    fillDetailsServices(ctx(), s);
    s.catalogClient = [this] { return client.get(); };
    panel.name = "Panel";
    panel.url = "http://127.0.0.1:9/";
    panel.username = "user";
    panel.password = "pass";
    // Worked out at call time, so a test can clear providerKnown or edit panel after SetUp() and
    // the next lookup follows.
    s.providerDetails = [this](const QString& name) -> std::optional<catalog::ProviderDetails> {
      if (name == panel.name && providerKnown) return panel;
      return std::nullopt;
    };
    s.launchVideoStream = [this](const QString& provider, const catalog::XStream& stream, int64_t progress) {
      launches.push_back({provider, stream, progress});
    };
    s.launchVideoURLAndPopContext = [this](const QString& url, bool, const std::optional<catalog::ProviderDetails>&) {
      urls << url;
    };
    s.downloads.ensureInitialized = [] {};
    s.downloads.findItem = [this](std::optional<int64_t>, const QString&, const QString& streamId,
                                  const QString&) -> std::optional<DownloadItem> {
      if (!downloadItems.contains(streamId)) return std::nullopt;
      return downloadItems.value(streamId);
    };
    s.downloads.enqueueVodDownload = [this](const QString&, const catalog::XStream& movie) {
      // Recorded before the throw, so a refused enqueue still shows up in enqueued.
      enqueued << movie.streamId;
      if (enqueueFails) throw std::runtime_error("Failed to enqueue download: disk full");
    };
    s.downloads.enqueueSeriesEpisodeDownload = [this](const catalog::XSeriesEpisode& e, const QString&,
                                                      const catalog::XSeriesInfo&) {
      enqueued << e.id;
      if (enqueueFails) throw std::runtime_error("Failed to enqueue download: disk full");
    };
    s.downloads.resumeDownload = [this](const QString& id) { resumed << id; };
    s.downloads.playLocalDownload = [this](const DownloadItem& item) { playedLocal << item.id; };
    s.downloads.changes = [this]() -> toolkit::ChangeNotifier* { return &downloadChanges; };

    toolkit::Navigator& nav = ctx().navigator();
    // These empty pages lie under whatever a test pushes, so closing a details page lands on
    // "/grid_streams", which topRoute() can confirm.
    nav.push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    nav.push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/grid_streams"});
    settle();
  }
  void TearDown() override {
    // Pages are popped and their deferred deletes run while the client and the window still exist.
    // The client then goes before the window, because it was built on that window's REST layer and
    // clock.
    toolkit::Navigator& nav = ctx().navigator();
    while (nav.canPop()) nav.pop();
    settle();
    client.reset();
    window.reset();
  }

  toolkit::WindowContext& ctx() { return window->context(); }
  WatchHistoryManager& history() {
    WatchHistoryManager* m = ctx().service<WatchHistoryService>().manager();
    EXPECT_NE(m, nullptr);
    valueOf(m->initialize());
    return *m;
  }
  void settle() {
    for (int i = 0; i < 8; ++i) {
      QCoreApplication::processEvents();
      // processEvents() called outside a running event loop leaves deleteLater() objects alive, so
      // their deletes are sent by hand. Repeating the round lets work queued by one turn run in a
      // later one.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void advance(int ms) {
    // In small steps, so timers that start timers fire as they would.
    for (int done = 0; done < ms; done += 10) {
      // The last step is cut to what is left: advance(25) moves the clock by 10, 10 and 5.
      window->clock().advance(toolkit::Millis(std::min(10, ms - done)));
      settle();
    }
  }
  void tap(int key) {
    window->tap(key);
    settle();
  }
  // Waits for a condition that depends on the worker or the stub (real time).
  bool until(const std::function<bool()>& condition) {
    return toolkit::testing::run_until(
        [&] {
          settle();
          return condition();
        },
        20000);
  }
  QString topRoute() { return ctx().navigator().current() ? ctx().navigator().current()->name() : QString(); }

  // A series answer of the management API: seasons by key, each with `count` episodes.
  static std::string seriesAnswer(const QList<std::pair<QString, int>>& seasons, const QString& name = "Show") {
    QJsonObject episodes;
    int id = 100;
    for (const auto& [key, count] : seasons) {
      QJsonArray list;
      for (int e = count; e >= 1; --e) {  // the panel's order is not the page's
        list.append(QJsonObject{{"id", QString::number(id + e)},
                                {"season", key.toInt()},
                                {"episodeNum", e},
                                {"title", QString("Episode title %1-%2").arg(key).arg(e)},
                                {"containerExtension", "mp4"}});
      }
      // Each season has its own block of ids: {"1", 2} then {"2", 1} gives 102 and 101, then 201.
      // A season of more than 100 episodes would run into the next block.
      id += 100;
      episodes[key] = list;
    }
    const QJsonObject body{{"info", QJsonObject{{"name", name}, {"plot", "A <b>plot</b>"}, {"rating", 8}}},
                           {"seasons", QJsonArray{}},
                           {"episodes", episodes}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
  }

  QTemporaryDir home;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  app::testing::CatalogStubServer stub;
  std::unique_ptr<catalog::CatalogClient> client;
  catalog::ProviderDetails panel;
  bool providerKnown = true;
  std::vector<LaunchRecord> launches;
  QStringList urls;
  QMap<QString, DownloadItem> downloadItems;
  toolkit::ChangeNotifier downloadChanges;
  QStringList enqueued, resumed, playedLocal;
  bool enqueueFails = false;
};

}  // namespace app::details::testing
