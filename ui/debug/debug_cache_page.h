#pragma once
// `DebugCachePage`: where the UI's two on-disk caches live (the core's HTTP
// cache below "cache_base_path", the window's image store in its own
// folder), how many files and folders they hold, their size and a few
// sample files. The walk runs once per opening, after the first frame, on a
// worker thread, so the GUI thread never stalls; a walk that ends after the
// page closed is dropped. A watchdog on the window's clock counts 500 ms
// ticks and warns when no build happened for more than four of them.
//
// Keys (key-down only): back closes the page; Up/Down scroll by 200 px,
// Page Up/Down by 0.85 of the view; a scroll key that would move less than
// a pixel is not handled. GUI thread only; the page owns its timer.
#include <QList>
#include <QString>

#include "clock/clock.h"
#include "debug/cache_folder_scan.h"
#include "view/view.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

class DebugCachePage : public toolkit::View {
 public:
  explicit DebugCachePage(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~DebugCachePage() override;

  // The folders scanned, in order: label and path ("" when not set).
  struct CacheFolder {
    QString label;
    QString path;
  };
  QList<CacheFolder> cacheFolders() const;
  // "<system name> • <version>".
  static QString platformText();

  bool isLoading() const { return loading_; }
  const QList<CacheFolderReport>& reports() const { return reports_; }
  qint64 totalFiles() const { return total_files_; }
  qint64 totalFolders() const { return total_folders_; }
  qint64 totalBytes() const { return total_bytes_; }
  int watchdogTicks() const { return ticks_; }
  int scrollOffset() const;
  // The summary card's rows, label and value.
  QList<QPair<QString, QString>> summaryRows() const;

 protected:
  void rebuild() override;

 private:
  void loadCacheInfo();
  void watchdogTick();
  bool handleScrollKey(int key);

  toolkit::WindowContext& context_;
  toolkit::FocusScope* scope_ = nullptr;
  toolkit::FocusNode* page_node_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
  bool loading_ = false;
  QString error_;
  QList<CacheFolderReport> reports_;
  qint64 total_files_ = 0;
  qint64 total_folders_ = 0;
  qint64 total_bytes_ = 0;
  toolkit::Timer watchdog_;
  int ticks_ = 0;
  int last_build_tick_ = 0;
};

}  // namespace app
