// The programme guide over the real core: 1,000 channels in one category,
// each with 24 hours of half-hour programmes around now, from a loopback
// Xtream panel stand-in synced by the core. Three figures:
//  - open: a first visit's page request to its visible rows painted with the
//    core's programmes, beside curl asking the same /catalog/items and
//    /epg/batch URLs of the core's server;
//  - scroll: the frame time of a Down step through every row (the key
//    through the window's focus manager and a synchronous repaint), beside
//    a plain FixedExtentList of 58 px rows moved by Down keys;
//  - the /epg/batch requests and their bytes over that full scroll.
//
// guide_grid_bench [rounds]
// Prints one line per round and the last line "open_ms=... curl_ms=... guide_step_ms=... list_step_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "../bench_baselines.h"
#include "catalog/catalog_client.h"
#include "guide/guide_catalog.h"
#include "guide/guide_list.h"
#include "services/local_vod_proxy_manager.h"
#include "support/command_run.h"
#include "support/event_loop_wait.h"
#include "support/fake_catalog_server.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/expect_future.h"
#include "ui_support/guide/guide_harness.h"
#include "utils/error_handler.h"

namespace {

constexpr int kChannels = 1000;
constexpr int kRowHeight = 58;
using Clock = std::chrono::steady_clock;
using app::testing::valueOf;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
// Takes its own copy because it sorts. An even count gives the upper of the two middle values, not
// their mean: four values yield index 2. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The text is formatted in UTC, which is what makes the fixed +0000 offset right whatever the
// machine's time zone: second 0 becomes "19700101000000 +0000".
std::string xmltvTime(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyyMMddHHmmss").toStdString() + " +0000";
}

// One number ties the data sets together: channel 7 has stream_id 7 and epg_channel_id "ch7", the
// id guideDocument gives its programmes. The scroll in main also relies on the last stream_id
// being kChannels.
std::string liveStreams() {
  std::string out = "[";
  for (int i = 1; i <= kChannels; ++i) {
    if (i > 1) out += ",";
    const std::string id = std::to_string(i);
    out += R"({"name":"Channel )" + id + R"(","stream_id":)" + id + R"(,"category_id":"1","epg_channel_id":"ch)" + id +
           "\"}";
  }
  return out + "]";
}

// 24 hours of half-hour programmes: 12 before now, 12 after.
std::string guideDocument(qint64 now) {
  // Integer division rounds down to the half hour. At 10:47 UTC this gives 10:30, less 12 hours is
  // 22:30 the day before, and the 48 slots then run to 22:30 today.
  const qint64 first = (now / 1800) * 1800 - 12 * 3600;
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><tv>)";
  for (int i = 1; i <= kChannels; ++i)
    out += R"(<channel id="ch)" + std::to_string(i) + R"("><display-name>Channel )" + std::to_string(i) +
           "</display-name></channel>";
  std::vector<std::string> stamps;
  // 49 stamps bound 48 programmes, since each one stops at the stamp where the next starts,
  // leaving no gap. They are formatted once here instead of again for each channel.
  for (int slot = 0; slot <= 48; ++slot) stamps.push_back(xmltvTime(first + slot * 1800));
  for (int i = 1; i <= kChannels; ++i) {
    for (int slot = 0; slot < 48; ++slot) {
      // Slot 24 starts at the half hour that holds `now`, so channel 7 is then showing "Show
      // 7-24". visibleRowsPainted looks for the "Show " prefix, so the two must change together.
      out += R"(<programme start=")" + stamps[slot] + R"(" stop=")" + stamps[slot + 1] + R"(" channel="ch)" +
             std::to_string(i) + R"("><title>Show )" + std::to_string(i) + "-" + std::to_string(slot) +
             "</title><desc>About show " + std::to_string(slot) + "</desc></programme>";
    }
  }
  return out + "</tv>";
}

// The client behind the guide, noting every URL it asks of the core.
class RecordingCatalog : public app::guide::GuideCatalog {
 public:
  // The recorder forwards to a guide catalogue built over the same client. The port is needed only
  // to write full URLs that curl can ask for later.
  RecordingCatalog(app::catalog::CatalogClient& client, int port) : inner_(client), port_(port) {}
  toolkit::Future<QList<app::catalog::ChannelSummaryDto>> fetchChannelPage(qint64 categoryId, int limit, int offset,
                                                                          const QString& sort) override {
    // The query is rebuilt from the arguments, not taken from the client, so a change in what the
    // client sends has to be repeated here for curl's figure to stay comparable.
    note(QStringLiteral("/catalog/items?type=live&category_id=%1&limit=%2&offset=%3&include_hidden=false&include_adult=false")
             .arg(categoryId)
             .arg(limit)
             .arg(offset) +
         (sort.isEmpty() ? QString() : QStringLiteral("&sort=") + sort));
    return inner_.fetchChannelPage(categoryId, limit, offset, sort);
  }
  toolkit::Future<QList<app::catalog::ChannelSummaryDto>> getChannels(qint64 categoryId, int limit, int offset,
                                                                     const QString& sort) override {
    // Goes through this class's own fetchChannelPage, so the request is noted exactly once.
    return fetchChannelPage(categoryId, limit, offset, sort);
  }
  toolkit::Future<app::catalog::EpgBatch> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                        const QDateTime& end) override {
    // Counted apart from `urls`, which mixes page and batch requests; main takes the difference
    // across the scroll.
    ++batches;
    note(QStringLiteral("/epg/batch?ids=%1&start=%2&end=%3")
             .arg(ids.join(','))
             .arg(start.toSecsSinceEpoch())
             .arg(end.toSecsSinceEpoch()));
    return inner_.fetchEpgBatch(ids, start, end);
  }
  toolkit::Future<QList<app::catalog::EpgEventDto>> fetchEpgWindowByEpgChannelId(const QString& id,
                                                                                 const QDateTime& start,
                                                                                 const QDateTime& end) override {
    // Passed on without a note, so these requests show up in neither `urls` nor `batches`.
    return inner_.fetchEpgWindowByEpgChannelId(id, start, end);
  }

  std::vector<std::string> urls;
  int batches = 0;

 private:
  void note(const QString& pathAndQuery) {
    urls.push_back(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port_).toStdString() + pathAndQuery.toStdString());
  }
  app::guide::ClientGuideCatalog inner_;
  int port_;
};

// curl asking the same URLs over one connection: wall time and bytes.
std::pair<double, long long> curlAll(const std::vector<std::string>& urls) {
  // Bodies are discarded and -w prints one size per finished transfer, so the output is a column
  // of numbers to add up.
  std::string command = "curl -s -o /dev/null -w '%{size_download}\\n'";
  // All URLs go to a single curl process, which asks for them one after another and can reuse its
  // connection. The single quotes keep the shell from acting on the & in the queries.
  for (const auto& url : urls) command += " -o /dev/null '" + url + "'";
  const auto start = Clock::now();
  const auto result = testing_support::run_command(command);
  // The time includes starting the curl process as well as the transfers.
  const double ms = msSince(start);
  long long bytes = 0;
  for (const auto& line : QString::fromStdString(result.output).split('\n', Qt::SkipEmptyParts)) bytes += line.toLongLong();
  return {ms, bytes};
}

// sendEvent returns only after the key has been handled, so the caller can read the new selection
// at once. The closing processEvents runs what the key queued, and that work counts in the
// caller's step time.
void tapDown(QWidget* window) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

// Judges by the cells the list holds, not by pixels, which is why main repaints once this turns
// true.
bool visibleRowsPainted(app::guide::Guide* guide) {
  if (!guide->channelsLoaded() || guide->isLoading()) return false;
  // Only whole rows count: a 600 px list has 10 rows of 58 px, and the partly shown eleventh is
  // not waited for. Fewer channels than that lower the number.
  const int rows = std::min<int>(guide->list()->height() / kRowHeight, guide->channels().size());
  // With no height or no channels the loop below would pass without checking a row, so that case
  // must answer false here.
  if (rows <= 0) return false;
  for (int r = 0; r < rows; ++r) {
    // The first cell is enough to tell a row that has the core's programmes from one that is empty
    // or shows some other text.
    const auto cells = guide->list()->cellsOfRow(r);
    if (cells.isEmpty() || !cells[0].title.startsWith("Show ")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, since that is when Qt picks its platform
  // plugin. A value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  app::ErrorHandler::setToastPresenter([](const QString&) {});

  // Rounded down to the minute, plus five seconds: 10:47:38 becomes 10:47:05. The guide document,
  // the harness and the sync check all use this one value, so they agree on what is on air.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 60 * 60 + 5);
  const std::string streams = liveStreams();
  const std::string guideText = guideDocument(now.toSecsSinceEpoch());
  testing_support::FakeCatalogServer panel{"user", "pass"};
  testing_support::FakeCatalogue catalogue;
  catalogue.live = 1;
  catalogue.categories = 1;
  panel.set_catalogue(catalogue);
  // The handler captures `streams` and `guideText` by reference. They are declared before the
  // panel and so outlive it.
  panel.set_content([&](const testing_support::RecordedRequest&,
                        const std::string& key) -> std::optional<testing_support::CannedResponse> {
    if (key == "get_live_streams") return testing_support::reply(200, streams, "application/json");
    if (key == "/xmltv.php") return testing_support::reply(200, guideText, "application/xml");
    return std::nullopt;
  });

  QTemporaryDir home;
  app::testing::useTemporaryHome(home);
  auto h = std::make_unique<app::guide::testing::GuideHarness>(now, QSize(1280, 720));
  toolkit::WindowContext& ctx = h->context();
  app::testing::openWindowStores(ctx, home);
  app::catalog::ProviderDetails details;
  details.name = "Panel";
  details.url = QString::fromStdString(panel.base_url());
  details.username = "user";
  details.password = "pass";
  auto* client = valueOf(app::catalog::CatalogClient::startForProviders(ctx, {{"Panel", details}}));
  const int port = valueOf(app::LocalVodProxyManager::instance(ctx).ensureProxy());
  if (!client || port <= 0) {
    std::fprintf(stderr, "guide_grid_bench: the core did not start\n");
    return 1;
  }
  qint64 categoryId = -1;
  // Each poll does one stage. Until the category's id in the core is known, a poll only looks for
  // it and reports not ready; later polls check the channels and then the guide.
  const bool synced = toolkit::testing::run_until(
      [&] {
        if (categoryId < 0) {
          const auto categories = valueOf(client->fetchCategories());
          for (const auto& c : categories.value())
            if (c.providerCategoryId == "1") categoryId = c.id;
          return false;
        }
        // One item at offset 999 exists only once all 1,000 channels are in the category, so a
        // non-empty answer means the whole list has landed.
        if (valueOf(client->getChannels(categoryId, 1, kChannels - 1)).value().isEmpty()) return false;
        // ch1000 comes last in the guide document, so programmes for it in the coming hour are
        // taken as the sign that the guide has landed too.
        const auto batch = valueOf(client->fetchEpgBatch({"ch1000"}, now, now.addSecs(3600)));
        return batch.hasValue() && !batch.value().value("ch1000").isEmpty();
      },
      300000);
  if (!synced) {
    std::fprintf(stderr, "guide_grid_bench: the sync did not land\n");
    return 1;
  }

  std::vector<double> opens, curls, guideSteps, listSteps;
  for (int round = 1; round <= rounds; ++round) {
    // A fresh recorder each round starts with no URLs, so what it holds when the rows are in
    // belongs to this opening alone.
    RecordingCatalog recording(*client, port);
    h->state().ports.catalog = [&recording]() -> app::guide::GuideCatalog* { return &recording; };
    // Each round a first visit: nothing of the guide's window state is kept.
    app::guide::GuideWindowState& state = h->state();
    state.categoryCache = app::guide::CategoryListCache();
    state.lastFocusedChannelByCategory.clear();
    state.catalogChannelByStreamId.clear();
    state.catalogEpgByChannel.clear();
    state.catalogEpgAccessOrder.clear();
    state.catalogEpgLoadingChannels.clear();
    state.catalogEpgRetryAfterMs.clear();
    app::guide::GuideParams params;
    params.providerName = "Panel";
    params.providerCategoryId = "1";
    params.categoryId = categoryId;
    params.embedded = true;

    const auto opened = Clock::now();
    app::guide::Guide* guide = h->open(params);
    while (!visibleRowsPainted(guide) && msSince(opened) < 60000) app.processEvents(QEventLoop::AllEvents, 2);
    // The wait ends on the cells' data, so this synchronous repaint is what brings the painting
    // itself into the opening time.
    guide->repaint();
    const double open = msSince(opened);
    std::fprintf(stderr, "opened: %d channels, row 0 %s\n", int(guide->channels().size()),
                 guide->list()->cellsOfRow(0).isEmpty() ? "-" : qPrintable(guide->list()->cellsOfRow(0)[0].title));
    // A copy, because the recorder keeps adding to its list during the scroll.
    const std::vector<std::string> openUrls = recording.urls;
    const auto [curlMs, openBytes] = curlAll(openUrls);

    // A full scroll, a Down per frame; pages of channels arrive as the end nears.
    const int batchesBefore = recording.batches;
    // Marks where the scroll's requests begin, so those of the opening are not counted again.
    const size_t urlsBefore = recording.urls.size();
    std::vector<double> frames;
    int stalls = 0;
    // Ends on the last channel's id, "1000". The stall limit counts over the whole scroll and is
    // not reset by a successful step, so a list that stops growing cannot hold the loop forever.
    while (guide->list()->currentChannelId() != QString::number(kChannels) && stalls < 20000) {
      const QString before = guide->list()->currentChannelId();
      const auto start = Clock::now();
      tapDown(h->guide()->window());
      guide->list()->repaint();
      const double ms = msSince(start);
      // A Down that did not move the selection is no scroll step, so its time stays out of
      // `frames` and the median covers real moves only.
      if (guide->list()->currentChannelId() == before) {
        if (stalls % 500 == 0) std::fprintf(stderr, "stalled at %s of %d\n", qPrintable(before), int(guide->channels().size()));
        ++stalls;  // at the end of what is loaded: wait for the next page
        app.processEvents(QEventLoop::AllEvents, 5);
        continue;
      }
      frames.push_back(ms);
    }
    std::vector<std::string> scrollBatches;
    // Requests for channel pages made during the scroll are left out, so the bytes are those of
    // the guide batches alone.
    for (size_t i = urlsBefore; i < recording.urls.size(); ++i)
      if (recording.urls[i].find("/epg/batch") != std::string::npos) scrollBatches.push_back(recording.urls[i]);
    // Asked again through curl only to learn the size of the answers; the time is not used.
    const auto [batchMs, batchBytes] = curlAll(scrollBatches);
    (void)batchMs;

    // The plain list of the same rows.
    bench::BareListBaseline bare(h->clock(), {});
    bare.show();
    app.processEvents();
    // 999 steps lead from the first of 1,000 rows to the last, the same distance as the guide's
    // scroll, and the same tapDown drives both lists.
    const std::vector<double> bareFrames = bare.frames(kChannels - 1, [&] { tapDown(&bare.window()); });
    bare.hide();
    // The plain list had a window of its own on show, so the guide's window is made active again
    // before the round ends.
    h->guide()->window()->activateWindow();
    app.processEvents();

    std::printf("round %d: open %.1f ms (%zu requests, %lld bytes), curl %.1f ms; guide step median %.3f ms over %zu "
                "rows, plain list %.3f ms; scroll: %d /epg/batch requests, %lld bytes\n",
                round, open, openUrls.size(), openBytes, curlMs, median(frames), frames.size(), median(bareFrames),
                recording.batches - batchesBefore, batchBytes);
    // Flushed so that each round's line appears as it finishes, even when the output goes to a
    // pipe.
    std::fflush(stdout);
    opens.push_back(open);
    curls.push_back(curlMs);
    // Each round adds one median, and the last line prints the median of those, so one slow round
    // out of three does not set the result.
    guideSteps.push_back(median(frames));
    listSteps.push_back(median(bareFrames));
    // The lambda set at the start of the round refers to this round's recorder, which is destroyed
    // when the iteration ends, so it is replaced first.
    h->state().ports.catalog = [] { return static_cast<app::guide::GuideCatalog*>(nullptr); };
    h->closeGuide();
  }
  std::printf("open_ms=%.2f curl_ms=%.2f guide_step_ms=%.4f list_step_ms=%.4f\n", median(opens), median(curls),
              median(guideSteps), median(listSteps));
  // `ctx` belongs to the harness, so the server is disposed of while the harness still exists, and
  // only then is the harness released.
  valueOf(app::LocalVodProxyManager::instance(ctx).dispose());
  h.reset();
  return 0;
}
