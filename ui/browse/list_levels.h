#pragma once
// The browse drawer (`ListLevels`): the home shell's left drawer content,
// made anew at each opening. Side by side: the top list (providers and their
// sections, Plex sections, the fixed actions), the first list (categories)
// and, for live TV, the embedded guide panel of the highlighted category.
// The second level (the channels of a live category) is a record, not a
// column: the guide panel shows those channels, the keys walk them.
//
// One container node takes every key the lists leave, from the window's
// FocusManager; lists are FixedExtentLists of 50 px rows over plain models.
// Position across openings lives in NavigationService and PlaybackService;
// the class-wide values live in the window's BrowseEnvironment.
//
// Loading: live categories come from the bootstrap's caches; channels are
// fetched per category a page (200) at a time, with further pages fetched
// when a wanted channel lies past the loaded ones or the cursor reaches the
// end; guide events of the first 20 channels of a settled category come in
// one batch. A failed page or batch is never recorded as loaded or asked.
//
// Ownership: the drawer owns its focus nodes, scroll controllers, timers and
// subscriptions; it borrows the window's context and environment, which
// outlive it. Work finishing after its destruction changes nothing (the
// 300 ms channel start excepted, which belongs to the window). GUI thread only.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>

#include "browse/browse_environment.h"
#include "browse/top_list_entries.h"
#include "clock/clock.h"
#include "focus/focus_node.h"
#include "lists/fixed_extent_list.h"
#include "lists/scroll_controller.h"
#include "notify/broadcast_stream.h"
#include "view/view.h"

class QLabel;

namespace toolkit {
class ColorTransitions;
class ShimmerViewer;
class WindowContext;
}

namespace app::browse {

// One entry of the first list.
struct ListItemData {
  QString title;
  std::function<void()> onSelected;  // movies and series categories; none for live TV
  QString id;                        // "favorites", "header" or the provider category id
};

// A first-list lookup entry: {"favorites": "1"}, {"header": name} or
// {"n", "c", "categoryId", "categoryName"}.
using LookupEntry = QHash<QString, QVariant>;
using CategoryLookup = QMap<int, LookupEntry>;

// The second level: the channels of one category (or the favourites).
struct SecondListValue {
  bool applies = false;   // false: "an empty list"
  bool isFavourites = false;
  std::optional<QList<catalog::ChannelSummaryDto>> channels;  // none while loading
  QList<catalog::XChannel> favouriteChannels;
  QString providerName;
  QString categoryKey;
  QString text;  // the favourites hint when there are none
};

class ListLevels : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 50;
  static constexpr int kChannelPage = 200;
  static constexpr toolkit::Millis kFillDuration{200};

  explicit ListLevels(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~ListLevels() override;

  // The shell's `listLevels` factory.
  static QWidget* make(toolkit::WindowContext& context);
  // Rebuilds the attached drawer's lists from new data; calls within 500 ms
  // of the last accepted one are folded into one call at the window's end.
  static void refreshDrawer(toolkit::WindowContext& context);
  // The played channel moved (found by stream id): the expanded guide follows.
  static void syncGuideWithChannelIfExpanded(toolkit::WindowContext& context, const QString& streamId);

  // The state as JSON: indices, focus level, list type, row titles, guide.
  QJsonObject snapshot() const;
  int topIndex() const { return topIndex_; }
  int firstIndex() const { return firstIndex_; }
  int secondIndex() const { return secondIndex_; }
  int lastFocus() const { return lastFocus_; }
  const QString& currentListType() const { return currentListType_; }
  bool guideExpanded() const { return guideExpanded_; }
  const std::vector<TopListItemData>& topEntries() const { return topEntries_; }
  const CategoryLookup& tvCategoryLookup() const { return tvCategoryLookup_; }
  const SecondListValue& secondList() const { return secondList_; }
  int secondLength() const;
  BrowseGuideView* guideView() const { return guide_; }
  toolkit::FixedExtentList* topListView() const { return topView_; }
  toolkit::FixedExtentList* firstListView() const { return firstView_; }
  int drawerWidth() const;
  QSize sizeHint() const override;

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class ListLevelsTestAccess;
  struct ChannelList {
    QList<catalog::ChannelSummaryDto> channels;
    bool complete = false;  // the last page came back short
  };
  struct PendingChannelRestore {
    int target = -1;
    std::optional<int> wanted;
    qint64 streamId = 0;
  };

  // ---- lifecycle (creation, dependency change, removal) ----
  void create();
  void dependencyChange();
  void focusAfterFirstFrame();
  void onCatalogPhase(const QString& phase);
  void redraw(const std::function<void()>& change);
  void debouncedSetState(std::function<void()> change);
  bool _isStreamIdFavorite(qint64 streamId) const;
  bool attached() const { return isMounted(); }

  // ---- data (first list, caches, refresh) ----
  QList<ListItemData> _prepareFirstListData();
  QString _generateCacheKey() const;
  QList<ListItemData> getCategoriesXstream(const QString& provider, const QString& type);
  void _openCatalogCategory(const QString& provider, const QString& type, qint64 dbId, qint64 count,
                            const QString& providerCategoryId);
  void handleReturnFromGrid();
  void _checkAndSetupDataLoadingRefresh();
  void refreshUIWithData();
  void refreshStep();
  void refreshDrawerState(const QString& reason);
  void _storeCategory(const QString& provider, const QString& categoryId, const QString& name);
  std::optional<QString> _findCurrentProviderFromSelection() const;
  std::optional<QString> _providerOfTheHighlightedSection() const;
  SubItemCounts _getCachedSubItemCounts(const QString& provider);
  void _manageCacheSize();
  void _invalidateCaches();
  void _invalidateChannelCaches();
  QString cachedLiveName(const QString& provider, const QString& categoryId) const;
  bool isProviderM3u(const QString& provider) const;
  bool isKnownProvider(const QString& provider) const;

  // ---- keys and scrolling ----
  toolkit::KeyResult _handleKeyEvent(const toolkit::KeyEvent& event);
  toolkit::KeyResult topListKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult firstListKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult secondListKey(const toolkit::KeyEvent& event);
  void _handleFirstListKeyRepeat(int key);
  void _handleSecondListKeyRepeat(int key);
  void _handleListFocusChange(int list);
  double rowOffset(const toolkit::ScrollController& controller, int row) const;
  void _scrollTopListToImmediate(int actionIndex);
  void _scrollFirstListToImmediate(int row);
  void _scrollSecondListTo(int row);
  void _scrollSecondListToImmediate(int row);
  int _actionIndexToVisualIndex(int actionIndex) const;
  void closeDrawerFromHere();

  // ---- selection and jumps ----
  bool _handleSecondListSelect();
  void handleSecondJump(int index, bool forceReload);
  bool _updateFirstListSelection(int index, bool jump);
  void _findAndSelectTVCategory();
  void _findAndSelectNonTVCategory();
  void restoreChannelInList(const PendingChannelRestore& restore);
  std::optional<QString> _getNonTvCategoryName(const QString& provider, const QString& categoryId) const;
  void _checkIfShouldFocusSecondList();
  catalog::XChannel channelRecord(const catalog::ChannelSummaryDto& summary, const QString& categoryKey) const;
  void startChannel(const QString& provider, const catalog::XChannel& channel, const QString& categoryId);

  // ---- top list and its actions ----
  void buildTopList();
  void runTopAction(int actionIndex, const QString& actionId, const QString& provider);
  void _updateLevel1ForTopIndexPreview(int actionIndex);
  int _findCorrectTopIndex(const QString& listType, const QString& provider);
  // After the top list was made anew: the highlight on the entry of
  // `provider` and `actionId`; false when it is gone and the highlight fell
  // back to another entry of the provider.
  bool _keepTopHighlightOn(const QString& provider, const QString& actionId);
  void onTopListFocusGained();
  void openNamedPage(const QString& name);
  void _openSearchDialog();

  // ---- layout and the first list ----
  void buildFirstList();
  void layoutColumns();
  void pageBecameCurrent(bool withFocus);
  void paintTopRow(QPainter& painter, const QRect& rect, int index);
  void paintFirstRow(QPainter& painter, const QRect& rect, int index);
  void onFirstRowClicked(int index);
  void onTopRowClicked(int index);

  // ---- guide panel ----
  void buildGuidePanel(const QSize& size, int left);
  std::optional<QString> _resolveGuideInitialChannel() const;
  std::optional<QString> _playingChannelOfGuide() const;
  void _scheduleGuideResize(const QSize& size, bool compact, int left);
  void _expandGuide();
  void _collapseGuide();
  void _closeListLevelsFromGuide();
  void _setGuideCategoryFromIndex(int index);
  void _updateGuideCategoryFromChannel(const QString& streamId);
  void _setGuideCategoryFromLocation(const QString& provider, const QString& categoryIndex);

  // ---- background loading ----
  void _ensureCatalogCategoriesLoaded();
  void _ensureCatalogVodSeriesCategoriesLoaded();
  SecondListValue buildSecondList(int index, const QString& provider, const QString& categoryKey);
  void loadChannelPage(qint64 categoryId, int index, const QString& provider, const QString& categoryKey,
                       std::function<void()> after = {});
  bool loadMoreChannels(int index, std::function<void()> after = {});
  void _updateSecondListForCurrentCategoryLocked();
  void _scheduleCategoryHoverUpdate(std::optional<int> indexOverride = std::nullopt);
  void _prefetchEpgForCategoryIndex(int index);
  bool _categoryHasAnyEpgLoadedForIndex(int index) const;
  std::optional<qint64> categoryIdAt(int index) const;

  // ---- watchdog and navigation state ----
  void _startLoadingWatchdog(const QString& label);
  void _stopLoadingWatchdog();
  void _forceLoadingRecovery(const QString& label);
  void _saveNavigationState();

  // ---- Plex entry points ----
  void _openPlexSection(const QString& actionId, const QString& displayName);
  void _openPlexGrid(const QString& serverId, const QString& sectionKey, const QString& sectionTitle,
                     const QString& displayName, const QString& viewKey);
  void _openPlexLiveTv(const QString& serverId, const QString& displayName);
  void openPlexPage(const QString& serverId, const QString& displayName, bool live, const QString& sectionKey,
                    const QString& sectionTitle, const QString& viewKey);

  // ---- fields ----
  toolkit::WindowContext& context_;
  BrowseEnvironment& env_;
  int instance_ = 0;

  int firstIndex_ = -1;
  int secondIndex_ = -1;
  int topIndex_ = 0;
  int secondListCategoryIndex_ = -1;
  int lastFocus_ = 0;
  int topListItemCount_ = 0;
  QMap<int, std::function<void()>> topListActions_;
  std::vector<std::pair<int, int>> visualToActionIndexMap_;  // row -> action index, in insertion order
  std::vector<TopListItemData> topEntries_;
  QString loggedTopEntries_;  // the entries last written to the log
  QList<ListItemData> currentFirstListItems_;
  QString currentListType_ = QStringLiteral("tv");
  // The video was put into the guide panel's rectangle during this opening.
  bool videoInGuidePanel_ = false;
  QString selectedProviderName_;
  CategoryLookup tvCategoryLookup_;
  std::optional<CategoryLookup> cachedLookupSnapshot_;
  std::unique_ptr<toolkit::ScrollController> topScroll_;
  std::unique_ptr<toolkit::ScrollController> firstScroll_;
  std::unique_ptr<toolkit::ScrollController> secondScroll_;
  bool isCurrentRoute_ = true;
  QHash<qint64, qint64> channelLoadStartMs_;
  int secondScrollRetries_ = 0;
  int firstScrollRetries_ = 0;
  int firstScrollRow_ = 0;  // the row the newest first-list scroll asked for
  QSize screenSize_{800, 600};
  SecondListValue secondList_;
  enum class FirstListMode { list, shimmer8, shimmer10, text } firstMode_ = FirstListMode::list;
  QString firstText_;
  // The mode drawn: placeholders give way to the list's empty text once no
  // sync can fill the list any more (its provider's failed or ended).
  FirstListMode shownFirstMode() const;
  QString shownFirstText() const;
  bool syncMayFillFirstList() const;
  QLabel* firstEmptyText_ = nullptr;  // over the first list, shown with the empty text
  toolkit::Timer debounceTimer_;
  bool pendingRedraw_ = false;
  std::function<void()> pendingRedrawChange_;
  toolkit::Timer scrollDebounceTimer_;
  toolkit::Timer loadingWatchdogTimer_;
  std::optional<qint64> loadingStartedAtMs_;
  std::optional<QString> loadingLabel_;
  QMap<int, int> categorySecondIndexCache_;
  std::deque<int> categorySecondIndexOrder_;
  bool guideExpanded_ = false;
  bool guideJustCollapsed_ = false;
  std::optional<qint64> guideCategoryId_;
  QString guideProviderName_, guideCategoryKey_, guideCategoryName_;
  QSize lastGuideSize_;
  double lastGuideOffset_ = 0;
  QHash<QString, int> firstIndexByListType_{{"tv", 0}, {"vods", 0}, {"series", 0}};
  bool catalogCategoriesLoading_ = false;
  bool catalogCategoriesLoaded_ = false;
  // The last ask for the categories came back empty or failed: asked again
  // only when the catalogue next says it changed, not at every redraw.
  bool catalogCategoriesAnsweredEmpty_ = false;
  QList<catalog::CategorySummaryDto> catalogCategories_;
  QHash<qint64, ChannelList> channelsByCategoryId_;
  QSet<qint64> loadingCategoryIds_;
  QHash<QString, QList<catalog::EpgEventDto>> epgEventsByChannel_;
  QSet<QString> epgFetchesInFlight_;
  QHash<QString, QList<ListItemData>> firstListCache_;
  QHash<QString, SubItemCounts> subItemCountsCache_;
  std::optional<QString> firstListCacheKey_;
  bool isRefreshingDrawer_ = false;
  bool refreshAfterWindow_ = false;  // a refresh arrived inside the 300 ms window
  toolkit::Timer refreshingTimer_;
  toolkit::Subscription channelUpdateSubscription_, categoryUpdateSubscription_, catalogPhaseSubscription_;
  toolkit::Timer dataLoadingTimer_;
  bool dataRefreshSubscribed_ = false;
  int refreshedFirstIndex_ = -1;
  QString refreshedProviderName_;
  bool secondRefreshPending_ = false;
  toolkit::Timer categoryHoverTimer_;
  toolkit::Timer guideSyncTimer_;
  toolkit::Timer guideResizeTimer_;
  bool vodSeriesCategoriesLoading_ = false;
  std::optional<PendingChannelRestore> pendingRestore_;
  QMetaObject::Connection plexRegistryListener_;
  bool plexDialogShown_ = false;
  QString lastThemeName_;
  bool firstBuildDone_ = false;

  // Widgets and nodes.
  QWidget* row_ = nullptr;
  toolkit::FixedExtentList* topView_ = nullptr;
  toolkit::FixedExtentList* firstView_ = nullptr;
  QWidget* secondHolder_ = nullptr;
  QPointer<BrowseGuideView> guide_;
  QString guideBuiltKey_;
  bool guideBuiltInteractive_ = false;
  toolkit::FocusScope* drawerScopeNode_ = nullptr;
  toolkit::FocusNode* containerFocusNode_ = nullptr;
  toolkit::FocusNode* topListFocusNode_ = nullptr;
  toolkit::FocusNode* firstListFocusNode_ = nullptr;
  toolkit::FocusNode* secondListFocusNode_ = nullptr;
  QPointer<toolkit::FocusNode> guideFocusNode_;
  QString guideFocusLabel_;
  toolkit::ScrollOffsetStore scrollStore_;
  std::unique_ptr<toolkit::ColorTransitions> topFills_;
  std::unique_ptr<toolkit::ShimmerViewer> firstShimmer_;
};

}  // namespace app::browse
