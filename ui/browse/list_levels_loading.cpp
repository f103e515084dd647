// The browse drawer's background work: category summaries, the channels of
// a category page by page, the guide prefetch of a settled category, the
// loading watchdog, the save of the position on removal, and the Plex entry
// points.
#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>

#include "browse/list_levels.h"
#include "browse/plex_connection_choice.h"
#include "navigator/navigator.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "widgets/dialog_frame.h"
#include "widgets/progress_ring.h"
#include "widgets/titled_placeholder.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app::browse {

using namespace app::catalog;

// Fills the drawer's two lists from asynchronous catalog calls. A first-list row resolves through
// tvCategoryLookup_ to a category id; buildSecondList then serves the channels from
// channelsByCategoryId_ or starts loadChannelPage, whose reply stores the page and rebuilds the
// second list if that row is still selected. Guide requests come after the channels, because the
// guide ids are read from them. Sets of ids in flight hold back repeated requests, and a shared
// watchdog clears them when a load drags on. Plex pages take a separate path: bootstrap, server
// fetch, connection choice, then a pushed route.
std::optional<qint64> ListLevels::categoryIdAt(int index) const {
  const LookupEntry e = tvCategoryLookup_.value(index);
  if (!e.contains("categoryId")) return std::nullopt;
  bool ok = false;
  const qint64 id = e.value("categoryId").toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Counts the channels held so far, so the result grows as pages arrive. No selection, a row
// without a category id and a category whose first page is still out all give 0.
int ListLevels::secondLength() const {
  if (secondListCategoryIndex_ == -1 || !tvCategoryLookup_.contains(secondListCategoryIndex_)) return 0;
  if (tvCategoryLookup_.value(secondListCategoryIndex_).contains("favorites"))
    return static_cast<int>(env_.catalog().favorites().size());
  const auto id = categoryIdAt(secondListCategoryIndex_);
  if (!id || !channelsByCategoryId_.contains(*id)) return 0;
  return static_cast<int>(channelsByCategoryId_.value(*id).channels.size());
}

// ------------------------------------------------------------------ summaries

void ListLevels::_ensureCatalogCategoriesLoaded() {
  BrowseCatalog& catalog = env_.catalog();
  // A load starts when none is running, the last answer was not empty, and either nothing has been
  // loaded yet and a client exists, or the catalog has lost the live categories it once had.
  // Without the answered-empty test, a provider with no live categories would be asked again on
  // each call.
  const bool start = !catalogCategoriesLoading_ && !catalogCategoriesAnsweredEmpty_ &&
                     ((!catalogCategoriesLoaded_ && catalog.hasClient()) ||
                      (catalogCategoriesLoaded_ && catalog.liveCategories().isEmpty()));
  if (!start) {
    // No request is needed, but the catalog's list may have changed since the last call, so the
    // local copy is refreshed.
    if (catalogCategoriesLoaded_) catalogCategories_ = catalog.liveCategories();
    return;
  }
  catalogCategoriesLoading_ = true;
  catalog.preloadTvCategorySummaries().then(
      this,
      [this](const toolkit::Done&) {
        redraw([this] {
          catalogCategories_ = env_.catalog().liveCategories();
          // Loaded and answered-empty are set as opposites from the same list, so an empty answer
          // does not pass for loaded data, yet still holds back another request.
          catalogCategoriesLoaded_ = !catalogCategories_.isEmpty();
          catalogCategoriesAnsweredEmpty_ = catalogCategories_.isEmpty();
          catalogCategoriesLoading_ = false;
          // The caches are dropped before _prepareFirstListData runs, so the rows are built from
          // the categories just stored.
          _invalidateCaches();
          if (currentListType_ == "tv") {
            currentFirstListItems_ = _prepareFirstListData();
            if (!currentFirstListItems_.isEmpty()) {
              firstMode_ = FirstListMode::list;
              // An index of -1 means no row is chosen; the first row is taken now that there is
              // one. An index already set is kept.
              if (firstIndex_ < 0) firstIndex_ = 0;
            }
          }
        });
      },
      [this](const toolkit::FutureError& error) {
        logE("ListLevels: Error in lazy category load: " + QString::fromStdString(error.message) + "\n");
        redraw([this] {
          // A failure sets the same flag as an empty answer, so the start test above stays false
          // while the flag is set.
          catalogCategoriesAnsweredEmpty_ = true;
          catalogCategoriesLoading_ = false;
        });
      });
}

void ListLevels::_ensureCatalogVodSeriesCategoriesLoaded() {
  BrowseCatalog& catalog = env_.catalog();
  logI(QString("_ensureCatalogVodSeriesCategoriesLoaded called. Cache VOD: %1 Series: %2 Loading: %3")
           .arg(catalog.vodCategories().size())
           .arg(catalog.seriesCategories().size())
           .arg(vodSeriesCategoriesLoading_ ? "true" : "false"));
  // One non-empty list is enough to count as loaded, so a provider with films but no series is not
  // asked again. The empty redraw lets the drawer show what the catalog already holds.
  if (!catalog.vodCategories().isEmpty() || !catalog.seriesCategories().isEmpty()) {
    redraw([] {});
    return;
  }
  if (vodSeriesCategoriesLoading_) {
    logI("Skipped preload because already loading.");
    return;
  }
  vodSeriesCategoriesLoading_ = true;
  catalog.preloadVodSeriesSummaries().then(this, [this](const toolkit::Done&) {
    // The flag is cleared before the top list is rebuilt. After an answer with both lists empty, a
    // later call may ask again, unlike the live categories.
    vodSeriesCategoriesLoading_ = false;
    redraw([this] { buildTopList(); });
  });
}

// ------------------------------------------------------------------ channels

SecondListValue ListLevels::buildSecondList(int index, const QString& provider, const QString& key) {
  SecondListValue value;
  value.applies = true;
  value.providerName = provider;
  value.categoryKey = key;
  if (key == "_magic_favorites") {
    value.isFavourites = true;
    for (const auto& f : env_.catalog().favorites()) value.favouriteChannels.append(f.channel);
    return value;
  }
  const auto id = categoryIdAt(index);
  if (!id) return value;
  // The test is for the key, not for the number of channels: a category that answered with no
  // channels is stored as an empty list and is not fetched again.
  if (channelsByCategoryId_.contains(*id)) {
    value.channels = channelsByCategoryId_.value(*id).channels;
  } else if (!loadingCategoryIds_.contains(*id)) {
    loadChannelPage(*id, index, provider, key);
  }
  return value;
}

// Fetches the page that follows the channels already held, or the first page when none are. The
// callback in after runs once a page has been stored; it is not called when there is no client or
// the page fails.
void ListLevels::loadChannelPage(qint64 id, int index, const QString& provider, const QString& key,
                                 std::function<void()> after) {
  // The id is marked before the request goes out, so buildSecondList and loadMoreChannels do not
  // ask for the same category while it is pending.
  loadingCategoryIds_.insert(id);
  channelLoadStartMs_.insert(id, context_.clock().epochMillis());
  _startLoadingWatchdog("loadChannels:category=" + QString::number(id));
  BrowseCatalog& catalog = env_.catalog();
  // With no client there will be no reply to clean up, so the marks and the watchdog set above are
  // undone here.
  if (!catalog.hasClient()) {
    _stopLoadingWatchdog();
    loadingCategoryIds_.remove(id);
    channelLoadStartMs_.remove(id);
    return;
  }
  // The offset is the number of channels held: after two full pages it is 2 * kChannelPage, and
  // the reply is appended behind them.
  const int offset = channelsByCategoryId_.contains(id) ? channelsByCategoryId_.value(id).channels.size() : 0;
  const QString sort = catalog.sortChannels() ? QString("alpha") : QString();
  catalog.fetchChannelPage(id, kChannelPage, offset, sort)
      .then(this, [this, id, index, provider, key, offset, after](const CatalogResult<QList<ChannelSummaryDto>>& r) {
        _stopLoadingWatchdog();
        if (r.isFailure()) {
          // A failed page is not an empty category: nothing is stored, so
          // the next showing of the category asks again.
          logE(QString("ListLevels: Channel loading failed for category %1: %2").arg(id).arg(r.error()));
          redraw([this, id] {
            loadingCategoryIds_.remove(id);
            channelLoadStartMs_.remove(id);
          });
          return;
        }
        // The reply r is captured by reference, so this function has to run before the handler
        // returns.
        redraw([this, id, index, provider, key, offset, &r] {
          ChannelList& list = channelsByCategoryId_[id];
          // A first page replaces what is there; later pages are added at the end.
          if (offset == 0) list.channels.clear();
          list.channels.append(r.value());
          // A short page marks the end. A category whose size is an exact multiple of kChannelPage
          // needs one more request, which returns no channels and so sets complete.
          list.complete = r.value().size() < kChannelPage;
          loadingCategoryIds_.remove(id);
          channelLoadStartMs_.remove(id);
          // The cursor may have moved on while the page was loading. The channels are stored
          // either way, but the visible list is rebuilt only for the row that asked.
          if (secondListCategoryIndex_ == index) secondList_ = buildSecondList(index, provider, key);
        });
        // The category the cursor settled on gets its guide as soon as its
        // first channels are known (the hover itself found none to ask for).
        if (offset == 0 && secondListCategoryIndex_ == index) _prefetchEpgForCategoryIndex(index);
        if (after) after();
      });
}

// Returns true when the next page was handed to loadChannelPage. False means there is nothing to
// add to: the row has no category id, its first page is not held yet, the category is complete, or
// a page is already on its way.
bool ListLevels::loadMoreChannels(int index, std::function<void()> after) {
  const auto id = categoryIdAt(index);
  if (!id || !channelsByCategoryId_.contains(*id) || channelsByCategoryId_.value(*id).complete ||
      loadingCategoryIds_.contains(*id))
    return false;
  const LookupEntry e = tvCategoryLookup_.value(index);
  loadChannelPage(*id, index, e.value("n").toString(), e.value("c").toString(), std::move(after));
  return true;
}

// Rebuilds the second list from the selected row's lookup entry. A row lacking either its provider
// (n) or its key (c) leaves the list as it was. Because it goes through buildSecondList, it can
// also start a load.
void ListLevels::_updateSecondListForCurrentCategoryLocked() {
  if (currentListType_ != "tv" || secondListCategoryIndex_ < 0 || !tvCategoryLookup_.contains(secondListCategoryIndex_))
    return;
  const LookupEntry e = tvCategoryLookup_.value(secondListCategoryIndex_);
  if (e.contains("favorites")) {
    secondList_ = buildSecondList(secondListCategoryIndex_, QString(), "_magic_favorites");
    return;
  }
  const QString n = e.value("n").toString(), c = e.value("c").toString();
  if (!n.isEmpty() && !c.isEmpty()) secondList_ = buildSecondList(secondListCategoryIndex_, n, c);
}

void ListLevels::_scheduleCategoryHoverUpdate(std::optional<int> indexOverride) {
  // Cancelling first makes this a debounce: while the cursor moves faster than one row per 150 ms,
  // no row starts any work, not even when the new row is rejected below.
  categoryHoverTimer_.cancel();
  const int index = indexOverride.value_or(firstIndex_);
  if (!attached() || !isCurrentRoute_ || currentListType_ != "tv" || index < 0 || !tvCategoryLookup_.contains(index) ||
      tvCategoryLookup_.value(index).contains("header"))
    return;
  const bool hasGuide = _categoryHasAnyEpgLoadedForIndex(index);
  // The row is already shown and has guide data, so there is nothing to update.
  if (index == secondListCategoryIndex_ && hasGuide) return;
  categoryHoverTimer_ = context_.clock().start(toolkit::Millis(150), [this, hasGuide] {
    // The drawer may have been detached, covered or switched to another list during the 150 ms, so
    // the conditions are tested again. The row is also read afresh from firstIndex_ rather than
    // taken from the index that armed the timer.
    if (!attached() || !isCurrentRoute_ || currentListType_ != "tv") return;
    const int at = firstIndex_;
    if (at < 0 || !tvCategoryLookup_.contains(at) || tvCategoryLookup_.value(at).contains("header")) return;
    if (at != secondListCategoryIndex_) handleSecondJump(at, false);
    // If the category's channels are not held yet this returns without a request; loadChannelPage
    // repeats the call once the first page is in.
    if (!hasGuide) _prefetchEpgForCategoryIndex(at);
  });
}

// One channel with at least one event is enough. Channels that were asked and had no events do not
// count, so a category made up of those still reports false.
bool ListLevels::_categoryHasAnyEpgLoadedForIndex(int index) const {
  const auto id = categoryIdAt(index);
  if (!id || !channelsByCategoryId_.contains(*id)) return false;
  for (const auto& ch : channelsByCategoryId_.value(*id).channels) {
    const QString epg = ch.epgChannelId.value_or(QString());
    if (!epg.isEmpty() && !epgEventsByChannel_.value(epg).isEmpty()) return true;
  }
  return false;
}

// Asks for the guide of the selected category's leading channels in one batch. It needs the
// channels to be held already, since their epgChannelId values form the request.
void ListLevels::_prefetchEpgForCategoryIndex(int index) {
  if (!attached() || !catalogCategoriesLoaded_ || !env_.catalog().hasClient() || !tvCategoryLookup_.contains(index))
    return;
  const auto id = categoryIdAt(index);
  if (!id || !channelsByCategoryId_.contains(*id) || channelsByCategoryId_.value(*id).channels.isEmpty()) return;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(context_.clock().epochMillis());
  // The window runs from two hours back to four hours ahead: at 20:00 it covers 18:00 to midnight,
  // which takes in programmes already under way.
  const QDateTime start = now.addSecs(-2 * 3600), end = now.addSecs(4 * 3600);
  QStringList ids;
  const auto& list = channelsByCategoryId_.value(*id).channels;
  // At most the first 20 channels are looked at, whatever the size of the list.
  for (int k = 0; k < std::min<qsizetype>(20, list.size()); ++k) {
    // Skipped are channels with no guide id, those already answered or in flight, and repeats,
    // since several channels can share one guide id.
    const QString epg = list[k].epgChannelId.value_or(QString());
    if (epg.isEmpty() || epgEventsByChannel_.contains(epg) || epgFetchesInFlight_.contains(epg) || ids.contains(epg))
      continue;
    ids << epg;
  }
  if (ids.isEmpty()) return;
  // Marked before the request so that another hover during the wait does not ask for the same ids.
  for (const QString& epg : ids) epgFetchesInFlight_.insert(epg);
  env_.catalog().fetchEpgBatch(ids, start, end).then(this, [this, ids, index](const CatalogResult<EpgBatch>& r) {
    if (r.isFailure()) {
      // A failed batch asked nothing: the channels stay unasked for the
      // next settled hover.
      logI("ListLevelsState: Error in batch EPG prefetch: " + r.error() + "\n");
      for (const QString& epg : ids) epgFetchesInFlight_.remove(epg);
      debouncedSetState([] {});
      return;
    }
    for (const QString& epg : ids) {
      // An id absent from the reply is stored with an empty event list. The contains test above
      // then treats it as answered and does not request it again.
      epgEventsByChannel_.insert(epg, r.value().value(epg));
      epgFetchesInFlight_.remove(epg);
    }
    debouncedSetState([] {});
    if (secondListCategoryIndex_ == index) _updateSecondListForCurrentCategoryLocked();
  });
}

// ------------------------------------------------------------------ watchdog

void ListLevels::_startLoadingWatchdog(const QString& label) {
  // One timer, start time and label are shared by all channel loads, so a new start replaces the
  // previous watch. The first stage fires after 5 s with a notice, the second 10 s later, 15 s
  // after the start, and forces recovery.
  loadingWatchdogTimer_.cancel();
  loadingStartedAtMs_ = context_.clock().now().count();
  loadingLabel_ = label;
  loadingWatchdogTimer_ = context_.clock().start(toolkit::Millis(5000), [this] {
    if (!attached()) return;
    const qint64 s = (context_.clock().now().count() - loadingStartedAtMs_.value_or(0)) / 1000;
    logW(QString("ListLevels: Loading watchdog triggered for \"%1\" after %2s").arg(loadingLabel_.value_or("")).arg(s));
    showToastShort(&context_, "Loading taking longer than expected...");
    // The second stage is kept in the same member as the first, so a single cancel in
    // _stopLoadingWatchdog or a new start ends whichever stage is pending.
    loadingWatchdogTimer_ = context_.clock().start(toolkit::Millis(10000), [this] {
      if (!attached()) return;
      const QString label = loadingLabel_.value_or(QString());
      const qint64 s2 = (context_.clock().now().count() - loadingStartedAtMs_.value_or(0)) / 1000;
      logE(QString("ListLevels: Loading hard timeout for \"%1\" after %2s - forcing recovery").arg(label).arg(s2));
      _forceLoadingRecovery(label);
    });
  });
}

// Ends the watch and logs the duration if it took more than a second: 1400 ms is logged, 900 ms is
// not. Since both values are reset, a second call logs nothing.
void ListLevels::_stopLoadingWatchdog() {
  loadingWatchdogTimer_.cancel();
  if (loadingStartedAtMs_ && loadingLabel_) {
    const qint64 ms = context_.clock().now().count() - *loadingStartedAtMs_;
    if (ms > 1000) logI(QString("ListLevels: Loading completed for \"%1\" in %2ms").arg(*loadingLabel_).arg(ms));
  }
  loadingStartedAtMs_.reset();
  loadingLabel_.reset();
}

void ListLevels::_forceLoadingRecovery(const QString& label) {
  logW(QString("ListLevels: Forcing loading recovery for \"%1\"").arg(label));
  // These sets must be emptied before the redraw below. buildSecondList skips a category still
  // marked as loading, so with the marks in place the selected category would not be asked for
  // again.
  loadingCategoryIds_.clear();
  channelLoadStartMs_.clear();
  epgFetchesInFlight_.clear();
  showToastLong(&context_, "Loading timed out. Try again or select a different category.");
  redraw([this] {
    buildFirstList();
    if (secondListCategoryIndex_ >= 0) _updateSecondListForCurrentCategoryLocked();
  });
  _stopLoadingWatchdog();
}

// ------------------------------------------------------------------ navigation state

void ListLevels::_saveNavigationState() {
  // With no row chosen in either list and the top list at its first entry, there is no position
  // worth storing.
  if (!(firstIndex_ >= 0 || secondIndex_ >= 0 || topIndex_ > 0)) return;
  Globals& g = globals(context_);
  PlaybackService& playback = g.playbackService();
  NavigationService& nav = g.navigationService();
  // Plex is not stored as a list type of its own; a position left there is saved under "tv".
  const QString listType = currentListType_ == "plex" ? QString("tv") : currentListType_;
  QString categoryId;
  // The index can lie outside the current rows, for example while they are still empty; the id
  // then stays empty and the stored category is left alone.
  if (firstIndex_ >= 0 && firstIndex_ < currentFirstListItems_.size()) categoryId = currentFirstListItems_[firstIndex_].id;
  QString categoryName;
  const QString provider = nav.currentProviderName();
  if (!categoryId.isEmpty() && !provider.isEmpty()) {
    // Both provider and category id have to match, as two providers may use the same id. No match
    // gives an empty name.
    const auto match = [&](const auto& list) {
      for (const auto& c : list)
        if (c.providerName == provider && c.providerCategoryId == categoryId) return c.name;
      return QString();
    };
    BrowseCatalog& catalog = env_.catalog();
    categoryName = listType == "tv"     ? match(catalog.liveCategories())
                   : listType == "vods" ? match(catalog.vodCategories())
                                        : match(catalog.seriesCategories());
  }
  // All that the reply needs is copied into locals before the call, so the handler does not touch
  // the drawer's members.
  PlaybackService* p = &playback;
  // The drawer is often going when this runs, and so may be its window (the
  // program closing): the save belongs to the window, not to the drawer.
  playback.updateNavigationIndices(topIndex_, firstIndex_, secondIndex_)
      .then(&context_, [p, listType, categoryId, categoryName, provider](const toolkit::Done&) {
        p->listType = listType;
        // Empty values are not written, so an unknown category or provider leaves the previously
        // stored one in place.
        if (!categoryId.isEmpty()) {
          p->categoryIndex = categoryId;
          if (!categoryName.isEmpty()) p->categoryName = categoryName;
        }
        if (!provider.isEmpty()) p->providerName = provider;
        p->saveToPrefs();
      });
}

// ------------------------------------------------------------------ Plex

void ListLevels::_openPlexSection(const QString& actionId, const QString& displayName) {
  // The id must have exactly three parts split by colons: "a:srv1:7" gives server "srv1" and
  // section "7". A further colon inside a part makes four and is refused.
  const QStringList parts = actionId.split(':');
  if (parts.size() != 3) {
    showToastShort(&context_, "Invalid Plex section action");
    return;
  }
  const QString serverId = parts[1], sectionKey = parts[2];
  PlexRegistryPort* registry = env_.plex.registry;
  std::optional<PlexRegistryEntry> entry;
  if (registry) {
    // The registry is initialized before the lookup. An absent registry and an unknown server both
    // end in the same notice below.
    registry->ensureInitialized();
    entry = registry->entryFor(serverId);
  }
  if (!entry) {
    showToastShort(&context_, "Plex server isn't available right now.");
    return;
  }
  QString value = "Library";
  for (const auto& [key, v] : entry->enabledSections)
    if (key == sectionKey) value = v;
  // The title is the text before the first bar: "Films|x" gives "Films", and a value without a bar
  // is used whole.
  const QString title = value.section('|', 0, 0);
  if (sectionKey == "__plex_live_tv__") {
    _openPlexLiveTv(serverId, displayName);
    return;
  }
  static const std::pair<const char*, const char*> kOptions[] = {
      {"All Items", "all"}, {"Recently Added", "recent"}, {"Continue Watching", "continue"}, {"By Year", "year"},
      {"By Genre", "genre"}, {"By Rating", "rating"},     {"Alphabetical", "alpha"}};
  QList<ListItemData> options;
  // The menu entries can outlive the drawer, so they hold a guarded pointer and do nothing once it
  // is gone.
  QPointer<ListLevels> self(this);
  for (const auto& [label, view] : kOptions) {
    const QString viewKey = view;
    options.append({label,
                    [self, serverId, sectionKey, title, displayName, viewKey] {
                      if (self) self->_openPlexGrid(serverId, sectionKey, title, displayName, viewKey);
                    },
                    viewKey});
  }
  // The chosen section stays the top list's current entry.
  const std::optional<int> chosen = [&]() -> std::optional<int> {
    for (const auto& e : topEntries_)
      if (!e.isHeader() && e.actionId == actionId) return e.actionIndex;
    return std::nullopt;
  }();
  redraw([this, options, displayName, chosen] {
    currentListType_ = "plex";
    selectedProviderName_ = displayName;
    currentFirstListItems_ = options;
    firstMode_ = FirstListMode::list;
    firstIndex_ = 0;
    lastFocus_ = 1;
    guideExpanded_ = false;
    secondList_ = {};
    buildTopList();
    buildFirstList();
    // Set after buildTopList and buildFirstList, so the chosen section has the last word over any
    // index those set.
    if (chosen) topIndex_ = *chosen;
  });
  // Focus and scrolling wait for the next frame, when the rows put in place by the redraw have
  // been laid out.
  addPostFrameCallback([this] {
    if (!attached()) return;
    _handleListFocusChange(1);
    _scrollTopListToImmediate(topIndex_);
    _scrollFirstListToImmediate(0);
  });
}

void ListLevels::_openPlexGrid(const QString& serverId, const QString& sectionKey, const QString& sectionTitle,
                               const QString& displayName, const QString& viewKey) {
  logI("=== Opening Plex grid for " + sectionTitle + " - " + viewKey + " ===");
  openPlexPage(serverId, displayName, false, sectionKey, sectionTitle, viewKey);
}

void ListLevels::_openPlexLiveTv(const QString& serverId, const QString& displayName) {
  logI("=== Opening Plex Live TV for " + displayName + " ===");
  openPlexPage(serverId, displayName, true, "__plex_live_tv__", QString(), QString());
}

// Shows the progress dialog and runs the chain to the final page. The steps have no receiver
// object, so they go on after the drawer is removed and can still close the dialog; each captured
// pointer is therefore tested before use.
void ListLevels::openPlexPage(const QString& serverId, const QString& displayName, bool live,
                              const QString& sectionKey, const QString& sectionTitle, const QString& viewKey) {
  QPointer<toolkit::Navigator> navigator(&context_.navigator());
  // The progress dialog: modal, not dismissible, closed at most once.
  auto* progress = new QWidget;
  progress->setObjectName("PlexProgressDialog");
  progress->setMinimumSize(120, 120);
  auto* layout = new QVBoxLayout(progress);
  layout->addWidget(new ProgressRing(progress), 0, Qt::AlignCenter);
  toolkit::RouteOptions dialogOptions;
  dialogOptions.kind = toolkit::RouteKind::Dialog;
  dialogOptions.name = "plex_progress";
  dialogOptions.barrierDismissible = false;
  QPointer<toolkit::Route> dialog = navigator->push(progress, dialogOptions);
  // Refusing to pop keeps the user from dismissing the dialog; closeDialog takes it away through
  // removeRoute instead.
  dialog->setWillPop([] { return false; });
  auto closeDialog = [navigator, dialog] {
    if (navigator && dialog && dialog->isActive()) navigator->removeRoute(dialog);
  };
  QPointer<ListLevels> self(this);
  toolkit::WindowContext* context = &context_;
  const QString failTitle = live ? "Failed to Load Plex Live TV" : "Failed to Load Plex Content";
  const QString errorPrefix = live ? "ERROR opening Plex Live TV: " : "ERROR opening Plex grid: ";
  // Common end for failures at any step. The progress dialog goes first, and the error box is
  // shown only if both the drawer and the navigator still exist.
  auto fail = [self, closeDialog, failTitle, errorPrefix, navigator](const QString& error) {
    logE(errorPrefix + error);
    logE("Stack trace: ");
    closeDialog();
    if (!self || !navigator) return;
    const QString text = "Error: " + error + "\n\nPlease check your connection and try again.";
    // The OK button needs the route, which exists only after push returns. The shared holder is
    // created empty, captured by the button, and filled by the push below.
    auto closed = std::make_shared<QPointer<toolkit::Route>>();
    auto* box = new DialogFrame(failTitle, dialogMessage(text, 0.87), {{"OK", [navigator, closed] {
      if (navigator && *closed && (*closed)->isActive()) navigator->removeRoute(*closed);
    }, true}});
    box->setObjectName("PlexErrorDialog");
    box->setProperty("title", failTitle);
    box->setProperty("text", text);
    toolkit::RouteOptions options;
    options.kind = toolkit::RouteKind::Dialog;
    options.name = "plex_error";
    *closed = navigator->push(box, options);
  };
  if (!env_.plex.bootstrap) {
    fail("Plex is not available in this build");
    return;
  }
  logI("Step 1: Bootstrapping PlexService...");
  // The ports are copied so that later steps can call the page factories without reaching through
  // the drawer.
  PlexPorts plex = env_.plex;
  plex.bootstrap("Orvel", "1.0.0", "Orvel", "Vexel")
      .then(
          nullptr,
          [=](const std::shared_ptr<PlexServicePort>& service) {
            logI("Step 1: PlexService bootstrapped successfully");
            logI("Step 2: Fetching servers from Plex...");
            service->fetchServers().then(
                nullptr,
                [=](const QList<PlexServer>& servers) {
                  logI(QString("Step 2: Found %1 servers").arg(servers.size()));
                  // Points into the servers list and so is valid only within this handler. The
                  // first match is kept, while ids gathers every identifier for the error text.
                  const PlexServer* server = nullptr;
                  QStringList ids;
                  for (const auto& s : servers) {
                    ids << s.clientIdentifier;
                    if (!server && s.clientIdentifier == serverId) server = &s;
                  }
                  if (!server) return fail("Server " + serverId + " not found. Available: " + ids.join(", "));
                  logI(QString("Step 3: Found server: %1 with %2 connections")
                           .arg(server->name)
                           .arg(server->connections.size()));
                  for (int i = 0; i < server->connections.size(); ++i) {
                    const auto& c = server->connections[i];
                    logI(QString("  Connection %1: %2 (local=%3, secure=%4, relay=%5)")
                             .arg(i)
                             .arg(c.uri)
                             .arg(c.local ? "true" : "false")
                             .arg(c.secure() ? "true" : "false")
                             .arg(c.relay ? "true" : "false"));
                  }
                  std::optional<PlexConnection> connection =
                      pickPlexConnection(service->getSavedConnectionUri(server->clientIdentifier), *server);
                  // For live TV, a server with no picked connection still gets its first listed
                  // one; the grid fails instead.
                  if (!connection && live && !server->connections.isEmpty()) connection = server->connections.first();
                  if (!connection) {
                    return fail(live ? "No available connections for " + server->name
                                     : "No available connections for server " + server->name);
                  }
                  logI("Step 4: Selected connection: " + connection->uri);
                  logI("  - Type: " + shortDescription(*connection));
                  PlexPageRequest request{sectionTitle, viewKey, sectionKey, displayName,
                                          server->copyWith({*connection}), service};
                  // With the drawer gone nobody is waiting for the page, so the dialog is closed
                  // and nothing is opened.
                  if (!self) {
                    closeDialog();
                    return;
                  }
                  closeDialog();
                  if (!navigator) return;
                  logI("Step 5: Opening grid view...");
                  // Server "srv1", section "7" and view "recent" give "/plex/srv1/7/recent"; live
                  // TV on the same server gives "/plex/srv1/live".
                  const QString name = live ? "/plex/" + serverId + "/live"
                                            : "/plex/" + serverId + "/" + sectionKey + "/" + viewKey;
                  QWidget* page = live ? (plex.liveTvPage ? plex.liveTvPage(request) : nullptr)
                                       : (plex.gridPage ? plex.gridPage(request) : nullptr);
                  // A page factory that is not set, or that returns null, is replaced by a titled
                  // placeholder, so push receives a widget in either case.
                  if (!page) page = makeTitledPlaceholder(*context, live ? "PlexLiveTvPage" : "PlexGridScaffold",
                                                          live ? displayName : sectionTitle, nullptr);
                  toolkit::RouteOptions options;
                  options.name = name;
                  toolkit::Route* route = navigator->push(page, options);
                  route->result().then(nullptr, [](const QVariant&) { logI("Step 6: Grid view closed"); });
                },
                [fail](const toolkit::FutureError& e) { fail(QString::fromStdString(e.message)); });
          },
          [fail](const toolkit::FutureError& e) { fail(QString::fromStdString(e.message)); });
}

}  // namespace app::browse
