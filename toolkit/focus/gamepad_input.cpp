#include "focus/gamepad_input.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include "focus/gamepad_keys.h"
#include "log/toolkit_log.h"

namespace toolkit {
namespace {

constexpr int kWaitMs = 50;  // how long the reader waits for an event before it looks at stopping_

int keyOf(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return Qt::Key_Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Qt::Key_Down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Qt::Key_Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Qt::Key_Right;
    case SDL_CONTROLLER_BUTTON_A: return kKeyGamepadA;
    case SDL_CONTROLLER_BUTTON_B: return kKeyGamepadB;
    case SDL_CONTROLLER_BUTTON_X: return kKeyGamepadX;
    case SDL_CONTROLLER_BUTTON_Y: return kKeyGamepadY;
    default: return 0;
  }
}

// The pad's own button behind a mapped one: button n of the device is
// physical button n + 1; a d-pad on a hat or axes has none.
quint32 physicalScanCode(SDL_GameController* pad, Uint8 button) {
  const SDL_GameControllerButtonBind bind =
      SDL_GameControllerGetBindForButton(pad, static_cast<SDL_GameControllerButton>(button));
  if (bind.bindType != SDL_CONTROLLER_BINDTYPE_BUTTON) return 0;
  return kScanGamepadButton + static_cast<quint32>(bind.value.button) + 1;
}

// Distinct, rising time stamps: the focus manager takes a release and a press
// of one key with the same stamp for a key repeat.
quint64 nextTimestamp() {
  static QElapsedTimer clock;
  static quint64 last = 0;
  if (!clock.isValid()) clock.start();
  last = std::max<quint64>(last + 1, static_cast<quint64>(clock.elapsed()));
  return last;
}

// GUI thread: the key goes where a keyboard's would.
void deliver(int key, quint32 scanCode, bool down) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = QApplication::activeWindow();
  if (!target) return;  // none of our windows is active: the pad is not ours now
  QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, scanCode, 0, 0);
  event.setTimestamp(nextTimestamp());
  QApplication::sendEvent(target, &event);
}

void post(int key, quint32 scanCode, bool down) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [key, scanCode, down] { deliver(key, scanCode, down); }, Qt::QueuedConnection);
}

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::shared_ptr<GamepadInput> GamepadInput::acquire() {
  static std::weak_ptr<GamepadInput> shared;
  std::lock_guard lock(sharedMutex());
  std::shared_ptr<GamepadInput> input = shared.lock();
  if (!input) {
    input = std::shared_ptr<GamepadInput>(new GamepadInput());
    shared = input;
  }
  return input;
}

GamepadInput::GamepadInput() { thread_ = std::thread([this] { run(); }); }

GamepadInput::~GamepadInput() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool GamepadInput::waitUntilReady() {
  std::unique_lock lock(mutex_);
  ready_changed_.wait(lock, [this] { return settled_; });
  return reading_;
}

void GamepadInput::run() {
  // SIGINT and SIGTERM stay the program's: SDL would turn them into its quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // No SDL window ever has the focus here; the pad's keys go to the active Qt window.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const bool reading = SDL_Init(SDL_INIT_GAMECONTROLLER) == 0;
  if (reading) {
    toolkit::log(LogLevel::info, "Toolkit", "GamepadInput: reading game controllers");
  } else {
    toolkit::log(LogLevel::warn, "Toolkit", std::string("GamepadInput: no game-controller support: ") + SDL_GetError());
  }
  {
    std::lock_guard lock(mutex_);
    settled_ = true;
    reading_ = reading;
  }
  ready_changed_.notify_all();
  if (!reading) return;

  std::map<SDL_JoystickID, SDL_GameController*> pads;
  while (!stopping_) {
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, kWaitMs)) continue;
    switch (event.type) {
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* pad = SDL_GameControllerOpen(event.cdevice.which)) {
          pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (auto it = pads.find(event.cdevice.which); it != pads.end()) {
          SDL_GameControllerClose(it->second);
          pads.erase(it);
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        const int key = keyOf(event.cbutton.button);
        auto it = pads.find(event.cbutton.which);
        if (key == 0 || it == pads.end()) break;
        post(key, physicalScanCode(it->second, event.cbutton.button), event.type == SDL_CONTROLLERBUTTONDOWN);
        break;
      }
      default:
        break;
    }
  }
  for (auto& [id, pad] : pads) SDL_GameControllerClose(pad);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_Quit();
}

}  // namespace toolkit
