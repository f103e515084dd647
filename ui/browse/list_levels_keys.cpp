// The browse drawer's keys: the one handler on the container node, the moves
// inside each level and between levels, the scrolls that keep the cursor in
// view, and what select does (start a channel, point the second level at a
// category, restore the playing channel).
#include <cmath>

#include "browse/list_levels.h"
#include "player_channel/player_channel.h"
#include "ports/shell_screens.h"
#include "records/channel_launch.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::browse {

using namespace app::catalog;
using toolkit::KeyResult;

// ------------------------------------------------------------------ key handler

KeyResult ListLevels::_handleKeyEvent(const toolkit::KeyEvent& event) {
  // Takes the level from the node that really holds focus, because focus can move without going
  // through _handleListFocusChange. When some other node holds it, the last known level stays in
  // force, so the dispatch below still has a list to go to.
  if (toolkit::FocusNode* primary = context_.focus().primaryFocus()) {
    const int level = primary == topListFocusNode_     ? 0
                      : primary == firstListFocusNode_ ? 1
                      : primary == secondListFocusNode_ ? 2
                                                        : lastFocus_;
    if (level != lastFocus_) lastFocus_ = level;
  }
  // Ignored lets the event travel on to whoever else listens. That is wanted while another route
  // is on top, and while the expanded guide should get the keys itself.
  if (!isCurrentRoute_) return KeyResult::Ignored;
  if (currentListType_ == "tv" && guideExpanded_) return KeyResult::Ignored;
  // Level 1 follows the top cursor only when the arrow is released, so holding Up or Down moves
  // through the top rows without refreshing level 1 at each step. Releases are never consumed.
  if (event.phase == toolkit::KeyPhase::Up) {
    if ((event.key == Qt::Key_Up || event.key == Qt::Key_Down) && lastFocus_ == 0)
      _updateLevel1ForTopIndexPreview(topIndex_);
    return KeyResult::Ignored;
  }
  // Swallows one Left after the guide has collapsed. Without this the same key would also reach
  // the list handlers below and step back a further level. The flag is cleared by the Left it
  // swallows.
  if (guideJustCollapsed_ && event.key == Qt::Key_Left) {
    guideJustCollapsed_ = false;
    return KeyResult::Handled;
  }
  // Back closes the whole drawer from any level instead of stepping out one level. The shell and
  // its host are both checked, as either may be absent; the key counts as handled even then.
  if (toolkit::isBackKey(event.key)) {
    closeDrawerFromHere();
    ShellScreens* shell = context_.service<ShellScreensRef>().get();
    if (shell && shell->shellHost()) shell->shellHost()->invoke(player_channel::method::kResizeVLCFull);
    return KeyResult::Handled;
  }
  switch (lastFocus_) {
    case 0:
      return topListKey(event);
    case 1:
      return firstListKey(event);
    case 2:
      return secondListKey(event);
    default:
      return KeyResult::Ignored;
  }
}

// topIndex_ counts the rows that can be acted on, not the rows drawn; _scrollTopListToImmediate
// does the translation. Up and Down at either end are still Handled, so the key cannot carry focus
// out of the list. With no items max is 0, which keeps the clamp bounds valid.
KeyResult ListLevels::topListKey(const toolkit::KeyEvent& event) {
  const int key = event.key;
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    const int max = std::max(0, topListItemCount_ - 1);
    const int next = std::clamp(topIndex_ + (key == Qt::Key_Down ? 1 : -1), 0, max);
    if (next != topIndex_) {
      redraw([this, next] { topIndex_ = next; });
      _scrollTopListToImmediate(next);
    }
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Right) {
    // A row with its own action runs it on Right; a row without one opens level 1. Select differs:
    // on a row without an action it returns Ignored and moves nowhere.
    if (auto action = topListActions_.value(topIndex_)) {
      action();
    } else {
      redraw([this] {
        lastFocus_ = 1;
        // A negative firstIndex_ means no row is chosen yet. It has to become a real row before
        // focus and scrolling use it below.
        if (firstIndex_ < 0) firstIndex_ = 0;
      });
      _handleListFocusChange(1);
      _scrollFirstListToImmediate(firstIndex_);
    }
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (auto action = topListActions_.value(topIndex_)) {
      action();
      return KeyResult::Handled;
    }
    return KeyResult::Ignored;
  }
  // There is no level further left, so Left is consumed to keep focus in the drawer.
  if (key == Qt::Key_Left) return KeyResult::Handled;
  return KeyResult::Ignored;
}

KeyResult ListLevels::firstListKey(const toolkit::KeyEvent& event) {
  const int key = event.key;
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    _handleFirstListKeyRepeat(key);
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Right || toolkit::isSelectKeyEvent(event)) {
    // Covers an empty list and a cursor left over from a longer one. The key is consumed without
    // touching the items.
    if (firstIndex_ < 0 || firstIndex_ >= currentFirstListItems_.size()) return KeyResult::Handled;
    // A live category opens in the guide, which must be pointed at the row before it expands. Rows
    // of the other list types carry their own onSelected.
    if (currentListType_ == "tv") {
      _setGuideCategoryFromIndex(firstIndex_);
      _expandGuide();
    } else if (currentFirstListItems_[firstIndex_].onSelected) {
      currentFirstListItems_[firstIndex_].onSelected();
    }
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Left) {
    // Remembers the row under the current list type before leaving, so each type keeps its own
    // position. A negative index is not stored, which leaves an earlier remembered row intact.
    if (firstIndex_ >= 0) firstIndexByListType_[currentListType_] = firstIndex_;
    redraw([this] {
      lastFocus_ = 0;
      buildTopList();
      buildFirstList();
    });
    _handleListFocusChange(0);
    _scrollTopListToImmediate(topIndex_);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

KeyResult ListLevels::secondListKey(const toolkit::KeyEvent& event) {
  const int key = event.key;
  const int length = secondLength();
  if (key == Qt::Key_Down) {
    // On the last loaded row, Down asks for more channels and moves only once they arrive. With 50
    // rows and the cursor on 49, the test 49 < 49 fails and a load starts; if the length is then
    // 100, 49 < 99 holds and the cursor goes to 50. The callback reads the length afresh, since
    // the local copy is out of date by then, and stays put when nothing was added.
    if (secondIndex_ < length - 1) {
      _handleSecondListKeyRepeat(key);
    } else {
      loadMoreChannels(secondListCategoryIndex_, [this] {
        if (secondIndex_ < secondLength() - 1) _handleSecondListKeyRepeat(Qt::Key_Down);
      });
    }
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Up) {
    if (secondIndex_ >= 1) _handleSecondListKeyRepeat(key);
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) return _handleSecondListSelect() ? KeyResult::Handled : KeyResult::Ignored;
  if (key == Qt::Key_Left) {
    // Stores the row so that handleSecondJump can come back to it; -1 means no category is shown
    // and there is nothing to store. The order list gets the category only when the cache lacks
    // it, so the check must come before the cache is written, or the category would never be
    // added.
    if (secondListCategoryIndex_ != -1) {
      if (!categorySecondIndexCache_.contains(secondListCategoryIndex_))
        categorySecondIndexOrder_.push_back(secondListCategoryIndex_);
      categorySecondIndexCache_[secondListCategoryIndex_] = secondIndex_;
    }
    redraw([this] {
      lastFocus_ = 1;
      _updateSecondListForCurrentCategoryLocked();
      buildFirstList();
    });
    _handleListFocusChange(1);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// Moves the level 1 cursor one row, stepping over headers in the live list. This relies on row i
// of the list being key i in tvCategoryLookup_. With five rows and headers at 0 and 3, Down from 2
// lands on 3 and goes on to 4, while Up from 1 meets only the header at 0, runs to -1 and stays on
// 1.
void ListLevels::_handleFirstListKeyRepeat(int key) {
  if (lastFocus_ != 1) return;
  const int n = currentFirstListItems_.size();
  const bool down = key == Qt::Key_Down;
  int target = std::clamp(firstIndex_ + (down ? 1 : -1), 0, std::max(0, n - 1));
  // For an empty list the clamp above gives 0. The live list keeps its index instead, so nothing
  // changes and the function returns below; the other types fall back to row 0.
  if (n == 0) target = currentListType_ == "tv" ? firstIndex_ : 0;
  if (currentListType_ == "tv" && n > 0) {
    if (down) {
      while (target < n && tvCategoryLookup_.value(target).contains("header")) ++target;
      if (target >= n) target = firstIndex_;
    } else {
      while (target >= 0 && tvCategoryLookup_.value(target).contains("header")) --target;
      if (target < 0) target = firstIndex_;
    }
  }
  // Stopping here when the cursor did not move saves a rebuild, a scroll and another hover update
  // for each repeat of a key held at the end of the list.
  if (target == firstIndex_) return;
  redraw([this, target] {
    firstIndex_ = target;
    if (currentListType_ == "tv") _setGuideCategoryFromIndex(target);
    buildFirstList();
  });
  _scrollFirstListToImmediate(target);
  _scheduleCategoryHoverUpdate();
}

void ListLevels::_handleSecondListKeyRepeat(int key) {
  // These checks matter most for the call from the load callback in secondListKey. By the time a
  // page arrives the user may have left level 2, or the drawer may be detached or covered, and the
  // cursor must not move then.
  if (lastFocus_ != 2 || !attached() || !isCurrentRoute_) return;
  const int n = secondLength();
  if (n == 0) return;
  int target = secondIndex_;
  if (key == Qt::Key_Down) {
    if (secondIndex_ >= n - 1) return;
    target = std::clamp(secondIndex_ + 1, 0, n - 1);
  } else if (key == Qt::Key_Up) {
    if (secondIndex_ < 1) return;
    target = std::clamp(secondIndex_ - 1, 0, n - 1);
  } else {
    return;
  }
  if (target == secondIndex_) return;
  redraw([this, target] {
    secondIndex_ = target;
    // The row is cached at every move, not just on leaving, so a jump away from the category by
    // any path can return to it.
    if (secondListCategoryIndex_ != -1) {
      if (!categorySecondIndexCache_.contains(secondListCategoryIndex_))
        categorySecondIndexOrder_.push_back(secondListCategoryIndex_);
      categorySecondIndexCache_[secondListCategoryIndex_] = target;
    }
    _updateSecondListForCurrentCategoryLocked();
  });
  _scrollSecondListTo(target);
}

// Records the level first and then asks for focus, so the two agree by the time focus moves. A
// number other than 0 to 2, or a missing node, changes neither.
void ListLevels::_handleListFocusChange(int list) {
  toolkit::FocusNode* node = list == 0   ? topListFocusNode_
                             : list == 1 ? firstListFocusNode_
                             : list == 2 ? secondListFocusNode_
                                         : nullptr;
  if (!node) return;
  lastFocus_ = list;
  node->requestFocus();
}

// ------------------------------------------------------------------ scrolling

double ListLevels::rowOffset(const toolkit::ScrollController& controller, int row) const {
  // Rows are 50 high. The offset puts the row near the middle of the viewport and is rounded to a
  // whole row. For row 10 in a viewport of 400, (500 - 200 + 25) / 50 is 6.5, which rounds to 7
  // and gives 350. For row 1 the result is -150, which is clamped to 0. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp requires.
  const double r = std::round((row * 50.0 - controller.viewportExtent() / 2 + 25) / 50.0);
  return std::clamp(r * 50.0, 0.0, std::max(0.0, controller.maxExtent()));
}

void ListLevels::_scrollFirstListToImmediate(int row) {
  // The newest row asked for wins: a retry still waiting for the list's
  // extents (the column hidden behind the expanded guide) must not scroll
  // back to the row of an older ask once the column shows.
  firstScrollRow_ = row;
  if (firstScroll_->hasExtents()) {
    firstScrollRetries_ = 0;
    firstScroll_->jumpTo(rowOffset(*firstScroll_, row));
    return;
  }
  // Counting from 0, this allows five retries 16 ms apart, about 80 ms, and then gives up. The
  // counter is reset on success and on giving up, so the next request gets the full number again.
  if (firstScrollRetries_ <= 4) {
    ++firstScrollRetries_;
    context_.clock().singleShot(toolkit::Millis(16), this, [this] { _scrollFirstListToImmediate(firstScrollRow_); });
  } else {
    firstScrollRetries_ = 0;
  }
}

// Unlike the immediate variant below, this one glides to the row over 200 ms and retries while the
// list has no extents, with the same limit as the first list.
void ListLevels::_scrollSecondListTo(int row) {
  if (secondScroll_->hasExtents()) {
    secondScrollRetries_ = 0;
    secondScroll_->animateTo(rowOffset(*secondScroll_, row), toolkit::Millis(200));
    return;
  }
  if (secondScrollRetries_ <= 4) {
    ++secondScrollRetries_;
    context_.clock().singleShot(toolkit::Millis(16), this, [this, row] { _scrollSecondListTo(row); });
  } else {
    secondScrollRetries_ = 0;
  }
}

void ListLevels::_scrollSecondListToImmediate(int row) {
  // Makes a single attempt and does nothing while the list has no extents. handleSecondJump
  // therefore calls it from a post-frame callback, when the new rows have been laid out.
  if (secondScroll_->hasExtents()) secondScroll_->jumpTo(rowOffset(*secondScroll_, row));
}

// Looks the map up backwards, from action to drawn row, since its keys are the drawn rows. An
// action that is not in the map gives row 0, the top of the list.
int ListLevels::_actionIndexToVisualIndex(int actionIndex) const {
  for (const auto& [row, action] : visualToActionIndexMap_)
    if (action == actionIndex) return row;
  return 0;
}

void ListLevels::_scrollTopListToImmediate(int actionIndex) {
  if (!topScroll_->hasExtents()) return;
  const double offset = rowOffset(*topScroll_, _actionIndexToVisualIndex(actionIndex));
  // The jump is put off by 16 ms, and the list may change size or lose its extents in that time.
  // That is why the extents are tested again and the offset is clamped to the new maximum.
  scrollDebounceTimer_ = context_.clock().start(toolkit::Millis(16), [this, offset] {
    if (topScroll_->hasExtents()) topScroll_->jumpTo(std::clamp(offset, 0.0, topScroll_->maxExtent()));
  });
}

void ListLevels::closeDrawerFromHere() {
  ShellScreens* shell = context_.service<ShellScreensRef>().get();
  if (shell && shell->isDrawerOpen()) shell->closeDrawer();
}

// ------------------------------------------------------------------ selection

XChannel ListLevels::channelRecord(const ChannelSummaryDto& s, const QString& categoryKey) const {
  return channelOfSummary(s, categoryKey);
}

// Records the choice in the navigation and playback state, closes the drawer and then launches.
// secondIndex_ must still be the row of the given channel, because it is stored both as the row to
// return to and as the playback position.
void ListLevels::startChannel(const QString& provider, const XChannel& channel, const QString& categoryId) {
  NavigationService& nav = globals(context_).navigationService();
  PlaybackService& playback = globals(context_).playbackService();
  if (!categorySecondIndexCache_.contains(secondListCategoryIndex_))
    categorySecondIndexOrder_.push_back(secondListCategoryIndex_);
  categorySecondIndexCache_[secondListCategoryIndex_] = secondIndex_;
  nav.setCurrentProviderName(provider);
  nav.setCurrentCategoryIndex(categoryId);
  globals(context_).currentStreamId = channel.streamId;
  env_.currentChannelName = channel.name;
  nav.setLastListType("tv");
  playback.channelListIndex = secondIndex_;
  // The id stands in as the category name first, so a category without a cached name still ends up
  // with a label that belongs to it and not to the previous one.
  nav.setCurrentCategoryName(categoryId);
  playback.categoryName = categoryId;
  const QString cached = cachedLiveName(provider, categoryId);
  if (!cached.isEmpty()) {
    nav.setCurrentCategoryName(cached);
    playback.categoryName = cached;
  }
  closeDrawerFromHere();
  // The launch runs 300 ms after the drawer was told to close, when this object may be gone. The
  // lambda therefore captures the environment and copies of the arguments instead of this, and the
  // timer hangs on the navigator. The environment has to outlive the delay.
  BrowseEnvironment* env = &env_;
  context_.clock().singleShot(toolkit::Millis(300), &context_.navigator(), [env, provider, channel, categoryId] {
    if (env->launchVideo) env->launchVideo(provider, channel, categoryId);
  });
}

// Returns false when there is nothing to start, which secondListKey turns into Ignored.
bool ListLevels::_handleSecondListSelect() {
  if (secondListCategoryIndex_ == -1 || !tvCategoryLookup_.contains(secondListCategoryIndex_)) return false;
  const LookupEntry e = tvCategoryLookup_.value(secondListCategoryIndex_);
  if (e.contains("favorites")) {
    // The favourites are read afresh here, so the cursor is checked against the present list and
    // not the one last drawn. The provider and category passed on are those stored with the
    // favourite, not the favourites entry itself.
    const auto favourites = env_.catalog().favorites();
    if (secondIndex_ < 0 || secondIndex_ >= favourites.size()) return false;
    const XChannelHistory& f = favourites[secondIndex_];
    if (f.providerName.isEmpty()) return false;
    startChannel(f.providerName, f.channel, f.categoryIndex);
    return true;
  }
  if (e.contains("header")) return false;
  const QString p = e.value("n").toString(), c = e.value("c").toString();
  if (p.isEmpty()) return false;
  // The lookup is keyed by row, but the channels are keyed by category id, so the row has to be
  // translated first. A category whose channels have not arrived has no entry, and select does
  // nothing.
  const auto id = categoryIdAt(secondListCategoryIndex_);
  if (!id || !channelsByCategoryId_.contains(*id)) return false;
  const auto& list = channelsByCategoryId_[*id].channels;
  if (secondIndex_ < 0 || secondIndex_ >= list.size()) return false;
  startChannel(p, channelRecord(list[secondIndex_], c), c);
  return true;
}

void ListLevels::handleSecondJump(int i, bool forceReload) {
  // No live categories yet (a first start, the channels' phase or a refresh
  // before them): nothing to jump to, and nothing wrong; the refresh that
  // follows their arrival jumps again.
  if (tvCategoryLookup_.isEmpty()) {
    logD(QString("LIST_LEVELS handleSecondJump: no live categories yet for index %1").arg(i));
    return;
  }
  if (!tvCategoryLookup_.contains(i)) {
    logE(QString("***** handleSecondJump ERROR: Invalid TV index %1 for tvCategoryLookup *****").arg(i));
    return;
  }
  // A jump to the category already shown is skipped unless forced. Callers force it when the index
  // is the same but the rows behind it must be built again.
  if (!forceReload && secondListCategoryIndex_ == i) return;
  const LookupEntry e = tvCategoryLookup_.value(i);
  if (e.contains("header")) {
    // A header has no channels, so the second list is emptied. Its index is still recorded, which
    // keeps secondListCategoryIndex_ in step with the row and lets a repeated jump return early.
    secondList_ = {};
    secondListCategoryIndex_ = i;
    return;
  }
  PlaybackService& playback = globals(context_).playbackService();
  NavigationService& nav = globals(context_).navigationService();
  if (e.contains("favorites")) {
    const auto favourites = env_.catalog().favorites();
    if (favourites.isEmpty()) {
      secondList_ = {};
      // With no favourites the list still applies, but carries a text instead of rows.
      secondList_.applies = true;
      secondList_.isFavourites = true;
      secondList_.text = QString::fromUtf8(
          "You haven't added any favorites yet.\nPress the \u2605 button while watching a channel to add it.");
      secondListCategoryIndex_ = i;
      return;
    }
    // Opens on the playing channel if favourites is the current category and that stream is among
    // them; otherwise on the first row.
    int offset = 0;
    if (nav.currentCategoryIndex() == "favorites" && playback.channelListIndex >= 0) {
      for (int k = 0; k < favourites.size(); ++k) {
        if (favourites[k].channel.streamId == playback.streamId) {
          offset = k;
          break;
        }
      }
    }
    // The list, its cursor and its category index change inside one redraw, so no build sees the
    // cursor of one category on the rows of another.
    redraw([this, i, offset] {
      buildFirstList();
      secondList_ = buildSecondList(i, QString(), "_magic_favorites");
      secondIndex_ = offset;
      secondListCategoryIndex_ = i;
    });
    _storeCategory(QString(), "favorites", "Favorites");
    addPostFrameCallback([this, offset] {
      if (attached() && isCurrentRoute_) _scrollSecondListToImmediate(offset);
    });
    _prefetchEpgForCategoryIndex(i);
    return;
  }
  const QString p = e.value("n").toString(), c = e.value("c").toString();
  if (p.isEmpty() || c.isEmpty()) {
    logE(QString("***** handleSecondJump ERROR: Missing provider/category for TV index %1 *****").arg(i));
    return;
  }
  _storeCategory(p, c, cachedLiveName(p, c));
  // The row to open on is chosen in order: the row remembered for this category, the playing
  // position, the channel with the current name, the channel with the current stream id, and last
  // row 0.
  int offset = 0;
  if (categorySecondIndexCache_.contains(i)) {
    offset = categorySecondIndexCache_.value(i);
  } else if (auto id = categoryIdAt(i); id && catalogCategoriesLoaded_ && channelsByCategoryId_.contains(*id)) {
    const auto& list = channelsByCategoryId_[*id].channels;
    // The playing position is a row number within its own category, so it counts only if provider
    // and category both match and the row is already loaded. Position 12 in another category would
    // point at an unrelated channel here.
    if (playback.channelListIndex >= 0 && playback.channelListIndex < list.size() && playback.providerName == p &&
        playback.categoryIndex == c) {
      offset = static_cast<int>(playback.channelListIndex);
    } else {
      const QString name = env_.currentChannelName;
      bool found = false;
      if (!name.isEmpty()) {
        for (int k = 0; k < list.size(); ++k) {
          if (list[k].name.compare(name, Qt::CaseInsensitive) == 0) {
            offset = k;
            found = true;
            break;
          }
        }
      }
      if (!found) {
        for (int k = 0; k < list.size(); ++k) {
          if (list[k].sourceStreamId == globals(context_).currentStreamId) {
            offset = k;
            break;
          }
        }
      }
    }
  }
  redraw([this, i, p, c, offset] {
    buildFirstList();
    secondList_ = buildSecondList(i, p, c);
    secondIndex_ = offset;
    secondListCategoryIndex_ = i;
  });
  addPostFrameCallback([this, offset] {
    if (attached() && isCurrentRoute_) _scrollSecondListToImmediate(offset);
  });
  _prefetchEpgForCategoryIndex(i);
}

bool ListLevels::_updateFirstListSelection(int i, bool) {
  const LookupEntry e = tvCategoryLookup_.value(i);
  // Headers and favourites lack a provider or category, so they move the cursor without
  // overwriting the navigation state. The result is always false.
  if (!e.value("n").toString().isEmpty() && !e.value("c").toString().isEmpty()) {
    globals(context_).navigationService().setCurrentProviderName(e.value("n").toString());
    globals(context_).navigationService().setCurrentCategoryIndex(e.value("c").toString());
  }
  redraw([this, i] {
    firstIndex_ = i;
    if (currentListType_ == "tv") _setGuideCategoryFromIndex(i);
  });
  return false;
}

// Tries several sources in turn, and the first hit in t shuts out the later ones: the playing
// category, favourites, the last category name kept for the provider, the current category name,
// and finally the exact provider and category id.
void ListLevels::_findAndSelectTVCategory() {
  NavigationService& nav = globals(context_).navigationService();
  PlaybackService& playback = globals(context_).playbackService();
  std::optional<int> t;
  const auto isCategory = [](const LookupEntry& e) { return !e.contains("header") && !e.contains("favorites"); };
  if (playback.listType == "tv" && !playback.providerName.isEmpty() && !playback.categoryIndex.isEmpty()) {
    for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
      if (isCategory(*it) && it->value("n").toString() == playback.providerName &&
          it->value("c").toString() == playback.categoryIndex) {
        t = it.key();
        nav.setCurrentCategoryIndex(playback.categoryIndex);
        const QString name = cachedLiveName(playback.providerName, playback.categoryIndex);
        if (!name.isEmpty()) nav.setCurrentCategoryName(name);
        break;
      }
    }
  }
  // Favourites is also the choice for a provider with no stored category. This comes before the
  // searches by name, so those run only if a category other than favourites is stored or the
  // lookup has no favourites row.
  const QString stored = nav.lastCategoryIdMap().value(nav.currentProviderName());
  if (!t && (nav.currentCategoryIndex() == "favorites" || stored.isEmpty() || stored == "favorites")) {
    for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
      if (it->contains("favorites")) {
        t = it.key();
        nav.setCurrentCategoryIndex("favorites");
        nav.setCurrentCategoryName(QString("Favorites"));
        break;
      }
    }
  }
  const bool hasS = nav.lastCategoryNameMap().contains(nav.currentProviderName());
  const QString s = nav.lastCategoryNameMap().value(nav.currentProviderName());
  const auto byName = [&](const QString& name) -> std::optional<int> {
    for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
      if (!isCategory(*it)) continue;
      const QString cached = cachedLiveName(it->value("n").toString(), it->value("c").toString());
      if (!cached.isEmpty() && cached.compare(name, Qt::CaseInsensitive) == 0) return it.key();
    }
    return std::nullopt;
  };
  if (!t && !s.isEmpty()) t = byName(s);
  const QString current = nav.currentCategoryName().value_or(QString());
  // If the current name equals the stored one, the search above has already failed on it, so it is
  // not repeated.
  if (!t && !current.isEmpty() && (!hasS || s != current)) t = byName(current);
  if (!t) {
    for (auto it = tvCategoryLookup_.cbegin(); it != tvCategoryLookup_.cend(); ++it) {
      if (isCategory(*it) && it->value("c").toString() == nav.currentCategoryIndex() &&
          it->value("n").toString() == nav.currentProviderName()) {
        t = it.key();
        break;
      }
    }
  }
  if (!t) return;
  logD(QString("LIST_LEVELS restoring category %1 (provider %2, category %3)")
           .arg(*t)
           .arg(nav.currentProviderName(), nav.currentCategoryIndex()));
  _checkIfShouldFocusSecondList();
  const int target = *t;
  // A wanted row exists only if the playing channel belongs to the category being restored. For
  // favourites it stays empty, since the playing position may refer to another list, and the
  // channel is then found by stream id.
  std::optional<int> wanted;
  if (!tvCategoryLookup_.value(target).contains("favorites") && playback.channelListIndex >= 0 &&
      playback.providerName == nav.currentProviderName() && playback.categoryIndex == nav.currentCategoryIndex())
    wanted = static_cast<int>(playback.channelListIndex);
  redraw([this, target] {
    firstIndex_ = target;
    buildFirstList();
    // Forced, because the same index may already be set from before the categories were refreshed
    // and its rows must be built anew.
    handleSecondJump(target, true);
  });
  _scrollFirstListToImmediate(target);
  // The target, row and stream are fixed now and copied into each retry, so a restore that waits
  // for several pages keeps looking for the same channel.
  PendingChannelRestore restore{target, wanted, playback.streamId};
  context_.clock().singleShot(toolkit::Millis(100), this, [this, restore] { restoreChannelInList(restore); });
}

void ListLevels::restoreChannelInList(const PendingChannelRestore& restore) {
  if (!attached()) return;
  const int t = restore.target;
  const LookupEntry e = tvCategoryLookup_.value(t);
  // The ids are gathered in row order, so a position in this list is also the row in the second
  // list.
  QList<qint64> ids;
  QString p, c;
  bool complete = true;
  if (e.contains("favorites")) {
    for (const auto& f : env_.catalog().favorites()) ids << f.channel.streamId;
    c = "_magic_favorites";
  } else if (!e.contains("header") && e.contains("n")) {
    p = e.value("n").toString();
    c = e.value("c").toString();
    if (auto id = categoryIdAt(t)) {
      if (!channelsByCategoryId_.contains(*id)) {
        // Its first page is still on its way: look again once it is here.
        if (loadingCategoryIds_.contains(*id)) {
          context_.clock().singleShot(toolkit::Millis(100), this, [this, restore] { restoreChannelInList(restore); });
        }
        return;
      }
      for (const auto& s : channelsByCategoryId_[*id].channels) ids << s.sourceStreamId;
      complete = channelsByCategoryId_[*id].complete;
    }
  }
  // With no rows the cursor and the focus stay where they are.
  if (ids.isEmpty()) return;
  // The playing channel may lie past the loaded pages: fetch on rather than
  // clamp the wanted index onto another channel.
  if (restore.wanted && *restore.wanted >= ids.size() && !complete) {
    loadMoreChannels(t, [this, restore] { restoreChannelInList(restore); });
    return;
  }
  int index = -1;
  // The wanted row is accepted only if it still holds the playing stream, as rows may have shifted
  // since. If row 7 now has another id, the stream is searched for instead. Without a positive
  // stream id there is nothing to compare, and the row is taken as it is.
  if (restore.wanted && *restore.wanted >= 0 && *restore.wanted < ids.size() &&
      (restore.streamId <= 0 || ids[*restore.wanted] == restore.streamId)) {
    index = *restore.wanted;
  } else if (restore.streamId > 0) {
    index = static_cast<int>(ids.indexOf(restore.streamId));
    // The stream may be in a later page, so the search goes on until the category is complete. If
    // it is still missing then, index stays -1 and nothing is selected.
    if (index < 0 && !complete) {
      loadMoreChannels(t, [this, restore] { restoreChannelInList(restore); });
      return;
    }
  }
  if (index < 0) return;
  // The second list is built again because pages may have been added since handleSecondJump built
  // it. Level 2 is recorded before its node asks for focus.
  redraw([this, index, t, p, c] {
    secondIndex_ = index;
    lastFocus_ = 2;
    secondList_ = buildSecondList(t, p, c);
  });
  _scrollSecondListToImmediate(index);
  secondListFocusNode_->requestFocus();
}

void ListLevels::_findAndSelectNonTVCategory() {
  NavigationService& nav = globals(context_).navigationService();
  const bool hasS = nav.lastCategoryNameMap().contains(nav.currentProviderName());
  const QString s = nav.lastCategoryNameMap().value(nav.currentProviderName());
  const auto byName = [&](const QString& name) -> std::optional<int> {
    for (int i = 0; i < currentFirstListItems_.size(); ++i) {
      // Here the result is a position in currentFirstListItems_, and headers are marked by their
      // id instead of through the live lookup.
      if (currentFirstListItems_[i].id == "header") continue;
      const auto cached = _getNonTvCategoryName(nav.currentProviderName(), currentFirstListItems_[i].id);
      if (cached && cached->compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return std::nullopt;
  };
  std::optional<int> t;
  if (!s.isEmpty()) t = byName(s);
  const QString current = nav.currentCategoryName().value_or(QString());
  if (!t && !current.isEmpty() && (!hasS || s != current)) t = byName(current);
  if (!t) {
    for (int i = 0; i < currentFirstListItems_.size(); ++i) {
      if (currentFirstListItems_[i].id == nav.currentCategoryIndex()) {
        t = i;
        break;
      }
    }
  }
  // No match leaves the cursor and the focus as they were.
  if (!t) return;
  const int target = *t;
  redraw([this, target] {
    lastFocus_ = 1;
    firstIndex_ = target;
    buildFirstList();
  });
  _scrollFirstListToImmediate(target);
  // Focus waits for the frame after the rebuild, and the drawer may be detached by then, hence the
  // check.
  addPostFrameCallback([this] {
    if (attached()) firstListFocusNode_->requestFocus();
  });
}

// Gives a name only for films and series; any other list type, an empty argument or a category
// without a name yields nullopt, so byName passes over it.
std::optional<QString> ListLevels::_getNonTvCategoryName(const QString& p, const QString& c) const {
  if (p.isEmpty() || c.isEmpty()) return std::nullopt;
  if (currentListType_ == "vods") {
    for (const auto& x : env_.catalog().vodCategories())
      if (x.providerName == p && x.providerCategoryId == c && !x.name.isEmpty()) return x.name;
  } else if (currentListType_ == "series") {
    for (const auto& x : env_.catalog().seriesCategories())
      if (x.providerName == p && x.providerCategoryId == c && !x.name.isEmpty()) return x.name;
  }
  return std::nullopt;
}

void ListLevels::_checkIfShouldFocusSecondList() {
  // Uses up the one-time flag and does no more; no focus moves here. restoreChannelInList is what
  // later gives focus to the second list.
  if (env_.suppressNextCategoryRestore) env_.suppressNextCategoryRestore = false;
}

}  // namespace app::browse
