// The home shell's reactions to the app's lifecycle, the catalogue's update
// notifications and its two monitors.
#include <QSet>

#include "home/focus_failsafe.h"
#include "state/globals.h"
#include "home/main_home_page.h"
#include "browse/list_levels.h"
#include "services/focus_service.h"
#include "utils/image_cache_watchdog.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

// Reacts to app lifecycle changes, catalogue update notifications and requests to make room for
// picture-in-picture. Pausing starts an asynchronous save of the playback position and empties the
// image memory cache, while resuming hands focus back and restarts the focus failsafe. Catalogue
// notifications enter through handleUIUpdate, which waits for a frame and then sends each type to
// its own handler; channel updates also fill the shared channel caches before the lists and the
// guide are redrawn. Guide data updates are only collected in a pending set behind a single timer.
// The ports for host, playback and catalogue may be null, and the code tests them before use.
void MyHomePage::didChangeAppLifecycleState(AppLifecycleState state) {
  logD("App lifecycle state changed to: " + toString(state));
  switch (state) {
    case AppLifecycleState::resumed:
      logD("App resumed - checking for state restoration after potential screen saver");
      logVLC("_restorePlaybackStateAfterScreenSaver: Skipping desktop restoration to avoid spurious seeks");
      context_.service<FocusService>().handleAppResumed();
      // The restart waits for a frame, so it runs after handleAppResumed above has done its part.
      addPostFrameCallback([this] {
        logD("Restarting FocusFailsafeManager after app resume...");
        focus_failsafe_->stop();
        focus_failsafe_->start();
      });
      break;
    case AppLifecycleState::inactive: {
      // Picture-in-picture is a mobile system's: the desktop host's toggle
      // does nothing, so nothing is logged about it here.
      const bool allow = globals(context_).allowPiP();
      // Three conditions must hold: the setting allows it, no update of the app is being
      // installed, and there is a host to ask.
      if (allow && !globals(context_).isOtaUpdateInProgress.value() && ports_.host) ports_.host->togglePiP();
      break;
    }
    case AppLifecycleState::paused: {
      logVLC("App paused - saving state for potential screen saver recovery");
      savePlaybackStateForScreenSaver();
      // The save above may still be waiting for the host's position here; clearing the images does
      // not wait for it.
      context_.images().memory().clear();
      break;
    }
    case AppLifecycleState::detached:
    case AppLifecycleState::hidden:
      break;
  }
}

// Saves in one of two ways. A stopped player only has its was-playing flag set to false and the
// rest written as it stands; a running one is first asked for its position, and the write happens
// when the answer comes. Live streams and an empty URL are left out altogether.
void MyHomePage::savePlaybackStateForScreenSaver() {
  ShellPlayback* playback = ports_.playback;
  if (!playback || playback->url().isEmpty() || playback->isLiveStream()) return;
  auto failed = [this](const toolkit::FutureError& error) {
    logE("_savePlaybackStateForScreenSaver: Error saving state: " + QString::fromStdString(error.message), "VLC");
  };
  // A missing host counts as not playing, so the code past this block can use the host without
  // another test.
  if (!ports_.host || !ports_.host->playing.value()) {
    playback->setWasPlaying(false);
    playback->saveToPrefs().then(
        this, [this](const toolkit::Done&) { logVLC("_savePlaybackStateForScreenSaver: Updated paused state"); },
        failed);
    return;
  }
  auto save_at = [this, playback, failed](int64_t position) {
    // Returning here leaves both the earlier position and the earlier was-playing flag as they
    // were. An answer of 0 or a failed request therefore cannot replace a saved 90000 ms with the
    // start of the film.
    if (position <= 0) return;
    logVLC(QString("_savePlaybackStateForScreenSaver: Saving position %1 ms before app pause").arg(position));
    // The capture comes first, so that the position and flag set next are what gets saved,
    // whatever the capture put there.
    playback->captureFromGlobals();
    playback->setPositionMs(position);
    playback->setWasPlaying(true);
    playback->saveToPrefs().then(
        this, [this](const toolkit::Done&) { logVLC("_savePlaybackStateForScreenSaver: State saved successfully"); },
        failed);
  };
  // A position the host cannot give counts as 0: nothing is saved.
  ports_.host->getPosition().then(this, save_at, [save_at](const toolkit::FutureError&) { save_at(0); });
}

// The three checks are independent, so one call can close the sheet and both drawers.
void MyHomePage::handlePrepareForPiP() {
  logI("MyHomePageState: Preparing for PiP mode - closing UI components");
  if (bs_state_.isOpen()) {
    logI("MyHomePageState: Closing bottom sheet for PiP mode");
    closeBottomSheet();
  }
  if (isDrawerOpen()) {
    logI("MyHomePageState: Closing left drawer (list_levels) for PiP mode");
    closeDrawer();
  }
  if (isEndDrawerOpen()) {
    logI("MyHomePageState: Closing right drawer for PiP mode");
    closeEndDrawer();
  }
}

void MyHomePage::handleUIUpdate(const QString& type, const QString& identifier) {
  if (!isMounted()) return;
  logD("MyHomePageState: Handling UI update - type: " + type + ", identifier: " + identifier);
  // The strings are captured by value, because the caller's references may be gone when the frame
  // has passed.
  addPostFrameCallback([this, type, identifier] {
    if (type == "channel") {
      handleChannelUpdate(identifier);
    } else if (type == "vod") {
      logD("MyHomePageState: Handling VOD update for " + identifier);
      // Without drawer content a VOD update changes nothing, whereas a progress update below
      // refreshes the lists in any case.
      if (drawer_content_) {
        logFocus("MyHomePageState: Refreshing UI for VOD update from provider: " + identifier);
        refreshBrowseLists();
      }
    } else if (type == "epg") {
      logD("MyHomePageState: Handling EPG update for " + identifier + " - adding to pending updates");
      // No list is refreshed for guide data; the identifier is only remembered, so a burst of
      // updates stays cheap.
      pending_epg_updates_.insert(identifier);
      scheduleDeferredEpgRefresh();
    } else if (type == "progress") {
      logD("MyHomePageState: Handling progress update for " + identifier);
      refreshBrowseLists();
    } else if (type == "categories") {
      handleCategoriesLoaded();
    } else {
      logD("MyHomePageState: Unknown UI update type: " + type);
    }
  });
}

// Shared by the channel, VOD, progress and categories updates. The catalogue port goes first and
// may be missing; the browse lists are refreshed either way.
void MyHomePage::refreshBrowseLists() {
  if (ports_.catalog) ports_.catalog->refreshDrawer();
  browse::ListLevels::refreshDrawer(context_);
}

// Refreshes the lists, leaves the first-run screen if it is showing, then decides whether to open
// the drawer. Leaving that screen does not end the method: the drawer decision still follows.
void MyHomePage::handleCategoriesLoaded() {
  refreshBrowseLists();
  // The first provider's lists have come: the welcome screen has done its
  // work and would otherwise stay, with Back leading to a bare black video.
  if (isShowingFirstTime()) {
    // With no provider yet, the welcome screen stays and the drawer is not opened over it.
    if (!ports_.catalog || ports_.catalog->providerCount() == 0) return;
    logI("Categories loaded - the first provider's lists replace the first-run screen");
    refresh(true);
  }
  // Only the master window resumes the saved playback: a client window with
  // the same saved state would otherwise stay on a black video.
  const bool resumes = !ports_.host || ports_.host->isMasterWindow;
  // A missing host counts as the master window. A client window with a saved URL gets false for
  // resumes, so it passes this test and opens its drawer.
  if (resumes && ports_.playback && !ports_.playback->url().isEmpty()) {
    logI("Categories loaded - skipping auto-open list_levels (resuming playback)");
    return;
  }
  logI("Categories loaded - auto-opening list_levels (not resuming)");
  if (!isDrawerOpen()) openDrawer();
}

// Lets one timer serve a burst: updates at 0, 500 and 1500 ms share the timer that fires at 2000
// ms, and one at 2500 ms starts the next. The timer logs the count and leaves the pending set
// untouched.
void MyHomePage::scheduleDeferredEpgRefresh() {
  if (epg_refresh_scheduled_) return;
  epg_refresh_scheduled_ = true;
  context_.clock().singleShot(toolkit::Millis(2000), this, [this] {
    // Cleared before anything else, or no later update could start a timer again.
    epg_refresh_scheduled_ = false;
    if (isMounted() && !pending_epg_updates_.isEmpty()) {
      logD(QString("MyHomePageState: Guide hidden - keeping %1 pending EPG updates for lazy refresh")
                 .arg(pending_epg_updates_.size()));
    }
  });
}

void MyHomePage::handleChannelUpdate(const QString& identifier) {
  logD("MyHomePageState: Handling channel update for " + identifier);
  const QList<int64_t> favorites = getFavorites();
  // Tested once, before the loop: with "all", the second provider is still added although the
  // first has already filled the list. Later updates find the list filled and append nothing,
  // which keeps channels from being doubled.
  if (context_.service<ShellChannelCaches>().completeChannelList.isEmpty() && ports_.catalog) {
    for (const QString& name : ports_.catalog->providerNames()) {
      if (identifier == "all" || name == identifier) addChannelsToCaches(name, favorites);
    }
  }
  refreshBrowseLists();
  // The guide is rebuilt last, when the caches it may read have been filled.
  if (guide_ && isMounted()) guideRebuild(true);
}

void MyHomePage::addChannelsToCaches(const QString& provider, const QList<int64_t>& favorites) {
  const auto categories = ports_.catalog ? ports_.catalog->channelsOf(provider)
                                         : std::vector<std::vector<ShellChannel>>{};
  bool any = false;
  // A provider can have categories whose lists are all empty; that counts as not loaded, the same
  // as having no categories.
  for (const auto& list : categories) any |= !list.empty();
  if (!any) {
    logI("addChannelsToCaches: Channels not yet loaded for provider: " + provider);
    return;
  }
  auto& caches = context_.service<ShellChannelCaches>();
  // The set starts empty on each call, so it removes repeats within one provider only. Stream id 7
  // listed in two categories is appended once, but another provider's id 7 is appended as well.
  QSet<int64_t> seen;
  for (const auto& list : categories) {
    for (const ShellChannel& channel : list) {
      if (seen.contains(channel.streamId)) continue;
      seen.insert(channel.streamId);
      if (!favorites.isEmpty() && favorites.contains(channel.streamId)) {
        caches.favoriteChannelList.append(channel);
        caches.favoriteChannelIdList.append(channel.streamId);
      }
      // The channel and its id are appended together, here and for the favourites, so that an
      // index means the same channel in both lists. Keep the pairs in step.
      caches.completeChannelList.append(channel);
      caches.completeChannelIdList.append(channel.streamId);
    }
  }
}

// Returns an empty list when the setting is off or unset as well as when there are no favourites,
// so the favourite caches are filled only while the setting is on.
QList<int64_t> MyHomePage::getFavorites() const {
  const auto& prefs = globals(context_).prefs;
  if (!prefs || !prefs->getBool("show_favorites_only").value_or(false) || !ports_.catalog) return {};
  return ports_.catalog->favoriteChannelIds();
}

void MyHomePage::guideRebuild(bool flag) {
  if (!guide_) {
    logNav("MyHomePageState guideRebuild called, but guide not ready or experimental=false.");
    return;
  }
  // An error thrown by the guide as a std::exception is logged and stops here, so the update that
  // asked for the rebuild carries on.
  try {
    guide_(flag);
    logNav(QString("MyHomePageState guideRebuild called guide.guideRebuild(%1).").arg(flag ? "true" : "false"));
  } catch (const std::exception& error) {
    logE(QString("Error calling guide.guideRebuild: ") + error.what(), "NAV");
  }
}

// The app:: prefix is needed: without it the name would find this method itself, which takes no
// argument, and not the free function.
void MyHomePage::monitorAndCleanupImageCache() { app::monitorAndCleanupImageCache(context_.images().memory()); }

// Mostly logs the focus state for someone testing a remote, but it does act in one case: if the
// window has the keyboard and nothing holds focus, the scaffold takes it.
void MyHomePage::testKeyEventResponsiveness() {
  toolkit::FocusManager& focus = context_.focus();
  logD("=== KEY EVENT RESPONSIVENESS TEST ===");
  logD("IMPORTANT: Test remote control input now!");
  logD("- Try pressing arrow keys (up/down/left/right)");
  logD("- Try pressing OK/Enter button");
  logD("- Check if navigation responds");
  toolkit::FocusNode* primary = focus.primaryFocus();
  logD("Focus state: primaryFocus=" + (primary ? primary->debugLabel() : QStringLiteral("null")));
  logD(QString("Root has focus: %1").arg(focus.rootHasFocus() ? "true" : "false"));
  logD(QString("Scaffold has focus: %1").arg(scaffold_node_->hasFocus() ? "true" : "false"));
  // A window without the keyboard reports no primary focus though it keeps
  // its focused node for when it gets the keyboard back: taking that focus
  // for the scaffold would leave an open drawer deaf to the arrows.
  const bool windowHasKeyboard = context_.root() && context_.root()->window()->isActiveWindow();
  // A context without a root widget counts as having no keyboard, so focus is left alone then too.
  if (windowHasKeyboard && FocusService::nothingHoldsFocus(context_)) {
    logD("NO PRIMARY FOCUS - Key events may not work");
    logD("Attempting emergency focus restoration...");
    scaffold_node_->requestFocus();
  } else if (!focus.rootHasFocus()) {
    logD("ROOT SCOPE LOST FOCUS - System may have taken focus");
  } else if (scaffold_node_->hasFocus()) {
    logD("SCAFFOLD HAS FOCUS - Key events should work");
  } else {
    logD("Focus is on: " + primary->debugLabel() + " - Test remote now");
  }
  logD("=====================================");
  context_.clock().singleShot(toolkit::Millis(5000), this, [this] {
    logD("If the remote still does not respond, check the host's log for key events.");
    logD("Key events reach the window only while it is active.");
  });
}

}  // namespace app
