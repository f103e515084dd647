// The home shell's reactions to the app's lifecycle, the catalogue's update
// notifications and its two monitors.
#include <QSet>

#include "focus_failsafe.h"
#include "globals.h"
#include "main_home_page.h"
#include "services/focus_service.h"
#include "utils/image_cache_watchdog.h"
#include "utils/shell_log.h"
#include "window_context/window_context.h"

namespace app {

// Connects events from outside the home shell to its playback state, drawers, channel caches and
// guide. Lifecycle changes are handled at once, except that the focus failsafe restarts after a
// frame; pausing saves the playback position and empties the image memory cache. Update
// notifications enter through handleUIUpdate(), which waits for the frame to end and then picks a
// handler by type, and several of these end in refreshBrowseLists(). Channel updates also fill the
// shared channel caches and rebuild the guide. The ports for playback, host and catalogue may be
// null, so they are tested before use.
void MyHomePage::didChangeAppLifecycleState(AppLifecycleState state) {
  log_.d("App lifecycle state changed to: " + toString(state));
  switch (state) {
    case AppLifecycleState::resumed:
      log_.d("App resumed - checking for state restoration after potential screen saver");
      log_.vlc("_restorePlaybackStateAfterScreenSaver: Skipping desktop restoration to avoid spurious seeks");
      context_.service<FocusService>().handleAppResumed();
      addPostFrameCallback([this] {
        log_.d("Restarting FocusFailsafeManager after app resume...");
        // Stopping first makes this a true restart, whatever state the failsafe was left in when
        // the app went away.
        focus_failsafe_->stop();
        focus_failsafe_->start();
      });
      break;
    case AppLifecycleState::inactive: {
      // Picture-in-picture is a mobile system's: the desktop host's toggle
      // does nothing, so nothing is logged about it here.
      const bool allow = globals(context_).allowPiP();
      // The toggle needs all three: the user's permission, no update being installed, and a host
      // to ask.
      if (allow && !globals(context_).isOtaUpdateInProgress.value() && ports_.host) ports_.host->togglePiP();
      break;
    }
    case AppLifecycleState::paused: {
      log_.vlc("App paused - saving state for potential screen saver recovery");
      // The save only begins here. When the app is playing, the position arrives later through a
      // callback, and clearing the images does not wait for it.
      savePlaybackStateForScreenSaver();
      context_.images().memory().clear();
      break;
    }
    case AppLifecycleState::detached:
    case AppLifecycleState::hidden:
      break;
  }
}

void MyHomePage::savePlaybackStateForScreenSaver() {
  ShellPlayback* playback = ports_.playback;
  // Nothing is saved without a URL or for a live stream.
  if (!playback || playback->url().isEmpty() || playback->isLiveStream()) return;
  auto failed = [this](const toolkit::FutureError& error) {
    log_.e("_savePlaybackStateForScreenSaver: Error saving state: " + QString::fromStdString(error.message), "VLC");
  };
  // When nothing is playing, only the paused flag changes before the save. The host is not asked
  // for a position, so the one that the playback object already holds is left alone.
  if (!ports_.host || !ports_.host->playing.value()) {
    playback->setWasPlaying(false);
    playback->saveToPrefs().then(
        this, [this](const toolkit::Done&) { log_.vlc("_savePlaybackStateForScreenSaver: Updated paused state"); },
        failed);
    return;
  }
  auto save_at = [this, playback, failed](int64_t position) {
    // Zero means unknown or not started, and saving it would replace a useful earlier position.
    if (position <= 0) return;
    log_.vlc(QString("_savePlaybackStateForScreenSaver: Saving position %1 ms before app pause").arg(position));
    // The capture comes first so that the position and the playing flag set after it are the
    // values that get saved.
    playback->captureFromGlobals();
    playback->setPositionMs(position);
    playback->setWasPlaying(true);
    playback->saveToPrefs().then(
        this, [this](const toolkit::Done&) { log_.vlc("_savePlaybackStateForScreenSaver: State saved successfully"); },
        failed);
  };
  // A position the host cannot give counts as 0: nothing is saved.
  ports_.host->getPosition().then(this, save_at, [save_at](const toolkit::FutureError&) { save_at(0); });
}

// The sheet and the two drawers are tested separately because more than one can be open at the
// same time.
void MyHomePage::handlePrepareForPiP() {
  log_.i("MyHomePageState: Preparing for PiP mode - closing UI components");
  if (bs_state_.isOpen()) {
    log_.i("MyHomePageState: Closing bottom sheet for PiP mode");
    closeBottomSheet();
  }
  if (isDrawerOpen()) {
    log_.i("MyHomePageState: Closing left drawer (list_levels) for PiP mode");
    closeDrawer();
  }
  if (isEndDrawerOpen()) {
    log_.i("MyHomePageState: Closing right drawer for PiP mode");
    closeEndDrawer();
  }
}

// The type picks the handler. The identifier is a provider name or "all" for channels; for
// progress it is only logged, and for categories it goes no further than the log line above.
void MyHomePage::handleUIUpdate(const QString& type, const QString& identifier) {
  if (!isMounted()) return;
  log_.d("MyHomePageState: Handling UI update - type: " + type + ", identifier: " + identifier);
  addPostFrameCallback([this, type, identifier] {
    if (type == "channel") {
      handleChannelUpdate(identifier);
    } else if (type == "vod") {
      log_.d("MyHomePageState: Handling VOD update for " + identifier);
      // A VOD update refreshes the lists only if the drawer has content, while a progress update
      // asks for the refresh regardless.
      if (drawer_content_) {
        log_.focus("MyHomePageState: Refreshing UI for VOD update from provider: " + identifier);
        refreshBrowseLists();
      }
    } else if (type == "epg") {
      log_.d("MyHomePageState: Handling EPG update for " + identifier + " - adding to pending updates");
      pending_epg_updates_.insert(identifier);
      scheduleDeferredEpgRefresh();
    } else if (type == "progress") {
      log_.d("MyHomePageState: Handling progress update for " + identifier);
      refreshBrowseLists();
    } else if (type == "categories") {
      handleCategoriesLoaded();
    } else {
      log_.d("MyHomePageState: Unknown UI update type: " + type);
    }
  });
}

void MyHomePage::refreshBrowseLists() {
  if (ports_.catalog) ports_.catalog->refreshDrawer();
}

// The lists are refreshed in either case, but the drawer opens by itself only when there is no
// playback URL, so it does not cover a video that is being resumed.
void MyHomePage::handleCategoriesLoaded() {
  refreshBrowseLists();
  if (ports_.playback && !ports_.playback->url().isEmpty()) {
    log_.i("Categories loaded - skipping auto-open list_levels (resuming playback)");
    return;
  }
  log_.i("Categories loaded - auto-opening list_levels (not resuming)");
  if (!isDrawerOpen()) openDrawer();
}

// Gathers a burst of guide updates under one timer. Updates at 0, 0.5 and 1.9 seconds lead to a
// single callback at 2 seconds, because later ones do not push the timer back. The flag is cleared
// first in the callback, so the next update can start a new timer. The callback logs the count and
// leaves the identifiers in the set.
void MyHomePage::scheduleDeferredEpgRefresh() {
  if (epg_refresh_scheduled_) return;
  epg_refresh_scheduled_ = true;
  context_.clock().singleShot(toolkit::Millis(2000), this, [this] {
    epg_refresh_scheduled_ = false;
    if (isMounted() && !pending_epg_updates_.isEmpty()) {
      log_.d(QString("MyHomePageState: Guide hidden - keeping %1 pending EPG updates for lazy refresh")
                 .arg(pending_epg_updates_.size()));
    }
  });
}

void MyHomePage::handleChannelUpdate(const QString& identifier) {
  log_.d("MyHomePageState: Handling channel update for " + identifier);
  const QList<int64_t> favorites = getFavorites();
  // addChannelsToCaches() appends without looking at what the lists already hold, so this test is
  // what prevents duplicates on repeated updates. It is made once, before the loop, so "all" can
  // still add several providers in one call.
  if (context_.service<ShellChannelCaches>().completeChannelList.isEmpty() && ports_.catalog) {
    for (const QString& name : ports_.catalog->providerNames()) {
      if (identifier == "all" || name == identifier) addChannelsToCaches(name, favorites);
    }
  }
  refreshBrowseLists();
  if (guide_ && isMounted()) guideRebuild(true);
}

// Flattens the provider's categories into the shared caches in category order. If all categories
// are empty, the caches stay untouched and a later update can try again.
void MyHomePage::addChannelsToCaches(const QString& provider, const QList<int64_t>& favorites) {
  const auto categories = ports_.catalog ? ports_.catalog->channelsOf(provider)
                                         : std::vector<std::vector<ShellChannel>>{};
  bool any = false;
  for (const auto& list : categories) any |= !list.empty();
  if (!any) {
    log_.i("addChannelsToCaches: Channels not yet loaded for provider: " + provider);
    return;
  }
  auto& caches = context_.service<ShellChannelCaches>();
  // A stream listed in several categories is added once: {7, 9} and {9, 12} give 7, 9, 12. The set
  // lives for one call, so equal ids from two providers do not hide each other.
  QSet<int64_t> seen;
  for (const auto& list : categories) {
    for (const ShellChannel& channel : list) {
      if (seen.contains(channel.streamId)) continue;
      seen.insert(channel.streamId);
      // Channel and id are appended as a pair, here and below, so the same index refers to the
      // same channel in both lists.
      if (!favorites.isEmpty() && favorites.contains(channel.streamId)) {
        caches.favoriteChannelList.append(channel);
        caches.favoriteChannelIdList.append(channel.streamId);
      }
      caches.completeChannelList.append(channel);
      caches.completeChannelIdList.append(channel.streamId);
    }
  }
}

// An empty result can also mean that the favourites setting is off or that there is no catalogue,
// not just that no channel is marked.
QList<int64_t> MyHomePage::getFavorites() const {
  const auto& prefs = globals(context_).prefs;
  if (!prefs || !prefs->getBool("show_favorites_only").value_or(false) || !ports_.catalog) return {};
  return ports_.catalog->favoriteChannelIds();
}

void MyHomePage::guideRebuild(bool flag) {
  if (!guide_) {
    log_.nav("MyHomePageState guideRebuild called, but guide not ready or experimental=false.");
    return;
  }
  // An exception from the guide is logged and stopped here, so the update that asked for the
  // rebuild carries on.
  try {
    guide_(flag);
    log_.nav(QString("MyHomePageState guideRebuild called guide.guideRebuild(%1).").arg(flag ? "true" : "false"));
  } catch (const std::exception& error) {
    log_.e(QString("Error calling guide.guideRebuild: ") + error.what(), "NAV");
  }
}

// The app:: prefix is needed: without it the name would find this member, which takes no
// arguments, and the call would not compile.
void MyHomePage::monitorAndCleanupImageCache() { app::monitorAndCleanupImageCache(context_.images().memory(), log_); }

void MyHomePage::testKeyEventResponsiveness() {
  toolkit::FocusManager& focus = context_.focus();
  log_.d("=== KEY EVENT RESPONSIVENESS TEST ===");
  log_.d("IMPORTANT: Test remote control input now!");
  log_.d("- Try pressing arrow keys (up/down/left/right)");
  log_.d("- Try pressing OK/Enter button");
  log_.d("- Check if navigation responds");
  toolkit::FocusNode* primary = focus.primaryFocus();
  log_.d("Focus state: primaryFocus=" + (primary ? primary->debugLabel() : QStringLiteral("null")));
  log_.d(QString("Root has focus: %1").arg(focus.rootHasFocus() ? "true" : "false"));
  log_.d(QString("Scaffold has focus: %1").arg(scaffold_node_->hasFocus() ? "true" : "false"));
  // The order of the tests matters. This is the only branch that moves the focus, and the last
  // branch reads `primary` without a null test, relying on this one to have caught a missing
  // focus.
  if (FocusService::nothingHoldsFocus(context_)) {
    log_.d("NO PRIMARY FOCUS - Key events may not work");
    log_.d("Attempting emergency focus restoration...");
    scaffold_node_->requestFocus();
  } else if (!focus.rootHasFocus()) {
    log_.d("ROOT SCOPE LOST FOCUS - System may have taken focus");
  } else if (scaffold_node_->hasFocus()) {
    log_.d("SCAFFOLD HAS FOCUS - Key events should work");
  } else {
    log_.d("Focus is on: " + primary->debugLabel() + " - Test remote now");
  }
  log_.d("=====================================");
  context_.clock().singleShot(toolkit::Millis(5000), this, [this] {
    log_.d("If the remote still does not respond, check the host's log for key events.");
    log_.d("Key events reach the window only while it is active.");
  });
}

}  // namespace app
