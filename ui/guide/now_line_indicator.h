#pragma once
// The thin vertical line at the present time over the guide's header and
// rows. It lies over the whole lower region and lets the mouse through; it
// moves 16 ms after every whole minute (re-armed from the clock each time, so
// it never drifts) and repaints only the two 2 px strips of its old and new
// place. GUI-thread only; finds its clock and theme in the window's context.
#include <optional>

#include <QWidget>

#include "clock/clock.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class NowLineIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr toolkit::Millis kTickDelay{16};

  NowLineIndicator(toolkit::WindowContext& context, int offsetMinutes, QWidget* parent = nullptr);
  void setOffsetMinutes(int offsetMinutes);
  int offsetMinutes() const { return offset_minutes_; }
  // The x where the line is drawn now, or none.
  std::optional<double> lineX() const;
  // Re-reads the time (the grid start moved).
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scheduleNextTick();
  void updateStrip(const std::optional<double>& x);

  toolkit::WindowContext& context_;
  int offset_minutes_;
  std::optional<double> painted_x_;
  toolkit::Timer tick_;
};

}  // namespace app::guide
