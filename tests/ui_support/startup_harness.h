#pragma once
// One window's app instance under test: the entry on a FakeClock with a
// scripted host on the other end of the messenger and the start-up's
// dependencies replaced by counting fakes that a case can make fail or
// stall. Log lines and toasts are collected.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include "app/main.h"
#include "app/startup/startup.h"
#include "clock/clock.h"
#include "messenger/in_process_messenger.h"
#include "messenger/method_channel.h"

namespace app::testing {

class StartupHarness {
 public:
  StartupHarness();
  ~StartupHarness();

  // Fakes a case may change before `start`.
  int preferenceFailures = 0;            // the first N attempts raise
  bool workerFails = false;
  bool storesStall = false;               // initStores never answers
  QString storesFailWith;                 // initStores fails with this text
  QString storeBase;                      // the stores' folder (default: under the harness's own)
  bool hostHasKey = true;
  std::vector<QString> plainDatabases;    // files that read as plain SQLite
  QString passcode;
  std::map<QString, QString> prefs;       // the text preferences
  bool masterWindow = true;               // the host's answer to the window query
  // The playback restore's port; null answers "nothing restored" at once.
  std::function<toolkit::Future<bool>()> restorePlayback;

  // A catalogue side: its providers, client and streams.
  struct Catalog {
    CatalogPorts::Providers providers;
    bool present = false;            // false: this build has no catalogue side
    bool client = false;
    int clientStarts = 0;
    std::vector<QMap<QString, QJsonObject>> startedWith;
    std::function<void()> serviceListener;
    std::function<void(const QString&)> phaseListener;
    int phaseSubscriptions = 0;
    int categoryUpdates = 0, channelUpdates = 0, epgUpdates = 0;
    int tvPreloads = 0, coveragePreloads = 0, vodCategoriesReady = 0, vodReady = 0;
  } catalog;

  void start();
  // Moves the fake clock on and lets queued work run.
  void advance(int ms);
  void pump();
  // Ends the window's app instance as the engine's stop would.
  void closeWindow() { main_.reset(); }
  // Lets the stalled steps answer (after the window may have gone).
  void releaseStalledSteps();

  AppMain& main() { return *main_; }
  toolkit::FakeClock& clock() { return *clock_; }
  bool linesContain(const QString& text) const;
  int countLines(const QString& text) const;
  QStringList toastTexts() const;
  QStringList shownToasts;               // every toast shown so far

  // What the fakes saw.
  int preferenceAttempts = 0;
  std::vector<int> preferenceAttemptTimesMs;
  std::optional<bool> storeReady;
  QString storeError;
  int keysHanded = 0;
  std::vector<QString> migrated;
  std::optional<QJsonObject> storesOpenedWith;
  int migrationsBeforeStoresOpened = -1;
  int proxyStarts = 0;
  int restoreStarts = 0;
  QStringList lines;
  // The host reports what its player does, as its handler would.
  void hostSends(const std::string& method);

 private:
  StartupPorts makePorts();

  QTemporaryDir folder_;
  std::shared_ptr<toolkit::FakeClock> clock_;
  QWidget view_;
  toolkit::messaging::MessengerLink link_;
  std::unique_ptr<toolkit::messaging::MethodChannel> host_channel_;
  std::unique_ptr<AppMain> main_;
  std::vector<toolkit::Promise<Done>> stalled_;
};

}  // namespace app::testing
