#pragma once
// The update page: reads the update channel's build-time text from the
// update site over https through the core's HTTP client (never from its
// cache) and compares it with this build's own time. When a newer build is
// offered, its button starts the installer download (InstallerDownload: off
// the GUI thread, verified against the site's SHA-256 before the desktop is
// given it) and Globals::isOtaUpdateInProgress holds until that ends.
//
// The page owns nothing it is given; `OtaUpdateSources` says where it reads
// from, so tests can give it their own site and clock. GUI thread only; a
// fetch that answers after the page is gone is dropped. The download belongs
// to the window, not the page: leaving the page does not stop it.
#include <cstdint>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include "future/future.h"
#include "update/installer_download.h"
#include "update/update_build_time.h"
#include "view/view.h"
#include "zenthra/http_client.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

struct OtaUpdateSources {
  UpdateSite site;
  QString buildTime;                       // this build's time text
  std::function<QString()> updateChannel;  // "beta" or anything else
  std::function<toolkit::Future<zenthra::HttpResponse>(const QString& url)> fetch;
  std::function<int64_t()> nowMs;
  std::function<void(const QString&)> log;
  std::function<void(const QString&)> toastLong;
  std::function<void()> clearHttpCache;
  // Where the installer goes and whom it is handed to; the page fills in
  // the two addresses.
  InstallerDownloadRequest installer;
};

struct InstallerEvent {
  QString status;
  QString value;
};

// The program's own: ORVEL_UPDATE_SITE, Globals::buildTime, the window's
// update channel, the core's shared HTTP client with the app's headers, the
// cache folder's "update" folder and the desktop's installer.
OtaUpdateSources windowOtaUpdateSources(toolkit::WindowContext& context);

class OtaUpdateDialog : public toolkit::View {
  Q_OBJECT
 public:
  OtaUpdateDialog(toolkit::WindowContext& context, OtaUpdateSources sources, QWidget* parent = nullptr);
  ~OtaUpdateDialog() override;

  static void open(toolkit::WindowContext& context);

  // The state, for tests and the page's own painting.
  bool checking() const { return checking_; }
  bool updateAvailable() const { return updateAvailable_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const std::optional<QDateTime>& latestBuildTime() const { return latestBuildTime_; }
  const std::optional<QDateTime>& localBuildTime() const { return localBuildTime_; }
  bool downloadStarted() const { return downloadStarted_; }
  const std::optional<InstallerEvent>& currentInstallerEvent() const { return currentEvent_; }
  QString title() const;
  QStringList bodyLines() const;
  QPushButton* actionButton() const { return button_; }
  toolkit::FocusNode* rootNode() const { return root_; }
  toolkit::FocusNode* actionNode() const { return action_; }

  void _checkForUpdate();
  void doApkUpdate();

 protected:
  void rebuild() override;

 private:
  void finish(std::optional<QString> error);
  void pressAction();
  void downloadFailed(const QString& error);
  QLabel* line(const QString& text, int size, bool bold = false);

  toolkit::WindowContext& context_;
  OtaUpdateSources sources_;
  bool checking_ = true;
  bool updateAvailable_ = false;
  std::optional<QString> errorMessage_;
  std::optional<QDateTime> latestBuildTime_;
  std::optional<QDateTime> localBuildTime_;
  bool downloadStarted_ = false;
  std::optional<InstallerEvent> currentEvent_;
  uint64_t check_ = 0;  // the running check; an older answer is dropped

  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QPushButton* button_ = nullptr;
  toolkit::FocusNode* root_ = nullptr;
  toolkit::FocusNode* action_ = nullptr;
};

}  // namespace app
