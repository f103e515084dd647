// Orvel: the host program. One process per user owns every window; a second
// start asks it for one more window and exits.
#include <QApplication>
#include <QLoggingCategory>
#include <QPalette>

#include "app/no_video_player.h"
#include "platform/crash_handler.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "window/orvel_window.h"
#include "window/window_registry.h"

Q_LOGGING_CATEGORY(lcMain, "orvel.main", QtWarningMsg)

namespace {

orvel::window::WindowPlayer MakePlayer(QWidget* parent) {
  auto* video = new QWidget(parent);
  video->setObjectName("VideoArea");
  QPalette palette = video->palette();
  palette.setColor(QPalette::Window, Qt::black);
  video->setPalette(palette);
  video->setAutoFillBackground(true);
  return {std::make_unique<orvel::app::NoVideoPlayer>(video), video};
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a fault anywhere in start-up is reported.
  orvel::platform::InstallCrashHandler(orvel::platform::DefaultCrashReportPath());
  qCInfo(lcMain) << "Orvel Initialization Started";

  orvel::platform::SingleInstance instance(orvel::platform::RuntimeFolder());
  orvel::platform::SingleInstance::Role role = instance.Acquire();
  if (role == orvel::platform::SingleInstance::Role::secondary) {
    qCInfo(lcMain) << "Orvel instance already running - requesting new window";
    // No display, no window and no player for a second start.
    if (!orvel::platform::SingleInstance::SendNewWindowRequest(instance.SocketPath(), 10000))
      qCWarning(lcMain) << "Could not find existing Orvel window - no instance running?";
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Orvel");
  // Windows decide when the program ends (closing the last active window).
  QApplication::setQuitOnLastWindowClosed(false);

  auto dataDirectory = orvel::window::VexelEngine::GetDataDirectory();
  orvel::window::WindowRegistry registry([dataDirectory](orvel::window::WindowRegistry& r) {
    return std::make_unique<orvel::window::OrvelWindow>(r, MakePlayer, dataDirectory);
  });
  if (role == orvel::platform::SingleInstance::Role::primary) {
    QObject::connect(&instance, &orvel::platform::SingleInstance::newWindowRequested, &app,
                     [&registry] { registry.RequestNewWindow(); });
    instance.StartListening();
  } else {
    qCWarning(lcMain) << "Running without the single-instance rule";
  }

  auto window = registry.MakeWindow();
  qCInfo(lcMain) << "Window instance created";
  if (!window->Initialize()) {
    qCCritical(lcMain) << "Failed to initialize application";
    return 1;
  }
  qCInfo(lcMain) << "Window initialized successfully";
  window->show();
  registry.RegisterWindow(std::move(window));
  qCInfo(lcMain) << "Initial window registered with window manager";

  int code = app.exec();
  registry.ShutdownWindowManager();
  instance.StopListening();
  qCInfo(lcMain) << "Application terminated";
  return code;
}
