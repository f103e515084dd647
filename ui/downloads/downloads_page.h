#pragma once
// The downloads page (route "/downloads"): the finished downloads, playable
// from the start or from the watched position, and the queue with progress,
// remaining times, pause / resume / delete and the concurrency limit.
//
// The page owns no download data: each build reads one snapshot of the
// items from the DownloadManager it is given (which must outlive it) and
// splits it into the two tabs; failed and canceled downloads are listed on
// "Queue" with their error, so that they can be seen and deleted. The
// manager's notifications rebuild the page at most five times a second.
// Resume positions come from the window's watch history, looked up once
// per download id while the page lives.
//
// Every control is a FocusNode reached by the window's directional
// traversal; Back closes the topmost route of the page (the delete
// confirmation first). GUI thread only.
#include <cstdint>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "clock/clock.h"
#include "downloads/download_item.h"
#include "future/future.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

class DownloadManager;
class WatchHistoryManager;

inline const QString kDownloadsRoute = QStringLiteral("/downloads");

// Registers "/downloads" on the window's navigator over the window's manager.
void registerDownloadsPage(toolkit::WindowContext& context);

// "Delete download?" over the page: true only for its "Delete" button.
toolkit::Future<bool> confirmDeleteDownload(toolkit::WindowContext& context, const QString& title);

// The resume position of a finished download in milliseconds (0: none).
toolkit::Future<int64_t> loadResumeProgress(WatchHistoryManager* history, const DownloadItem& item);

class DownloadsPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr toolkit::Millis kMinBuildInterval{200};

  DownloadsPage(toolkit::WindowContext& context, DownloadManager& manager, QWidget* parent = nullptr);
  ~DownloadsPage() override;

  int tabIndex() const { return tab_; }
  void setTab(int index);
  int buildCount() const { return builds_; }
  // The texts now shown on the current tab, top to bottom (for tests).
  QStringList shownTexts() const;

 private:
  void scheduleBuild();
  void build();
  void buildDownloaded(QVBoxLayout* column, const QList<DownloadItem>& completed);
  void buildQueue(QVBoxLayout* column, const QList<DownloadItem>& queue);
  QWidget* downloadCard(const DownloadItem& item);
  QWidget* queueCard(const DownloadItem& item);
  void requestResume(const DownloadItem& item);
  void askDelete(const DownloadItem& item);
  void close();
  void restoreFocus(const QString& label, bool retry);
  void onBecameCurrent();

  toolkit::WindowContext& context_;
  DownloadManager& manager_;
  int tab_ = 0;
  int builds_ = 0;
  toolkit::Millis last_build_{-1000000};
  toolkit::Timer pending_;
  QPointer<QWidget> header_tabs_[2];
  QStackedWidget* stack_ = nullptr;
  QScrollArea* areas_[2] = {nullptr, nullptr};
  QHash<QString, int64_t> resume_ms_;
  QSet<QString> resume_asked_;
  toolkit::FocusNode* page_node_ = nullptr;
  // The control that opened the route now over the page, by its label.
  QString focus_on_return_;
};

}  // namespace app
