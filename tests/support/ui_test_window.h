#pragma once
// A window for UI tests under Qt's offscreen platform: shown and active (so
// Qt focus works), with its WindowContext on a FakeClock, animations off and
// its own image folder. Keys are sent to the focused widget the way the
// platform would send them: a press, then a release.
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "window_context/window_context.h"

namespace toolkit::testing {

class UiTestWindow {
 public:
  explicit UiTestWindow(QSize size = QSize(1280, 720)) : clock_(std::make_shared<FakeClock>()) {
    window_.resize(size);
    root_ = new QWidget(&window_);
    root_->setGeometry(QRect(QPoint(0, 0), size));
    context_ = std::make_unique<WindowContext>(
        root_, WindowContext::Options{clock_, std::make_shared<ImageDiskCache>(images_.path()), false});
    window_.show();
    window_.activateWindow();
    active_ = QTest::qWaitForWindowActive(&window_);
  }
  ~UiTestWindow() { context_.reset(); }

  bool isActive() const { return active_; }
  WindowContext& context() { return *context_; }
  FakeClock& clock() { return *clock_; }
  QWidget* root() { return root_; }

  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { send(QEvent::KeyPress, key, modifiers); }
  void release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    send(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::processEvents();  // releases are delivered after the batch
  }
  void tap(int key) {
    press(key);
    release(key);
  }

 private:
  void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, key, modifiers);
    QWidget* target = window_.focusWidget() ? window_.focusWidget() : root_;
    QApplication::sendEvent(target, &event);
  }

  QTemporaryDir images_;
  std::shared_ptr<FakeClock> clock_;
  QWidget window_;
  QWidget* root_ = nullptr;
  std::unique_ptr<WindowContext> context_;
  bool active_ = false;
};

}  // namespace toolkit::testing
