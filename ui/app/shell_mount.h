#pragma once
// What the window's entry hands the home shell, and the window's live
// versions of the shell's ports: the host bridge on the window's messenger
// (its playing state mirrored from the entry's host model), the playback
// state of the window's globals, the core's side of a reset over the
// window's own store handles and local server, and the app's side (the HTTP
// cache and the preferences).
//
// `ShellHostLink` is set by the entry right after it made its channel
// client; left unset, the shell runs without a host. `ShellMount` is a WindowContext
// service that owns the ports for as long as the window's services live.
// GUI-thread only.
#include <memory>

#include "messenger/binary_messenger.h"
#include "ports/home_page_mount.h"
#include "ports/shell_ports.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class MyHomePage;

struct ShellHostLink {
  ShellHost* host = nullptr;  // the window's channel client
};

class ShellMount {
 public:
  explicit ShellMount(toolkit::WindowContext& context);
  ~ShellMount();

  ShellPorts ports() const;
  HomePageGestures* gestures();
  void attach(MyHomePage* shell);
  // The mounted shell, or null.
  MyHomePage* shell() const;

 private:
  class Playback;
  class Gestures;
  class AppReset;
  ShellHost* host_ = nullptr;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<AppReset> app_reset_;
  std::unique_ptr<CoreResetPort> core_reset_;
  std::unique_ptr<Gestures> gestures_;
  std::function<void()> dispose_proxy_;
};

}  // namespace app
