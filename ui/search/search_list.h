#pragma once
// The search drawer (`SearchList`): one text field on the left, the filter
// bar and the grouped results (or the history) on the right; the content of
// the home shell's end drawer while a search runs, filling the window.
//
// Searching: each change of the field starts a debounced search (300 ms, or
// 100 ms when the query only narrows the rows shown) and, 500 ms after the
// last change, the same query again, which the result cache answers. Every
// search is numbered when it starts; only the newest one applies its rows or
// fills the cache, so a slow older search never overwrites newer rows. A
// query that narrows complete previous rows is answered from them; live rows
// take their programme now from one guide batch for all of them.
//
// Focus: the drawer is the focus scope "SearchScope" (zone `search`) with
// three areas, the field "SearchTextFieldFocus", the filter bar
// "FilterButtonsFocus" and the results "SearchResultsFocus"; the field has
// Qt's focus only while its node is the primary focus.
//
// Ownership: the drawer owns its widgets, timers and caches; it borrows the
// window's `SearchServices` (which must outlive it) and the preferences.
// Nothing is static. GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include "clock/clock.h"
#include "ports/search_text_target.h"
#include "search/plex_search.h"
#include "search/search_filters.h"
#include "search/x_channel_search.h"
#include "utils/memoization.h"
#include "view/view.h"

namespace toolkit {
class ShimmerViewer;
class FocusNode;
class FocusScope;
class PositionedList;
class ScrollController;
class WindowContext;
struct KeyEvent;
enum class KeyResult;
}  // namespace toolkit

namespace app {

class SearchFilterBar;
class SearchRowImages;
struct SearchServices;
class SearchTextMatcher;

class SearchList : public toolkit::View, public SearchTextTarget {
  Q_OBJECT
 public:
  static constexpr int kInitialLimit = 100;
  static constexpr toolkit::Millis kDebounce{300};
  static constexpr toolkit::Millis kSubsetDebounce{100};
  static constexpr toolkit::Millis kRefreshDelay{500};
  static constexpr int kResultsCacheCapacity = 50;
  static constexpr int kFieldWidth = 300;

  explicit SearchList(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~SearchList() override;

  // From the title band's search box.
  void setSearchText(const QString& text) override;
  void requestSearchInputFocus() override;

  void searchOperation(const QString& query, bool isLoadMore = false);
  void loadMoreResults();
  void addToSearchHistory();

  // ---- state, read by tests and the painters ----
  const SearchRows& results() const { return results_; }
  int selectedIndex() const { return selected_index_; }
  int focusedFilterIndex() const { return focused_filter_index_; }
  bool isLoading() const { return is_loading_; }
  int resultLimit() const { return result_limit_; }
  const QStringList& searchHistory() const { return history_; }
  const SearchFilters& filters() const { return filters_; }
  bool hasPreviousResults() const { return has_previous_results_; }
  bool lastSearchWasLimited() const { return last_search_was_limited_; }
  QString text() const { return field_->text(); }
  QLineEdit* field() const { return field_; }
  toolkit::FocusScope* scopeNode() const { return scope_; }
  toolkit::FocusNode* resultsNode() const { return results_node_; }
  toolkit::FocusNode* fieldNode() const { return field_node_; }
  toolkit::FocusNode* filterNode() const { return filter_node_; }
  toolkit::PositionedList* list() const { return list_; }
  bool showsHistory() const;
  bool resultsFocused() const;
  bool filterBarFocused() const;
  void toggleFilter(const QString& label);

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Run;
  struct CachedSearchResults {
    SearchRows results;
    bool wasLimited = false;
  };

  void onTextChanged(const QString& text);
  void debouncedSearch(const QString& text);
  void runSubset(uint64_t generation, const QString& key);
  void runCatalogue(const std::shared_ptr<Run>& run);
  void runGuide(const std::shared_ptr<Run>& run);
  void runPlex(const std::shared_ptr<Run>& run);
  void finishSearch(const std::shared_ptr<Run>& run);
  bool isCurrent(uint64_t generation) const { return isMounted() && generation == generation_; }
  void restoreSelection(const QString& header, const QString& name, bool isLoadMore);
  void maintainSelection();
  void resetSearchCache();
  void handleFilterChanged(bool primary);
  void initializePlexSupport();

  toolkit::KeyResult onFieldKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult onResultsKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult onFilterKey(const toolkit::KeyEvent& event);
  void selectRow(int index);
  void selectHistory(int position);
  int getNextIndex() const;
  int getPreviousIndex() const;
  int firstContentIndex() const;
  void scrollListIfNecessary();
  void focusField();
  void focusResults(int selected);
  void focusFilterBar(int index);
  bool canFocusFilterBar() const;
  void closeSearchDrawer();
  void refreshList();
  void paintRow(QPainter& painter, const QRect& rect, int index);
  void paintHistoryRow(QPainter& painter, const QRect& rect, int index);

 public:
  // The picture a content row shows and the size it is decoded at (empty: none).
  static std::pair<QString, QSize> rowImageOf(const XChannelSearch& row);

 private:

  toolkit::WindowContext& context_;
  SearchServices& services_;
  SearchTextMatcher& matcher_;
  QLineEdit* field_ = nullptr;
  SearchFilterBar* filter_bar_ = nullptr;
  toolkit::ScrollController* scroll_ = nullptr;
  toolkit::PositionedList* list_ = nullptr;
  toolkit::FocusScope* scope_ = nullptr;
  toolkit::FocusNode* field_node_ = nullptr;
  toolkit::FocusNode* filter_node_ = nullptr;
  toolkit::FocusNode* results_node_ = nullptr;

  QStringList history_;
  SearchRows results_;
  toolkit::Timer debounce_timer_;
  toolkit::Timer refresh_timer_;
  LRUCache<QString, CachedSearchResults> results_cache_{kResultsCacheCapacity};
  QString last_search_query_;
  SearchRows previous_results_;
  bool has_previous_results_ = false;
  bool last_search_was_limited_ = false;
  bool is_loading_ = true;
  int selected_index_ = 1;
  int result_limit_ = kInitialLimit;
  SearchFilters filters_;
  int focused_filter_index_ = -1;
  uint64_t generation_ = 0;
  std::optional<PlexSearchSetup> plex_;
  bool plex_disposed_ = false;
  std::unique_ptr<SearchRowImages> row_images_;
  std::unique_ptr<toolkit::ShimmerViewer> shimmer_;
};

// The shell's factory for the end drawer's search content.
QWidget* makeSearchList(toolkit::WindowContext& context);

}  // namespace app
