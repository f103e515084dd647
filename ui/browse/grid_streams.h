#pragma once
// The movie and series grid ("/grid_streams"): every movie or series of one
// category as poster tiles on the toolkit's PosterGrid, with an app bar of
// Back, "Sort by Name" and "Sort by Time (Latest)". It opens on the item
// watched last (by name, else by the given id) and opens the details page
// of a chosen tile; back closes it (with `true` when opened by the shell's
// direct navigation).
//
// The tiles' focus is the grid's node plus its current tile; the app-bar
// buttons have a node each. Ownership: the page owns its nodes and scroll
// controller; the item lists are copies. It borrows the window's context,
// which outlives it. GUI thread only.
#include <memory>
#include <optional>
#include <set>

#include <QList>
#include <QString>

#include "browse/grid_streams_arguments.h"
#include "focus/focus_node.h"
#include "lists/poster_grid.h"
#include "lists/scroll_controller.h"
#include "records/catalog_summaries.h"
#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app::browse {

enum class SortType { byName, byTime };
QString toString(SortType type);

// A catalogue movie or series as the grid's record.
catalog::XStream xstreamOf(const catalog::VodSummaryDto& movie, const QString& providerCategoryId);
catalog::XSeriesInfo xseriesOf(const catalog::SeriesSummaryDto& series, const QString& providerCategoryId);

class GridStreams : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr const char* kPageName = "/grid_streams";

  GridStreams(toolkit::WindowContext& context, GridStreamsArguments arguments, QWidget* parent = nullptr);
  ~GridStreams() override;

  // Registers "/grid_streams" on the window's navigator.
  static void registerPage(toolkit::WindowContext& context);

  bool isSeriesGrid() const { return !arguments_.series.isEmpty(); }
  int count() const;
  int selectedIndex() const { return selectedIndex_; }
  SortType sortType() const { return sortType_; }
  QString title() const;
  QStringList displayNames() const;
  toolkit::PosterGrid* grid() const { return grid_; }
  toolkit::FocusNode* focusedButton() const;
  double scrollOffset() const { return scroll_->offset(); }

  void _sortItems(bool isInitialSort = false);
  void _progressiveScrollToIndex(int index);
  void _activateItem(int index, bool isSeries);
  void _handleBackNavigation();
  void chooseSort(SortType type);

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString sortMemoryKey() const;
  toolkit::KeyResult _handleGridKeyEvent(const toolkit::KeyEvent& event);
  toolkit::KeyResult tileKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult buttonKey(int button, const toolkit::KeyEvent& event);
  void focusButton(int button);
  void returnToGrid();
  void paintTile(QPainter& painter, const QRectF& rect, int index, bool current);
  toolkit::GridLayout layoutFor() const;
  QString nameAt(int index) const;
  QString idAt(int index) const;
  // The poster of a tile: a web address or empty (the grey box stays).
  QString posterAt(int index) const;
  QSize posterSize() const;
  // Loads the visible tiles' posters through the window's image cache, a few at a time.
  void pumpPosters();
  void schedulePosterPump();

  toolkit::WindowContext& context_;
  GridStreamsArguments arguments_;
  QList<catalog::XStream> sortedXStreams_;
  QList<catalog::XSeriesInfo> sortedXSeries_;
  SortType sortType_ = SortType::byTime;  // the window's last choice for this grid, else by time
  int selectedIndex_ = 0;
  std::optional<QString> restoreTargetId_, restoreTargetName_;
  bool isMovingToAppBar_ = false;
  std::unique_ptr<toolkit::ScrollController> scroll_;
  toolkit::ScrollOffsetStore store_;
  toolkit::PosterGrid* grid_ = nullptr;
  QWidget* buttons_[3] = {};
  toolkit::FocusNode* gridFocusNode_ = nullptr;
  toolkit::FocusNode* tileNode_ = nullptr;
  toolkit::FocusNode* buttonNodes_[3] = {};
  static constexpr int kMaxPosterLoads = 4;
  std::set<QString> postersInFlight_, postersFailed_;
  bool posterPumpQueued_ = false;
};

}  // namespace app::browse
