// The browse drawer's data: the first lists (live TV across providers, the
// movie and series categories of one provider), their caches, the refreshes
// while the catalogue loads, the top list with its actions and preview, and
// the opening of a category in the grid.
#include <algorithm>

#include "browse/grid_streams.h"
#include "browse/list_levels.h"
#include "navigator/navigator.h"
#include "ports/shell_screens.h"
#include "services/focus_service.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "widgets/titled_placeholder.h"
#include "window_context/window_context.h"

namespace app::browse {

using namespace app::catalog;

// ------------------------------------------------------------------ helpers

bool ListLevels::isKnownProvider(const QString& provider) const {
  for (const auto& p : env_.catalog().providers())
    if (p.name == provider) return true;
  return false;
}

// An unknown provider also gives false, so false alone does not mean that the provider exists and
// is not M3U. getCategoriesXstream asks isKnownProvider as well for that reason.
bool ListLevels::isProviderM3u(const QString& provider) const {
  for (const auto& p : env_.catalog().providers())
    if (p.name == provider) return p.m3u;
  return false;
}

// Looks through the live categories the catalogue already holds and starts no load. The provider
// must match too, as two providers may use the same category id. No match gives an empty string.
QString ListLevels::cachedLiveName(const QString& provider, const QString& categoryId) const {
  for (const auto& c : env_.catalog().liveCategories())
    if (c.providerName == provider && c.providerCategoryId == categoryId) return c.name;
  return {};
}

// ------------------------------------------------------------------ first lists

QString ListLevels::_generateCacheKey() const {
  QStringList names;
  for (const auto& p : env_.catalog().providers()) names << p.name;
  // Sorted so that the same providers in another order give the same key.
  std::sort(names.begin(), names.end());
  // For the TV list with providers B and A, sorting on and three favourites, the key is
  // "tv:all:A,B:1:3". TV uses "all" because its column spans the providers, while the other types
  // are keyed by the selected one. Only the number of favourites counts, so swapping one favourite
  // for another keeps the key.
  return QStringList{currentListType_, currentListType_ == "tv" ? QString("all") : selectedProviderName_,
                     names.join(","), env_.catalog().sortCategories() ? "1" : "0",
                     QString::number(env_.catalog().favorites().size())}
      .join(":");
}

// Builds the TV column as two parallel results: the rows to draw and tvCategoryLookup_, which maps
// a row number to what that row stands for. Both must come from the same pass, as the other
// methods find a category in the lookup and use its key as the row to highlight or scroll to. The
// copy in the environment is tried first, then this object's own cache, then a rebuild from the
// catalogue.
QList<ListItemData> ListLevels::_prepareFirstListData() {
  BrowseCatalog& catalog = env_.catalog();
  const bool needsCatalog = currentListType_ == "tv" && catalog.hasClient() && !catalogCategoriesLoaded_;
  const bool noClient = currentListType_ == "tv" && !catalog.hasClient();
  const QString key = _generateCacheKey();
  // The caches are consulted only when a client exists and the categories have been taken over.
  // Callers that want fresh rows therefore clear catalogCategoriesLoaded_ first.
  if (!needsCatalog && !noClient) {
    auto& shared = env_.staticFirstList;
    if (shared.valid && shared.key == key) {
      // The lookup is restored together with the rows. With another list's lookup, row numbers
      // would point to the wrong categories.
      tvCategoryLookup_ = shared.lookup;
      QList<ListItemData> items;
      // The shared copy holds only title and id. Nothing is lost by that, as TV rows carry no
      // callback of their own.
      for (const QVariantMap& m : shared.items) items.append({m.value("title").toString(), {}, m.value("id").toString()});
      firstListCache_.insert(key, items);
      cachedLookupSnapshot_ = tvCategoryLookup_;
      firstListCacheKey_ = key;
      return items;
    }
    if (firstListCache_.contains(key) && firstListCacheKey_ == key) {
      // The snapshot belongs to the list stored under firstListCacheKey_, which is why the
      // condition above compares that key as well as looking in the cache.
      if (cachedLookupSnapshot_) tvCategoryLookup_ = *cachedLookupSnapshot_;
      return firstListCache_.value(key);
    }
  }
  if (noClient) {
    logI("LIST_LEVELS _prepareFirstListData: Catalog client is null; TV categories are unavailable (no legacy "
         "fallback).");
    // The old lookup goes along with the rows, so no search can return a row of a list that is no
    // longer shown.
    tvCategoryLookup_.clear();
    cachedLookupSnapshot_ = CategoryLookup{};
    return {};
  }
  if (!catalogCategoriesLoaded_) {
    if (catalog.liveCategories().isEmpty()) {
      // The loading flag keeps repeated calls from starting a second load. The empty result is
      // returned without being cached, so the next call looks at the catalogue again.
      if (!catalogCategoriesLoading_) _ensureCatalogCategoriesLoaded();
      tvCategoryLookup_.clear();
      cachedLookupSnapshot_ = CategoryLookup{};
      return {};
    }
    catalogCategories_ = catalog.liveCategories();
    catalogCategoriesLoaded_ = true;
    catalogCategoriesLoading_ = false;
  }
  // Keys are row numbers. With favourites present, row 0 is the favourites row, row 1 the first
  // provider's header and row 2 that provider's first category. Without favourites the header is
  // row 0.
  CategoryLookup lookup;
  QList<ListItemData> items;
  const auto favourites = catalog.favorites();
  if (!favourites.isEmpty()) {
    lookup.insert(0, {{"favorites", "1"}});
    items.append({QString("Favorites (%1)").arg(favourites.size()), {}, "favorites"});
  }
  ByProvider<CategorySummaryDto> groups;
  const QStringList cachedNames = catalog.cachedProviderNames();
  const auto byProvider = catalog.liveCategoriesByProvider();
  // With cached names the groups follow the order of that name list, and a provider it does not
  // name is left out. Otherwise the groups are gathered from the flat category list and sorted by
  // name, ignoring case.
  if (!cachedNames.isEmpty() && !byProvider.empty()) {
    for (const QString& name : cachedNames) {
      for (const auto& [provider, list] : byProvider)
        if (provider == name) groups.push_back({name, list});
    }
  } else {
    for (const auto& c : catalogCategories_) {
      // A linear search keeps the groups in order of first appearance, and the stable sort below
      // then keeps that order for names that differ only in case.
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == c.providerName; });
      if (it == groups.end()) {
        groups.push_back({c.providerName, {c}});
      } else {
        it->second.append(c);
      }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
  }
  // The column lists what the top list offers: the enabled providers' live
  // categories that hold channels now. The cached summaries also carry
  // providers that were disabled or removed since, and categories whose
  // channels a later sync no longer brought.
  std::vector<BrowseProvider> providers = catalog.providers();
  const auto shownInTopList = [&providers](const QString& name) {
    return std::any_of(providers.begin(), providers.end(),
                       [&name](const BrowseProvider& p) { return p.enabled && p.name == name; });
  };
  for (const auto& [provider, all] : groups) {
    if (!shownInTopList(provider)) continue;
    QList<CategorySummaryDto> list;
    for (const auto& c : all)
      if (c.channelCount > 0) list.append(c);
    // A provider without a category to show gets no header either. A header row is therefore
    // followed by a category row, which the searches for "header row plus one" build on.
    if (list.isEmpty()) continue;
    // The lookup entry goes in before the row is appended, while items.size() is still the number
    // of the row about to be added. Swapping the two statements would shift the lookup by one.
    lookup.insert(items.size(), {{"header", provider}});
    items.append({provider, {}, "header"});
    for (const auto& c : list) {
      // "n" and "c" hold the provider name and the provider's own category id, the pair that is
      // compared with the navigation service's current selection. "categoryId" is the catalogue's
      // id for the same category.
      lookup.insert(items.size(), {{"n", provider},
                                   {"c", c.providerCategoryId},
                                   {"categoryId", c.id},
                                   {"categoryName", c.name}});
      // Only the name is isolated, so that its text direction does not move the count in brackets.
      // A category with 12 channels reads "Sports (12)".
      items.append({QString("%1 (%2)").arg(isolatedText(c.name)).arg(c.channelCount), {}, c.providerCategoryId});
    }
  }
  tvCategoryLookup_ = lookup;
  firstListCache_.insert(key, items);
  cachedLookupSnapshot_ = lookup;
  firstListCacheKey_ = key;
  // The finished list is also published to the environment, where another drawer instance with the
  // same key can take it over. valid is set last, after key, lookup and rows are in place.
  auto& shared = env_.staticFirstList;
  shared.key = key;
  shared.lookup = lookup;
  shared.items.clear();
  for (const auto& item : items) shared.items.append(QVariantMap{{"title", item.title}, {"id", item.id}});
  shared.valid = true;
  return items;
}

// Returns the movie or series rows of one provider, each with a callback that opens its category.
// Unlike the TV column it keeps no cache: it reads the catalogue on each call, so callers get the
// current counts.
QList<ListItemData> ListLevels::getCategoriesXstream(const QString& provider, const QString& type) {
  BrowseCatalog& catalog = env_.catalog();
  if (isKnownProvider(provider) && isProviderM3u(provider) && (type == "vods" || type == "series")) return {};
  if (!catalog.hasClient()) return {};
  // Starts the load but does not wait for it. This call goes on with what the catalogue holds,
  // which may be nothing, and a later refresh brings the rows.
  if ((type == "vods" && catalog.vodCategories().isEmpty()) ||
      (type == "series" && catalog.seriesCategories().isEmpty()))
    _ensureCatalogVodSeriesCategoriesLoaded();
  QList<ItemCategorySummaryDto> source;
  if (type == "vods") {
    for (const auto& c : catalog.vodCategories()) source.append(c);
  } else if (type == "series") {
    for (const auto& c : catalog.seriesCategories()) source.append(c);
  } else {
    return {};
  }
  // True in the phase where the category names have arrived but their items have not. Categories
  // with a count of 0 are then listed by name alone. Once vodSeriesReady is true, those still at 0
  // are dropped.
  const bool listAll = !catalog.vodSeriesReady() && catalog.vodSeriesCategoriesReady();
  QList<ListItemData> items;
  QPointer<ListLevels> self(this);
  for (const auto& c : source) {
    if (c.providerName != provider) continue;
    if (c.itemCount <= 0 && !listAll) continue;
    const QString title = c.itemCount < 1 ? c.name : QString("%1 (%2)").arg(isolatedText(c.name)).arg(c.itemCount);
    const qint64 dbId = c.id, count = c.itemCount;
    const QString pcid = c.providerCategoryId, name = c.name;
    // The callback holds copies of the category's values and a guarded pointer, because it may run
    // after the source list has changed or the drawer has been destroyed.
    items.append({title,
                  [self, provider, type, dbId, count, pcid, name] {
                    if (!self) return;
                    // The count is the one from when the row was built. A row listed with 0 does
                    // nothing until the items are ready, and then it may open after all.
                    if (!(count > 0 || self->env_.catalog().vodSeriesReady())) return;
                    // The selection is stored before the grid opens, because handleReturnFromGrid
                    // reads type, provider and category back from the navigation service to place
                    // the highlight.
                    self->_storeCategory(provider, pcid, name);
                    globals(self->context_).navigationService().setLastListType(type);
                    self->_openCatalogCategory(provider, type, dbId, count, pcid);
                  },
                  pcid});
  }
  return items;
}

// Fetches the category's items and opens the grid only once they are there. A failed fetch is
// logged and an empty one ignored, and in both cases the drawer stays as it is.
void ListLevels::_openCatalogCategory(const QString& provider, const QString& type, qint64 dbId, qint64 count,
                                      const QString& pcid) {
  BrowseCatalog& catalog = env_.catalog();
  if (!catalog.hasClient()) return;
  const QString sort = catalog.sortSeries() ? QString("alpha") : QString();
  // The grid gets the whole category, not its first 200.
  const int limit = static_cast<int>(std::max<qint64>(count, kChannelPage));
  // Shared by the movie and series branches, which fill either streams or series in the arguments.
  // It tries the registered route first and builds the grid page itself when no route answers to
  // the name.
  const auto open = [this, provider](GridStreamsArguments arguments) {
    arguments.currentProviderName = provider;
    arguments.popWithResult = false;
    toolkit::Navigator& navigator = context_.navigator();
    toolkit::Route* route = navigator.pushNamed(GridStreams::kPageName, QVariant::fromValue(arguments));
    if (!route) {
      toolkit::RouteOptions options;
      options.name = GridStreams::kPageName;
      route = navigator.push(new GridStreams(context_, arguments), options);
    }
    // Attached to whichever route was made, so coming back from the grid restores the columns in
    // both cases. The result's value is not used.
    route->result().then(this, [this](const QVariant&) { handleReturnFromGrid(); });
  };
  if (type == "vods") {
    catalog.fetchVodPage(dbId, limit, sort).then(this, [open, pcid](const CatalogResult<QList<VodSummaryDto>>& r) {
      if (r.isFailure()) {
        logE("ListLevels: Error opening catalog VOD category: " + r.error() + "\n");
        return;
      }
      if (r.value().isEmpty()) return;
      GridStreamsArguments arguments;
      for (const VodSummaryDto& m : r.value()) arguments.streams.append(xstreamOf(m, pcid));
      open(arguments);
    });
  } else {
    catalog.fetchSeriesPage(dbId, limit, sort)
        .then(this, [open, pcid](const CatalogResult<QList<SeriesSummaryDto>>& r) {
          if (r.isFailure()) {
            logE("ListLevels: Error opening catalog Series category: " + r.error() + "\n");
            return;
          }
          if (r.value().isEmpty()) return;
          GridStreamsArguments arguments;
          for (const SeriesSummaryDto& s : r.value()) arguments.series.append(xseriesOf(s, pcid));
          open(arguments);
        });
  }
}

// Rebuilds the columns from the navigation and playback services rather than from this object's
// own indexes, since the selection may have changed while the grid was open. It works out the rows
// first, applies them in one redraw and scrolls in the frame after.
void ListLevels::handleReturnFromGrid() {
  if (!attached()) return;
  NavigationService& nav = globals(context_).navigationService();
  PlaybackService& playback = globals(context_).playbackService();
  const QString type = nav.lastListType();
  const QString provider = nav.currentProviderName();
  const QString category = nav.currentCategoryIndex();
  // The column is reloaded only when the type differs. Otherwise the rows already held are kept.
  if (type != currentListType_) {
    currentListType_ = type;
    if (type == "tv") {
      currentFirstListItems_ = _prepareFirstListData();
    } else if (!provider.isEmpty()) {
      currentFirstListItems_ = getCategoriesXstream(provider, type);
    }
  }
  // Must come before _findCorrectTopIndex, which searches the entries built here.
  buildTopList();
  const int top = _findCorrectTopIndex(type, provider);
  // Row 0 is the fallback when the stored category is no longer in the list.
  int first = 0;
  if (type == "tv") {
    for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
      if ((category == "favorites" && it->contains("favorites")) ||
          (it->contains("n") && it->value("n").toString() == provider && it->value("c").toString() == category)) {
        first = it.key();
        break;
      }
    }
  } else {
    for (int i = 0; i < currentFirstListItems_.size(); ++i) {
      if (currentFirstListItems_[i].id == category) {
        first = i;
        break;
      }
    }
  }
  // Focus goes to the channel column (2) only if the playing channel belongs to the category being
  // restored. If another category or nothing is playing, it goes to the category column (1).
  const int focus = type == "tv" && playback.channelListIndex >= 0 && playback.providerName == provider &&
                            playback.categoryIndex == category
                        ? 2
                        : 1;
  redraw([this, top, first, focus, type, &playback] {
    topIndex_ = top;
    firstIndex_ = first;
    lastFocus_ = focus;
    buildTopList();
    buildFirstList();
    // A header row stands for a provider and has no channels, so it empties the channel column
    // instead of filling it.
    if (type == "tv" && tvCategoryLookup_.contains(first) && !tvCategoryLookup_.value(first).contains("header")) {
      handleSecondJump(first, true);
      // Set after the jump has been made, so that the playing channel's index is the one that
      // stands.
      if (focus == 2) secondIndex_ = static_cast<int>(playback.channelListIndex);
    } else {
      secondList_ = {};
    }
  });
  // Scrolling waits for the frame after the redraw, when the lists have their new rows. The drawer
  // may be gone by then, hence the second check.
  addPostFrameCallback([this, focus] {
    if (!attached()) return;
    _scrollTopListToImmediate(topIndex_);
    _scrollFirstListToImmediate(firstIndex_);
    if (focus == 2 && secondIndex_ >= 0) _scrollSecondListToImmediate(secondIndex_);
    _handleListFocusChange(focus);
  });
}

// ------------------------------------------------------------------ refreshes

void ListLevels::_checkAndSetupDataLoadingRefresh() {
  dataRefreshSubscribed_ = true;
  // The shell is looked up at each call, so a shell that is replaced or not yet there is handled.
  const auto drawerOpen = [this] {
    ShellScreens* shell = context_.service<ShellScreensRef>().get();
    return shell && shell->isDrawerOpen();
  };
  channelUpdateSubscription_ = env_.catalog().onChannelUpdate().subscribe(this, [this, drawerOpen](const QString&) {
    // Dropped even with the drawer closed, or the next opening would show channels from before the
    // update. Only the redraw depends on the drawer being open.
    _invalidateChannelCaches();
    if (drawerOpen()) refreshUIWithData();
  });
  categoryUpdateSubscription_ = env_.catalog().onCategoryUpdate().subscribe(this, [this, drawerOpen](const QString&) {
    if (drawerOpen()) refreshUIWithData();
  });
  // Covers the case where no update arrives: if no row is highlighted after five seconds (-1), the
  // list is refreshed anyway.
  dataLoadingTimer_ = context_.clock().start(toolkit::Millis(5000), [this] {
    if (attached() && firstIndex_ == -1) refreshUIWithData();
  });
}

void ListLevels::refreshUIWithData() {
  if (!attached()) return;
  QPointer<ListLevels> self(this);
  // Queued, so that the refresh runs from the event loop and not inside the notification that
  // asked for it. The object may be destroyed in between, which the guarded pointer catches.
  QMetaObject::invokeMethod(this, [self] { if (self) self->refreshStep(); }, Qt::QueuedConnection);
}

// Refreshes in two passes, each 50 ms after the one before. The first reloads the rows and picks
// the highlighted one, the second builds the lists and fills the channel column from that choice.
void ListLevels::refreshStep() {
  // Returning here leaves the two subscriptions active, so updates keep prompting a refresh until
  // live categories exist. They are cancelled only once there is something to show.
  if (!attached() || env_.catalog().liveCategories().isEmpty()) return;
  channelUpdateSubscription_.cancel();
  categoryUpdateSubscription_.cancel();
  context_.clock().singleShot(toolkit::Millis(50), this, [this] {
    NavigationService& nav = globals(context_).navigationService();
    std::optional<int> found;
    redraw([this, &nav, &found] {
      if (currentListType_ == "tv") {
        // Clearing the caches is not enough: with the loaded flag still set, _prepareFirstListData
        // would go on using its earlier copy of the categories.
        _invalidateCaches();
        catalogCategoriesLoaded_ = false;
        catalogCategoriesAnsweredEmpty_ = false;
        currentFirstListItems_ = _prepareFirstListData();
        // Stops at the first key of 20 or more, so the stored selection is looked for only near
        // the top of the column. If it is not found there, the first row is taken below.
        for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend() && it.key() < 20; ++it) {
          if (it->contains("n") && it->value("n").toString() == nav.currentProviderName() &&
              it->value("c").toString() == nav.currentCategoryIndex()) {
            found = it.key();
            break;
          }
        }
      } else if (auto provider = _providerOfTheHighlightedSection()) {
        currentFirstListItems_ = getCategoriesXstream(*provider, currentListType_);
      }
      if (!found && !currentFirstListItems_.isEmpty()) found = 0;
      if (found) firstIndex_ = *found;
      if (!currentFirstListItems_.isEmpty()) firstMode_ = FirstListMode::list;
      // -1 records that there are no rows to highlight, and the second pass is then not scheduled.
      refreshedFirstIndex_ = found.value_or(-1);
      refreshedProviderName_ = nav.currentProviderName();
    });
    // The flag allows one second pass at a time. When refreshes overlap, the pass already
    // scheduled uses the latest values of the refreshed fields.
    if (refreshedFirstIndex_ != -1 && !secondRefreshPending_) {
      secondRefreshPending_ = true;
      context_.clock().singleShot(toolkit::Millis(50), this, [this] {
        if (!secondRefreshPending_) return;
        redraw([this] {
          buildFirstList();
          if (currentListType_ == "tv") {
            handleSecondJump(firstIndex_, true);
          } else {
            secondList_ = {};
          }
          buildTopList();
          // Looked up after buildTopList, since action indexes can move when entries come or go.
          topIndex_ = _findCorrectTopIndex(currentListType_, refreshedProviderName_);
          secondRefreshPending_ = false;
        });
        addPostFrameCallback([this] {
          if (currentListType_ == "tv" && firstIndex_ >= 0) _scheduleCategoryHoverUpdate();
        });
      });
    }
  });
}

// Limits refreshes from outside to one per 500 ms. With the last one at 1000 and a request at
// 1200, since is 200 and the timer waits 300 ms. At 1500 since is 500, which is outside the
// window, so the refresh runs.
void ListLevels::refreshDrawer(toolkit::WindowContext& context) {
  BrowseEnvironment& env = context.service<BrowseEnvironment>();
  const qint64 now = context.clock().now().count();
  const qint64 since = now - env.lastRefreshDrawerMs;
  // A stored time of 0 means that there has been no refresh yet, so the first request runs at
  // once.
  if (env.lastRefreshDrawerMs != 0 && since <= 499) {
    // Inside the window: fold into one refresh at its end, so the burst's
    // last request (a sync's "complete") is never lost.
    if (env.refreshDrawerPending) return;
    env.refreshDrawerPending = true;
    QPointer<QObject> guard(&context.navigator());
    // Tied to the navigator and not to a ListLevels, because the drawer can be closed and opened
    // again while the timer runs. The current instance is looked up when it fires.
    context.clock().singleShot(toolkit::Millis(500 - since), &context.navigator(), [&context] {
      // Cleared before the call, so that a request still inside the window can schedule a new
      // timer instead of being dropped.
      context.service<BrowseEnvironment>().refreshDrawerPending = false;
      refreshDrawer(context);
    });
    return;
  }
  env.lastRefreshDrawerMs = now;
  if (env.currentState && env.currentState->attached())
    env.currentState->refreshDrawerState("externalPhaseOrCategoryUpdate");
}

// Runs at once and then holds further requests back for 300 ms. However many arrive in that time,
// they lead to a single refresh at its end.
void ListLevels::refreshDrawerState(const QString&) {
  if (isRefreshingDrawer_) {
    refreshAfterWindow_ = true;
    return;
  }
  isRefreshingDrawer_ = true;
  _invalidateCaches();
  // The highlight is remembered by provider and action, not by index, as the rebuild may move it.
  // The strings are copied here because buildTopList replaces the entries this pointer refers to.
  const TopListItemData* highlighted = entryForAction(topEntries_, topIndex_);
  const QString wasProvider = highlighted ? highlighted->providerName : QString();
  const QString wasAction = highlighted ? highlighted->actionId : QString();
  bool sectionGone = false;
  redraw([this, &wasProvider, &wasAction, &sectionGone] {
    const bool wasEmpty = currentFirstListItems_.isEmpty();
    QList<ListItemData> items = currentFirstListItems_;
    if (currentListType_ == "tv") {
      catalogCategoriesLoaded_ = false;
      catalogCategoriesAnsweredEmpty_ = false;
      items = _prepareFirstListData();
    } else if (auto provider = _providerOfTheHighlightedSection()) {
      items = getCategoriesXstream(*provider, currentListType_);
    }
    // A list that was empty until now gets its first row highlighted. A highlight that is already
    // set is left alone.
    if (wasEmpty && !items.isEmpty() && firstIndex_ == -1) firstIndex_ = 0;
    currentFirstListItems_ = items;
    if (!items.isEmpty()) firstMode_ = FirstListMode::list;
    buildTopList();
    // Needs the entries that buildTopList has just made. The result is used after the redraw,
    // which therefore has to run its closure before it returns.
    sectionGone = !_keepTopHighlightOn(wasProvider, wasAction);
    buildFirstList();
    if (currentListType_ == "tv" && firstIndex_ >= 0) {
      handleSecondJump(firstIndex_, true);
    } else if (currentListType_ != "tv") {
      secondList_ = {};
    }
  });
  // The column belongs to the highlighted entry: the provider's entry the
  // highlight fell back to brings its own.
  if (sectionGone) _updateLevel1ForTopIndexPreview(topIndex_);
  refreshingTimer_ = context_.clock().start(toolkit::Millis(300), [this] {
    // Reset before the trailing call, which would otherwise only set refreshAfterWindow_ again and
    // never refresh.
    isRefreshingDrawer_ = false;
    if (refreshAfterWindow_) {
      refreshAfterWindow_ = false;
      refreshDrawerState("trailing");
    }
  });
}

// ------------------------------------------------------------------ small operations

void ListLevels::_storeCategory(const QString& provider, const QString& categoryId, const QString& name) {
  NavigationService& nav = globals(context_).navigationService();
  nav.setCurrentProviderName(provider);
  nav.setCurrentCategoryIndex(categoryId);
  nav.setCurrentCategoryName(name);
  nav.lastCategoryIdMap()[provider] = categoryId;
  nav.lastCategoryNameMap()[provider] = name;
}

// A preview moves the column to the highlighted provider's section without
// selecting it: a rebuild keeps to the provider the top list shows.
std::optional<QString> ListLevels::_providerOfTheHighlightedSection() const {
  const TopListItemData* entry = entryForAction(topEntries_, topIndex_);
  // The TV list is called "tv" as a list type but "chans" as an action. Movies and series use the
  // same word for both.
  const QString id = currentListType_ == "tv" ? QString("chans") : currentListType_;
  if (entry && entry->actionId == id) return entry->providerName;
  return _findCurrentProviderFromSelection();
}

// The selected provider wins, even if it has since been disabled. Without one the first enabled
// provider is taken, and the result is empty if there is none.
std::optional<QString> ListLevels::_findCurrentProviderFromSelection() const {
  if (!selectedProviderName_.isEmpty()) return selectedProviderName_;
  for (const auto& p : env_.catalog().providers())
    if (p.enabled) return p.name;
  return std::nullopt;
}

// Adds up the category counts of one provider for the top list. Categories of 10 and 5 channels
// give chans = 15. The sums stay cached until _invalidateCaches, so new counts appear only after
// that.
SubItemCounts ListLevels::_getCachedSubItemCounts(const QString& provider) {
  if (subItemCountsCache_.contains(provider)) return subItemCountsCache_.value(provider);
  SubItemCounts counts;
  BrowseCatalog& catalog = env_.catalog();
  if (catalog.hasClient()) {
    for (const auto& [name, list] : catalog.liveCategoriesByProvider())
      if (name == provider)
        for (const auto& c : list) counts.chans += c.channelCount;
    bool xtream = false;
    for (const auto& p : catalog.providers())
      if (p.name == provider) xtream = p.xtream;
    // Movies and series are summed only for Xtream providers. For the others both stay at 0.
    if (xtream) {
      for (const auto& [name, list] : catalog.vodCategoriesByProvider())
        if (name == provider)
          for (const auto& c : list) counts.vods += c.itemCount;
      for (const auto& [name, list] : catalog.seriesCategoriesByProvider())
        if (name == provider)
          for (const auto& c : list) counts.series += c.itemCount;
    }
  }
  subItemCountsCache_.insert(provider, counts);
  return counts;
}

void ListLevels::_manageCacheSize() {
  // The shown list's lookup is never trimmed: dropping its oldest entries
  // would lose the favourites row and the first provider of a long list.
  while (categorySecondIndexOrder_.size() > 1000) {
    // Map and order list are trimmed together, so that each id in the order list still stands for
    // a cached value.
    categorySecondIndexCache_.remove(categorySecondIndexOrder_.front());
    categorySecondIndexOrder_.pop_front();
  }
  if (visualToActionIndexMap_.size() > 500) {
    // Drops the surplus from the front: with 520 entries the first 20 go and 500 remain.
    visualToActionIndexMap_.erase(visualToActionIndexMap_.begin(),
                                  visualToActionIndexMap_.begin() + (visualToActionIndexMap_.size() - 500));
  }
}

// Also empties the list shared through the environment, so other instances rebuild too. It leaves
// catalogCategoriesLoaded_ alone, and callers that need the catalogue read again reset it
// themselves.
void ListLevels::_invalidateCaches() {
  firstListCache_.clear();
  subItemCountsCache_.clear();
  cachedLookupSnapshot_.reset();
  firstListCacheKey_.reset();
  env_.staticFirstList = {};
}

void ListLevels::_invalidateChannelCaches() {
  channelsByCategoryId_.clear();
  categorySecondIndexCache_.clear();
  categorySecondIndexOrder_.clear();
}

// ------------------------------------------------------------------ top list

void ListLevels::buildTopList() {
  TopListInputs inputs;
  inputs.providers = env_.catalog().providers();
  // Goes through the count cache, so frequent rebuilds do not add up the categories each time.
  inputs.counts = [this](const QString& provider) { return _getCachedSubItemCounts(provider); };
  inputs.syncPhase = [this](const QString& provider) { return env_.catalog().providerSyncPhase(provider); };
  if (env_.plex.registry) inputs.plex = env_.plex.registry->entries();
  topEntries_ = buildTopListEntries(inputs);
  QStringList shown;
  for (const TopListItemData& e : topEntries_)
    if (!e.providerName.isEmpty()) shown << e.label.trimmed();
  // What a person reads in the list, once per change: the counts and marks as they arrive.
  if (const QString line = shown.join(QStringLiteral(" | ")); line != loggedTopEntries_) {
    loggedTopEntries_ = line;
    logI(QStringLiteral("LIST_LEVELS top entries: ") + line);
  }
  topListActions_.clear();
  visualToActionIndexMap_.clear();
  int count = 0;
  QPointer<ListLevels> self(this);
  // Every entry's action is registered now, not when its row is drawn, so a
  // key on an entry that has not been painted yet still runs its action.
  for (int row = 0; row < static_cast<int>(topEntries_.size()); ++row) {
    const TopListItemData& e = topEntries_[row];
    // Headers can be neither highlighted nor run. They take up a row but no action, so a row
    // number must not be used as an action index.
    if (e.isHeader()) continue;
    ++count;
    visualToActionIndexMap_.push_back({row, e.actionIndex});
    // Copies, because topEntries_ is replaced at the next rebuild while an action may still be
    // held.
    const int a = e.actionIndex;
    const QString id = e.actionId, provider = e.providerName;
    topListActions_.insert(a, [self, a, id, provider] {
      if (self) self->runTopAction(a, id, provider);
    });
  }
  // A change in the number of entries suggests that providers have arrived or gone. If the TV
  // column is still empty, it is tried again, after the frame because this method itself runs
  // inside redraws.
  if (count != topListItemCount_) {
    topListItemCount_ = count;
    addPostFrameCallback([this] {
      if (attached() && currentListType_ == "tv" && (tvCategoryLookup_.isEmpty() || currentFirstListItems_.isEmpty())) {
        redraw([this] {
          currentFirstListItems_ = _prepareFirstListData();
          buildFirstList();
        });
      }
    });
  }
  _manageCacheSize();
  topView_->setItemCount(static_cast<int>(topEntries_.size()));
  // The scroll position is kept per instance and list type, for example under "topList-3-tv", so
  // switching type does not carry over the other type's position.
  topScroll_->setStorage(&scrollStore_, "topList-" + QString::number(instance_) + "-" + currentListType_);
}

bool ListLevels::_keepTopHighlightOn(const QString& provider, const QString& actionId) {
  // Entries without a provider, and a highlight that matched no entry, count as kept. The index
  // stays as it was.
  if (provider.isEmpty()) return true;
  // Entries before it may have come or gone: its action index moves with them.
  if (const auto kept = actionIndexOf(topEntries_, provider, actionId)) {
    topIndex_ = *kept;
    return true;
  }
  // The section is gone, so the highlight moves to what is left of the provider. False tells the
  // caller that the category column must be reloaded to match.
  topIndex_ = _findCorrectTopIndex(currentListType_, provider);
  return false;
}

// Reacts to focus alone, without a selection. A Plex section opens at once, while a live TV entry
// only scrolls the category column to that provider's first category.
void ListLevels::onTopListFocusGained() {
  if (topIndex_ < 0) return;
  const TopListItemData* entry = entryForAction(topEntries_, topIndex_);
  if (!entry) return;
  if (entry->actionId.startsWith("plex_section:")) {
    const QStringList parts = entry->actionId.split(':');
    // The Plex live TV entry is left out here, so focus alone does not open it. Running it through
    // runTopAction still does.
    if (!(parts.size() >= 3 && parts[2] == "__plex_live_tv__")) _openPlexSection(entry->actionId, entry->providerName);
    return;
  }
  if (entry->actionId != "chans") return;
  const QString provider = entry->providerName;
  int target = 0;
  for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
    if (it->value("header").toString() == provider && it->contains("header")) {
      // The header's own row is skipped, so the target is its first category. With the header in
      // row 7 the target is row 8.
      const int next = it.key() + 1;
      if (tvCategoryLookup_.contains(next) && !tvCategoryLookup_.value(next).contains("header")) {
        target = next;
        break;
      }
    }
  }
  addPostFrameCallback([this, target] {
    if (attached()) _scrollFirstListToImmediate(target);
  });
}

void ListLevels::runTopAction(int a, const QString& d, const QString& p) {
  if (d.startsWith("plex_section:")) {
    _openPlexSection(d, p);
    return;
  }
  if (d == "search") return _openSearchDialog();
  if (d == "downloads") return openNamedPage("/downloads");
  if (d == "watch_history") return openNamedPage("/watch_history");
  if (d == "settings") {
    // Fetched before the drawer closes, and the timer belongs to the navigator, so the step to the
    // right still happens if closing destroys this object.
    const ShellScreensRef home = context_.service<ShellScreensRef>();
    closeDrawerFromHere();
    context_.clock().singleShot(toolkit::Millis(100), &context_.navigator(), [home] {
      if (ShellScreens* shell = home.get()) shell->handleRightArrow();
    });
    return;
  }
  // Remembers the row under the type being left, so it has to come before currentListType_
  // changes. _updateLevel1ForTopIndexPreview reads it when the highlight comes back to that type.
  if (!currentListType_.isEmpty() && firstIndex_ >= 0) firstIndexByListType_[currentListType_] = firstIndex_;
  NavigationService& nav = globals(context_).navigationService();
  if (d == "vods" || d == "series") {
    nav.setLastListType(d);
    const QList<ListItemData> rows = getCategoriesXstream(p, d);
    redraw([this, a, d, p, rows] {
      topIndex_ = a;
      currentListType_ = d;
      selectedProviderName_ = p;
      currentFirstListItems_ = rows;
      firstMode_ = FirstListMode::list;
      firstIndex_ = 0;
      lastFocus_ = 1;
      secondList_ = {};
      guideExpanded_ = false;
      buildTopList();
      buildFirstList();
    });
  } else if (d == "chans") {
    nav.setLastListType("tv");
    // Has to come before the search below, because this call is what fills tvCategoryLookup_.
    const QList<ListItemData> rows = _prepareFirstListData();
    int target = 0;
    for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
      if (it->contains("header") && it->value("header").toString() == p) {
        const int next = it.key() + 1;
        if (tvCategoryLookup_.contains(next) && !tvCategoryLookup_.value(next).contains("header")) target = next;
        break;
      }
    }
    redraw([this, a, p, rows, target] {
      topIndex_ = a;
      currentListType_ = "tv";
      selectedProviderName_ = p;
      currentFirstListItems_ = rows;
      firstIndex_ = target;
      lastFocus_ = 1;
      buildTopList();
      buildFirstList();
      handleSecondJump(target, true);
      _setGuideCategoryFromIndex(target);
    });
  } else {
    // An unknown action leaves the columns alone and skips the focus and scroll step below.
    return;
  }
  addPostFrameCallback([this] {
    if (!attached()) return;
    _handleListFocusChange(1);
    _scrollTopListToImmediate(topIndex_);
    _scrollFirstListToImmediate(firstIndex_);
  });
}

// Shows an entry's categories while the highlight merely passes over it. Unlike runTopAction it
// changes neither selectedProviderName_ nor the stored list type, and it leaves the focus where it
// is.
void ListLevels::_updateLevel1ForTopIndexPreview(int actionIndex) {
  const TopListItemData* entry = entryForAction(topEntries_, actionIndex);
  if (!entry || (entry->actionId != "chans" && entry->actionId != "vods" && entry->actionId != "series")) return;
  const QString provider = entry->providerName;
  const QString type = entry->actionId == "chans" ? QString("tv") : entry->actionId;
  const QList<ListItemData> rows = type == "tv" ? _prepareFirstListData() : getCategoriesXstream(provider, type);
  const int stored = firstIndexByListType_.value(type, 0);
  // The remembered row may come from a longer list. Row 30 remembered against 12 rows falls back
  // to row 0.
  const int f = stored >= 0 && stored < rows.size() ? stored : 0;
  redraw([this, type, rows, f] {
    currentListType_ = type;
    currentFirstListItems_ = rows;
    firstMode_ = FirstListMode::list;
    firstIndex_ = f;
    buildFirstList();
    if (type == "tv" && tvCategoryLookup_.contains(f) && !tvCategoryLookup_.value(f).contains("header")) {
      handleSecondJump(f, true);
      _setGuideCategoryFromIndex(f);
    } else {
      secondList_ = {};
    }
  });
  _scrollFirstListToImmediate(f);
}

int ListLevels::_findCorrectTopIndex(const QString& listType, const QString& provider) {
  if (provider.isEmpty()) return 0;
  // The search needs entries, so they are built on demand if no list has been made yet.
  if (topEntries_.empty()) buildTopList();
  const QString id = listType == "tv" ? QString("chans") : listType;
  if (auto index = actionIndexOf(topEntries_, provider, id)) return *index;
  // A section the provider does not show: its first entry, else the start.
  for (const auto& e : topEntries_)
    if (!e.isHeader() && e.providerName == provider) return e.actionIndex;
  return 0;
}

void ListLevels::openNamedPage(const QString& name) {
  if (!attached()) return;
  toolkit::Navigator& navigator = context_.navigator();
  // Three sources in order: a registered route, the page factory in the environment, and a titled
  // placeholder.
  if (navigator.pushNamed(name)) return;
  QWidget* page = env_.makePage ? env_.makePage(name, {}) : nullptr;
  if (!page) {
    // mid(1) drops the leading slash, turning "/downloads" into "downloads". A name other than
    // "/downloads" gets the "Watch History" title, so a further page would need its own case here.
    page = makeTitledPlaceholder(context_, name.mid(1), name == "/downloads" ? "Downloads" : "Watch History", nullptr);
  }
  toolkit::RouteOptions options;
  options.name = name;
  navigator.push(page, options);
}

void ListLevels::_openSearchDialog() {
  ShellScreens* shell = context_.service<ShellScreensRef>().get();
  if (!attached() || !shell) return;
  // A fresh search screen each time, from the shell's own factory unless a
  // test replaced it.
  QWidget* search = env_.makeSearch ? env_.makeSearch(context_) : shell->makeSearchList();
  // Either factory may return null, and the end drawer then keeps the widget it has.
  if (!search) return;
  shell->setEndDrawerWidget(search, true);
}

}  // namespace app::browse
