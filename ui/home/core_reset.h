#pragma once
// The core's side of "Reset App": removes every provider and every favourite
// from the core's content database (so none stays listed or keeps syncing),
// empties the
// core's copies of the app settings (the web console's passcode among them)
// and ends the console's sign-ins at once.
//
// The getters give the window's own handles, the ones registered with the
// management API (null while not open: that part is skipped), and the local
// server's origin (empty while it does not run: the tokens then end with the
// server). The store calls are short and run on the GUI thread in order
// (the settings holder has no way to list every key through the worker);
// the sign-off request is asynchronous. GUI-thread only.
#include <functional>

#include <QString>

#include "ports/shell_ports.h"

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
  CoreReset(toolkit::RestClient& rest, std::function<zenthra::ContentStore*()> content,
            std::function<zenthra::SettingsStore*()> settings, std::function<QString()> serverUrl);

  // Fails with the store's error text when a provider or setting cannot be removed.
  toolkit::Future<toolkit::Done> resetCore() override;

 private:
  toolkit::RestClient& rest_;
  std::function<zenthra::ContentStore*()> content_;
  std::function<zenthra::SettingsStore*()> settings_;
  std::function<QString()> server_url_;
};

}  // namespace app
