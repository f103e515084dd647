// The series page's keys: walking season headers and episode rows, the
// elements of one row, the page's own key repeat for held arrows, the
// scrolling that keeps the focused element in view, and the focus given
// after a load.
#include <algorithm>

#include "details/details_services.h"
#include "details/series_details.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::details {

using toolkit::KeyEvent;
using toolkit::KeyPhase;
using toolkit::KeyResult;

namespace {
// Turns key events into changes of three shared fields: the focused episode row, the focused
// season header and the element type that says which of them counts. A key enters at the page
// handler, passes to the episode handler, and from there either moves the focus up or down and
// starts the repeat timer, or goes to the handler for Left, Right and select. Episode rows are
// numbered flat across the expanded seasons, so the same episode gets another number when a season
// above it opens or closes. Scrolling is put off until after the next frame, when the rows have
// been laid out.
constexpr toolkit::Millis kRepeatDelay{350};
constexpr toolkit::Millis kRepeatPeriod{120};
constexpr toolkit::Millis kInitialFocusDelay{300};
}  // namespace

int SeriesDetails::visibleEpisodeCount() const { return static_cast<int>(flat_rows_.size()); }

// The result points into _seasons, so it holds only until that list changes; a caller about to act
// on it should copy it first. On null, seasonKey is left untouched.
const catalog::XSeriesEpisode* SeriesDetails::episodeAt(int flat, QString* seasonKey) const {
  const int row = listRowOfEpisode(flat);
  if (row < 0) return nullptr;
  const Row& r = rows_[row];
  if (seasonKey) *seasonKey = _seasons[r.season].key;
  return &_seasons[r.season].episodes[r.episode];
}

std::optional<std::pair<QString, int64_t>> SeriesDetails::focusedEpisode() const {
  if (_focusedElementType == FocusedElementType::seasonHeader) return std::nullopt;
  QString key;
  const catalog::XSeriesEpisode* episode = episodeAt(_focusedEpisodeIndex, &key);
  if (!episode) return std::nullopt;
  return std::make_pair(key, episode->episodeNum);
}

// Sets the row without checking its range and without scrolling; callers that change the row
// scroll to it themselves, while a move between elements of one row needs no scroll.
void SeriesDetails::focusRow(int flat, FocusedElementType type) {
  setState([&] {
    _focusedEpisodeIndex = flat;
    _focusedElementType = type;
  });
  list_node_->requestFocus();
}

// Clearing the episode index keeps one kind of focus at a time: a header or a row, not both.
void SeriesDetails::focusHeader(int season) {
  setState([&] {
    _focusedSeasonIndex = season;
    _focusedElementType = FocusedElementType::seasonHeader;
    _focusedEpisodeIndex = -1;
  });
  if (season >= 0 && season < _seasons.size()) list_node_->requestFocus();
  _scrollSeasonIntoView(season);
}

// ------------------------------------------------------------------ scrolling

void SeriesDetails::_scrollEpisodeIntoView(int flat) {
  // Rows are laid out on the next rebuild; scroll once they are.
  QPointer<SeriesDetails> self(this);
  addPostFrameCallback([self, flat] {
    if (!self || !self->scroll_->hasExtents()) return;
    // The list row is looked up here rather than before the frame, since an expansion in between
    // shifts it.
    const int row = self->listRowOfEpisode(flat);
    if (row < 0) return;
    // While a key repeats, the 100 ms animation ends within the 120 ms between steps; a 200 ms one
    // would still be running at the next step.
    self->list_->scrollToIndex(row, 0.3, toolkit::Millis(self->_isKeyRepeating ? 100 : 200));
  });
}

void SeriesDetails::_scrollSeasonIntoView(int season) {
  QPointer<SeriesDetails> self(this);
  addPostFrameCallback([self, season] {
    if (!self || !self->scroll_->hasExtents()) return;
    const int row = self->listRowOfSeason(season);
    if (row < 0) return;
    self->list_->scrollToIndex(row, 0.3, toolkit::Millis(self->_isKeyRepeating ? 100 : 200));
  });
}

// Reached by a step up from the first header. With the episode index at -1, select, Left and Right
// are ignored until a row or header is focused again.
void SeriesDetails::_scrollToShowDetails() {
  if (!scroll_->hasExtents()) return;
  scroll_->animateTo(0, toolkit::Millis(300), QEasingCurve::InOutQuad);
  setState([this] {
    _focusedEpisodeIndex = -1;
    _focusedElementType = FocusedElementType::episode;
  });
}

// ------------------------------------------------------------------ keys

KeyResult SeriesDetails::_handlePageKeyEvent(const KeyEvent& event) {
  // A route above this one, such as a dialog, keeps its keys.
  if (!routeOnTop()) return KeyResult::Ignored;
  if (event.phase == KeyPhase::Down && toolkit::isBackKey(event.key)) {
    if (context_.navigator().canPop()) {
      // Stopped before the route goes, so a held arrow doesn't go on moving the focus of a page
      // being removed.
      _stopKeyRepeatTimer();
      if (toolkit::Route* route = toolkit::Route::of(this); route && route->isActive())
        context_.navigator().removeRoute(route);
      return KeyResult::Handled;
    }
  }
  // Presses are left to the focused retry button. Releases still go on to the episode handler,
  // which has to see them to end a running repeat.
  if (retry_node_->hasPrimaryFocus() && event.phase != KeyPhase::Up) return KeyResult::Ignored;
  return _handleEpisodeKeyEvent(event);
}

KeyResult SeriesDetails::_handleEpisodeKeyEvent(const KeyEvent& event) {
  if (event.phase == KeyPhase::Up) {
    // With Down held and Up pressed after it, the timer belongs to Up; the later release of Down
    // must not stop it.
    if (_repeatingKey && event.key == *_repeatingKey) _stopKeyRepeatTimer();
    return KeyResult::Handled;
  }
  const bool vertical = event.key == Qt::Key_Down || event.key == Qt::Key_Up;
  // The platform's own repeats: the page repeats held arrows itself.
  if (event.phase == KeyPhase::Repeat) return vertical ? KeyResult::Handled : KeyResult::Ignored;
  if (_repeatingKey && event.key != *_repeatingKey) _stopKeyRepeatTimer();
  if (vertical) {
    const int step = event.key == Qt::Key_Down ? 1 : -1;
    // Nothing has the focus yet, so the first arrow, up or down, goes to the first header instead
    // of stepping.
    if (_focusedSeasonIndex == -1 &&
        (_focusedElementType == FocusedElementType::seasonHeader || _focusedEpisodeIndex == -1)) {
      focusHeader(0);
    } else {
      _moveEpisodeFocus(step);
    }
    _startKeyRepeatTimer(event.key);
    return KeyResult::Handled;
  }
  _stopKeyRepeatTimer();
  return _handleEpisodeNavigation(event);
}

void SeriesDetails::_startKeyRepeatTimer(int key) {
  _stopKeyRepeatTimer();
  _repeatingKey = key;
  _isKeyRepeating = false;
  QPointer<SeriesDetails> self(this);
  // The timer member holds first the one-shot delay and then the periodic timer, so one cancel
  // ends either. The first repeated step comes at 350 + 120 = 470 ms after the press, the next at
  // 590 ms.
  _keyRepeatTimer = context_.clock().start(kRepeatDelay, [self, key] {
    if (!self || !self->isMounted()) return;
    self->_isKeyRepeating = true;
    self->_keyRepeatTimer = self->context_.clock().startPeriodic(kRepeatPeriod, [self, key] {
      if (!self || !self->isMounted()) return;
      self->_moveEpisodeFocus(key == Qt::Key_Down ? 1 : -1);
    });
  });
}

void SeriesDetails::_stopKeyRepeatTimer() {
  _keyRepeatTimer.cancel();
  _isKeyRepeating = false;
  _repeatingKey.reset();
}

void SeriesDetails::_moveEpisodeFocus(int step) {
  if (_focusedElementType == FocusedElementType::seasonHeader) {
    _moveSeasonFocus(step);
    return;
  }
  const int visible = visibleEpisodeCount();
  if (visible == 0) return;
  const int current = _focusedEpisodeIndex < 0 ? 0 : _focusedEpisodeIndex;
  int target = current + step;
  if (target < 0) {
    _moveToSeasonHeaderFromEpisode();
  } else if (target < visible || current != visible - 1) {
    // Brings an index beyond the last row back into range: with 3 visible rows and a current index
    // of 7, a step down gives 8, clamped to 2. Leaving for the next header is kept for a step down
    // from the last row itself.
    target = std::clamp(target, 0, visible - 1);
    if (target != _focusedEpisodeIndex) {
      focusRow(target, FocusedElementType::episode);
      _scrollEpisodeIntoView(target);
    }
  } else {
    _moveToNextSeasonHeaderFromEpisode(current);
  }
}

// Row 0 belongs to the first expanded season that has episodes, so that header is the one above
// it. With season 1 collapsed and season 2 expanded, the target is index 1.
void SeriesDetails::_moveToSeasonHeaderFromEpisode() {
  int target = 0;
  for (int s = 0; s < _seasons.size(); ++s) {
    if (_expandedSeasons.contains(_seasons[s].key) && !_seasons[s].episodes.isEmpty()) {
      target = s;
      break;
    }
  }
  focusHeader(target);
}

// Adds up the episodes of expanded seasons until the sum passes the row. With two expanded seasons
// of 3 each, row 5 fails 5 < 3, passes 5 < 6 at index 1, and header 2 gets the focus. After the
// last season the focus stays put.
void SeriesDetails::_moveToNextSeasonHeaderFromEpisode(int rowIndex) {
  int counted = 0;
  for (int s = 0; s < _seasons.size(); ++s) {
    if (!_expandedSeasons.contains(_seasons[s].key)) continue;
    counted += _seasons[s].episodes.size();
    if (rowIndex < counted) {
      if (s + 1 < _seasons.size()) focusHeader(s + 1);
      return;
    }
  }
}

void SeriesDetails::_moveSeasonFocus(int step) {
  if (_seasons.isEmpty()) return;
  const int current = _focusedSeasonIndex < 0 ? 0 : _focusedSeasonIndex;
  // Down enters an expanded season; up skips the episodes between two headers and goes straight to
  // the previous header.
  if (step > 0 && current < _seasons.size() && _expandedSeasons.contains(_seasons[current].key)) {
    _moveToFirstEpisodeOfSeason(_seasons[current].key);
    return;
  }
  int target = current + step;
  if (target < 0) {
    _scrollToShowDetails();
    return;
  }
  target = std::clamp(target, 0, static_cast<int>(_seasons.size()) - 1);
  if (target != _focusedSeasonIndex) focusHeader(target);
}

// The row number is the sum of the episodes in expanded seasons before this one: with season 1
// open and holding 3, season 2 starts at row 3. Collapsed seasons add nothing.
void SeriesDetails::_moveToFirstEpisodeOfSeason(const QString& key) {
  if (!_expandedSeasons.contains(key)) return;
  int first = 0;
  for (const Season& s : _seasons) {
    if (s.key == key) {
      if (s.episodes.isEmpty() || first >= _episodeNodeCount) return;
      setState([&] {
        _focusedEpisodeIndex = first;
        _focusedElementType = FocusedElementType::episode;
        _focusedSeasonIndex = -1;
      });
      list_node_->requestFocus();
      _scrollEpisodeIntoView(first);
      return;
    }
    if (_expandedSeasons.contains(s.key)) first += s.episodes.size();
  }
}

KeyResult SeriesDetails::_handleEpisodeNavigation(const KeyEvent& event) {
  const bool select = toolkit::isSelectKeyEvent(event);
  if (_focusedElementType == FocusedElementType::seasonHeader) {
    if (select && _focusedSeasonIndex >= 0 && _focusedSeasonIndex < _seasons.size()) {
      _toggleSeasonExpansion(_seasons[_focusedSeasonIndex].key);
      return KeyResult::Handled;
    }
    return KeyResult::Ignored;
  }
  if (_focusedEpisodeIndex == -1 || _episodeNodeCount == 0) return KeyResult::Ignored;
  using T = FocusedElementType;
  // The order along a row is episode, download, watched. At either end the key is still consumed,
  // so it doesn't travel on to other handlers.
  if (event.key == Qt::Key_Right) {
    if (_focusedElementType == T::episode) focusRow(_focusedEpisodeIndex, T::downloadButton);
    else if (_focusedElementType == T::downloadButton) focusRow(_focusedEpisodeIndex, T::watchButton);
    return KeyResult::Handled;
  }
  if (event.key == Qt::Key_Left) {
    if (_focusedElementType == T::watchButton) focusRow(_focusedEpisodeIndex, T::downloadButton);
    else if (_focusedElementType == T::downloadButton) focusRow(_focusedEpisodeIndex, T::episode);
    return KeyResult::Handled;
  }
  if (!select) return KeyResult::Ignored;
  QString key;
  const catalog::XSeriesEpisode* found = episodeAt(_focusedEpisodeIndex, &key);
  if (!found) return KeyResult::Handled;
  // A copy, because the actions below may change the list that found points into.
  const catalog::XSeriesEpisode episode = *found;
  if (_focusedElementType == T::episode) {
    _launchEpisode(episode);
  } else if (_focusedElementType == T::downloadButton) {
    // As the mouse press does: no second request while queued or running.
    pressDownload(episode);
  } else if (_focusedElementType == T::watchButton) {
    // An episode without a history entry counts as unwatched, so the first select marks it
    // watched.
    const EpisodeWatchHistoryItem* entry = historyOf(QString::number(episode.season), episode.episodeNum);
    _updateEpisodeWatchedStatus(episode, episode.season, !(entry && entry->watched));
  }
  return KeyResult::Handled;
}

// ------------------------------------------------------------------ initial focus

void SeriesDetails::_requestFocusOnEpisode(const QString& season, int64_t episode) {
  // Rows exist for expanded seasons alone, so the season is opened before its episode is looked
  // for.
  if (!_expandedSeasons.contains(season)) setState([&] { _expandedSeasons.insert(season); });
  QPointer<SeriesDetails> self(this);
  focus_delay_ = context_.clock().start(kInitialFocusDelay, [self, season, episode] {
    if (!self || !self->isMounted()) return;
    // Counted when the delay ends, from the seasons expanded by then. With season 1 collapsed and
    // season 2 open, episode 5 of season 2 is row 4.
    int flat = 0;
    for (const Season& s : self->_seasons) {
      if (!self->_expandedSeasons.contains(s.key)) continue;
      if (s.key == season) {
        for (const auto& e : s.episodes) {
          if (e.episodeNum == episode && flat < self->_episodeNodeCount) {
            self->focusRow(flat, FocusedElementType::episode);
            self->_scrollEpisodeIntoView(flat);
            return;
          }
          ++flat;
        }
        break;
      }
      flat += s.episodes.size();
    }
    logI("SeriesDetails: Episode S" + season + "E" + QString::number(episode) +
         " not found, falling back to first season");
    // This starts a delay of its own, so the fallback header gets the focus 600 ms after the first
    // request.
    self->_requestFocusOnFirstSeason();
  });
}

void SeriesDetails::_requestFocusOnFirstSeason() {
  QPointer<SeriesDetails> self(this);
  focus_delay_ = context_.clock().start(kInitialFocusDelay, [self] {
    // Checked apart from the other conditions, since the log line below reads members of the page.
    if (!self) return;
    if (!self->isMounted() || self->_seasons.isEmpty()) {
      logI("SeriesDetails: Can't focus on season header - mounted: " + QString(self->isMounted() ? "true" : "false") +
           ", nodes: " + QString::number(self->_seasons.size()));
      return;
    }
    self->focusHeader(0);
  });
}

}  // namespace app::details
