#pragma once
// The programme guide of one live TV category: a live preview with the
// channel information pane and a close button above; below, a header (clock
// and half-hour labels), the channel rows with their programme cells and the
// now line across both. Up and down walk the rows, left and right step the
// time window from programme to programme of the focused channel, select
// plays the focused channel, back returns to the browse lists.
//
// The browse screen's guide panel makes one per category with every
// parameter given (`embedded`, `interactive` = expanded, `compactHeader` =
// not expanded, its collapse and close callbacks and its focus node) and
// updates it with `setParams` at each of its builds. When a `focusNode` is
// given the guide installs its key handler on it (the panel leaves that
// node's handler to the guide); else it listens on a node of its own. The
// guide handles only the keys it acts on; select and back act on key-down
// only (a held select plays once), arrows also on key-repeat.
//
// Whatever outlives one guide (the channel remembered per category, recent
// category lists, loaded channels by id, the rows shown, programme windows,
// the pane notifier) is the window's `GuideWindowState`; every guide follows
// the window's grid-start notifier (the clock's half hours and the home
// shell's `guideRebuild`). The callbacks in the parameters and the given
// focus node must outlive the guide or be replaced first. GUI-thread only.
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "future/future.h"
#include "guide/epg_window_cache.h"
#include "records/catalog_summaries.h"
#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class ChannelInfoPane;
class GuideCloseButton;
class GuideHeader;
class GuideList;
class GuideWindowState;
class ListFocusModel;
class NowLineIndicator;

struct GuideParams {
  QString providerName;
  QString providerCategoryId;
  // Channels load only when present and not negative, or for the Favorites
  // guide (`providerCategoryId` "favorites", id -1).
  std::optional<qint64> categoryId;
  std::optional<QString> initialStreamId;
  bool interactive = true;
  std::function<void()> onExitToList;
  std::function<void()> onClose;
  bool embedded = false;
  QPointer<toolkit::FocusNode> focusNode;
  bool compactHeader = false;
};

class Guide : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr int kFirstPageSize = 50;
  static constexpr int kPageSize = 100;
  static constexpr int kSearchPages = 10;
  static constexpr int kSearchLimit = 1000;
  static constexpr int kNavigationCapacity = 100;
  static constexpr int kFallbackStepMinutes = 30;

  Guide(toolkit::WindowContext& context, GuideParams params, QWidget* parent = nullptr);
  ~Guide() override;

  // The panel's next build of the guide.
  void setParams(GuideParams params);
  const GuideParams& params() const { return params_; }
  // The home shell's request; true rebuilds everything that hangs on the grid start.
  void guideRebuild(bool value);

  toolkit::KeyResult handleKeyboard(const toolkit::KeyEvent& event);
  // Plays `id` as a select or a tapped row does (interactive guides only).
  void playChannel(const QString& id);
  void launchVideoFromStreamId(const QString& id);

  // ---- state, for the panel and tests ----
  const QString& currentChannelId() const { return current_; }
  int guideOffsetMinutes() const { return offset_minutes_; }
  const QList<catalog::ChannelSummaryDto>& channels() const { return channels_; }
  bool isLoading() const { return is_loading_; }
  bool channelsLoaded() const { return channels_loaded_; }
  bool hasMoreChannels() const { return has_more_channels_; }
  ListFocusModel& focusModel() { return *focus_model_; }
  toolkit::FocusNode* activeFocusNode() const;
  GuideList* list() const { return list_; }
  GuideHeader* header() const { return header_; }
  NowLineIndicator* nowLine() const { return now_line_; }
  ChannelInfoPane* pane() const { return pane_; }
  QWidget* videoArea() const { return video_; }
  QString categoryKey() const { return params_.providerName + QStringLiteral(":") + params_.providerCategoryId; }

  // ---- loading (also run by the list and the guide itself) ----
  toolkit::Future<toolkit::Done> fetchMoreChannels();
  toolkit::Future<bool> fetchUntilChannelFound(const QString& id);

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void loadCategoryChannels();
  void loadFavouriteChannels();
  bool isFavouritesGuide() const { return params_.providerCategoryId == QStringLiteral("favorites"); }
  void setCurrentChannelId();
  // The focus on a row of this list: the one asked for when listed, else the
  // channel playing from this provider when listed, else the first.
  void focusAListedRow();
  void findWantedChannel(const QString& wanted);
  void saveCurrentChannelToMemory();
  void indexChannels(const QList<catalog::ChannelSummaryDto>& channels, bool clear);
  void replaceChannels(const QList<catalog::ChannelSummaryDto>& channels);
  // Appends the channels not already present (by resolved id).
  void appendPage(const QList<catalog::ChannelSummaryDto>& page);
  bool anyChannelMatches(const QList<catalog::ChannelSummaryDto>& channels, const QString& id, bool byRecordId) const;
  void searchStep(const QString& id, int pagesDone, toolkit::Promise<bool> promise);
  toolkit::Future<QList<catalog::ChannelSummaryDto>> requestPage(int limit, bool extendedSearch);
  QString sortText() const;

  void moveToRow(int index);
  void stepGuideOffsetByProgram(int direction);
  toolkit::Future<std::optional<int>> computeProgramOffsetMinutes(int direction);
  // After a guide change the windows asked before it may be empty answers.
  void forgetNavigationWindowsOfAnOlderGuide();
  toolkit::Future<QList<catalog::EpgEventDto>> fetchEpgWindowForNavigation(const QString& id, const QDateTime& from,
                                                                          const QDateTime& to);
  void followFocusModel();
  void gridStartChanged();
  void installKeyHandler();
  void layoutChildren();
  void pushInputs();
  void stepA();
  bool homeStateExists() const;

  toolkit::WindowContext& context_;
  GuideWindowState& state_;
  GuideParams params_;
  bool subtitles_hidden_ = false;
  bool initial_offset_applied_ = false;
  toolkit::FocusNode* owned_focus_node_ = nullptr;
  QString current_;
  int offset_minutes_ = 0;
  ListFocusModel* focus_model_;
  QHash<QString, EpgWindowCache> epg_windows_;
  QStringList epg_window_order_;
  quint64 epg_windows_generation_ = 0;  // the window state's guide generation they were asked in
  QList<catalog::ChannelSummaryDto> channels_;
  QSet<QString> channel_ids_;
  bool is_loading_ = false;
  bool channels_loaded_ = false;
  bool has_more_channels_ = true;
  bool rebuild_value_ = false;
  int finding_wanted_ = 0;  // extended searches for the channel asked for, in flight
  // The one page request in flight (more channels or the extended search).
  std::optional<toolkit::Future<toolkit::Done>> paging_;

  QWidget* video_ = nullptr;
  ChannelInfoPane* pane_ = nullptr;
  GuideCloseButton* close_ = nullptr;
  GuideHeader* header_ = nullptr;
  GuideList* list_ = nullptr;
  NowLineIndicator* now_line_ = nullptr;
};

}  // namespace app::guide
