// The search drawer's state and its search operation (debounce, result
// cache, refinement, the catalogue, guide and Plex steps, load more).
#include "search/search_list.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

#include "animation/shimmer_paint.h"
#include "focus/focus_node.h"
#include "lists/positioned_list.h"
#include "lists/scroll_controller.h"
#include "records/channel_launch.h"
#include "search/search_filter_bar.h"
#include "search/search_history.h"
#include "search/search_row_images.h"
#include "search/search_services.h"
#include "search/search_text_field.h"
#include "search/search_utils.h"
#include "services/focus_service.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using catalog::CatalogResult;
using catalog::EpgBatch;
using catalog::SearchAllResult;

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// One full search: its number, its query and the lists it collects.
struct SearchList::Run {
  // Taken from `generation_` at the start. Each asynchronous step compares it again through
  // `isCurrent` before it goes on, so a run that has been overtaken stops there.
  uint64_t generation = 0;
  // The text as typed. `key` is the same text lowercased and trimmed, and names the result in the
  // cache and in `last_search_query_`.
  QString query;
  QString key;
  bool isLoadMore = false;
  int limit = kInitialLimit;
  // A copy made when the run starts, so every step of one run works with the same filters even if
  // the drawer's own change meanwhile.
  SearchFilters filters;
  // The header above the selected row and that row's name, noted before the old rows go, so that
  // `restoreSelection` can find the place again in the new rows.
  QString rememberedHeader;
  QString rememberedName;
  SearchRows live, movies, series, plex;
  // Set as soon as one source reports or reaches its limit. It adds the load more row and keeps
  // later queries from being answered out of these rows.
  bool limited = false;
  qint64 startedMs = 0;
};

SearchList::SearchList(toolkit::WindowContext& context, QWidget* parent)
    : toolkit::View(parent),
      context_(context),
      services_(context.service<SearchServices>()),
      matcher_(context.service<SearchTextMatcher>()) {
  setObjectName("SearchList");
  setFocusPolicy(Qt::NoFocus);

  scope_ = new toolkit::FocusScope(this, "SearchScope");
  scope_->setOnKey([](toolkit::FocusNode&, const toolkit::KeyEvent&) { return toolkit::KeyResult::Ignored; });

  field_ = new SearchTextField(this);
  field_->setObjectName("SearchTextField");
  field_->setPlaceholderText("Search...");
  field_->setFrame(false);
  field_->setStyleSheet("QLineEdit { color: white; background: transparent; font-size: 18px; padding-left: 36px; }");
  field_node_ = new toolkit::FocusNode(field_, "SearchTextFieldFocus");
  field_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return onFieldKey(e); });

  filter_bar_ = new SearchFilterBar(*this, this);
  filter_node_ = new toolkit::FocusNode(filter_bar_, "FilterButtonsFocus");
  filter_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return onFilterKey(e); });
  // The bar has one position more than there are filters: with four descriptors, 0 to 3 toggle a
  // filter and 4 closes the drawer. The descriptors are read at each tap, because Plex can become
  // available after the bar was built.
  filter_bar_->onTap = [this](int index) {
    const auto descriptors = filters_.descriptors();
    if (index < descriptors.size()) {
      toggleFilter(descriptors[index].label);
    } else {
      closeSearchDrawer();
    }
  };

  scroll_ = new toolkit::ScrollController(context.clock(), context.animations(), 0, this);
  list_ = new toolkit::PositionedList(scroll_, this);
  row_images_ = std::make_unique<SearchRowImages>(context_, list_);
  shimmer_ = std::make_unique<toolkit::ShimmerViewer>(context_.shimmer(), list_);
  list_->setObjectName("SearchResultsList");
  // One list widget serves both the history and the results. `showsHistory` is asked again for
  // every row, and the click handler below asks the same question, so a row index is read the same
  // way when painted and when clicked.
  list_->setRowPainter([this](QPainter& p, const QRect& r, int index, int) {
    if (showsHistory()) {
      paintHistoryRow(p, r, index);
    } else {
      paintRow(p, r, index);
    }
  });
  connect(list_, &toolkit::PositionedList::rowClicked, this, [this](int index) {
    if (showsHistory()) {
      if (index >= 1) selectHistory(index - 1);  // row 0 is the title
      return;
    }
    // The index comes from the list widget, so it is checked against the present rows before it is
    // used.
    if (index < 0 || index >= results_.size()) return;
    selected_index_ = index;
    const SearchRowKind kind = results_[index].kind();
    // Only opening real content counts as a successful search. Loading more, an upcoming programme
    // or a header leaves the history as it is.
    if (kind != SearchRowKind::loadMore && kind != SearchRowKind::futureProgram && kind != SearchRowKind::header) {
      addToSearchHistory();
    }
    selectRow(index);
  });
  results_node_ = new toolkit::FocusNode(list_, "SearchResultsFocus");
  results_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return onResultsKey(e); });

  // Creation: zone, Plex, a fresh cache, an empty field (which debounces),
  // the content filters on, the history.
  context.service<FocusService>().registerZone(FocusZone::search, scope_);
  initializePlexSupport();
  results_cache_.clear();
  logI("[Search] Results cache cleared on init - fresh start");
  connect(field_, &QLineEdit::textChanged, this, &SearchList::onTextChanged);
  // `is_loading_` starts out true. This empty search reaches the short-query branch of
  // `searchOperation` after 300 ms, which ends that first loading state. The signal was connected
  // just before, so typing in the meantime replaces the timer.
  debouncedSearch(QString());
  filters_.liveTv = filters_.movies = filters_.series = true;
  auto prefs = globals(context).prefs;
  history_ = SearchHistory::load(prefs);
  logI("Loaded search history: " + history_.join(", "));

  for (toolkit::FocusNode* node : {results_node_, field_node_, filter_node_}) {
    connect(node, &toolkit::FocusNode::focusChanged, this, [this, node](bool focused) {
      // Puts the cursor behind the text without selecting it, so that typing after a return to the
      // field extends the query instead of replacing it.
      if (node == field_node_ && focused) field_->end(false);
      setState([] {});
    });
  }
  // Focus moves in two steps: the scope asks for it after the first frame, and the field follows
  // 50 ms later, so the field's request comes last. The timer has the drawer as its context.
  addPostFrameCallback([this] {
    scope_->requestFocus();
    context_.clock().singleShot(toolkit::Millis(50), this, [this] {
      field_node_->requestFocus();
      logI("[Search] Requested focus on text field for mobile/desktop");
    });
  });
  refreshList();
}

// Both timers capture `this`, so they are cancelled here. Plex is disposed only if its setup had
// arrived, and the focus service is looked up first because the window may no longer have it.
SearchList::~SearchList() {
  beginDispose();
  refresh_timer_.cancel();
  debounce_timer_.cancel();
  if (services_.plex && plex_) services_.plex->dispose();
  if (context_.hasService<FocusService>()) context_.service<FocusService>().unregisterZone(FocusZone::search);
}

// ---- outside entry points ----

void SearchList::setSearchText(const QString& text) {
  if (!isMounted()) {
    logW("SearchListState: setSearchText on a removed search screen");
    return;
  }
  // Equal text ends here, so passing the present text again neither moves the cursor nor starts a
  // search.
  if (field_->text() == text) return;
  addPostFrameCallback([this, text] {
    field_->setText(text);
    field_->end(false);
    logI("SearchListState: Search text set externally to: \"" + text + "\"");
    // `setText` has already gone through `onTextChanged`, which started the debounce. This call
    // only starts that timer afresh, and no second search results from it.
    if (text.size() >= 2) debouncedSearch(text);
  });
}

void SearchList::requestSearchInputFocus() {
  addPostFrameCallback([this] {
    field_node_->requestFocus();
    logI("SearchListState: Requested focus on text field for desktop");
  });
}

// ---- triggers ----

void SearchList::onTextChanged(const QString& text) {
  debouncedSearch(text);
  if (!text.isEmpty()) {
    refresh_timer_.cancel();
    refresh_timer_ = context_.clock().start(kRefreshDelay, [this, text] {
      if (isMounted()) searchOperation(text);
    });
  } else {
    // An emptied field drops the rows at once. The rest of the search state follows when the
    // debounced empty query reaches `searchOperation`.
    setState([this] { results_.clear(); });
  }
}

void SearchList::debouncedSearch(const QString& text) {
  debounce_timer_.cancel();
  if (!isMounted()) return;
  // This only picks the delay. `searchOperation` decides anew whether the old rows can answer the
  // query, and it also looks at whether they were cut, so a query that waited just 100 ms may
  // still run in full.
  const bool subset = canUseSubsetSearchFor(text.toLower().trimmed(), last_search_query_, matcher_) &&
                      has_previous_results_ && !previous_results_.isEmpty();
  debounce_timer_ = context_.clock().start(subset ? kSubsetDebounce : kDebounce, [this, text] {
    if (isMounted()) searchOperation(text);
  });
}

// ---- the search ----

void SearchList::searchOperation(const QString& query, bool isLoadMore) {
  // Raised before any check, so even a query that is too short or is answered from the cache makes
  // the searches still under way stale.
  const uint64_t generation = ++generation_;
  // Each new query starts again at 100 rows per kind. Only load more keeps the raised limit.
  if (!isLoadMore) result_limit_ = kInitialLimit;
  logI(QStringLiteral("[searchOperation] Started at %1 with: '%2', limit: %3, loadMore: %4, filters: TV=%5, "
                      "Movies=%6, Series=%7, Plex=%8, Detailed=%9, Future=%10")
           .arg(context_.clock().epochMillis())
           .arg(query)
           .arg(result_limit_)
           .arg(boolText(isLoadMore), boolText(filters_.liveTv), boolText(filters_.movies), boolText(filters_.series),
                boolText(filters_.plexAvailable && filters_.plex), boolText(filters_.detailed),
                boolText(filters_.future)));
  if (!isMounted()) return;
  // Forgetting the previous rows matters as much as clearing the shown ones: without it, the next
  // query could be answered from rows that belong to text already deleted.
  if (query.size() < 2) {
    logI("[searchOperation] Search text too short, clearing results");
    setState([this] {
      is_loading_ = false;
      results_.clear();
      last_search_query_.clear();
      previous_results_.clear();
      has_previous_results_ = false;
    });
    refreshList();
    return;
  }
  const QString key = query.toLower().trimmed();
  const int providers = services_.catalog->providerCount();
  // Load more passes over the cache, since the entry for this key holds the shorter list that the
  // user wants extended. `finishSearch` then replaces that entry with the longer one.
  if (!isLoadMore) {
    if (auto hit = results_cache_.get(key); hit && !hit->results.isEmpty()) {
      logI(QStringLiteral("[Search Cache] HIT for '%1' - %2 cached results (wasLimited: %3), %4 providers active")
               .arg(key)
               .arg(hit->results.size())
               .arg(boolText(hit->wasLimited))
               .arg(providers));
      const SearchRows rows = applyFiltersToResults(hit->results, filters_);
      logI(QStringLiteral("[Search Cache] After filtering: %1 results").arg(rows.size()));
      const bool limited = hit->wasLimited;
      // The rows are applied after the frame, and the generation is checked again there because
      // another search may have started in between.
      addPostFrameCallback([this, generation, rows, key, limited] {
        if (!isCurrent(generation)) return;
        setState([&] {
          is_loading_ = false;
          results_ = rows;
          selected_index_ = rows.isEmpty() ? -1 : 0;
          last_search_query_ = key;
          previous_results_ = rows;
          // Rows from a cut search are shown but not offered as a base for narrowing, as matches
          // beyond the limit are missing from them.
          has_previous_results_ = !limited;
          last_search_was_limited_ = limited;
        });
        refreshList();
      });
      return;
    }
  }
  logI(QStringLiteral("[Search Cache] MISS for '%1' - performing full search across %2 providers").arg(key).arg(providers));
  logI("[Search] Search words extracted: " + SearchUtils::splitSearchQuery(matcher_.memoizer(), key).join(", "));

  const bool canSubset = canUseSubsetSearchFor(key, last_search_query_, matcher_);
  // True when the previous rows fit this query, whether or not they were cut; `useSubset` then
  // also demands a complete set. If a search stopped at 100 channels, a match that would have come
  // 101st is absent, and filtering those 100 would hide it.
  const bool subsetButLimited =
      !isLoadMore && canSubset && has_previous_results_ && !previous_results_.isEmpty();
  const bool useSubset = subsetButLimited && !last_search_was_limited_;
  if (subsetButLimited && last_search_was_limited_) {
    logI("[Smart Search] BLOCKED subset search because previous search hit result limit (incomplete results)");
  }
  logI(QStringLiteral("[Smart Search] Query: '%1' | Previous: '%2' | Can use subset: %3 | LastWasLimited: %4")
           .arg(key, last_search_query_, boolText(useSubset), boolText(last_search_was_limited_)));
  if (useSubset) {
    logI(QStringLiteral("[Smart Search] Using SUBSET search for '%1' (previous: '%2') - filtering %3 previous results")
             .arg(key, last_search_query_)
             .arg(previous_results_.size()));
    setState([this] { is_loading_ = true; });
    // Queued rather than called directly, so control returns to the event loop between setting the
    // loading state and filtering the rows.
    QPointer<SearchList> self(this);
    QMetaObject::invokeMethod(
        this, [self, generation, key] { if (self) self->runSubset(generation, key); }, Qt::QueuedConnection);
    return;
  }

  // The callbacks of the catalogue, guide and Plex steps share this object and keep it alive
  // between them. The order is `runCatalogue`, `runGuide`, `runPlex`, `finishSearch`; a step with
  // nothing to ask hands straight on.
  auto run = std::make_shared<Run>();
  run->generation = generation;
  run->query = query;
  run->key = key;
  run->isLoadMore = isLoadMore;
  run->limit = result_limit_;
  run->filters = filters_;
  run->startedMs = context_.clock().epochMillis();
  // Must come before the rows are cleared below. The walk goes upwards to the nearest header, so
  // with a header at 0 and row 3 selected, it notes header 0 and the name of row 3. A selected
  // header leaves both texts empty.
  if (!results_.isEmpty() && selected_index_ >= 0 && selected_index_ < results_.size() &&
      !results_[selected_index_].isHeader()) {
    for (int i = selected_index_ - 1; i >= 0; --i) {
      if (results_[i].isHeader()) {
        run->rememberedHeader = results_[i].headerTitle();
        break;
      }
    }
    run->rememberedName = results_[selected_index_].displayName();
  }
  setState([this, isLoadMore] {
    is_loading_ = true;
    // Load more leaves the old rows on screen until the longer list arrives.
    if (!isLoadMore) results_.clear();
  });
  refreshList();
  // With no content type on, no service is asked. The message is set after the frame, under the
  // same generation check as real results.
  if (!filters_.anyContentEnabled()) {
    addPostFrameCallback([this, generation] {
      if (!isCurrent(generation)) return;
      setState([this] {
        results_ = {XChannelSearch::header("No content types selected")};
        is_loading_ = false;
        selected_index_ = 0;
      });
      refreshList();
    });
    return;
  }
  runCatalogue(run);
}

void SearchList::runCatalogue(const std::shared_ptr<Run>& run) {
  const SearchFilters& f = run->filters;
  // Without a catalogue client, or with only Plex wanted, the guide step is skipped as well, since
  // it only adds to live rows.
  if (!services_.catalog->hasClient() || !(f.liveTv || f.movies || f.series)) {
    runPlex(run);
    return;
  }
  QStringList types;
  if (f.liveTv) types << "channels";
  if (f.movies) types << "vod";
  if (f.series) types << "series";
  const qint64 asked = context_.clock().epochMillis();
  services_.catalog->searchAll(types, run->limit, run->query.toLower())
      .then(this, [this, run, asked](const CatalogResult<SearchAllResult>& answer) {
        if (!isCurrent(run->generation)) return;  // a newer search owns the screen
        const SearchAllResult& found = answer.value();
        logI(QStringLiteral("[Search Timing] Native searchAll took %1ms, found %2 results")
                 .arg(context_.clock().epochMillis() - asked)
                 .arg(found.totalCount()));
        const SearchFilters& f = run->filters;
        // The core cuts each kind at the limit it was given, so a kind that
        // comes back full may have more: that is what load more is for.
        if (found.channels.size() >= run->limit || found.vod.size() >= run->limit ||
            found.series.size() >= run->limit) {
          run->limited = true;
        }
        if (f.liveTv) {
          for (const auto& c : found.channels) {
            // Rows of disabled providers are left out before the count below, so they use up no
            // room in the list.
            if (!services_.catalog->providerEnabled(c.providerName)) continue;
            if (run->live.size() >= run->limit) {
              run->limited = true;
              break;
            }
            XChannelSearch row;
            row.type = "Live TV";
            row.providerName = c.providerName;
            row.categoryId = c.providerCategoryId;
            row.channel = channelOfSummary(c, c.providerCategoryId);
            row.isLive = true;
            run->live.append(row);
          }
        }
        if (f.movies) {
          for (const auto& m : found.vod) {
            if (!services_.catalog->providerEnabled(m.providerName)) continue;
            if (run->movies.size() >= run->limit) {
              run->limited = true;
              break;
            }
            XChannelSearch row;
            row.type = "Movies";
            row.providerName = m.providerName;
            catalog::XStream s;
            s.name = m.title;
            s.streamId = QString::number(m.sourceStreamId);
            s.streamIcon = m.posterUrl.value_or(QString());
            s.categoryId = m.providerCategoryId;
            s.streamType = "movie";
            s.dbId = m.id;
            row.stream = s;
            run->movies.append(row);
          }
        }
        if (f.series) {
          for (const auto& s : found.series) {
            if (!services_.catalog->providerEnabled(s.providerName)) continue;
            if (run->series.size() >= run->limit) {
              run->limited = true;
              break;
            }
            XChannelSearch row;
            row.type = "Series";
            row.providerName = s.providerName;
            catalog::XSeriesInfo info;
            info.name = s.title;
            info.cover = s.posterUrl.value_or(QString());
            info.categoryId = s.providerCategoryId;
            info.seriesId = s.seriesId;
            info.dbId = QJsonValue(s.id);
            row.seriesInfo = info;
            run->series.append(row);
          }
        }
        runGuide(run);
      });
}

void SearchList::runGuide(const std::shared_ptr<Run>& run) {
  // One guide batch for every live row (now - 2 h to now + 6 h), the
  // programme on air picked here: a lookup per row behind the batch timer
  // would take seconds for a page of channels.
  QStringList ids;
  for (const auto& row : run->live) {
    if (row.channel && !row.channel->epgChannelId.isEmpty()) ids << row.channel->epgChannelId;
  }
  ids.removeDuplicates();
  if (ids.isEmpty()) {
    runPlex(run);
    return;
  }
  // The clock gives milliseconds while the events are compared in seconds. The same `now` sets the
  // window and picks the programme, however long the answer takes.
  const qint64 now = context_.clock().epochMillis() / 1000;
  const QDateTime at = QDateTime::fromSecsSinceEpoch(now);
  services_.catalog->fetchEpgBatch(ids, at.addSecs(-2 * 3600), at.addSecs(6 * 3600))
      .then(this, [this, run, now](const CatalogResult<EpgBatch>& answer) {
        if (!isCurrent(run->generation)) return;
        const EpgBatch& batch = answer.value();
        for (auto& row : run->live) {
          const auto events = batch.value(row.channel->epgChannelId);
          for (const auto& event : events) {
            // The start counts and the end does not. At 20:30, a programme from 20:00 to 20:30 is
            // over and the one starting at 20:30 is picked. A row with no matching event keeps its
            // `epgProg` unset.
            if (event.startSecs() <= now && now < event.endSecs()) {
              row.epgProg = catalog::EpgProg::fromEvent(event);
              break;
            }
          }
        }
        runPlex(run);
      });
}

void SearchList::runPlex(const std::shared_ptr<Run>& run) {
  const QString trimmed = run->query.trimmed();
  // Plex needs its filter on, a query that is not just spaces, and a finished setup with at least
  // one server. Otherwise the run ends with the catalogue's rows.
  if (!(run->filters.plexAvailable && run->filters.plex) || trimmed.isEmpty() || !services_.plex || !plex_ ||
      plex_->servers.isEmpty()) {
    finishSearch(run);
    return;
  }
  const qint64 asked = context_.clock().epochMillis();
  // `searchPlex` writes into `run->plex` through the pointer, and the callback holds `run`, the
  // owner of that list. The callback has no generation check of its own because `finishSearch`
  // begins with one.
  searchPlex(*services_.plex, *plex_, run->filters, trimmed, &run->plex, run->limit, matcher_)
      .then(this, [this, run, asked](const bool& limited) {
        logI(QStringLiteral("[Search Timing] Plex search took %1ms, found %2 results")
                 .arg(context_.clock().epochMillis() - asked)
                 .arg(run->plex.size()));
        if (limited) run->limited = true;
        finishSearch(run);
      });
}

void SearchList::finishSearch(const std::shared_ptr<Run>& run) {
  if (!isCurrent(run->generation)) return;  // nothing applied or cached
  SearchRows liveNow, upcoming;
  // Live and upcoming rows are sorted by different rules and stand under different headers, so
  // they are parted first. Sorting has to happen before `group` mixes in the headers.
  for (const auto& row : run->live) (row.isLive ? liveNow : upcoming).append(row);
  sortLiveTvResults(liveNow, run->query.toLower());
  sortFutureProgramResults(upcoming);
  sortVodResults(run->movies);
  sortVodResults(run->series);
  sortPlexResults(run->plex);
  SearchRows rows;
  const auto group = [&rows](const QString& title, const SearchRows& members) {
    if (members.isEmpty()) return;
    rows.append(XChannelSearch::header(title));
    rows.append(members);
  };
  group("Live TV Channels", liveNow);
  group("Upcoming Programs", upcoming);
  group("Movies", run->movies);
  group("Series", run->series);
  group("Plex", run->plex);
  exactMatchesFirst(rows, run->query);
  SearchRows cleaned;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // `exactMatchesFirst` can change the order after the headers are in, so a header may end up
    // with no rows below it. A header stays only if it is the first row or a content row follows
    // it.
    if (!rows[i].isHeader() || i == 0 || (i + 1 < rows.size() && !rows[i + 1].isHeader())) cleaned.append(rows[i]);
  }
  if (cleaned.isEmpty() || (cleaned.size() == 1 && cleaned[0].isHeader())) {
    cleaned = {XChannelSearch::header("No results found")};
  }
  logI(QStringLiteral("[Search] Prepared %1 rows for display (live=%2, movies=%3, series=%4, plex=%5)")
           .arg(cleaned.size())
           .arg(run->live.size())
           .arg(run->movies.size())
           .arg(run->series.size())
           .arg(run->plex.size()));
  // Added after the check for an empty result, so the load more row never counts as a match. A
  // limited run whose rows were all dropped shows "No results found" followed by load more.
  if (run->limited) cleaned.append(XChannelSearch::loadMore());
  setState([&] {
    results_ = cleaned;
    is_loading_ = false;
    last_search_query_ = run->key;
    previous_results_ = cleaned;
    has_previous_results_ = true;
    last_search_was_limited_ = run->limited;
  });
  // Works on `results_`, so it has to follow the state change above.
  restoreSelection(run->rememberedHeader, run->rememberedName, run->isLoadMore);
  // The cached list includes the headers and the load more row, so a later hit can show them
  // without building the groups again.
  results_cache_.put(run->key, CachedSearchResults{cleaned, run->limited});
  refreshList();
  logI(QStringLiteral("[searchOperation] Completed in %1ms with %2 results")
           .arg(context_.clock().epochMillis() - run->startedMs)
           .arg(cleaned.size()));
}

void SearchList::runSubset(uint64_t generation, const QString& key) {
  if (!isCurrent(generation)) return;
  // The current filters are applied again after narrowing. If nothing is left, one header row
  // stands in, so the list is never empty here.
  SearchRows rows = applyFiltersToResults(filterPreviousResults(previous_results_, key, matcher_), filters_);
  if (rows.isEmpty()) rows = {XChannelSearch::header("No results found")};
  exactMatchesFirst(rows, key);
  addPostFrameCallback([this, generation, key, rows] {
    if (!isCurrent(generation)) return;
    setState([&] {
      results_ = rows;
      is_loading_ = false;
      last_search_query_ = key;
      // The narrowed rows become the base for the next query, so each further letter filters a
      // shorter list. They are complete too, since `searchOperation` comes here only when the
      // previous search was not limited.
      previous_results_ = rows;
    });
    maintainSelection();
    results_cache_.put(key, CachedSearchResults{rows, last_search_was_limited_});
    refreshList();
    logI(QStringLiteral("[Smart Search] Subset search complete: %1 results").arg(rows.size()));
  });
}

// Tries three places in turn: a row with a similar name under the same header, the first row under
// that header, and the first content row of the list. It reads the new `results_`.
void SearchList::restoreSelection(const QString& header, const QString& name, bool isLoadMore) {
  if (!header.isEmpty() && !name.isEmpty()) {
    int h = -1;
    for (int i = 0; i < results_.size(); ++i) {
      if (results_[i].isHeader() && results_[i].headerTitle() == header) {
        h = i;
        break;
      }
    }
    if (h >= 0) {
      const QString wanted = name.toLower();
      for (int i = h + 1; i < results_.size() && !results_[i].isHeader(); ++i) {
        const QString n = results_[i].displayName().toLower();
        // Names match without regard to case, and either may contain the other, so "News" finds
        // "News HD" and the reverse. The first fitting row under the header wins.
        if (!n.isEmpty() && (n == wanted || n.contains(wanted) || wanted.contains(n))) {
          selected_index_ = i;
          logI(QStringLiteral("[searchOperation] Maintained selection at index %1 (matched '%2')").arg(i).arg(name));
          addPostFrameCallback([this] { scrollListIfNecessary(); });
          return;
        }
      }
      if (h + 1 < results_.size() && !results_[h + 1].isHeader()) {
        selected_index_ = h + 1;
        logI(QStringLiteral("[searchOperation] Selected first item in same category at index %1").arg(h + 1));
      }
      addPostFrameCallback([this] { scrollListIfNecessary(); });
      return;
    }
  }
  // With no header to return to, load more leaves the selected index where it was, so the list
  // does not jump back to the top.
  if (isLoadMore) return;
  maintainSelection();
  logI(QStringLiteral("[searchOperation] Using default selection at index %1").arg(selected_index_));
}

void SearchList::maintainSelection() {
  selected_index_ = firstContentIndex();
  addPostFrameCallback([this] { scrollListIfNecessary(); });
}

// For a header at 0 and content at 1 the answer is 1. A list that is empty or has only headers
// gives 0, so callers must still check the index against the size.
int SearchList::firstContentIndex() const {
  for (int i = 0; i < results_.size(); ++i) {
    if (!results_[i].isHeader()) return i;
  }
  return 0;
}

void SearchList::loadMoreResults() {
  logI("[Search] Loading more results...");
  // The limit grows from 100 to 200, then 300, and the whole query runs again with it; no offset
  // is passed. The flag keeps `searchOperation` from setting the limit back.
  result_limit_ += 100;
  searchOperation(field_->text(), true);
}

// Cache entries are keyed by the query alone and hold rows already filtered, so they must go when
// the filters change. Clearing the previous rows also forces the next search to run in full.
void SearchList::resetSearchCache() {
  last_search_query_.clear();
  previous_results_.clear();
  has_previous_results_ = false;
  last_search_was_limited_ = false;
  results_cache_.clear();
}

void SearchList::toggleFilter(const QString& label) {
  const bool primary = filters_.toggle(label);
  logI(QStringLiteral("[Filter] %1 toggled to: %2").arg(label, boolText(filters_.isOn(label))));
  setState([] {});
  handleFilterChanged(primary);
}

void SearchList::handleFilterChanged(bool primary) {
  resetSearchCache();
  // With a query in the field, the search runs again under the new filters. Below two characters
  // there is nothing to ask, so only rows still on screen are dealt with.
  if (field_->text().size() >= 2) {
    searchOperation(field_->text());
    return;
  }
  if (results_.isEmpty()) return;
  ++generation_;  // a search still under way belongs to the old filters
  setState([this, primary] {
    selected_index_ = 0;
    if (primary && !filters_.anyContentEnabled()) {
      results_ = {XChannelSearch::header("No content types selected")};
    } else {
      results_.clear();
    }
  });
  refreshList();
}

void SearchList::initializePlexSupport() {
  if (!services_.plex) return;
  QPointer<SearchList> self(this);
  preparePlexSearch(*services_.plex).then(this, [this](const std::optional<PlexSearchSetup>& setup) {
    // No setup means Plex stays unavailable and the drawer goes on with the catalogue alone.
    if (!setup) return;
    setState([&] {
      plex_ = setup;
      filters_.plexAvailable = true;
      filters_.plex = true;
      focused_filter_index_ = -1;
    });
    // A search started before this point carries a copy of the filters without Plex. Starting the
    // query again makes that one stale.
    if (field_->text().size() >= 2) searchOperation(field_->text());
  });
}

void SearchList::addToSearchHistory() {
  const QString text = field_->text();
  // The same minimum of two characters as in `searchOperation`, so the history gets no text that
  // would find nothing when chosen again.
  if (text.size() <= 1) return;
  logI("Adding to search history: '" + text + "'");
  SearchHistory::add(history_, text, globals(context_).prefs);
}

// The drawer is created without a parent, so the caller has to give it one or delete it.
QWidget* makeSearchList(toolkit::WindowContext& context) { return new SearchList(context); }

}  // namespace app
