// The search drawer's keys across its three areas (field, filter bar,
// results), the selection moves and scrolling, and what choosing a row does.
#include <algorithm>

#include <QMetaObject>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "lists/positioned_list.h"
#include "ports/shell_screens.h"
#include "search/search_history.h"
#include "search/search_list.h"
#include "search/search_services.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::KeyEvent;
using toolkit::KeyPhase;
using toolkit::KeyResult;

namespace {
constexpr KeyResult kHandled = KeyResult::Handled;
constexpr KeyResult kIgnored = KeyResult::Ignored;
}  // namespace

// The three queries check for a null node, so they answer false before the nodes exist. The focus
// methods below use the nodes unchecked.
bool SearchList::resultsFocused() const { return results_node_ && results_node_->hasFocus(); }
bool SearchList::filterBarFocused() const { return filter_node_ && filter_node_->hasFocus(); }
bool SearchList::canFocusFilterBar() const { return filter_node_ && filter_node_->canRequestFocus(); }

void SearchList::focusField() {
  results_node_->unfocus();
  filter_node_->unfocus();
  field_node_->requestFocus();
  // Puts the cursor at the end without selecting, so further typing adds to the text and does not
  // replace it.
  field_->end(false);
}

// The index is taken as given: a row of results_ when there are results, otherwise a position in
// the history. The callers pass 0 or 1.
void SearchList::focusResults(int selected) {
  field_node_->unfocus();
  filter_node_->unfocus();
  setState([this, selected] { selected_index_ = selected; });
  results_node_->requestFocus();
  refreshList();
  // Scrolling reads where rows lie on screen, so it waits until the frame with the refreshed list
  // is done.
  addPostFrameCallback([this] { scrollListIfNecessary(); });
}

// The index runs from 0 to the number of filters; that last value stands for the Back button,
// which comes after them.
void SearchList::focusFilterBar(int index) {
  results_node_->unfocus();
  field_node_->unfocus();
  setState([this, index] { focused_filter_index_ = index; });
  filter_node_->requestFocus();
}

void SearchList::closeSearchDrawer() {
  // Without a shell there is no drawer to close and the call does nothing.
  if (ShellScreens* shell = context_.service<ShellScreensRef>().get()) {
    shell->closeEndDrawer();
  }
}

KeyResult SearchList::onFieldKey(const KeyEvent& event) {
  // Repeats are ignored here, unlike in the results and the filter bar, so only a fresh press
  // leaves the field.
  if (event.phase != KeyPhase::Down) return kIgnored;
  // Right leaves the field wherever the cursor stands in the text.
  if (event.key == Qt::Key_Right) {
    focusFilterBar(0);
    logI("[TextField Focus] Arrow right -> moving to filter buttons");
    return kHandled;
  }
  if (event.key == Qt::Key_Down) {
    if (!results_.isEmpty()) {
      // Skips a leading header when a row follows it. A list holding nothing but a notice, such as
      // "No content types selected", gives 0, so the focus can still enter it.
      focusResults(results_.first().isHeader() && results_.size() >= 2 ? 1 : 0);
      return kHandled;
    }
    // The history can be entered only while the field is empty, the same condition as historyMode
    // in onResultsKey.
    if (!history_.isEmpty() && field_->text().isEmpty()) {
      focusResults(0);
      return kHandled;
    }
  }
  return kIgnored;
}

// Finds the next row that is not a header, or stays put. With a header at 0, rows at 1 and 2, a
// header at 3 and a row at 4, Down goes from 2 to 4 and then remains at 4.
int SearchList::getNextIndex() const {
  if (results_.isEmpty()) return selected_index_;
  for (int i = selected_index_ + 1; i < results_.size(); ++i) {
    if (!results_[i].isHeader()) return i;
  }
  return selected_index_;
}

int SearchList::getPreviousIndex() const {
  if (results_.isEmpty()) return selected_index_;
  // The clamp covers a selection left over from a longer list: index 9 with 5 rows starts the
  // search at 4 and not past the end.
  for (int i = std::min<int>(selected_index_, static_cast<int>(results_.size())) - 1; i >= 0; --i) {
    if (!results_[i].isHeader()) return i;
  }
  return selected_index_;
}

KeyResult SearchList::onResultsKey(const KeyEvent& event) {
  // Repeats count too, so a held arrow key keeps moving the selection.
  if (!event.isDownOrRepeat()) return kIgnored;
  const int key = event.key;
  const bool rows = !results_.isEmpty();
  // The history has n entries at positions 0 to n - 1, and position n is the row that clears it.
  const int n = static_cast<int>(history_.size());
  const bool historyMode = !history_.isEmpty() && field_->text().isEmpty();
  // The list is refreshed and the scroll checked even if the index stays the same, as at either
  // end of the list.
  const auto moveTo = [this](int index) {
    if (index != selected_index_) setState([this, index] { selected_index_ = index; });
    refreshList();
    addPostFrameCallback([this] { scrollListIfNecessary(); });
  };
  if (key == Qt::Key_Left) {
    focusField();
    return kHandled;
  }
  if (key == Qt::Key_Up) {
    if (rows) {
      // The header test covers a list without any selectable row: Up then stays in the list
      // instead of moving to the filter bar.
      const bool atFirst = !results_[firstContentIndex()].isHeader() && selected_index_ == firstContentIndex();
      if (atFirst && canFocusFilterBar()) {
        focusFilterBar(SearchFilters::defaultFocusIndex(static_cast<int>(filters_.descriptors().size())));
      } else {
        moveTo(getPreviousIndex());
      }
    } else if (historyMode && selected_index_ > 0) {
      // At position 0 this branch is passed over, and Up goes on to the filter bar below.
      moveTo(selected_index_ - 1);
    } else if (field_->text().size() == 1 || (field_->text().isEmpty() && history_.isEmpty())) {
      // nothing to go to
    } else if (canFocusFilterBar()) {
      // Reached without rows in two cases: at the top of the history, or with two or more
      // characters typed and nothing found.
      focusFilterBar(SearchFilters::defaultFocusIndex(static_cast<int>(filters_.descriptors().size())));
    }
    return kHandled;
  }
  if (key == Qt::Key_Down) {
    if (rows) {
      moveTo(getNextIndex());
    } else if (historyMode && std::max(selected_index_, 0) < n) {
      // A selection of -1 counts as 0. With two entries the steps are 0, 1, 2, and 2 is the
      // clearing row, where Down stops.
      moveTo(std::max(selected_index_, 0) + 1);
    }
    return kHandled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    // The bounds are checked again because the selection may date from a list of another length.
    if (rows && selected_index_ >= 0 && selected_index_ < results_.size()) {
      // The query is stored first, whatever kind of row is chosen, so the load-more row adds to
      // the history as well.
      addToSearchHistory();
      selectRow(selected_index_);
    } else if (!rows && historyMode && selected_index_ >= 0) {
      selectHistory(selected_index_);
    }
    return kHandled;
  }
  if (toolkit::isBackKey(key)) {
    closeSearchDrawer();
    return kHandled;
  }
  return kIgnored;
}

KeyResult SearchList::onFilterKey(const KeyEvent& event) {
  if (!event.isDownOrRepeat()) return kIgnored;
  const int n = static_cast<int>(filters_.descriptors().size());
  switch (event.key) {
    case Qt::Key_Left:
      // Left on the first button goes back to the field, and the index becomes -1 so that no
      // button is left marked.
      if (focused_filter_index_ > 0) {
        setState([this] { --focused_filter_index_; });
      } else {
        filter_node_->unfocus();
        focused_filter_index_ = -1;
        focusField();
      }
      return kHandled;
    case Qt::Key_Right:
      // Stops at n, the Back button. With five filters the index runs from 0 to 5.
      if (focused_filter_index_ < n) setState([this] { ++focused_filter_index_; });
      return kHandled;
    case Qt::Key_Down:
      // With neither rows nor a visible history there is nothing below, so the key is used up and
      // the focus stays.
      if (results_.isEmpty() && (history_.isEmpty() || !field_->text().isEmpty())) return kHandled;
      focused_filter_index_ = -1;
      focusResults(!results_.isEmpty() && results_.first().isHeader() && results_.size() >= 2 ? 1 : 0);
      return kHandled;
    default: break;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (focused_filter_index_ >= 0 && focused_filter_index_ < n) {
      toggleFilter(filters_.descriptors()[focused_filter_index_].label);
    } else if (focused_filter_index_ == n) {
      closeSearchDrawer();
    }
    return kHandled;
  }
  if (toolkit::isBackKey(event.key)) {
    closeSearchDrawer();
    return kHandled;
  }
  return kIgnored;
}

// Positions count from the newest entry, while history_ keeps the newest last. For ["sports",
// "news"], position 0 is "news", position 1 is "sports" and position 2 clears the history.
void SearchList::selectHistory(int position) {
  const int n = static_cast<int>(history_.size());
  if (position == n) {
    setState([this] {
      history_.clear();
      selected_index_ = 0;
    });
    // Written after the list has been emptied, so the stored history becomes empty as well.
    SearchHistory::store(history_, globals(context_).prefs);
    logI("Cleared search history");
    refreshList();
    return;
  }
  if (position < 0 || position > n) return;
  const QString entry = history_[n - position - 1];
  {
    const QSignalBlocker quiet(field_);  // chosen, not typed: no debounce
    field_->setText(entry);
  }
  field_->end(false);
  // The blocked signal means no typing is noticed, so the search has to be started by hand, and it
  // starts at once.
  searchOperation(entry);
  results_node_->requestFocus();
  logI("Selected history item: " + entry);
  // The old index counted history positions, which say nothing about the new rows, so it returns
  // to 0.
  addPostFrameCallback([this] { setState([this] { selected_index_ = 0; }); });
}

void SearchList::selectRow(int index) {
  if (index < 0 || index >= results_.size()) return;
  // A copy, because the movie and series case hands the row to a queued call, and results_ may
  // have changed by the time that runs.
  const XChannelSearch row = results_[index];
  const QString provider = row.providerName.value_or(QString());
  QPointer<SearchList> self(this);
  switch (row.kind()) {
    case SearchRowKind::loadMore: loadMoreResults(); return;
    case SearchRowKind::header: return;
    case SearchRowKind::futureProgram:
      logI("[Search] Future programme chosen: " + (row.epgProg ? row.epgProg->t : QString()));
      return;
    case SearchRowKind::movie:
    case SearchRowKind::series: {
      logI("[Search] Chosen: " + row.displayName());
      const QString route = row.kind() == SearchRowKind::movie ? "/stream_details" : "/series_details";
      // Queued, so the page opens after the key has been dealt with. The QPointer is checked in
      // case the drawer has gone by then.
      QMetaObject::invokeMethod(
          this, [self, route, row] { if (self) self->services_.openDetails(route, row); }, Qt::QueuedConnection);
      return;
    }
    case SearchRowKind::channel: {
      logI("[Search] Chosen channel: " + row.displayName());
      if (ShellScreens* shell = context_.service<ShellScreensRef>().get()) shell->closeDrawer();
      // The channel is dereferenced unchecked, so a row of this kind must carry one.
      services_.launchVideo(provider, *row.channel, row.categoryId.value_or(QString()));
      return;
    }
    case SearchRowKind::plex:
      logI("[Search] Chosen Plex item: " + row.plexItem->title);
      // Both the service and the function that opens an item must be set; if either is lacking,
      // the user gets a message instead.
      if (services_.plex && services_.openPlexItem) {
        services_.openPlexItem(row);
      } else {
        context_.messageBar().showMessage("Plex service unavailable.");
      }
      return;
  }
}

void SearchList::scrollListIfNecessary() {
  // The index is checked against results_, so with only the history on screen this returns without
  // scrolling.
  if (!isMounted() || !list_->isVisible() || selected_index_ < 0 || selected_index_ >= results_.size()) {
    logD(QStringLiteral("[scrollListIfNecessary] Cannot scroll: controller attached=%1, selected=%2, results length=%3")
             .arg(list_->isVisible() ? "true" : "false")
             .arg(selected_index_)
             .arg(results_.size()));
    return;
  }
  const auto positions = list_->itemPositions();
  if (positions.empty()) {
    // No row has a known position yet, so the selected one is simply brought to the top.
    list_->scrollToIndex(selected_index_, 0.0, toolkit::Millis(200));
    return;
  }
  int lowest = positions.front().index, highest = positions.front().index;
  const toolkit::ItemPosition* selected = nullptr;
  // Takes the lowest and highest index by comparison and so does not depend on the order of the
  // positions.
  for (const auto& p : positions) {
    lowest = std::min(lowest, p.index);
    highest = std::max(highest, p.index);
    if (p.index == selected_index_) selected = &p;
  }
  if (lowest == 0 && highest == results_.size() - 1 && selected && selected->leadingEdge >= 0 &&
      selected->trailingEdge <= 1) {
    return;
  }
  if (!selected) {
    // A row out of sight is brought in on the side it comes from. With rows 10 to 20 visible, row
    // 5 lands near the top at 0.1 and row 25 near the bottom at 0.9.
    list_->scrollToIndex(selected_index_, selected_index_ < lowest ? 0.1 : 0.9, toolkit::Millis(200));
  } else if (selected->leadingEdge < 0) {
    // Edges are fractions of the visible height, so below 0 means cut off at the top and above 1
    // cut off at the bottom. A row that is fully visible matches no branch and the list stays
    // still.
    list_->scrollToIndex(selected_index_, 0.1, toolkit::Millis(120));
  } else if (selected->trailingEdge > 1) {
    list_->scrollToIndex(selected_index_, 0.9, toolkit::Millis(120));
  }
}

}  // namespace app
