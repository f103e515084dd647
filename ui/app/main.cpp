/*
 * Runs one app instance on a view the host supplies, from the exported start call to the stop
 * call. start() puts up a loading screen and begins the background work; its success or failure,
 * an emergency timer and detected playback can each lead to switchToMainApp(), where the first to
 * arrive builds MyApp and later ones are turned away. The context is built first and destroyed
 * last by the destructor, because the other parts borrow from it.
 */
#include "app/main.h"

#include <QWidget>

#include "app/back_key_owner.h"
#include "app/startup/my_app.h"
#include "app/startup/startup.h"
#include "app/startup/startup_loading_screen.h"
#include "app/window_ports.h"
#include "embedding/app_entry.h"
#include "services/native_app_communication.h"
#include "services/window_communication.h"
#include "settings/app_theme_link.h"
#include "state/globals.h"
#include "state/theme_state.h"
#include "stores/native_content_store.h"
#include "stores/native_epg_store.h"
#include "stores/native_settings_store.h"
#include "utils/error_hooks.h"
#include "utils/logger.h"
#include "utils/window_toasts.h"
#include "window_context/window_context.h"

namespace app {
namespace {

const QString kInit = QStringLiteral("INIT");

}  // namespace

AppMain::AppMain(QWidget* view, toolkit::messaging::BinaryMessenger& messenger, Options options)
    : view_(view), options_(std::move(options)) {
  // imageDisk stays null, so the context uses the image store shared by the whole process.
  toolkit::WindowContext::Options contextOptions;
  contextOptions.clock = options_.clock;
  contextOptions.animations = options_.animations;
  context_ = std::make_unique<toolkit::WindowContext>(view, contextOptions);
  host_ = std::make_unique<NativeAppCommunication>(*context_, messenger);
  // Before anything else of the window can ask for a port.
  buildWindowPorts(*context_, host_.get());
  window_communication_ = std::make_unique<WindowCommunication>();
  loading_state_ = std::make_unique<StartupLoadingState>();
  WindowToasts::registerWindow(*context_);
  host_->setPlaybackStartedListener([this] { dismissStartupScreenOnPlayback(); });
  back_key_owner_ = new BackKeyOwner(*context_, view);
}

AppMain::~AppMain() {
  // The view outlives this instance: its owner must not answer with a dead context.
  delete back_key_owner_.data();
  // The timer and the playback listener both capture this, so they are cut off before the objects
  // they would touch are destroyed.
  emergency_timer_.cancel();
  host_->setPlaybackStartedListener({});
  // Goes before startup_, which its first-frame callback uses.
  my_app_.reset();
  delete loading_screen_.data();
  startup_.reset();
  WindowToasts::unregisterWindow(*context_);
  // The client borrows the context's services: it goes first.
  host_.reset();
  context_.reset();
}

StartupLoadingScreen* AppMain::loadingScreen() const { return loading_screen_.data(); }

ThemeState& AppMain::themeState() {
  // Made on first use, so the theme name is read from the configuration at that moment. Later
  // changes go back through the callback, which saves them only if preferences exist. AppThemeLink
  // then lends the state to the window's other code as a raw pointer.
  if (!theme_state_) {
    Globals& g = globals(*context_);
    theme_state_ = std::make_unique<ThemeState>(g.appConfigService().currentThemeName(), [&g](const QString& name) {
      g.appConfigService().setCurrentThemeName(name);
      if (g.prefs) g.appConfigService().saveSettings(g.prefs);
    });
    context_->service<AppThemeLink>().state = theme_state_.get();
  }
  return *theme_state_;
}

void AppMain::start() {
  // Store work must never block the GUI thread that every window shares.
  NativeContentStore::setMainIsolate();
  NativeEpgStore::setMainIsolate();
  NativeSettingsStore::setMainIsolate();
  installErrorHooks();
  gamepad_ = toolkit::GamepadInput::acquire();
  logI(QStringLiteral("Vexel main() started"), kInit);
  logI(QStringLiteral("main: App start time recorded for EPG delay management"), kInit);
  logI(QStringLiteral("main: Critical models initialized including naCommModel"), kInit);

  auto* screen = new DynamicStartupLoadingScreen(*loading_state_, context_->clock(), context_->animations().enabled(),
                                                 view_);
  screen->setGeometry(view_->rect());
  screen->show();
  screen->raise();
  // The loading screen was just raised to the top of the view, so the toasts are lifted over it
  // again to stay visible.
  context_->toasts().raise();
  loading_screen_ = screen;
  screen->setFirstFrameCallback([] { logI(QStringLiteral("main: Loading screen first frame painted"), kInit); });
  view_->installEventFilter(this);

  // A way out if the background work never answers: the main app opens anyway. Once loading is
  // complete the timer does nothing.
  emergency_timer_ = context_->clock().start(kEmergencyTimeout, [this] {
    if (loading_state_->isComplete()) return;
    logI(QStringLiteral("main: Emergency timeout - forcing switch to main app"), kInit);
    switchToMainApp();
    loading_state_->complete();
  });
  // Comes last, so the loading screen and the timer are in place before the background work can
  // report anything.
  initializeAppInBackground();
}

void AppMain::initializeAppInBackground() {
  // Built once and kept, because the switch to the main app uses it too. A caller can supply its
  // own ports through the options.
  if (!startup_) {
    startup_ = options_.startupPorts ? std::make_unique<AppStartup>(*this, options_.startupPorts(*this))
                                     : std::make_unique<AppStartup>(*this);
  }
  startup_->runBackgroundInitialization().then(
      this, [this](const toolkit::Done&) { finishStartup(false); },
      [this](const toolkit::FutureError& error) {
        const QString text = QString::fromStdString(error.message);
        logI(QStringLiteral("Error during app initialization: ") + text, kInit);
        loading_state_->updateMessage(QStringLiteral("Initialization error: ") + text);
        // A failed startup still leads to the main app, only after the delay that leaves the error
        // message on screen.
        finishStartup(true);
      });
}

void AppMain::finishStartup(bool failed) {
  // Playback or the timer may switch during this delay; the callback then finds the main app
  // running and the switch returns early.
  context_->clock().singleShot(failed ? kErrorShownFor : kSwitchDelay, this, [this, failed] {
    if (!failed) logI(QStringLiteral("Vexel switching to main app"), kInit);
    switchToMainApp();
    loading_state_->complete();
  });
}

void AppMain::switchToMainApp() {
  if (main_app_running_) {
    logI(QStringLiteral("_switchToMainApp: Main app is already running, skipping switch"), kInit);
    return;
  }
  logI(QStringLiteral("_switchToMainApp: Switching to main application"), kInit);
  // Set before MyApp is built, so a call that arrives during its construction stops at the check
  // above.
  main_app_running_ = true;
  startup_screen_showing_ = false;
  // The root services must be there before MyApp is built on the context. The null check matters
  // because the playback listener is set in the constructor, before startup_ exists.
  if (startup_) startup_->provideRootServices();
  my_app_ = std::make_unique<MyApp>(*context_, themeState());
  my_app_->setFirstFrameCallback([this] {
    if (startup_) startup_->logHomeShellFirstFrame();
  });
  // Replacing the running application removes the loading screen.
  delete loading_screen_.data();
  context_->toasts().raise();
}

void AppMain::dismissStartupScreenOnPlayback() {
  // Playback counts only while the startup screen is showing; after the switch, or once loading is
  // complete, it changes nothing here.
  if (!startup_screen_showing_ || loading_state_->isComplete()) return;
  logI(QStringLiteral("dismissStartupScreenOnPlayback: Playback detected, immediately switching to main app"), kInit);
  switchToMainApp();
  loading_state_->complete();
}

bool AppMain::eventFilter(QObject* watched, QEvent* event) {
  // The loading screen is sized by hand to fill the view, so it has to follow each resize until it
  // is deleted.
  if (watched == view_ && event->type() == QEvent::Resize && loading_screen_) loading_screen_->setGeometry(view_->rect());
  return QObject::eventFilter(watched, event);
}

}  // namespace app

extern "C" __attribute__((visibility("default"))) void* vexel_app_start(
    const toolkit::embedding::AppStartContext* context) {
  // A null context, a different ABI version or a missing messenger or view gives null before
  // anything is built.
  if (!context || context->abi_version != toolkit::embedding::kAppEntryAbiVersion || !context->messenger ||
      !context->view)
    return nullptr;
  try {
    auto* instance = new app::AppMain(context->view, *context->messenger, {});
    instance->start();
    return instance;
  } catch (...) {
    return nullptr;
  }
}

// Takes the pointer that vexel_app_start() returned, once; null is allowed, since deleting null
// does nothing.
extern "C" __attribute__((visibility("default"))) void vexel_app_stop(void* instance) {
  delete static_cast<app::AppMain*>(instance);
}
