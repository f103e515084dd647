#pragma once
// A list whose rows have a height per kind (a header kind, a channel kind,
// ...): it knows every row's position from the kinds alone, reports which
// rows are visible and where, and scrolls to an index. Paints visible rows
// only; positions come from a prefix sum kept when the kinds are set, so
// lookups are logarithmic and nothing is measured. GUI-thread only.

#include <functional>
#include <map>
#include <vector>

#include "lists/scroll_view.h"

namespace toolkit {

// Where a visible row lies, as fractions of the viewport height: 0 is the
// top edge, 1 the bottom edge; a row partly above the top has a negative
// leading edge.
struct ItemPosition {
  int index;
  double leadingEdge;
  double trailingEdge;
  bool operator==(const ItemPosition&) const = default;
};

class PositionedList : public ScrollView {
  Q_OBJECT
 public:
  using RowPainter = std::function<void(QPainter& painter, const QRect& rect, int index, int kind)>;

  explicit PositionedList(ScrollController* controller, QWidget* parent = nullptr);

  void setRowPainter(RowPainter painter);
  // One kind per row; every kind used must have a height.
  void setRows(std::vector<int> kinds, std::map<int, double> height_of_kind);
  int itemCount() const { return static_cast<int>(kinds_.size()); }

  double rowTop(int index) const { return tops_[static_cast<std::size_t>(index)]; }
  double rowHeight(int index) const;
  std::vector<ItemPosition> itemPositions() const;
  int indexAt(int y) const;

  // Puts row `index`'s top edge at `alignment` × viewport height (0 top,
  // 0.5 middle), clamped to the extents; animated when `duration` > 0.
  void scrollToIndex(int index, double alignment = 0.0, Millis duration = Millis(0));

 signals:
  // The visible rows or their positions changed (after scrolls and resizes).
  void positionsChanged();
  void rowClicked(int index);

 protected:
  double contentExtent() const override { return tops_.empty() ? 0.0 : tops_.back(); }
  void paintContent(QPainter& painter, double top) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void onOffsetChanged() override { emit positionsChanged(); }

 private:
  std::vector<int> kinds_;
  std::map<int, double> heights_;
  std::vector<double> tops_{0.0};  // tops_[i] = top of row i; tops_[n] = content height
  RowPainter painter_;
};

}  // namespace toolkit
