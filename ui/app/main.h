#pragma once
// The entry of one window's app instance: it makes the window's
// WindowContext on the engine's view, shows the loading screen at once, runs
// the start-up in the background and then replaces the loading screen by the
// root application. Three paths lead to the main application (the start-up's
// normal end 500 ms after it, a failed start-up 2 s after its error is shown,
// playback starting) and a 10-second emergency timer; only the first acts.
//
// Ownership: `AppMain` owns the context, the host bridge, the start-up and
// the root application; the view and the messenger belong to the engine and
// must outlive it. Nothing per window is static. GUI-thread only.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

#include "clock/clock.h"
#include "focus/gamepad_input.h"
#include "future/future.h"

class QWidget;
namespace toolkit {
class WindowContext;
namespace messaging {
class BinaryMessenger;
}
}  // namespace toolkit

namespace app {

class AppStartup;
class BackKeyOwner;
struct StartupPorts;
class MyApp;
class NativeAppCommunication;
class StartupLoadingState;
class StartupLoadingScreen;
class ThemeState;
class WindowCommunication;

class AppMain : public QObject {
  Q_OBJECT
 public:
  static constexpr toolkit::Millis kEmergencyTimeout{10000};
  static constexpr toolkit::Millis kSwitchDelay{500};
  static constexpr toolkit::Millis kErrorShownFor{2000};

  struct Options {
    std::shared_ptr<toolkit::Clock> clock;  // null: a real clock
    bool animations = true;
    // The start-up's dependencies (tests); null binds the real program's.
    std::function<StartupPorts(AppMain&)> startupPorts;
  };

  AppMain(QWidget* view, toolkit::messaging::BinaryMessenger& messenger, Options options);
  ~AppMain() override;

  // The entry's steps: hooks, logs, loading screen, emergency timer, start-up.
  void start();
  void switchToMainApp();
  void dismissStartupScreenOnPlayback();

  toolkit::WindowContext& context() { return *context_; }
  NativeAppCommunication& host() { return *host_; }
  WindowCommunication& windowCommunication() { return *window_communication_; }
  AppStartup* startup() { return startup_.get(); }
  StartupLoadingState& loadingState() { return *loading_state_; }
  StartupLoadingScreen* loadingScreen() const;
  MyApp* mainApp() const { return my_app_.get(); }
  ThemeState& themeState();
  bool mainAppRunning() const { return main_app_running_; }
  bool startupScreenShowing() const { return startup_screen_showing_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void initializeAppInBackground();
  void finishStartup(bool failed);

  QPointer<QWidget> view_;
  Options options_;
  std::unique_ptr<toolkit::WindowContext> context_;
  std::unique_ptr<NativeAppCommunication> host_;
  std::unique_ptr<WindowCommunication> window_communication_;
  std::unique_ptr<StartupLoadingState> loading_state_;
  QPointer<StartupLoadingScreen> loading_screen_;
  QPointer<BackKeyOwner> back_key_owner_;
  std::unique_ptr<AppStartup> startup_;
  std::unique_ptr<ThemeState> theme_state_;
  std::unique_ptr<MyApp> my_app_;
  toolkit::Timer emergency_timer_;
  // Game pads drive the active window like its keyboard; shared by the windows.
  std::shared_ptr<toolkit::GamepadInput> gamepad_;
  bool main_app_running_ = false;
  bool startup_screen_showing_ = true;
};

}  // namespace app
