// The series page with 600 episodes in one season: opening to the focused
// row, then Down steps through the window's focus manager (a key press and
// a synchronous repaint of the list per frame), beside the toolkit's
// fixed-height list of 600 rows of the same height moved by Down keys.
//
// series_page_bench [steps-per-round] [rounds]
// Prints one line per round and the medians: "page_step_ms=... list_step_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>

#include "../bench_baselines.h"
#include "catalog/catalog_client.h"
#include "details/details_services.h"
#include "details/series_details.h"
#include "navigator/navigator.h"
#include "ui_support/catalog_stub_server.h"
#include "window_context/window_context.h"

namespace {

// Used for both the served answer and the bare list, so the two lists have the same length.
constexpr int kEpisodes = 600;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Expects at least one value. For an even count it takes the upper of the two middle values, so
// {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Builds the whole answer once, before timing starts. Episode 1 gets the id "1001" and episode 600
// the id "1600".
std::string seriesAnswer() {
  QJsonArray list;
  for (int e = 1; e <= kEpisodes; ++e)
    list.append(QJsonObject{{"id", QString::number(1000 + e)},
                            {"season", 1},
                            {"episodeNum", e},
                            {"title", QString("Episode %1").arg(e)},
                            {"containerExtension", "mp4"}});
  const QJsonObject body{{"info", QJsonObject{{"name", "Long Show"}, {"plot", "Plot"}}},
                         {"seasons", QJsonArray{}},
                         {"episodes", QJsonObject{{"1", list}}}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

// Sends the key straight to the focused widget, or to the window when nothing has focus. The
// closing processEvents runs what the key posted, so a caller's timing includes that work.
void tapDown(QWidget* window) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform plugin when constructed; a platform
  // set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The default stays below the 600 rows: starting on the first row, 590 moves of one row each do
  // not reach the end, where a key press would have nothing to move.
  const int steps = argc > 1 ? std::atoi(argv[1]) : 590;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  app::testing::CatalogStubServer stub;
  stub.json("/api/v1/series/details", seriesAnswer());
  QTemporaryDir images;
  // Timers on this clock run when the loop below advances it, so a delay costs no real waiting.
  auto clock = std::make_shared<toolkit::FakeClock>();
  QWidget window;
  window.resize(kWidth, kHeight);
  auto* root = new QWidget(&window);
  root->setGeometry(0, 0, kWidth, kHeight);
  auto context = std::make_unique<toolkit::WindowContext>(
      root, toolkit::WindowContext::Options{clock, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
  window.show();
  window.activateWindow();
  const uint16_t port = stub.port();
  // The port is already known, so the client gets a finished future and does not wait for it.
  app::catalog::CatalogClient client(context->rest(), context->clock(),
                                     [port] { return toolkit::Future<int>::ready(port); });
  // The services are set before a page is built, so each page loads through the client for the
  // stub server.
  auto& services = app::details::DetailsServices::of(*context);
  services.catalogClient = [&client] { return &client; };
  services.history = [] { return nullptr; };
  services.downloads = {};
  // A page at the bottom of the stack, so popping the series page at the end of a round leaves one
  // beneath it.
  context->navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});

  std::vector<double> loads, page_steps, list_steps;
  for (int round = 1; round <= rounds; ++round) {
    // Opening to the focused row: the answer over loopback, then the page's
    // 300 ms focus delay on the fake clock (not counted as time spent).
    const auto opened = Clock::now();
    app::catalog::XSeriesInfo info;
    info.name = "Long Show";
    info.seriesId = "1";
    auto* page = new app::details::SeriesDetails(*context, info, "Panel");
    context->navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, "/series_details"});
    while (page->isLoading() || page->seasons().isEmpty()) app.processEvents(QEventLoop::AllEvents, 5);
    // 31 steps of 10 ms make 310 ms, just past the 300 ms delay. Events are processed after each
    // step, so work started by a timer is done before the clock moves on.
    for (int i = 0; i < 31; ++i) {
      clock->advance(toolkit::Millis(10));
      app.processEvents();
    }
    const double load = msSince(opened);
    tapDown(&window);  // header → first episode
    std::vector<double> frames;
    for (int i = 0; i < steps; ++i) {
      const auto start = Clock::now();
      tapDown(&window);
      // repaint() paints before it returns, where update() would only queue the work, so the cost
      // of drawing lands inside this step's time.
      page->list()->repaint();
      frames.push_back(msSince(start));
    }
    // Read before the pop, after which the page pointer is not used again.
    const int reached = page->focusedEpisodeIndex();
    context->navigator().pop();
    app.processEvents();

    // The bare list of the same rows.
    bench::BareListOptions options;
    options.rows = kEpisodes;
    options.rowHeight = static_cast<int>(app::details::SeriesDetails::kEpisodeRowHeight);
    options.window = QSize(kWidth, kHeight);
    // The top 56 pixels are left free, so the list is 664 pixels high.
    options.listGeometry = QRect(0, 56, kWidth, kHeight - 56);
    options.highlight = QColor(0xFF1565C0);
    options.textLeft = 60;
    options.label = [](int index) { return QString("Episode %1").arg(index); };
    bench::BareListBaseline bare(*clock, options);
    bare.show();
    app.processEvents();
    // Takes the same number of steps with the same key helper, aimed at the bare list's own
    // window.
    const std::vector<double> bare_frames = bare.frames(steps, [&] { tapDown(&bare.window()); });
    const int selected = bare.selected();
    // Gives activation back to the main window after the bare list's window was shown, ready for
    // the next round's keys.
    window.activateWindow();
    app.processEvents();
    // The two row numbers show how far each list really moved, so a run whose keys had no effect
    // can be told from a fast one.
    std::printf("round %d: load %.1f ms; page step median %.3f ms (row %d); bare list step median %.3f ms (row %d)\n",
                round, load, median(frames), reached, median(bare_frames), selected);
    // Each round adds one figure per list, so the last line is a median of round medians and one
    // slow round out of three does not shift it much.
    loads.push_back(load);
    page_steps.push_back(median(frames));
    list_steps.push_back(median(bare_frames));
  }
  std::printf("load_ms=%.2f page_step_ms=%.4f list_step_ms=%.4f\n", median(loads), median(page_steps),
              median(list_steps));
  // Ends the context while the window, its root widget and the stub server still exist.
  context.reset();
  return 0;
}
