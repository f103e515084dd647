#pragma once
// The guide's header row, 32 px high: the clock in a 240 px first cell, then
// one label per shown half-hour slot (the program's clock: "20:30" or
// "8:30 PM") from the grid start plus the offset. GUI-thread only.
#include <QDateTime>
#include <QStringList>
#include <QWidget>

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class TimeText;

class GuideHeader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32;

  GuideHeader(toolkit::WindowContext& context, QWidget* parent = nullptr);
  void setOffsetMinutes(int offsetMinutes);
  // Re-reads the grid start (the clock passed a half hour).
  void refresh() { update(); }
  // The slot labels painted now.
  QStringList labels() const;
  static QString slotLabel(const QDateTime& time);
  static double slotWidth(double width, int slotCount);
  TimeText* clock() const { return clock_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int slotCount() const;
  toolkit::WindowContext& context_;
  TimeText* clock_;
  int offset_minutes_ = 0;
};

}  // namespace app::guide
