// The browse drawer's life: creation and the restore of the saved position,
// the catalogue phases, redraws, the layout of its columns, the painting of
// the top and first lists, and the guide panel.
#include "browse/list_levels.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "animation/color_transitions.h"
#include "animation/shimmer_paint.h"
#include "browse/multiview_pick_start.h"
#include "guide/guide_operations.h"
#include "guide/guide_window_state.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "player_channel/player_channel.h"
#include "ports/shell_screens.h"
#include "services/focus_service.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::browse {

namespace {
QColor alpha(QColor c, int a) {
  c.setAlpha(a);
  return c;
}

// The lists are measured from the window's navigator at each rebuild; a
// window that changes size while they are open (maximised, made full
// screen) must rebuild them too, or they keep the old width and cover only
// the left part of the window.
class NavigatorResizeFollower final : public QObject {
 public:
  // The drawer is parent and redraw target at once, so the filter is deleted with it, and Qt then
  // drops it from the navigator's filters. The stored pointer therefore needs no guard.
  NavigatorResizeFollower(QWidget* navigator, toolkit::View* lists) : QObject(lists), lists_(lists) {
    navigator->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const QSize size = static_cast<QResizeEvent*>(event)->size();
      // The empty change alters no state; it just asks for a rebuild, and rebuild() reads the new
      // size from the navigator itself. An empty size is passed over because no columns can be
      // laid out in it.
      if (size != static_cast<QResizeEvent*>(event)->oldSize() && !size.isEmpty()) lists_->setState([] {});
    }
    // False lets the event go on, so the navigator still handles its own resize.
    return false;
  }

 private:
  toolkit::View* lists_;
};

// What an empty first list says when nothing will fill it.
QString emptyListText(const QString& listType) {
  // Any other type, "tv" included, gets the general wording.
  return listType == "vods"     ? QStringLiteral("No movies available")
         : listType == "series" ? QStringLiteral("No series available")
                                : QStringLiteral("No content available");
}
}  // namespace

// Widgets, scroll controllers and focus nodes are built first and create() runs last, because it
// restores the saved position into them. The focus numbers used throughout are 0 for the top
// column, 1 for the first list or the expanded guide, and 2 for the second list.
ListLevels::ListLevels(toolkit::WindowContext& context, QWidget* parent)
    : toolkit::View(parent), context_(context), env_(context.service<BrowseEnvironment>()) {
  setObjectName("ListLevels");
  // The number goes into the focus labels and the scroll storage key, so two drawers made in one
  // window get different ones.
  instance_ = ++env_.instanceCounter;
  const QString n = QString::number(instance_);
  toolkit::Clock& clock = context_.clock();
  topScroll_ = std::make_unique<toolkit::ScrollController>(clock, context_.animations());
  firstScroll_ = std::make_unique<toolkit::ScrollController>(clock, context_.animations());
  secondScroll_ = std::make_unique<toolkit::ScrollController>(clock, context_.animations());
  drawerScopeNode_ = new toolkit::FocusScope(this, "ListLevelsDrawerScope");
  row_ = new QWidget(this);
  row_->setObjectName("ListLevelsRow");
  containerFocusNode_ = new toolkit::FocusNode(row_, "ListLevelsContainerFocusNode");
  // This node is there for its key handler: it cannot take the focus itself and traversal passes
  // it by.
  containerFocusNode_->setCanRequestFocus(false);
  containerFocusNode_->setSkipTraversal(true);
  containerFocusNode_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return _handleKeyEvent(e); });
  topView_ = new toolkit::FixedExtentList(topScroll_.get(), kRowHeight, row_);
  topView_->setObjectName("TopList");
  topView_->setRowPainter([this](QPainter& p, const QRect& r, int i) { paintTopRow(p, r, i); });
  // While a row's fill is blending, the callback repaints the top list, and paintTopRow() picks up
  // the colour reached so far.
  topFills_ = std::make_unique<toolkit::ColorTransitions>(clock, context_.animations(), kFillDuration,
                                                          [this] { topView_->update(); });
  connect(topView_, &toolkit::FixedExtentList::rowClicked, this, [this](int i) { onTopRowClicked(i); });
  topListFocusNode_ = new toolkit::FocusNode(topView_, "TopListFocus-" + n);
  connect(topListFocusNode_, &toolkit::FocusNode::focusChanged, this, [this](bool has) {
    if (has) onTopListFocusGained();
  });
  firstView_ = new toolkit::FixedExtentList(firstScroll_.get(), kRowHeight, row_);
  firstView_->setObjectName("FirstList");
  firstView_->setRowPainter([this](QPainter& p, const QRect& r, int i) { paintFirstRow(p, r, i); });
  firstShimmer_ = std::make_unique<toolkit::ShimmerViewer>(context_.shimmer(), firstView_);
  firstEmptyText_ = new QLabel(firstView_);
  firstEmptyText_->setObjectName("FirstListEmptyText");
  firstEmptyText_->setAlignment(Qt::AlignCenter);
  firstEmptyText_->setWordWrap(true);
  // The label lies over the whole list, so without this it would swallow clicks and wheel turns
  // meant for the view beneath.
  firstEmptyText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  firstEmptyText_->hide();
  connect(firstView_, &toolkit::FixedExtentList::rowClicked, this, [this](int i) { onFirstRowClicked(i); });
  firstListFocusNode_ = new toolkit::FocusNode(firstView_, "FirstListFocus-" + n);
  secondHolder_ = new QWidget(row_);
  secondHolder_->setObjectName("SecondList");
  // The holder takes no room on screen; it exists to carry the second list's focus node.
  secondHolder_->setGeometry(0, 0, 0, 0);
  secondListFocusNode_ = new toolkit::FocusNode(secondHolder_, "SecondListFocus-" + n);
  guideFocusLabel_ = "GuideFocus-" + n;
  // Moves between the columns are made with explicit requestFocus() calls that keep lastFocus_ in
  // step, so ordinary traversal must not land on these nodes.
  for (toolkit::FocusNode* node : {topListFocusNode_, firstListFocusNode_, secondListFocusNode_}) {
    node->setSkipTraversal(true);
  }
  // Not stored, because its parent, this drawer, owns it.
  new NavigatorResizeFollower(&context_.navigator(), this);
  create();
}

ListLevels::~ListLevels() {
  beginDispose();
  // A window being torn down has dropped its services (the environment,
  // the globals) before its widgets: nothing is left to save or release.
  if (!context_.hasService<BrowseEnvironment>() || !context_.hasService<Globals>()) return;
  // Removal, in order: the zone and the registry listener, the save (not
  // awaited), then the rest; errors are swallowed so removal always ends.
  if (context_.hasService<FocusService>()) context_.service<FocusService>().unregisterZone(FocusZone::drawer);
  if (plexRegistryListener_) disconnect(plexRegistryListener_);
  _saveNavigationState();
  try {
    // The video may still have the small size that _scheduleGuideResize() gave it, so it is sent
    // back to full size. The second test covers a drawer that has left the live list since then.
    if (currentListType_ == "tv" || videoInGuidePanel_) {
      const ShellScreensRef home = context_.service<ShellScreensRef>();
      if (home.get() && home.get()->shellHost()) {
        // The timer is tied to the navigator and captures the shell reference alone, since the
        // drawer is gone when the 300 ms are over. The shell and its host are looked up again at
        // that time because either may have gone too.
        context_.clock().singleShot(toolkit::Millis(300), &context_.navigator(), [home] {
          ShellScreens* shell = home.get();
          if (shell && shell->shellHost()) shell->shellHost()->invoke(player_channel::method::kResizeVLCFull);
        });
      }
    }
    _invalidateCaches();
    // A newer drawer may already have entered itself here in its create(); clearing the pointer
    // regardless would cut that one off from syncGuideWithChannelIfExpanded().
    if (env_.currentState == this) env_.currentState = nullptr;
  } catch (...) {
  }
}

QWidget* ListLevels::make(toolkit::WindowContext& context) { return new ListLevels(context); }

// ------------------------------------------------------------------ creation

void ListLevels::create() {
  // The restore runs in a fixed order: list type, row of the first list, entry of the top list,
  // then the guide's category. Each step reads what the one before has settled, and the focus
  // itself waits for the first frame.
  context_.service<FocusService>().registerZone(FocusZone::drawer, drawerScopeNode_);
  env_.currentState = this;
  _ensureCatalogVodSeriesCategoriesLoaded();
  catalogPhaseSubscription_ =
      env_.catalog().catalogPhaseStream().subscribe(this, [this](const QString& phase) { onCatalogPhase(phase); });
  // A provisional size, replaced as soon as rebuild() can measure the navigator.
  screenSize_ = QSize(800, 600);
  if (env_.catalog().liveCategories().isEmpty()) _checkAndSetupDataLoadingRefresh();

  NavigationService& nav = globals(context_).navigationService();
  PlaybackService& playback = globals(context_).playbackService();
  const QString provider = nav.currentProviderName();
  // Read before the per-provider map below overwrites the navigation's category. The search
  // through movie and series rows further down compares with this earlier value.
  const QString savedCategory = nav.currentCategoryIndex();
  currentListType_ = nav.lastListType();
  // An unknown or empty stored type falls back to the live list.
  if (currentListType_ != "tv" && currentListType_ != "vods" && currentListType_ != "series") currentListType_ = "tv";
  // A known M3U provider is shown with the live list alone, so a stored "vods" or "series" is
  // corrected here and in the navigation service too.
  if (isKnownProvider(provider) && isProviderM3u(provider) && currentListType_ != "tv") {
    currentListType_ = "tv";
    nav.setLastListType("tv");
  }
  // The category last used with this provider replaces the one navigation holds, which may belong
  // to another provider.
  if (nav.lastCategoryIdMap().contains(provider)) nav.setCurrentCategoryIndex(nav.lastCategoryIdMap().value(provider));
  if (nav.lastCategoryNameMap().contains(provider))
    nav.setCurrentCategoryName(nav.lastCategoryNameMap().value(provider));
  // The live list opens on the top column, movies and series on the first list. Later steps may
  // change this when a guide is opened or the list is empty.
  lastFocus_ = currentListType_ == "tv" ? 0 : 1;

  if (currentListType_ == "tv") {
    if (env_.catalog().hasClient()) _ensureCatalogCategoriesLoaded();
    currentFirstListItems_ = _prepareFirstListData();
    // The row is sought in four steps, each tried when the one before found nothing: favourites,
    // the saved category, the first real category, row 0. Keys of tvCategoryLookup_ are row
    // numbers of currentFirstListItems_, so a found key can serve as firstIndex_ directly.
    std::optional<int> target;
    const QString stored = nav.lastCategoryIdMap().value(provider);
    // A playing favourite leads to the favourites row just when no other category was stored. With
    // "12" stored, the drawer opens on category 12 even if the playing channel is a favourite.
    if (_isStreamIdFavorite(playback.streamId) && (stored.isEmpty() || stored == "favorites")) {
      for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
        if (it->contains("favorites")) {
          target = it.key();
          nav.setCurrentCategoryIndex("favorites");
          nav.setCurrentCategoryName(QString("Favorites"));
          break;
        }
      }
    }
    if (!target) {
      for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
        // Provider and category must both agree, because two providers can use the same category
        // id. A header is ruled out even when it carries these keys, since it opens no category.
        if (nav.currentCategoryIndex() == "favorites" ? it->contains("favorites")
                                                      : (it->contains("n") &&
                                                         it->value("n").toString() == nav.currentProviderName() &&
                                                         it->value("c").toString() == nav.currentCategoryIndex() &&
                                                         !it->contains("header"))) {
          target = it.key();
          break;
        }
      }
    }
    // Writes a fallback row back into navigation, so code that reads the service sees the same
    // category as the highlighted row.
    const auto takeCategory = [&](const LookupEntry& e) {
      nav.setCurrentProviderName(e.value("n").toString());
      nav.setCurrentCategoryIndex(e.value("c").toString());
      nav.setCurrentCategoryName(cachedLiveName(e.value("n").toString(), e.value("c").toString()));
    };
    if (!target) {
      for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
        if (!it->contains("header") && !it->contains("favorites")) {
          target = it.key();
          takeCategory(*it);
          break;
        }
      }
    }
    // Reached when the lookup holds nothing but headers and favourites. Navigation is changed just
    // when row 0 names favourites or a provider; otherwise it keeps its values.
    if (!target && !currentFirstListItems_.isEmpty()) {
      target = 0;
      const LookupEntry e = tvCategoryLookup_.value(0);
      if (e.contains("favorites")) {
        nav.setCurrentCategoryIndex("favorites");
        nav.setCurrentCategoryName(QString("Favorites"));
      } else if (e.contains("n")) {
        takeCategory(e);
      }
    }
    if (target) firstIndex_ = *target;
  } else {
    QString chosen = provider;
    // Without a current provider, the first category of the catalogue decides which one is shown.
    // If the catalogue has none, the name stays empty and the list comes out empty as well.
    if (chosen.isEmpty()) {
      if (currentListType_ == "series") {
        for (const auto& c : env_.catalog().seriesCategories()) {
          chosen = c.providerName;
          break;
        }
      } else {
        for (const auto& c : env_.catalog().vodCategories()) {
          chosen = c.providerName;
          break;
        }
      }
      logI("LIST_LEVELS chose provider " + chosen + " for " + currentListType_);
      nav.setCurrentProviderName(chosen);
    }
    currentFirstListItems_ = getCategoriesXstream(chosen, currentListType_);
    if (currentFirstListItems_.isEmpty()) {
      const bool supported = isKnownProvider(provider) && !isProviderM3u(provider);
      // A known provider that is not M3U can still deliver movies or series, so placeholder rows
      // are shown. For the others the list says at once that there is nothing.
      if (supported) {
        firstMode_ = FirstListMode::shimmer8;
      } else {
        firstMode_ = FirstListMode::text;
        firstText_ = emptyListText(currentListType_);
      }
      firstIndex_ = 0;
      secondList_ = {};
      // With no rows to stand on, the focus starts on the top column instead of the first list.
      lastFocus_ = 0;
    }
    // A saved category that is no longer in the list leaves row 0 chosen; for an empty list the
    // loop does not run and the result is 0 too.
    int found = 0;
    for (int i = 0; i < currentFirstListItems_.size(); ++i) {
      if (currentFirstListItems_[i].id == savedCategory) {
        found = i;
        break;
      }
    }
    firstIndex_ = found;
  }
  if (currentListType_ == "tv" && firstIndex_ != -1) _checkIfShouldFocusSecondList();
  selectedProviderName_ = provider;
  buildTopList();
  // topIndex_ is an action index, not a position in topEntries_, which holds header rows as well.
  // It is compared with actionIndex when a row is painted.
  topIndex_ = _findCorrectTopIndex(currentListType_, provider);
  if (topIndex_ < 0) {
    logW(QString("LIST_LEVELS negative topIndex %1").arg(topIndex_));
    topIndex_ = 0;
  }
  if (firstIndex_ < 0 && !currentFirstListItems_.isEmpty()) {
    logW(QString("LIST_LEVELS negative firstIndex %1").arg(firstIndex_));
    firstIndex_ = 0;
  }
  // The registry is optional. Both the end of its initialisation and each later change rebuild the
  // top list, and the connection is kept so that the destructor can cut it.
  if (PlexRegistryPort* registry = env_.plex.registry) {
    registry->ensureInitialized().then(this, [this](const toolkit::Done&) { redraw([this] { buildTopList(); }); });
    plexRegistryListener_ = registry->addListener(this, [this] { redraw([this] { buildTopList(); }); });
  }
  if (firstIndex_ == -1 || currentFirstListItems_.isEmpty()) {
    // Placeholder or text modes chosen above are left alone; just the plain list mode, which would
    // show an empty column, is turned into ten placeholder rows with the focus on the top column.
    if (firstMode_ == FirstListMode::list) {
      logI(QString("LIST_LEVELS first-list data unavailable (firstIndex=%1, entries=%2)")
               .arg(firstIndex_)
               .arg(currentFirstListItems_.size()));
      lastFocus_ = 0;
      firstIndex_ = 0;
      firstMode_ = FirstListMode::shimmer10;
    }
    secondList_ = {};
  } else {
    buildFirstList();
    secondList_ = {};
    if (currentListType_ == "tv") {
      // The highlighted row supplies the guide's category first, so the panel has something to
      // show while the playing channel's own category is still being looked up.
      _setGuideCategoryFromIndex(firstIndex_);
      if (globals(context_).currentStreamId > 0) {
        guideExpanded_ = true;
        lastFocus_ = 1;
        const QString id = QString::number(globals(context_).currentStreamId);
        QPointer<ListLevels> self(this);
        // Queued so that the lookup starts from the event loop, after the constructor has
        // finished. The guarded pointer covers a drawer deleted before its turn comes.
        QMetaObject::invokeMethod(
            this, [self, id] { if (self) self->_updateGuideCategoryFromChannel(id); }, Qt::QueuedConnection);
      }
      // The request holds for one drawer: it is cleared as soon as it is used, or the next drawer
      // would open with an expanded guide too.
      if (env_.restoreGuideExpanded) {
        guideExpanded_ = true;
        lastFocus_ = 1;
        env_.restoreGuideExpanded = false;
        logI("LIST_LEVELS restored the expanded guide");
      }
    }
  }
  setState([] {});
  // make() passes no parent, so the drawer sits in no page while its constructor runs. Focus and
  // the route lookup therefore wait for the first frame, and dependencyChange() goes first because
  // it settles the saved category.
  addPostFrameCallback([this] {
    dependencyChange();
    focusAfterFirstFrame();
    if (toolkit::Route* route = toolkit::Route::of(this)) {
      // While another page covers this one, focusAfterFirstFrame() must not take the focus; it
      // checks this flag. When the drawer is on top again, pageBecameCurrent() gives the focus
      // back.
      connect(route, &toolkit::Route::covered, this, [this] { isCurrentRoute_ = false; });
      connect(route, &toolkit::Route::becameCurrent, this, [this] {
        isCurrentRoute_ = true;
        pageBecameCurrent(true);
      });
    }
  });
}

void ListLevels::dependencyChange() {
  // Set by _collapseGuide(), which has just stored the guide's category. The flag is used up here,
  // so one restore is skipped and the next one runs as usual.
  if (env_.suppressNextCategoryRestore) {
    env_.suppressNextCategoryRestore = false;
    return;
  }
  NavigationService& nav = globals(context_).navigationService();
  const QString provider = nav.currentProviderName();
  const bool hasSaved = nav.lastCategoryIdMap().contains(provider);
  const QString saved = nav.lastCategoryIdMap().value(provider);
  if (hasSaved) {
    nav.setCurrentCategoryIndex(saved);
    // The selection runs after the frame, by which time the lines below have settled the category
    // in navigation. Had it run at once, it would miss a switch to favourites made there.
    addPostFrameCallback([this] {
      if (currentListType_ == "tv") {
        _findAndSelectTVCategory();
        _checkIfShouldFocusSecondList();
      } else {
        _findAndSelectNonTVCategory();
      }
    });
  }
  const bool isFav = _isStreamIdFavorite(globals(context_).playbackService().streamId);
  const bool hasName = nav.lastCategoryNameMap().contains(provider);
  // Keeps "no name stored" apart from an empty stored name; the former is handed on as an absent
  // value.
  const std::optional<QString> savedName =
      hasName ? std::optional<QString>(nav.lastCategoryNameMap().value(provider)) : std::nullopt;
  // The same rule as in create(): a playing favourite counts just when nothing, or favourites, was
  // saved for this provider.
  if (currentListType_ == "tv" && isFav && (saved.isEmpty() || saved == "favorites")) {
    nav.setCurrentCategoryIndex("favorites");
    nav.setCurrentCategoryName(QString("Favorites"));
  } else if (!saved.isEmpty()) {
    nav.setCurrentCategoryIndex(saved);
    nav.setCurrentCategoryName(savedName);
  } else {
    // Nothing is saved for this provider, so the category is cleared, while the name is replaced
    // just when one is stored.
    nav.setCurrentCategoryIndex(QString());
    if (hasName) nav.setCurrentCategoryName(savedName);
  }
}

void ListLevels::focusAfterFirstFrame() {
  if (!attached() || !isCurrentRoute_) return;
  const bool guideWanted = guideExpanded_ && currentListType_ == "tv";
  // The rows are scrolled into view before the focus moves, at once and without animation.
  if (firstIndex_ != -1) {
    _scrollFirstListToImmediate(firstIndex_);
    if (currentListType_ == "tv") _scrollSecondListToImmediate(secondIndex_);
  }
  // The guide's node exists once layoutColumns() has built the panel. If it is missing, the
  // branches below still find a place for the focus, since lastFocus_ is 1 for an expanded guide.
  if (guideWanted && guideFocusNode_) {
    lastFocus_ = 1;
    guideFocusNode_->requestFocus();
  } else if (lastFocus_ == 1) {
    firstListFocusNode_->requestFocus();
  } else if (lastFocus_ == 2 && currentListType_ == "tv") {
    secondListFocusNode_->requestFocus();
  } else {
    // Also catches a 2 left over on a movie or series list, where the second list is not used;
    // writing 0 back keeps the painting and the column widths in step with the real focus.
    lastFocus_ = 0;
    topListFocusNode_->requestFocus();
  }
  // Half a second later the focus is checked once more. An expanded guide without it gets it back;
  // otherwise the top column takes it if none of the three lists has it. A list that does hold it
  // is not disturbed.
  context_.clock().singleShot(toolkit::Millis(500), this, [this] {
    // The user went on to the title band's search box meanwhile: the keys
    // are theirs.
    if (FocusService::hostControlHoldsKeyboard(context_)) return;
    const bool wanted = guideExpanded_ && currentListType_ == "tv";
    if (wanted && guideFocusNode_ && !guideFocusNode_->hasFocus()) {
      guideFocusNode_->requestFocus();
      lastFocus_ = 1;
    } else if (!wanted && !topListFocusNode_->hasFocus() && !firstListFocusNode_->hasFocus() &&
               !secondListFocusNode_->hasFocus()) {
      topListFocusNode_->requestFocus();
      lastFocus_ = 0;
    }
  });
}

void ListLevels::onCatalogPhase(const QString& phase) {
  static const QSet<QString> wanted{"categoriesReady", "channelsReady", "coreReady", "fullReady", "catalogChanged"};
  if (!wanted.contains(phase) || !attached()) return;
  // The first list of movies or series is left as it is here; the phase just refreshes the top
  // entries.
  if (currentListType_ != "tv") {
    redraw([this] { buildTopList(); });
    return;
  }
  const auto live = env_.catalog().liveCategories();
  // An empty answer does not replace categories already held, so a phase that arrives early cannot
  // blank the list.
  if (!live.isEmpty()) {
    catalogCategories_ = live;
    catalogCategoriesLoaded_ = true;
  }
  catalogCategoriesAnsweredEmpty_ = false;
  // Must come before the redraw, so that the rows are prepared from the new catalogue and not from
  // cached ones.
  _invalidateCaches();
  redraw([this, phase] {
    currentFirstListItems_ = _prepareFirstListData();
    // A row already chosen keeps its number; a negative index moves to row 0 once there are rows.
    if (firstIndex_ < 0 && !currentFirstListItems_.isEmpty()) firstIndex_ = 0;
    if (!currentFirstListItems_.isEmpty()) firstMode_ = FirstListMode::list;
    buildTopList();
    buildFirstList();
    if (phase != "channelsReady" && (firstIndex_ < 0 || currentFirstListItems_.isEmpty())) secondList_ = {};
  });
  if (phase == "channelsReady") {
    // The jump waits for the frame in which the new rows are laid out. The list type and index are
    // tested again because both may have changed by then.
    addPostFrameCallback([this] {
      if (currentListType_ != "tv" || firstIndex_ < 0) return;
      handleSecondJump(firstIndex_, true);
      _scheduleCategoryHoverUpdate();
    });
  }
}

void ListLevels::redraw(const std::function<void()>& change) {
  if (!attached()) return;
  setState(change);
}

// Groups bursts into one redraw. The timer runs from the first call and is not restarted, so a
// steady stream still redraws: calls at 0, 40 and 90 ms give one redraw at 100 ms. Just the last
// change is carried out, so a caller must not count on an earlier one having been applied.
void ListLevels::debouncedSetState(std::function<void()> change) {
  pendingRedrawChange_ = std::move(change);
  pendingRedraw_ = true;
  if (debounceTimer_.isActive()) return;
  debounceTimer_ = context_.clock().start(toolkit::Millis(100), [this] {
    if (pendingRedraw_ && attached() && pendingRedrawChange_) redraw(pendingRedrawChange_);
    pendingRedraw_ = false;
    pendingRedrawChange_ = nullptr;
  });
}

bool ListLevels::_isStreamIdFavorite(qint64 streamId) const {
  // -1 stands for no stream and is answered without walking the favourites.
  if (streamId == -1) return false;
  for (const auto& f : env_.catalog().favorites())
    if (f.channel.streamId == streamId) return true;
  return false;
}

// ------------------------------------------------------------------ layout

int ListLevels::drawerWidth() const {
  // The live list needs the full window, as the guide fills what the columns leave. Movies and
  // series take half: in a window 1280 wide that is 640, which layoutColumns() splits into two
  // columns of 320.
  const int w = screenSize_.width();
  return currentListType_ == "tv" ? w : w / 2;
}

QSize ListLevels::sizeHint() const { return QSize(drawerWidth(), screenSize_.height()); }

// The column height comes from the widget itself, so a resize must lay the columns out again even
// when nothing is rebuilt.
void ListLevels::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  layoutColumns();
}

void ListLevels::rebuild() {
  const QSize measured = context_.navigator().size();
  // Taken before the new measurement so that a change of window size can be noticed below. A
  // change of list type shows up instead as a difference from the widget's current width().
  const int oldWidth = drawerWidth();
  if (measured.isValid() && !measured.isEmpty()) screenSize_ = measured;
  // The text colour's name stands for the theme: when it differs from the last build, both lists
  // are built again.
  const QString theme = context_.theme().colors().textColor.name();
  if (!firstBuildDone_ || theme != lastThemeName_) {
    firstBuildDone_ = true;
    lastThemeName_ = theme;
    buildTopList();
    buildFirstList();
  }
  topView_->setItemCount(static_cast<int>(topEntries_.size()));
  // A list without rows would be a blank column, so placeholders take its place.
  if (firstMode_ == FirstListMode::list && currentFirstListItems_.isEmpty()) firstMode_ = FirstListMode::shimmer8;
  // What is shown is worked out afresh at each rebuild and not written back to firstMode_, so
  // placeholders turn into text when the syncs end and can return when a new one starts.
  const FirstListMode shown = shownFirstMode();
  firstShimmer_->setActive(shown == FirstListMode::shimmer8 || shown == FirstListMode::shimmer10);
  // Placeholder modes have no items behind them, so their row count is fixed; in text mode the
  // list has no rows and the label alone is seen.
  firstView_->setItemCount(shown == FirstListMode::list       ? static_cast<int>(currentFirstListItems_.size())
                           : shown == FirstListMode::shimmer8  ? 8
                           : shown == FirstListMode::shimmer10 ? 10
                                                               : 0);
  const QString emptyText = shownFirstText();
  // Comparing first keeps the log to one line per change, although rebuild() runs often.
  if (firstEmptyText_->text() != emptyText) {
    firstEmptyText_->setText(emptyText);
    if (!emptyText.isEmpty()) logI("LIST_LEVELS first list: " + emptyText);
  }
  QPalette palette = firstEmptyText_->palette();
  palette.setColor(QPalette::WindowText, context_.theme().colors().textColor);
  firstEmptyText_->setPalette(palette);
  firstEmptyText_->setVisible(!emptyText.isEmpty());
  // Equal minimum and maximum pin the width, so the surrounding layout can neither stretch nor
  // squeeze the drawer.
  setMinimumWidth(drawerWidth());
  setMaximumWidth(drawerWidth());
  if (oldWidth != drawerWidth() || width() != drawerWidth()) {
    updateGeometry();
    context_.navigator().relayout();
  }
  layoutColumns();
  topView_->update();
  firstView_->update();
  update();
}

void ListLevels::layoutColumns() {
  const int W = screenSize_.width();
  // Before the first layout the widget may have no height, and the window's height stands in.
  const int H = height() > 0 ? height() : screenSize_.height();
  row_->setGeometry(0, 0, width(), H);
  int top = 0, first = 0, guide = 0, guideLeft = 0;
  // The expanded guide takes the full width from the left edge; top and first stay 0, which hides
  // both columns below.
  if (currentListType_ == "tv" && guideExpanded_) {
    guide = W;
  } else if (currentListType_ == "tv") {
    // Worked for a window 1280 wide: with the focus on the top column, top is 320, first is 260
    // and the guide gets 700 starting at 580. When the focus moves on, top shrinks to 120 and the
    // guide grows to 900, starting at 380.
    top = lastFocus_ == 0 ? W / 4 : 120;
    // 22 percent of the window up to 260 pixels: 1000 wide gives 220, while 1280 would give 281
    // and is capped.
    first = static_cast<int>(std::min(0.22 * W, 260.0));
    // In a very narrow window the columns can use up all the width; the lower bound keeps the
    // guide's width from going negative, and 0 removes the panel.
    guide = std::max(0, W - top - first);
    guideLeft = top + first;
  } else {
    top = W / 4;
    first = W / 4;
  }
  // Must be read before setVisible() changes it. isHidden() tells the view's own state, whereas
  // isVisible() would also be false while the whole drawer is not yet shown.
  const bool firstWasHidden = firstView_->isHidden();
  topView_->setVisible(top > 0);
  firstView_->setVisible(first > 0);
  if (top > 0) topView_->setGeometry(0, 0, top, H);
  if (first > 0) firstView_->setGeometry(top, 0, first, H);
  // Behind the expanded guide the column could not scroll: the lists opened
  // there on the playing channel's category, and folding the guide showed
  // the column's first rows with that category out of sight.
  if (firstWasHidden && first > 0 && firstIndex_ >= 0) _scrollFirstListToImmediate(firstIndex_);
  firstEmptyText_->setGeometry(8, 0, std::max(0, first - 16), H);
  logI(QString("LIST_LEVELS top list: width=%1, height=%2, listType=%3, lastFocus=%4")
           .arg(top)
           .arg(H)
           .arg(currentListType_)
           .arg(lastFocus_));
  if (currentListType_ == "tv" && guide > 0) {
    buildGuidePanel(QSize(guide, H), guideLeft);
  } else if (guide_) {
    // Leaving the live list, or having no room, removes the panel; the key is cleared with it so
    // that the next panel is built from scratch.
    delete guide_.data();
    guideBuiltKey_.clear();
  }
}

void ListLevels::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor panel = alpha(context_.theme().colors().listBackgroundColor, 230);
  // Just the two columns get a background; the area of the guide is left unpainted by the drawer.
  if (topView_->isVisible()) p.fillRect(topView_->geometry(), panel);
  if (firstView_->isVisible()) {
    const QRect r = firstView_->geometry();
    p.fillRect(r, panel);
    if (currentListType_ != "tv") {
      // A line two pixels wide on the column's last pixels: for a column from 320 to 639 it covers
      // 638 and 639.
      p.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()),
                 toolkit::withOpacity(context_.theme().colors().textColor, 0.3));
    }
  }
}

void ListLevels::paintTopRow(QPainter& p, const QRect& rect, int index) {
  if (index < 0 || index >= static_cast<int>(topEntries_.size())) return;
  const TopListItemData& e = topEntries_[index];
  const auto& colors = context_.theme().colors();
  // Labels are drawn while the top column has the focus; otherwise each entry shrinks to its icon.
  const bool expanded = lastFocus_ == 0;
  if (e.isHeader()) {
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(colors.textColor);
    // Cut to what fits, not to a fixed few letters: "Fix" named both of
    // two providers called "Fixture ...".
    const QRect box = rect.adjusted(8, 0, -4, 0);
    const QString label = expanded ? e.label : p.fontMetrics().elidedText(e.label, Qt::ElideRight, box.width());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
    return;
  }
  const bool current = topIndex_ == e.actionIndex;
  const bool selected = current && lastFocus_ == 0;
  const QColor wanted = selected ? colors.selectedItemColor : current ? colors.focusedItemColor : QColor(0, 0, 0, 0);
  // Asked for each row, even one whose wanted colour is transparent, because a row that has just
  // lost the highlight still has a fill to fade out.
  const QColor fill = topFills_->colorFor(e.actionIndex, wanted);
  if (fill.alpha() > 0) p.fillRect(rect, fill);
  if (e.actionId == "search") p.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), toolkit::withOpacity(colors.textColor, 0.3));
  const char32_t icon = iconCodePoint(e.icon);
  constexpr int kIconSize = 16, kGap = 4;
  if (!expanded) {
    // An entry without an icon stays blank in this state.
    if (icon) toolkit::paintIcon(p, QRectF(rect), icon, colors.textColor, kIconSize);
    return;
  }
  QFont f = toolkit::textFont(12, current ? QFont::Bold : QFont::Normal);
  p.setFont(f);
  p.setPen(colors.textColor);
  const int lead = icon ? kIconSize + kGap : 0;
  // Eight pixels are kept free on either side and the icon's room is taken off first: in a row 320
  // wide with an icon, 284 are left for the text.
  const QString text = p.fontMetrics().elidedText(e.label.trimmed(), Qt::ElideRight, rect.width() - 16 - lead);
  const int width = lead + p.fontMetrics().horizontalAdvance(text);
  // Icon and text are centred as one block. With a lead of 20 and a text of 100 in a row 320 wide,
  // the block starts 100 from the left; a long text starts no nearer than 8.
  const int left = rect.left() + std::max(8, (rect.width() - width) / 2);
  if (icon) {
    toolkit::paintIcon(p, QRectF(left, rect.top() + (rect.height() - kIconSize) / 2.0, kIconSize, kIconSize), icon,
                       colors.textColor, kIconSize);
  }
  p.drawText(QRect(left + lead, rect.top(), rect.right() - left - lead, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
             text);
}

void ListLevels::paintFirstRow(QPainter& p, const QRect& rect, int index) {
  const auto& colors = context_.theme().colors();
  // Tested before the range check, as placeholder rows have no item and the index would be refused
  // there.
  if (shownFirstMode() != FirstListMode::list) {
    // Placeholder rows under the window's shimmer: a short header bar on
    // every fifth row, a title bar on the others.
    QPainterPath bar;
    if (index % 5 == 0) {
      bar.addRoundedRect(QRectF(rect.left() + 8, rect.top() + 15, 120, 20), 4, 4);
    } else {
      bar.addRoundedRect(QRectF(rect.adjusted(8, 17, -8, -17)), 4, 4);
    }
    toolkit::paintShimmer(p, bar, context_.shimmer(), firstView_);
    return;
  }
  if (index < 0 || index >= currentFirstListItems_.size()) return;
  const ListItemData& item = currentFirstListItems_[index];
  const bool highlighted = firstIndex_ == index;
  // The chosen row has the strong colour while the first list has the focus and the weaker one
  // when the focus is elsewhere, so the position stays visible.
  const bool selected = highlighted && lastFocus_ == 1;
  // A row missing from the lookup yields an empty entry and is painted as an ordinary one.
  const bool header = currentListType_ == "tv" && tvCategoryLookup_.value(index).contains("header");
  if (selected) {
    p.fillRect(rect, colors.selectedItemColor);
  } else if (highlighted) {
    p.fillRect(rect, colors.focusedItemColor);
  }
  QFont f = p.font();
  f.setPixelSize(14);
  if (header) {
    f.setBold(true);
    p.setFont(f);
    p.setPen(colors.secondaryTextColor);
    // The title is isolated so that a right-to-left name cannot change the place of the dashes
    // around it.
    p.drawText(rect.adjusted(8, 0, -8, -2), Qt::AlignLeft | Qt::AlignVCenter, "--- " + isolatedText(item.title) + " ---");
    p.fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), toolkit::withOpacity(colors.secondaryTextColor, 0.5));
    return;
  }
  f.setBold(highlighted);
  p.setFont(f);
  p.setPen(colors.textColor);
  p.drawText(rect.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(item.title, Qt::ElideRight, rect.width() - 16));
}

// Tells whether waiting still makes sense. shownFirstMode() uses the answer to choose between
// placeholders and the text for an empty list.
bool ListLevels::syncMayFillFirstList() const {
  const BrowseCatalog& catalog = env_.catalog();
  const auto mayStillCome = [&catalog](const QString& provider) {
    const catalog::ProviderSyncPhase phase = catalog.providerSyncPhase(provider);
    // Every phase but these two counts as open, including one in which a sync has not yet begun.
    return phase != catalog::ProviderSyncPhase::failed && phase != catalog::ProviderSyncPhase::ended;
  };
  if (currentListType_ != "tv") {
    // The highlighted entry's provider: a preview of another provider's
    // movies leaves the navigation's provider as it was.
    const TopListItemData* entry = entryForAction(topEntries_, topIndex_);
    const bool ofThisList = entry && entry->actionId == currentListType_ && !entry->providerName.isEmpty();
    return mayStillCome(ofThisList ? entry->providerName : globals(context_).navigationService().currentProviderName());
  }
  // The live list gathers every provider's categories.
  const auto providers = catalog.providers();
  // No provider is known yet, so the list may still fill and the placeholders stay.
  if (providers.empty()) return true;
  // One enabled provider that is still open is enough: with two failed and one running the answer
  // is true. If all are disabled it is false, and the text is shown.
  return std::any_of(providers.begin(), providers.end(),
                     [&mayStillCome](const BrowseProvider& p) { return p.enabled && mayStillCome(p.name); });
}

ListLevels::FirstListMode ListLevels::shownFirstMode() const {
  const bool placeholder = firstMode_ == FirstListMode::shimmer8 || firstMode_ == FirstListMode::shimmer10;
  // Just placeholders over an empty list are replaced; a real list or a text set on purpose passes
  // through unchanged.
  if (placeholder && currentFirstListItems_.isEmpty() && !syncMayFillFirstList()) return FirstListMode::text;
  return firstMode_;
}

QString ListLevels::shownFirstText() const {
  // An empty result tells rebuild() to hide the label.
  if (shownFirstMode() != FirstListMode::text) return {};
  // A text mode set by create() keeps its stored wording. One that came about because the syncs
  // ended has none stored, so the wording follows from the list type.
  return firstMode_ == FirstListMode::text ? firstText_ : emptyListText(currentListType_);
}

void ListLevels::onFirstRowClicked(int index) {
  if (index < 0 || index >= currentFirstListItems_.size()) return;
  if (currentListType_ == "tv") {
    // Headers stand among the rows and can be clicked, but they open no category.
    if (currentFirstListItems_[index].id == "header") return;
    _updateFirstListSelection(index, false);
    // A click goes straight to the expanded guide of the category just selected.
    _expandGuide();
  } else if (currentFirstListItems_[index].onSelected) {
    currentFirstListItems_[index].onSelected();
  }
}

void ListLevels::onTopRowClicked(int index) {
  if (index < 0 || index >= static_cast<int>(topEntries_.size()) || topEntries_[index].isHeader()) return;
  // Actions are kept by action index, not by row, because headers shift the rows. A copy is taken
  // so that the function stays alive if running it rebuilds the table.
  const auto action = topListActions_.value(topEntries_[index].actionIndex);
  if (action) action();
}

void ListLevels::buildFirstList() {
  // Rows are fetched here just when there are none; onCatalogPhase() prepares fresh ones itself
  // before calling.
  if (currentListType_ == "tv" && currentFirstListItems_.isEmpty()) currentFirstListItems_ = _prepareFirstListData();
  if (!currentFirstListItems_.isEmpty()) firstMode_ = FirstListMode::list;
  // The scroll position is stored per drawer, list type and provider, so switching to another
  // provider does not bring up the position of the last one.
  const QString key = "firstList-" + QString::number(instance_) + "-" + currentListType_ + "-" +
                      globals(context_).navigationService().currentProviderName();
  firstScroll_->setStorage(&scrollStore_, key);
}

void ListLevels::pageBecameCurrent(bool withFocus) {
  if (!attached()) return;
  const bool anyFocused =
      topListFocusNode_->hasFocus() || firstListFocusNode_->hasFocus() || secondListFocusNode_->hasFocus();
  // Movies and series return to the first list whatever was focused before. The live list returns
  // to the column it was left on.
  const int target = currentListType_ == "vods" || currentListType_ == "series" ? 1
                     : lastFocus_ == 2                                          ? 2
                     : lastFocus_ == 0                                          ? 0
                                                                                : 1;
  // If one of the three lists still has the focus, nothing is changed, not even lastFocus_.
  if (anyFocused) return;
  if (target != lastFocus_) lastFocus_ = target;
  if (currentListType_ == "vods" || currentListType_ == "series") {
    // The provider in navigation may have changed while another page was on top, so the
    // highlighted entry is worked out again.
    const int index = _findCorrectTopIndex(currentListType_, globals(context_).navigationService().currentProviderName());
    if (index != topIndex_) redraw([this, index] { topIndex_ = index; buildTopList(); });
  }
  // Without focus, the call just brings lastFocus_ and the top entry up to date.
  if (!withFocus) return;
  toolkit::FocusNode* node = target == 0 ? topListFocusNode_ : target == 1 ? firstListFocusNode_ : secondListFocusNode_;
  node->requestFocus();
}

// ------------------------------------------------------------------ guide panel

std::optional<QString> ListLevels::_resolveGuideInitialChannel() const {
  const std::optional<QString> playing = _playingChannelOfGuide();
  Globals& g = globals(context_);
  // Outside a pick, with nothing playing or without a category, the playing channel is the answer,
  // if there is one.
  if (!g.mvSelectionMode || !playing || !guideCategoryId_) return playing;
  // A multiview pick starts past the channels the tiles show, in the list
  // the guide will show (its cache of the category, when it has one).
  const auto channels = guide::GuideWindowState::of(context_).categoryCache.get(*guideCategoryId_);
  if (!channels) return playing;
  // If the search finds no other channel, the guide starts on the playing one after all.
  return firstChannelNotShown(*channels, *playing, g.mvTileStreamIds).value_or(*playing);
}

std::optional<QString> ListLevels::_playingChannelOfGuide() const {
  PlaybackService& playback = globals(context_).playbackService();
  // The playback state is used just when its live channel belongs to the guide's provider. For
  // favourites guideProviderName_ is empty, so a channel of a named provider is left to the lookup
  // below.
  if (playback.streamId > 0 && playback.providerName == guideProviderName_ && playback.listType == "tv")
    return QString::number(playback.streamId);
  // Another provider's stream id would name no row of this guide (or the wrong one).
  return guide::playingLiveChannelOf(context_, guideProviderName_);
}

void ListLevels::buildGuidePanel(const QSize& size, int left) {
  // Favourites have the category number -1 and pass this test; just a category that was never set
  // removes the panel.
  if (!guideCategoryId_) {
    if (guide_) delete guide_.data();
    guideBuiltKey_.clear();
    return;
  }
  _scheduleGuideResize(size, !guideExpanded_, left);
  const QString key = "embedded_guide_" + QString::number(*guideCategoryId_);
  // The panel is built again when its category changes or when it is expanded or folded. A change
  // of size alone just moves the existing one, which keeps its state.
  if (!guide_ || guideBuiltKey_ != key || guideBuiltInteractive_ != guideExpanded_) {
    // The focus node belongs to the view and goes with it, so whether it had the focus must be
    // asked before the deletion and handed to the new node at the end.
    const bool hadFocus = guideFocusNode_ && guideFocusNode_->hasFocus();
    if (guide_) delete guide_.data();
    GuideParams params;
    params.key = key;
    params.providerName = guideProviderName_;
    params.providerCategoryId = guideCategoryKey_;
    params.categoryId = guideCategoryId_;
    params.initialStreamId = _resolveGuideInitialChannel();
    params.interactive = guideExpanded_;
    params.embedded = true;
    params.compactHeader = !guideExpanded_;
    // The guide calls back through a guarded pointer, because leaving it can delete the drawer.
    QPointer<ListLevels> self(this);
    params.onExitToList = [self] { if (self) self->_collapseGuide(); };
    params.onClose = [self] { if (self) self->_closeListLevelsFromGuide(); };
    BrowseGuideView* view = env_.makeGuide ? env_.makeGuide(params) : makeGuideStandIn(params);
    view->setParent(row_);
    view->setObjectName("EmbeddedGuide");
    guide_ = view;
    guideBuiltKey_ = key;
    guideBuiltInteractive_ = guideExpanded_;
    guideFocusNode_ = new toolkit::FocusNode(view, guideFocusLabel_);
    guideFocusNode_->setSkipTraversal(true);
    // Keys are passed to whatever handler the view has at that moment. Without a view or a handler
    // they are reported as ignored.
    QPointer<BrowseGuideView> v(view);
    guideFocusNode_->setOnKey([v](toolkit::FocusNode&, const toolkit::KeyEvent& e) {
      return v && v->keyHandler ? v->keyHandler(e) : toolkit::KeyResult::Ignored;
    });
    view->show();
    if (hadFocus) guideFocusNode_->requestFocus();
  }
  guide_->setGeometry(left, 0, size.width(), size.height());
  // The panel shares its parent with the two lists and is put beneath them, since a newly made
  // sibling would otherwise lie on top.
  guide_->lower();
}

void ListLevels::_scheduleGuideResize(const QSize& size, bool compact, int left) {
  // layoutColumns() runs at each rebuild, so the same size and place must not send the video the
  // same request again.
  if (size == lastGuideSize_ && left == lastGuideOffset_) return;
  lastGuideSize_ = size;
  lastGuideOffset_ = left;
  addPostFrameCallback([this, size, compact, left] {
    if (!attached() || size.width() <= 0 || size.height() <= 0) return;
    // Worked for a panel 720 high at 16:9: beside the columns the video becomes 216 high and 384
    // wide, in the expanded guide 252 high and 448 wide.
    const double h = size.height() * (compact ? 0.3 : 0.35);
    const double aspect = globals(context_).aspectRatio() > 0 ? globals(context_).aspectRatio() : 16.0 / 9.0;
    const double w = h * aspect;
    guideResizeTimer_ = context_.clock().start(toolkit::Millis(250), [this, w, h, left] {
      ShellScreens* shell = context_.service<ShellScreensRef>().get();
      // Checked again after the delay, because the drawer or the player's host may have gone in
      // the meantime.
      if (!attached() || !shell || !shell->shellHost()) return;
      toolkit::codec::EncodableMap rect;
      rect.set("x", int64_t{left});
      rect.set("y", int64_t{0});
      rect.set("width", static_cast<int64_t>(w));
      rect.set("height", static_cast<int64_t>(h));
      shell->shellHost()->invoke(player_channel::method::kResizeVLC, rect);
      shell->shellHost()->invoke(player_channel::method::kVlcViewFront);
      // Tells the destructor that the video has been made small and needs its full size back.
      videoInGuidePanel_ = true;
    });
  });
}

void ListLevels::_expandGuide() {
  if (currentListType_ != "tv") return;
  redraw([this] {
    guideExpanded_ = true;
    lastFocus_ = 1;
  });
  // Expanding replaces the panel, so the node to focus exists only after the redraw has been laid
  // out.
  addPostFrameCallback([this] {
    if (attached() && guideFocusNode_) guideFocusNode_->requestFocus();
  });
}

void ListLevels::_collapseGuide() {
  if (!attached()) return;
  // A channel sync still waiting would change the guide's category after it has been stored here.
  guideSyncTimer_.cancel();
  // Favourites have no provider name and are not stored at this point;
  // _setGuideCategoryFromIndex() did that when they were chosen.
  if (!guideProviderName_.isEmpty() && !guideCategoryKey_.isEmpty() && !guideCategoryName_.isEmpty())
    _storeCategory(guideProviderName_, guideCategoryKey_, guideCategoryName_);
  guideJustCollapsed_ = true;
  env_.suppressNextCategoryRestore = true;
  redraw([this] {
    guideExpanded_ = false;
    lastFocus_ = 1;
  });
  // The first list is hidden while the guide is expanded, and a hidden view is no place for the
  // focus, so this waits until the columns are back.
  addPostFrameCallback([this] {
    if (attached()) firstListFocusNode_->requestFocus();
  });
}

void ListLevels::_closeListLevelsFromGuide() {
  guideJustCollapsed_ = false;
  guideExpanded_ = false;
  if (ShellScreens* shell = context_.service<ShellScreensRef>().get()) {
    // Set before showVideo(), so that the flag is already in place when the video takes over.
    shell->setGuideEscapeFlag(true);
    shell->showVideo();
  }
}

void ListLevels::_setGuideCategoryFromIndex(int index) {
  if (currentListType_ != "tv" || !tvCategoryLookup_.contains(index)) return;
  const LookupEntry e = tvCategoryLookup_.value(index);
  // A header has no category, so the guide keeps the one it had.
  if (e.contains("header")) return;
  if (e.contains("favorites")) {
    guideProviderName_.clear();
    guideCategoryKey_ = "favorites";
    // -1 marks favourites, and the empty provider name goes with it: the channels may come from
    // several providers.
    guideCategoryId_ = -1;
    guideCategoryName_ = "Favorites";
    _storeCategory(QString(), "favorites", "Favorites");
    return;
  }
  const QString n = e.value("n").toString();
  const QString c = e.value("c").toString();
  // An absent number must differ from 0, which toLongLong() would give for a missing value as
  // well.
  const std::optional<qint64> id =
      e.contains("categoryId") ? std::optional<qint64>(e.value("categoryId").toLongLong()) : std::nullopt;
  // With any part missing, nothing is stored and the guide stays on its former category; setting
  // just some of the fields would mix two categories.
  if (n.isEmpty() || c.isEmpty() || !id) {
    logW(QString("[ListLevels] Skipping guide update for index %1 - incomplete lookup data: %2 %3")
             .arg(index)
             .arg(n, c));
    return;
  }
  const QString name = e.value("categoryName").toString();
  _storeCategory(n, c, name);
  guideProviderName_ = n;
  guideCategoryKey_ = c;
  guideCategoryId_ = id;
  guideCategoryName_ = name;
}

void ListLevels::_updateGuideCategoryFromChannel(const QString& streamId) {
  if (streamId.isEmpty()) return;
  bool ok = false;
  const qint64 id = streamId.toLongLong(&ok);
  // Text that is no number converts to 0, so the flag and not the value tells the two apart.
  if (!ok) {
    logW("[ListLevels] Invalid streamId: " + streamId);
    return;
  }
  if (!env_.catalog().hasClient()) {
    logW("[ListLevels] Catalog client not available");
    return;
  }
  // The channel is the playback state's: its provider together with its
  // stream id names it (stream ids repeat across providers).
  const QString provider = globals(context_).playbackService().providerName;
  env_.catalog().findChannelLocation(provider, id).then(
      this, [this, streamId](const CatalogResult<std::optional<catalog::ChannelLocationDto>>& answer) {
        // Both a failed request and an unknown channel leave the guide as it is, with a line in
        // the log.
        if (answer.isFailure()) {
          logW("[ListLevels] Error finding channel location: " + answer.error());
          return;
        }
        if (!answer.value()) {
          logW("[ListLevels] Could not find channel location for streamId: " + streamId);
          return;
        }
        _setGuideCategoryFromLocation(answer.value()->providerName, answer.value()->categoryIndex);
      });
}

void ListLevels::_setGuideCategoryFromLocation(const QString& provider, const QString& categoryIndex) {
  // The categories held by the drawer come first; the catalogue is asked when there are none yet.
  const QList<catalog::CategorySummaryDto> pool =
      catalogCategories_.isEmpty() ? env_.catalog().liveCategories() : catalogCategories_;
  const catalog::CategorySummaryDto* found = nullptr;
  for (const auto& c : pool) {
    if (c.providerName == provider && c.providerCategoryId == categoryIndex) {
      found = &c;
      break;
    }
  }
  if (!found) {
    logW("[ListLevels] Could not find category for " + provider + ":" + categoryIndex);
    return;
  }
  // Copied out of the local list, so that the change given to redraw() holds no pointer into it.
  const catalog::CategorySummaryDto category = *found;
  redraw([this, category, provider, categoryIndex] {
    guideCategoryId_ = category.id;
    guideProviderName_ = provider;
    guideCategoryKey_ = categoryIndex;
    guideCategoryName_ = category.name;
  });
  _storeCategory(provider, categoryIndex, category.name);
  // The highlight in the first list follows the guide, so folding the guide shows the category it
  // was on. A category without a row there leaves the highlight where it was.
  for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
    if (!it->contains("header") && it->value("n").toString() == provider &&
        it->value("c").toString() == categoryIndex) {
      const int index = it.key();
      if (index != firstIndex_) redraw([this, index] { firstIndex_ = index; });
      break;
    }
  }
}

void ListLevels::syncGuideWithChannelIfExpanded(toolkit::WindowContext& context, const QString& streamId) {
  if (!context.hasService<BrowseEnvironment>()) return;  // no drawer was ever made in this window
  ListLevels* state = context.service<BrowseEnvironment>().currentState;
  // A folded guide follows the highlighted row and not the playing channel, so there is nothing to
  // sync.
  if (!state || !state->guideExpanded_) return;
  // The lookup waits 300 ms, and the timer is held by the drawer so that _collapseGuide() can
  // cancel it.
  state->guideSyncTimer_ = context.clock().start(toolkit::Millis(300), [state, streamId] {
    state->_updateGuideCategoryFromChannel(streamId);
  });
}

// ------------------------------------------------------------------ snapshot

QJsonObject ListLevels::snapshot() const {
  QJsonArray first;
  for (const auto& item : currentFirstListItems_) first.append(item.title);
  QJsonArray top;
  for (const auto& e : topEntries_) top.append(e.label);
  QJsonObject o;
  o["topIndex"] = topIndex_;
  o["firstIndex"] = firstIndex_;
  o["secondIndex"] = secondIndex_;
  o["lastFocus"] = lastFocus_;
  o["listType"] = currentListType_;
  o["guideExpanded"] = guideExpanded_;
  o["firstRows"] = first;
  // The text as the user sees it, including the one that replaces placeholders, not the stored
  // firstText_.
  o["firstText"] = shownFirstText();
  o["topRows"] = top;
  o["secondCategory"] = secondListCategoryIndex_;
  o["secondLength"] = secondLength();
  // Null means that the guide has no category, while -1 stands for favourites.
  o["guideCategoryId"] = guideCategoryId_ ? QJsonValue(double(*guideCategoryId_)) : QJsonValue();
  return o;
}

}  // namespace app::browse
