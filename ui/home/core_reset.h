#pragma once
// The core's side of "Reset App": removes every provider from the core's
// content database (so none stays listed or keeps syncing), empties the
// core's copies of the app settings (the web console's passcode among them)
// and ends the console's sign-ins at once.
//
// The stores are the handles the window registered with the management API
// and must outlive this object; `serverUrl` gives the local server's origin
// (empty while it does not run: the tokens then end with the server). The
// store calls are short and run on the GUI thread in order; the sign-off
// request is asynchronous. GUI-thread only.
#include <functional>

#include <QString>

#include "home/shell_ports.h"

namespace toolkit {
class RestClient;
}
namespace zenthra {
class ContentStore;
class SettingsStore;
}

namespace app {

class CoreReset : public CoreResetPort {
 public:
  CoreReset(toolkit::RestClient& rest, zenthra::ContentStore* content, zenthra::SettingsStore* settings,
            std::function<QString()> serverUrl);

  // Fails with the store's error text when a provider or setting cannot be removed.
  toolkit::Future<toolkit::Done> resetCore() override;

 private:
  toolkit::RestClient& rest_;
  zenthra::ContentStore* content_;
  zenthra::SettingsStore* settings_;
  std::function<QString()> server_url_;
};

}  // namespace app
