#pragma once
// The guide's clock in the first cell of its header: the time on the
// program's clock (`clockText`), moved on at every whole minute. Each tick re-arms for
// the next whole minute from the clock (no drift), and a tick that finds the
// grid start moved (a whole or half hour passed, however late the tick)
// writes the window's grid-start notifier, so every shown guide moves on.
// GUI-thread only.
#include <QDateTime>
#include <QWidget>

#include "clock/clock.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class TimeText : public QWidget {
  Q_OBJECT
 public:
  static constexpr toolkit::Millis kTickDelay{16};

  explicit TimeText(toolkit::WindowContext& context, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  const QDateTime& time() const { return time_; }
  static QString format(const QDateTime& time);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleTick();
  void callback();

  toolkit::WindowContext& context_;
  QDateTime time_;
  QDateTime grid_start_;
  QString text_;
  toolkit::Timer tick_;
};

}  // namespace app::guide
