#pragma once
// The series page ("/series_details"): the series' details, then its
// seasons with their episodes, each row with the watch state from the
// history, a download button and a watched button; playing an episode asks
// to resume first when it has a position, then pops the page and the route
// beneath it and starts the episode through the launch API.
//
// Everything below the pinned app bar is one toolkit list that paints only
// the rows in view (the details block, season headers, episode rows), so a
// series of hundreds of episodes costs what its visible rows cost. The rows
// carry no focus nodes of their own: the list's node holds the focus, and
// the page keeps which row element (episode, download or watched button) or
// season header is focused; the keys live in series_details_keys.cpp.
//
// Ownership: the page owns its list, nodes, timers and scroll controller;
// the series record is a copy. It borrows the window's context, which
// outlives it. Replies after the page is gone are dropped. GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QSet>
#include <QString>

#include "clock/clock.h"
#include "details/series_order.h"
#include "focus/key_event.h"
#include "lists/positioned_list.h"
#include "lists/scroll_controller.h"
#include "records/xseries.h"
#include "view/view.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app::details {

enum class FocusedElementType { seasonHeader, episode, watchButton, downloadButton, vlcButton };
QString toString(FocusedElementType type);

class SeriesDetails : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr const char* kRouteName = "/series_details";
  static constexpr double kSeasonRowHeight = 64;
  static constexpr double kEpisodeRowHeight = 76;

  SeriesDetails(toolkit::WindowContext& context, catalog::XSeriesInfo seriesInfo, QString providerName,
                QWidget* parent = nullptr);
  ~SeriesDetails() override;

  struct Season {
    QString key;
    QList<catalog::XSeriesEpisode> episodes;
  };

  // For tests and the flow's checks.
  bool isLoading() const { return _isLoading; }
  const std::optional<QString>& errorMessage() const { return _errorMessage; }
  const QList<Season>& seasons() const { return _seasons; }
  const QSet<QString>& expandedSeasons() const { return _expandedSeasons; }
  int focusedEpisodeIndex() const { return _focusedEpisodeIndex; }
  int focusedSeasonIndex() const { return _focusedSeasonIndex; }
  FocusedElementType focusedElementType() const { return _focusedElementType; }
  // The focused episode's season key and number, when a row element has focus.
  std::optional<std::pair<QString, int64_t>> focusedEpisode() const;
  QString downloadLabel(const catalog::XSeriesEpisode& episode) const;
  toolkit::PositionedList* list() const { return list_; }
  toolkit::FocusNode* pageNode() const { return page_node_; }
  toolkit::FocusNode* retryNode() const { return retry_node_; }
  const SeriesWatchHistory& watchHistory() const { return _watchHistory; }

  void asyncGetMoreData();
  void _loadWatchHistory();
  void _launchEpisode(const catalog::XSeriesEpisode& episode);
  void _updateEpisodeWatchedStatus(const catalog::XSeriesEpisode& episode, int64_t season, bool watched);
  void _toggleSeasonExpansion(const QString& key);

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    int kind;          // 0 details, 1 season header, 2 episode, 3 message
    int season = -1;   // index into _seasons
    int flat = -1;     // episode rows: the row index among visible episodes
    int episode = -1;  // index in its season
  };

  // ---- loading (series_details.cpp) ----
  void _handleFetchError(const QString& message);
  void _updateUIWithDetails(const catalog::XSeries& series);
  void rebuildRows();
  void layoutOverlays();
  void buildDetailsBlock();
  void paintRow(QPainter& painter, const QRect& rect, int index, int kind);
  void paintSeasonHeader(QPainter& painter, const QRect& rect, int season);
  void paintEpisode(QPainter& painter, const QRect& rect, const Row& row);
  QRect downloadRect(const QRect& row) const;
  QRect watchRect(const QRect& row) const;
  const EpisodeWatchHistoryItem* historyOf(const QString& seasonKey, int64_t episodeNum) const;
  void pressDownload(const catalog::XSeriesEpisode& episode);
  bool routeOnTop() const;

  // ---- keys (series_details_keys.cpp) ----
  toolkit::KeyResult _handlePageKeyEvent(const toolkit::KeyEvent& event);
  toolkit::KeyResult _handleEpisodeKeyEvent(const toolkit::KeyEvent& event);
  toolkit::KeyResult _handleEpisodeNavigation(const toolkit::KeyEvent& event);
  void _startKeyRepeatTimer(int key);
  void _stopKeyRepeatTimer();
  void _moveEpisodeFocus(int step);
  void _moveSeasonFocus(int step);
  void _moveToFirstEpisodeOfSeason(const QString& key);
  void _moveToSeasonHeaderFromEpisode();
  void _moveToNextSeasonHeaderFromEpisode(int rowIndex);
  void _scrollEpisodeIntoView(int flat);
  void _scrollSeasonIntoView(int season);
  void _scrollToShowDetails();
  void _requestFocusOnEpisode(const QString& season, int64_t episode);
  void _requestFocusOnFirstSeason();
  void focusRow(int flat, FocusedElementType type);
  void focusHeader(int season);
  int visibleEpisodeCount() const;
  // The visible episode at a row index, or null.
  const catalog::XSeriesEpisode* episodeAt(int flat, QString* seasonKey = nullptr) const;
  int listRowOfEpisode(int flat) const;
  int listRowOfSeason(int season) const;

  toolkit::WindowContext& context_;
  catalog::XSeriesInfo seriesInfo_;
  QString providerName_;

  bool _isLoading = true;
  std::optional<QString> _errorMessage;
  QList<Season> _seasons;
  int _episodeNodeCount = 0;  // one logical node per episode of all seasons
  int _focusedEpisodeIndex = -1;
  int _focusedSeasonIndex = -1;
  FocusedElementType _focusedElementType = FocusedElementType::episode;
  SeriesWatchHistory _watchHistory;
  std::optional<int64_t> _resumeSeasonNumber, _resumeEpisodeNumber;
  // The last episode played was finished: the page offers the one after it.
  bool _resumeWatched = false;
  void moveResumePastFinished();
  QSet<QString> _expandedSeasons;
  toolkit::Timer _keyRepeatTimer;
  std::optional<int> _repeatingKey;
  bool _isKeyRepeating = false;
  toolkit::Timer focus_delay_;
  bool launching_ = false;

  // The rows are made again only when what they show changes (a load, an
  // expansion, the width), not on every focus step.
  QString rows_signature_;
  int load_generation_ = 0;
  std::vector<Row> rows_;
  std::vector<int> flat_rows_;    // list row of each visible episode
  std::vector<int> season_rows_;  // list row of each season header
  std::unique_ptr<toolkit::ScrollController> scroll_;
  toolkit::FocusNode* page_node_ = nullptr;
  toolkit::FocusNode* list_node_ = nullptr;
  toolkit::FocusNode* retry_node_ = nullptr;
  toolkit::FocusNode* back_node_ = nullptr;
  QWidget* app_bar_ = nullptr;
  toolkit::PositionedList* list_ = nullptr;
  QWidget* details_block_ = nullptr;
  // Fills the record's empty descriptive fields from the details; true when
  // any changed.
  bool takeMissingInfo(const catalog::XSeriesInfo& fetched);
  QWidget* retry_button_ = nullptr;
};

}  // namespace app::details
