#pragma once
// A home shell on a test window (offscreen platform, fake clock) with a
// recording host channel and fake services, mounted as the navigator's root
// page the way the root application mounts it, and run past its deferred
// start-up. The screens' ports are the app's own (a test replaces members
// after the window is made).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>

#include "app/window_port_fills.h"
#include "home/main_home_page.h"
#include "navigator/navigator.h"
#include "services/focus_service.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "support/ui_test_window.h"
#include "ui_support/shell_fakes.h"
#include "utils/logger.h"

namespace app::testing {

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell's lines (GUI thread) as the UI log receives them.
    log_observer = addLogObserver([this](zenthra::VykLogLevel, const QString&, const QString& message, const QString&) {
      if (QThread::currentThread() == qApp->thread()) lines << message;
    });
    catalog.providers = {"Provider A"};
    mount();
  }
  void TearDown() override {
    delete shell.data();
    settle();
    // The host's client is the window's: it ends before a fixture resets
    // the window, or its destructor reads a window already gone.
    host.detach();
    removeLogObserver(log_observer);
  }

  // A fresh window and shell; `beforeMount` runs on the new window first.
  void remount(const std::function<void()>& beforeMount = {}) {
    delete shell.data();
    settle();
    host.detach();
    window = makeWindow();
    if (beforeMount) beforeMount();
    mount();
  }

  void mount() {
    ASSERT_TRUE(window->isActive());
    ShellPorts ports;
    ports.host = &host.bridge(context());
    ports.playback = &playback;
    ports.catalog = &catalog;
    ports.appReset = &app_reset;
    ports.coreReset = core_reset;
    shell = new MyHomePage(context(), ports, screens);
    context().navigator().push(shell, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    settle();
    advance(150);  // the deferred start-up's 100 ms and the view's first show
  }

  toolkit::WindowContext& context() { return window->context(); }
  toolkit::Navigator& navigator() { return context().navigator(); }

  void settle() {
    for (int i = 0; i < 6; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void advance(int ms) {
    window->clock().advance(toolkit::Millis(ms));
    settle();
  }
  void key(int code) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window->root();
    QTest::keyClick(target, static_cast<Qt::Key>(code));
    settle();
  }
  // The focus node that has the keyboard, by label ("" when none).
  QString focused() {
    toolkit::FocusNode* node = context().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }
  bool said(const QString& text) const { return lines.contains(text); }

  static std::unique_ptr<toolkit::testing::UiTestWindow> makeWindow() {
    auto made = std::make_unique<toolkit::testing::UiTestWindow>();
    fillScreenPorts(made->context());
    return made;
  }

  std::unique_ptr<toolkit::testing::UiTestWindow> window = makeWindow();
  RecordingHost host;
  FakePlayback playback;
  FakeCatalog catalog;
  FakeAppReset app_reset;
  CoreResetPort* core_reset = nullptr;
  HomeShellScreens screens;
  QPointer<MyHomePage> shell;
  QStringList lines;
  std::uint64_t log_observer = 0;
};

}  // namespace app::testing
