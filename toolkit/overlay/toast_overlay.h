#pragma once
// Toasts: short texts at the bottom centre of the window, above every route,
// each shown for its own duration (5 s long, 3 s short) on the window's
// Clock, several stacked upwards when they overlap. The overlay covers its
// parent, never takes clicks or focus, and keeps itself on top and sized to
// its parent. `show` never fails for its caller. GUI-thread only; the clock
// must outlive the overlay.

#include <QString>
#include <QWidget>

#include <list>

#include "clock/clock.h"

namespace toolkit {

class ToastOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr Millis kLong{5000};
  static constexpr Millis kShort{3000};

  ToastOverlay(Clock& clock, QWidget* parent);

  void show(const QString& text, Millis duration = kLong);
  // The texts shown now, oldest first.
  QStringList texts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Toast {
    QString text;
    Timer expiry;
  };
  Clock& clock_;
  std::list<Toast> toasts_;
};

}  // namespace toolkit
