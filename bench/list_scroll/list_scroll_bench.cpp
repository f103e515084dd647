// Frame time of moving the highlight through 100,000 rows of 50 px by Down
// keys: the toolkit's fixed-height list beside Qt's QListView with uniform
// item sizes over the same rows, in one process, interleaved rounds. A frame
// is the key's handling plus a synchronous repaint of the list.
//
// list_scroll_bench [keys-per-round] [rounds]
// Prints one line per round and the medians: "toolkit_ms=... qlistview_ms=...".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include "../bench_baselines.h"

namespace {

// With the defaults of 3,000 keys and 3 rounds, the Qt list's highlight ends near row 9,000. Keys
// times rounds must stay below kRows: on the last row Down no longer moves anything, and the
// frames would time a still list.
constexpr int kRows = 100000;
constexpr int kRowHeight = 50;
constexpr int kWidth = 480;
constexpr int kHeight = 1000;

// Paints only the highlight and the text and skips the base class's paint, so style drawing such
// as focus frames and hover stays out of the measurement.
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kWidth, kRowHeight}; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, QColor(0xFF607D8B));
    painter->setPen(Qt::white);
    painter->drawText(option.rect.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data().toString());
  }
};

struct Stats {
  double median_ms;
  double p95_ms;
};

// Takes the frames by value because it sorts them. For 3,000 frames the median is the sorted entry
// 1,500 and the p95 entry 2,850; an even count takes the upper of the two middle values. The list
// must hold at least one frame.
Stats summarise(std::vector<double> frames) {
  std::sort(frames.begin(), frames.end());
  return {frames[frames.size() / 2], frames[frames.size() * 95 / 100]};
}

template <typename Frame>
std::vector<double> timeFrames(int keys, Frame&& frame) {
  std::vector<double> out;
  out.reserve(keys);
  for (int i = 0; i < keys; ++i) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    out.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return out;
}

// sendEvent delivers before it returns, so the key's handling falls inside the timed frame and the
// event can live on the stack.
void pressDown(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen in QApplication's constructor, so the default must be set before
  // it. A value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int keys = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  QStringList names;
  names.reserve(kRows);
  for (int i = 0; i < kRows; ++i) names << QStringLiteral("Channel %1").arg(i + 1);

  // The toolkit's list: keys through the window's focus manager.
  toolkit::FakeClock clock;
  bench::BareListOptions options;
  options.rows = kRows;
  options.rowHeight = kRowHeight;
  options.window = QSize(kWidth, kHeight);
  options.listGeometry = QRect(0, 0, kWidth, kHeight);
  options.highlight = QColor(0xFF607D8B);
  // Holds names by reference, so the list of names must outlive the toolkit's list.
  options.label = [&names](int index) { return names[index]; };
  options.follow = bench::BareListOptions::Follow::MiddleOnWholeRows;
  bench::BareListBaseline ours(clock, options);

  // Qt's list view over the same rows.
  QStringListModel model(names);
  QListView view;
  view.resize(kWidth, kHeight);
  // Lets the view take one row's size for all 100,000 instead of asking the delegate for each.
  view.setUniformItemSizes(true);
  // The view does not own a delegate it is given; the parent passed here is what deletes it.
  view.setItemDelegate(new FixedRowDelegate(&view));
  view.setModel(&model);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setCurrentIndex(model.index(0));

  ours.show();
  view.show();
  ours.activate();
  app.processEvents();

  std::vector<double> ours_medians;
  std::vector<double> qt_medians;
  for (int round = 1; round <= rounds; ++round) {
    ours.activate();
    app.processEvents();
    const Stats toolkit_stats = summarise(ours.frames(keys, [&] { pressDown(&ours.list()); }));
    view.activateWindow();
    view.setFocus();
    app.processEvents();
    const Stats qt = summarise(timeFrames(keys, [&] {
      pressDown(&view);
      // The rows are drawn on the viewport, not the view itself. repaint() draws at once, where
      // update() would leave the painting to the event loop, outside the clock.
      view.viewport()->repaint();
    }));
    std::printf("round %d: toolkit median %.3f ms p95 %.3f ms (row %d); QListView median %.3f ms p95 %.3f ms (row %d)\n",
                round, toolkit_stats.median_ms, toolkit_stats.p95_ms, ours.selected(), qt.median_ms, qt.p95_ms, view.currentIndex().row());
    ours_medians.push_back(toolkit_stats.median_ms);
    qt_medians.push_back(qt.median_ms);
  }
  std::sort(ours_medians.begin(), ours_medians.end());
  std::sort(qt_medians.begin(), qt_medians.end());
  // The median of the round medians, so one disturbed round out of three does not move the result.
  std::printf("toolkit_ms=%.4f qlistview_ms=%.4f\n", ours_medians[ours_medians.size() / 2],
              qt_medians[qt_medians.size() / 2]);
  return 0;
}
