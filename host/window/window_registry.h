#pragma once
// The process-wide ordered list of the windows, which owns them.
//
// The first registered window is the master for the whole run; every later
// one is a client. Entries are never reordered; a closed window keeps its
// entry (with its engine and player released) until the process shuts down.
// New-window requests from a second start that arrive before any window
// exists wait here and are served by the first window registered.
// GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QPoint>
#include <QRect>

#include "channel/handler_window.h"

namespace orvel::window {

class OrvelWindow;

class WindowRegistry : public channel::ChannelPeers {
 public:
  // Makes an uninitialised window for this registry.
  using WindowFactory = std::function<std::unique_ptr<OrvelWindow>(WindowRegistry& registry)>;

  explicit WindowRegistry(WindowFactory factory);
  ~WindowRegistry() override;
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  std::unique_ptr<OrvelWindow> MakeWindow() { return factory_(*this); }
  // Ownership passes to the registry; while shutting down the window is destroyed.
  void RegisterWindow(std::unique_ptr<OrvelWindow> window);
  // Called by a window's destructor outside shut-down; the object is not destroyed.
  void UnregisterWindow(OrvelWindow* window);

  bool empty() const { return windows_.empty(); }
  size_t size() const { return windows_.size(); }
  OrvelWindow* at(size_t index) const { return windows_.at(index).get(); }
  size_t ActiveWindowCount() const;

  // A second start asks for a window: the first active window opens one
  // (through its event queue); with no window yet the request waits.
  void RequestNewWindow();
  // Builds, places beside `reference`, shows and registers a client window;
  // null (the others go on) when its start-up fails.
  OrvelWindow* CreateNewWindow(OrvelWindow* reference);

  channel::MethodChannelHandler* MasterHandler() override;
  void BroadcastEncodableToClientWindows(const std::string& method,
                                         const toolkit::codec::EncodableValue& value) override;

  // Destroys every window in registry order; afterwards nothing registers.
  void ShutdownWindowManager();
  bool IsShuttingDown() const { return shuttingDown_; }

 private:
  QPoint FreeSpotBeside(OrvelWindow* reference, const QRect& work) const;
  WindowFactory factory_;
  std::vector<std::unique_ptr<OrvelWindow>> windows_;
  int pendingNewWindows_ = 0;
  bool shuttingDown_ = false;
};

}  // namespace orvel::window
