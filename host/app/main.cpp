// Orvel: the host program. One process per user owns every window; a second
// start asks it for one more window and exits.
#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <cstring>

#include "channel/vlc_player_control.h"
#include "freed_memory.h"
#include "future/guarded_application.h"
#include "host_log.h"
#include "log/toolkit_log.h"
#include "platform/crash_handler.h"
#include "platform/display_presence.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "video_widget_host.h"
#include "window/orvel_window.h"
#include "window/window_registry.h"

namespace {

// Qt's own messages, and the UI's logging categories, in the log's one line
// format under their category's name.
void WriteQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  toolkit::LogLevel level = toolkit::LogLevel::error;
  switch (type) {
    case QtDebugMsg: level = toolkit::LogLevel::debug; break;
    case QtInfoMsg: level = toolkit::LogLevel::info; break;
    case QtWarningMsg: level = toolkit::LogLevel::warn; break;
    case QtCriticalMsg:
    case QtFatalMsg: break;
  }
  const bool named = context.category && *context.category && std::strcmp(context.category, "default") != 0;
  toolkit::log(level, named ? context.category : "Qt", message.toStdString());
}

// A window's player: LibVLC drawing into the window's video layer, which the
// channel places over the video area, under the UI layer.
orvel::window::WindowPlayer MakePlayer(QWidget* parent) {
  auto* layer = new orvel::player::VideoWidgetHost(parent);
  layer->setObjectName("VideoArea");
  layer->show();
  auto vlc = std::make_unique<orvel::player::VLCPlayer>();
  if (!vlc->Initialize(layer)) {
    vlc.reset();  // the player goes before the layer it drew on
    delete layer;
    return {};
  }
  QPointer<QWidget> guard(layer);
  orvel::channel::VideoLayer placement{[guard](const QRect& rect) {
                                         if (guard) guard->setGeometry(rect);
                                       },
                                       [guard] {
                                         if (guard) guard->lower();
                                       }};
  return {std::make_unique<orvel::channel::VlcPlayerControl>(std::move(vlc), std::move(placement)), layer};
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a fault anywhere in start-up is reported.
  orvel::platform::InstallCrashHandler(orvel::platform::DefaultCrashReportPath());
  // Before any thread starts: it sets how every thread's heap behaves.
  orvel::player::KeepLargeBlocksReturnable();
  qInstallMessageHandler(WriteQtMessage);
  HOST_INFO("Orvel Initialization Started");

  orvel::platform::SingleInstance instance(orvel::platform::RuntimeFolder());
  orvel::platform::SingleInstance::Role role = instance.Acquire();
  if (role == orvel::platform::SingleInstance::Role::secondary) {
    HOST_INFO("Orvel instance already running - requesting new window");
    // No display, no window and no player for a second start.
    if (!orvel::platform::SingleInstance::SendNewWindowRequest(instance.SocketPath(), 10000))
      HOST_WARNING("Could not find existing Orvel window - no instance running?");
    return 0;
  }

  // Qt aborts without a display; the user is told why in one line instead of
  // finding a crash report.
  if (orvel::platform::DisplayMissing(orvel::platform::CurrentDisplayEnvironment(), argc, argv)) {
    HOST_ERROR("%s", orvel::platform::kNoDisplayMessage);
    std::fprintf(stderr, "%s\n", orvel::platform::kNoDisplayMessage);
    return 1;
  }
  // A display named but not answering aborts Qt the same way.
  if (const std::string display = orvel::platform::UnansweredDisplay(orvel::platform::CurrentDisplayEnvironment(),
                                                                      argc, argv, orvel::platform::X11DisplayAnswers);
      !display.empty()) {
    const std::string message = orvel::platform::UnansweredDisplayMessage(display);
    HOST_ERROR("%s", message.c_str());
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }

  toolkit::GuardedApplication app(argc, argv);
  orvel::platform::ReleaseDisplayProbe();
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
    HOST_WARNING("Running without the single-instance rule");
  }

  // A log-out or Ctrl+C ends the run as closing every window would, so the
  // next start does not read it as a crash. A second signal while the
  // windows close ends the event loop at once.
  orvel::platform::QuitSignals quitSignals;
  QObject::connect(&quitSignals, &orvel::platform::QuitSignals::quitRequested, &app, [&registry](int signal) {
    HOST_INFO("Quit requested by %s - closing every window",
              orvel::platform::QuitSignals::Name(signal).toUtf8().constData());
    bool closing = false;
    for (size_t i = 0; i < registry.size(); ++i) {
      orvel::window::OrvelWindow* open = registry.at(i);
      if (open->IsClosing()) continue;
      closing = true;
      open->close();
    }
    if (!closing) QCoreApplication::exit(0);
  });
  if (!quitSignals.installed()) HOST_WARNING("Quit signals keep their default action");

  auto window = registry.MakeWindow();
  HOST_INFO("Window instance created");
  if (!window->Initialize()) {
    HOST_ERROR("Failed to initialize application");
    return 1;
  }
  HOST_INFO("Window initialized successfully");
  window->show();
  registry.RegisterWindow(std::move(window));
  HOST_INFO("Initial window registered with window manager");

  int code = app.exec();
  registry.ShutdownWindowManager();
  instance.StopListening();
  HOST_INFO("Application terminated");
  return code;
}
