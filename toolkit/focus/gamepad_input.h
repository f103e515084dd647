#pragma once
// Game pads as remote-style keys. SDL2's game-controller API reads every
// connected pad on a thread of its own; each press and release of the d-pad
// (the four arrow keys) and of the A, B, X and Y buttons becomes a Qt key
// event sent, on the GUI thread, to the focused widget of the active window.
// From there it takes the path of any keyboard key: the window's FocusManager
// and the key sets of key_event.h (A selects, B goes back). The pad's physical
// button number rides in the native scan code, so a pad whose first button is
// mapped to something other than A still selects with it.
//
// One reader per process, shared by the windows that hold it (`acquire`); it
// stops with the last holder. Without the game-controller subsystem (no SDL
// joystick support on the machine) it does nothing, and says so once in the
// toolkit's log. The GUI thread never waits on SDL: the reader thread only posts.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace toolkit {

class GamepadInput {
 public:
  static std::shared_ptr<GamepadInput> acquire();
  ~GamepadInput();
  GamepadInput(const GamepadInput&) = delete;
  GamepadInput& operator=(const GamepadInput&) = delete;

  // Blocks the caller until SDL is set up (or failed to be); true when pads
  // are read. For tests, which attach SDL's virtual pads only after that.
  bool waitUntilReady();

 private:
  GamepadInput();
  void run();

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool settled_ = false;
  bool reading_ = false;
};

}  // namespace toolkit
