#pragma once
// The search drawer's filter bar: one rounded button per filter and the
// Back button at the far end; it paints what its drawer holds (filters,
// focused index) and reports taps. GUI thread only.
#include <functional>

#include <QWidget>

namespace app {

class SearchList;

class SearchFilterBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 56;
  explicit SearchFilterBar(SearchList& list, QWidget* parent = nullptr);
  // index < filter count: that filter; == count: Back.
  std::function<void(int index)> onTap;
  QRect buttonRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SearchList& list_;
};

}  // namespace app
