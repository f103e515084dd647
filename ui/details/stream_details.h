#pragma once
// The movie page ("/stream_details"): one movie's details from the
// catalogue API, its saved position and watch-history entry, and the
// actions play or resume, start over, download (or play the download, or
// resume a paused one), mark watched and the watch-options menu.
//
// Playing pops the page and the route beneath it, then starts the movie at
// its saved position through the launch API on a queued call. Watched
// toggles write the watched flag alone (the stored position stays); the
// menu's clear action writes position 0; the year found in the release date
// is written back alone.
//
// Keys act on key-down only and only while the page's route is on top. The
// page owns its nodes, buttons and scroll controller; results that arrive
// after it is gone are dropped. Borrows the window's context, which
// outlives it. GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "focus/key_event.h"
#include "future/future.h"
#include "lists/scroll_controller.h"
#include "records/watch_history_item.h"
#include "records/xstream.h"
#include "view/view.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app::details {

class DetailActionButton;
class DetailHeader;

class StreamDetails : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr const char* kRouteName = "/stream_details";

  StreamDetails(toolkit::WindowContext& context, catalog::XStream stream, QString providerName,
                QWidget* parent = nullptr);
  ~StreamDetails() override;

  // For tests and the pages' own checks.
  bool loading() const { return loading_; }
  bool watched() const { return watched_; }
  int64_t savedProgressMs() const { return savedProgressMs_; }
  bool hasProgress() const { return savedProgressMs_ > 10000; }
  QString contentKey() const;  // "loading", "error" or "content"
  QString contentText() const;  // the error message, or the sections' labels and values
  const std::optional<MovieWatchHistoryItem>& historyItem() const { return historyItem_; }
  DetailActionButton* playButton() const { return play_; }
  DetailActionButton* downloadButton() const { return download_; }
  DetailActionButton* watchButton() const { return watch_; }
  DetailActionButton* startOverButton() const { return startOver_; }
  toolkit::FocusNode* optionsNode() const { return options_node_; }
  double scrollOffset() const { return scroll_->offset(); }

  void _updateWatchedStatus(bool watched);
  // The watch-options menu's "Clear Progress": position 0 for the movie.
  void clearProgressAction();
  void _launchVideo();

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  toolkit::KeyResult onKey(const toolkit::KeyEvent& event);
  void asyncGetMoreData();
  void _fetchSavedProgress();
  void _loadWatchHistory();
  void _handleFetchError(const QString& message);
  void _updateUIWithDetails(const QString& plot, const QString& cast, const QString& director,
                            const QString& genre, const QString& releaseDate, const QString& duration);
  toolkit::Future<toolkit::Done> _clearProgress();
  void startOver();
  void scrollBy(double delta, int ms);
  void layoutBody();
  bool routeOnTop() const;
  std::optional<int64_t> movieId() const;

  toolkit::WindowContext& context_;
  catalog::XStream stream_;
  QString providerName_;
  bool loading_ = true;
  QString errorText_;
  QString contentMessage_;
  QList<std::pair<QString, QString>> sections_;
  int64_t savedProgressMs_ = 0;
  std::optional<MovieWatchHistoryItem> historyItem_;
  bool watched_ = false;

  std::unique_ptr<toolkit::ScrollController> scroll_;
  toolkit::FocusNode* page_node_ = nullptr;
  toolkit::FocusNode* options_node_ = nullptr;
  QWidget* app_bar_ = nullptr;
  QWidget* viewport_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* badge_ = nullptr;
  DetailHeader* header_ = nullptr;
  QWidget* content_ = nullptr;
  DetailActionButton* play_ = nullptr;
  DetailActionButton* download_ = nullptr;
  DetailActionButton* watch_ = nullptr;
  DetailActionButton* startOver_ = nullptr;
};

}  // namespace app::details
