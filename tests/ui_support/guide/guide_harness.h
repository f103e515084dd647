/*
 * Hosts one Guide at a time in a real window whose ports lead back to the harness's own members.
 * The constructor builds the context and fills the ports before showing the window; open() then
 * creates the guide, and press(), release() and advance() drive it, each followed by settle().
 * Calls the guide makes through the ports or its exit callbacks end up in launches and the
 * counters, which tests read directly.
 */
#pragma once
// A shown window for the guide's tests under the offscreen platform: its
// WindowContext on a fake clock set to a chosen local time, the guide's
// ports filled with a scripted catalogue and recording fakes of playback
// and the home shell, and keys sent to the focused widget as the platform
// sends them (through the window's FocusManager). GUI-thread only.
#include <memory>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "guide/guide.h"
#include "guide/guide_window_state.h"
#include "records/xchannel.h"
#include "ui_support/guide/guide_fakes.h"
#include "window_context/window_context.h"

namespace app::guide::testing {

struct Launch {
  QString providerName;
  catalog::XChannel channel;
  QString category;
};

class GuideHarness {
 public:
  explicit GuideHarness(const QDateTime& now, QSize size = QSize(1040, 800))
      : clock_(std::make_shared<toolkit::FakeClock>(now.toMSecsSinceEpoch())) {
    window_.resize(size);
    root_ = new QWidget(&window_);
    root_->setGeometry(QRect(QPoint(0, 0), size));
    context_ = std::make_unique<toolkit::WindowContext>(
        root_, toolkit::WindowContext::Options{clock_, std::make_shared<toolkit::ImageDiskCache>(images_.path()), false});
    auto& ports = GuideWindowState::of(*context_).ports;
    // The flag is read on each call, so a test can take the catalogue away while a guide is open.
    ports.catalog = [this]() -> GuideCatalog* { return catalogAvailable ? &catalog : nullptr; };
    ports.sortChannels = [] { return false; };
    ports.homeStateExists = [this] { return homeState; };
    ports.launchVideo = [this](const QString& provider, const catalog::XChannel& channel, const QString& category) {
      launches.push_back({provider, channel, category});
    };
    ports.resizeVLCFull = [this] {
      ++resizes;
      return true;
    };
    ports.closeWindowsAndShowVideo = [this] { ++videoShown; };
    ports.setRestoreGuideExpanded = [this](bool value) { restoreExpanded = value; };
    ports.playingNotifier = [this] { return &playing; };
    window_.show();
    window_.activateWindow();
    // Stored and not asserted, since a constructor cannot skip a test; tests ask isActive() first.
    active_ = QTest::qWaitForWindowActive(&window_);
  }
  ~GuideHarness() {
    // The guide refers to the context, so it goes first. The context follows while root_, which it
    // was built on, is still alive as a child of window_.
    delete guide_;
    context_.reset();
  }

  Guide* open(GuideParams params) {
    // Counting callbacks are put in only where the caller left them empty; a test that passes its
    // own will not see exits or closes grow.
    if (!params.onExitToList) params.onExitToList = [this] { ++exits; };
    if (!params.onClose) params.onClose = [this] { ++closes; };
    delete guide_;
    guide_ = new Guide(*context_, std::move(params), root_);
    guide_->setGeometry(root_->rect());
    guide_->show();
    settle();
    return guide_;
  }
  void closeGuide() {
    delete guide_;
    guide_ = nullptr;
    settle();
  }
  Guide* guide() const { return guide_; }

  // Runs the GUI loop a few turns (post-frame callbacks, queued steps).
  static void settle(int turns = 12) {
    // Turns the loop without moving the fake clock; timers on that clock need advance().
    for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
  }
  void advance(toolkit::Millis span) {
    clock_->advance(span);
    settle();
  }
  void press(int key, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QWidget* target = window_.focusWidget() ? window_.focusWidget() : root_;
    QApplication::sendEvent(target, &event);
    settle();
  }
  void release(int key) {
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    // Looked up afresh, because the key press may have moved the focus. A tap() can therefore
    // deliver its press to one widget and its release to another.
    QWidget* target = window_.focusWidget() ? window_.focusWidget() : root_;
    QApplication::sendEvent(target, &event);
    settle();
  }
  void tap(int key) {
    press(key);
    release(key);
  }

  bool isActive() const { return active_; }
  toolkit::WindowContext& context() { return *context_; }
  toolkit::FakeClock& clock() { return *clock_; }
  GuideWindowState& state() { return GuideWindowState::of(*context_); }

  FakeGuideCatalog catalog;
  bool catalogAvailable = true;
  bool homeState = true;
  toolkit::ValueNotifier<bool> playing{false};
  std::vector<Launch> launches;
  int resizes = 0;
  int videoShown = 0;
  int exits = 0;
  int closes = 0;
  bool restoreExpanded = false;

 private:
  QTemporaryDir images_;
  std::shared_ptr<toolkit::FakeClock> clock_;
  QWidget window_;
  QWidget* root_ = nullptr;
  std::unique_ptr<toolkit::WindowContext> context_;
  Guide* guide_ = nullptr;
  bool active_ = false;
};

}  // namespace app::guide::testing
