#pragma once
// The window's local server: the core's VOD proxy with the management API
// registered on it, started once and shared by every caller (the start-up's
// warm-up, the web console's auto-start, the catalogue client).
//
// `ensureProxy` opens the window's own content, guide and settings handles on
// the database files the worker uses, opens the process's sync engine over
// them, creates the proxy off the GUI thread and registers the management
// API; callers during a start share it, a failed start fails them all and
// the next call tries again. `dispose` destroys the server. A WindowContext
// service; GUI-thread only.
#include <memory>
#include <optional>

#include <QString>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}
namespace zenthra {
class VodProxy;
}

namespace app {

class LocalVodProxyManager {
 public:
  explicit LocalVodProxyManager(toolkit::WindowContext& context) : context_(context) {}
  ~LocalVodProxyManager();

  static LocalVodProxyManager& instance(toolkit::WindowContext& context);

  // The running server's port.
  toolkit::Future<int> ensureProxy();
  void warmUpProxy();
  toolkit::Future<toolkit::Done> dispose();
  // Makes sure the server runs, then turns its IPTV log on.
  toolkit::Future<toolkit::Done> setIptvLoggingEnabled();
  std::shared_ptr<zenthra::VodProxy> proxy() const { return proxy_; }

 private:
  toolkit::Future<int> start();

  toolkit::WindowContext& context_;
  std::shared_ptr<zenthra::VodProxy> proxy_;
  std::optional<toolkit::Future<int>> starting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
