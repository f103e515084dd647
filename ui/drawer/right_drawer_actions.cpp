/*
 * Turns the drawer's menu labels into closures that close the drawer and then act on the window:
 * open a page, ask for confirmation, start a sync or clear caches. The closures hold the window
 * and environment pointers and copies of the drawer's steps rather than this object, so they can
 * finish after the drawer has gone. Optional hooks of the environment are tested when an entry
 * runs, not when it is built. Longer work comes back through futures tied to the window, and a
 * toast then reports the answer.
 */
#include "drawer/right_drawer_actions.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "catalog/catalog_window.h"
#include "dialogs/focusable_dialog_option.h"
#include "drawer/cache_files.h"
#include "drawer/drawer_environment.h"
#include "drawer/drawer_menu_model.h"
#include "drawer/drawer_toast.h"
#include "drawer/reset_confirmation.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "widgets/dialog_frame.h"
#include "window_context/window_context.h"

namespace app {

namespace {

using toolkit::WindowContext;

// Runs `work` after the current event has been handled, as a microtask
// would: the dialog's pop finishes first.
void later(WindowContext& context, std::function<void()> work) {
  QPointer<WindowContext> window(&context);
  // The queued connection makes Qt run the lambda from the event loop, never inside this call.
  // With the context as receiver, Qt drops the call if the window is destroyed first.
  QMetaObject::invokeMethod(
      &context, [window, work = std::move(work)] { if (window) work(); }, Qt::QueuedConnection);
}

// Has no default case, so a compiler can warn when an enumerator is added. `failed` leaves the
// switch and shares the general failure text below it.
QString syncToast(SyncStart start) {
  switch (start) {
    case SyncStart::started: return QStringLiteral("Guide refresh started.");
    case SyncStart::alreadyRunning: return QStringLiteral("A refresh is already running.");
    case SyncStart::noClient: return QStringLiteral("Guide refresh failed: the catalogue is not running yet.");
    case SyncStart::failed: break;
  }
  return QStringLiteral("Guide refresh failed.");
}

// A forced sync and a new coverage baseline; the toast says what happened.
void startGuideRefresh(WindowContext& context, DrawerEnvironment& env) {
  // Without a sync hook there is no future to wait for, so the toast comes at once and the
  // coverage baseline stays as it was.
  if (!env.startForcedSync) return drawerToast(context, syncToast(SyncStart::noClient), 3000);
  QPointer<WindowContext> window(&context);
  env.startForcedSync().then(window, [window, &env](const SyncStart& start) {
    if (!window) return;
    // Both answers mean that a sync is under way, so both reset the baseline. A failed start or a
    // missing client leaves it alone.
    if (start == SyncStart::started || start == SyncStart::alreadyRunning) {
      if (env.resetCoverageBaseline) env.resetCoverageBaseline();
    }
    drawerToast(*window, syncToast(start), 3000);
  });
}

void deletionFailed(WindowContext& context, const toolkit::FutureError& error) {
  drawerToast(context, "Deleting cache files failed: " + QString::fromStdString(error.message), 3000);
}

// Clears the HTTP cache's index and deletes what it and the image store keep
// on disk (the index alone would leave every body file behind), and with
// `movies` the movie cache too, off the GUI thread; `done` runs once it is.
void clearCaches(WindowContext& context, DrawerEnvironment& env, bool movies,
                 std::function<void(const CacheFilesFreed&)> done) {
  // The index is cleared here only when the environment has no hook for deleting files. With that
  // hook set, this step is skipped and the work is left to deleteCaches.
  if (!env.deleteCacheFiles && env.clearHttpCache) env.clearHttpCache();
  QPointer<WindowContext> window(&context);
  // `done` is called from the success handler alone. A failure goes to deletionFailed instead, so
  // a caller's "cleared" toast cannot follow a deletion that reported an error.
  deleteCaches(env, movies)
      .then(window, [done](const CacheFilesFreed& freed) { done(freed); },
            [window](const toolkit::FutureError& error) { deletionFailed(*window, error); });
}

// A confirmation of the drawer: 87 % black, white title, red confirm
// button. The focus starts on the confirm button, or on Cancel where the
// action cannot be undone (an Enter pressed once too often then does nothing).
enum class Focus { confirm, cancel };
// Builds the dialog, pushes it on the window and returns its route. `yes` is both the button's
// text and the key by which the button is found again for styling.
toolkit::Route* confirm(WindowContext& context, const QString& title, const QString& text, const QString& yes,
                        std::function<void()> onYes, Focus focus = Focus::confirm) {
  // The close step is needed to build the frame, but the route exists only once the frame is
  // pushed. The shared holder bridges this: it is empty now and filled after pushDialog. Its
  // QPointer turns null when the route is deleted, so a late close does nothing.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  auto close = [route] {
    if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route);
  };
  // One of the two flags is true: Focus::cancel gives Cancel true and the confirm button false,
  // Focus::confirm the reverse.
  auto* frame = new DialogFrame(title, dialogMessage(text, 1.0),
                                {{"Cancel", close, focus == Focus::cancel},
                                 {yes, [close, onYes] {
                                    // The dialog leaves the navigator before the action starts, so
                                    // whatever `onYes` shows does not have to deal with this
                                    // dialog's route.
                                    close();
                                    onYes();
                                  }, focus == Focus::confirm}});
  if (QPushButton* button = frame->button(yes))
    button->setStyleSheet("QPushButton { color: white; background: #d32f2f; padding: 6px 12px; border: none; }"
                          "QPushButton:focus { background: #f44336; }");
  *route = pushDialog(context, frame, title);
  return *route;
}

// A submenu's entry leaves the submenu and the drawer.
void closeBoth(const RightDrawerActions::DrawerSteps& drawer) {
  // The submenu goes first, while the drawer still exists: the steps do nothing once it is gone.
  // An unset step is skipped, since calling an empty std::function throws.
  if (drawer.closeSubmenu) drawer.closeSubmenu();
  if (drawer.closeDrawer) drawer.closeDrawer();
}

}  // namespace

RightDrawerActions::RightDrawerActions(WindowContext& context, DrawerEnvironment& env,
                                       std::function<void()> onResetApp, DrawerSteps drawer)
    : context_(context), env_(env), onResetApp_(std::move(onResetApp)), drawer_(std::move(drawer)) {}

// Compares the whole label, so a renamed entry must be renamed here too. The view shows "Remote
// Provision" as "Web Provision" before it asks; the old label would get an empty function.
std::function<void()> RightDrawerActions::actionFor(const QString& label) const {
  WindowContext* window = &context_;
  DrawerEnvironment* env = &env_;
  // Copies the step out of drawer_, so that the closures below need no pointer to this object.
  auto close = [step = drawer_.closeDrawer] {
    if (step) step();
  };
  if (label == "Add Provider") {
    return [close, window, env] {
      logI("Add Provider selected - closing drawer");
      close();
      if (env->openPage) env->openPage("AddProviderDialog", {});
    };
  }
  if (label == "Web Provision") {
    return [close, env] {
      close();
      if (env->showWebServer) env->showWebServer();
    };
  }
  if (label == "App Settings") {
    return [close, env] {
      close();
      if (env->openPage) env->openPage("AppSettings", {});
    };
  }
  if (label == "Refresh Guide Data (EPG)") {
    return [close, window, env] {
      close();
      // This toast covers the wait; startGuideRefresh shows another with the real answer when the
      // sync's future resolves.
      drawerToast(*window, "Refreshing Guide Data...", 5000);
      startGuideRefresh(*window, *env);
    };
  }
  if (label == "Check for Updates") {
    return [close, window, env] {
      // The flag is read at the tap, not when the menu is built, so an update begun while the
      // drawer is open counts. The early return comes before close(), which leaves the drawer open
      // under the toast.
      if (globals(*window).isOtaUpdateInProgress.value()) {
        drawerToast(*window, "An update is already in progress.", 3000);
        return;
      }
      close();
      if (env->openPage) env->openPage("OtaUpdateDialog", {});
    };
  }
  if (label == "Acknowledgments") {
    return [close, env] {
      close();
      if (env->openPage) env->openPage("AcknowledgementsPage", {});
    };
  }
  if (label == "About") {
    return [close, window, env] {
      close();
      if (env->about) env->about(window->root());
    };
  }
  if (label == "Reset App") {
    auto reset = onResetApp_;
    return [close, window, env, reset] {
      close();
      // Asked for at the tap, so the confirmation describes the downloads as they are then.
      // Without the hook an empty DownloadsOnDisk is passed.
      const DownloadsOnDisk downloads = env->downloadsOnDisk ? env->downloadsOnDisk() : DownloadsOnDisk{};
      confirm(
          *window, "Confirm Reset", resetConfirmationText(downloads), "Yes, Reset",
          [window, reset] {
            if (reset) reset();
            drawerToast(*window, "App Resetting...", 3000);
          },
          Focus::cancel);
    };
  }
  if (label == "Exit App") {
    return [close, window, env] {
      close();
      // No focus argument is given, so the focus starts on "Exit" and a single Enter confirms,
      // unlike the reset above, which starts on Cancel.
      confirm(*window, "Exit App", "Are you sure you want to exit the app?", "Exit", [env] {
        if (env->exitApp) env->exitApp();
      });
    };
  }
  return {};
}

void RightDrawerActions::openProviderActions(const QString& provider) const {
  if (drawer_.closeDrawer) drawer_.closeDrawer();
  WindowContext* window = &context_;
  DrawerEnvironment* env = &env_;
  QPointer<WindowContext> guard(window);
  // The dialog is pushed 100 ms after the close step instead of in the same call. The timer's
  // lambda holds its own copy of the provider's name and does not touch this object, which may be
  // gone by then.
  window->clock().singleShot(toolkit::Millis(100), window, [window, env, provider] {
    // The same late-filled route holder as in confirm(): the options need `close` before the
    // dialog has been pushed.
    auto route = std::make_shared<QPointer<toolkit::Route>>();
    auto close = [route] {
      if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route);
    };
    // Each option closes the dialog, then pushes its page once the pop is done.
    auto option = [window, close](std::function<void()> open) {
      return [window, close, open] {
        close();
        later(*window, open);
      };
    };
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new FocusableDialogOption(
        "Edit Provider", option([window, env, provider] {
          // Looked up when the option is chosen, not when the dialog opens. A provider removed in
          // between gives the toast instead of a form for something that no longer exists.
          const catalog::Provider* found = window->service<LV>().provider(provider);
          if (!found) return drawerToast(*window, "Provider not found: " + provider, 3000);
          if (env->openPage) env->openPage(providerFormPage(found->providerDetail), provider);
        }),
        true, menu_icons::kEdit));
    column->addWidget(new FocusableDialogOption("Filter Categories / Channels", option([env, provider] {
                                                  if (env->openPage) env->openPage("FilterDialog", provider);
                                                }),
                                                false, menu_icons::kFilterList));
    column->addWidget(new FocusableDialogOption("Provider Stats", option([env, provider] {
                                                  if (env->openPage) env->openPage("ProviderStatsPage", provider);
                                                }),
                                                false, menu_icons::kBarChart));
    auto* frame = new DialogFrame(provider, content, {{"Close", close, false}});
    frame->setObjectName("ProviderActionsDialog");
    const QSize screen = window->root()->size();
    // Leaves 16 pixels on either side of a narrow window and stops at 480: a width of 400 gives
    // 368, a width of 1920 gives 480.
    frame->setMaximumWidth(std::min(480, screen.width() - 32));
    // A landscape window whose short side is under 600 gets the small inset, to save height. 800 x
    // 480 gives 8 and a maximum height of 464; 480 x 800 is portrait, so it gives 16 and 768.
    const int inset = screen.width() > screen.height() && std::min(screen.width(), screen.height()) < 600 ? 8 : 16;
    frame->setMaximumHeight(screen.height() - 2 * inset);
    *route = pushDialog(*window, frame, "ProviderActions");
  });
}

std::vector<MenuItemData> RightDrawerActions::developerToolsSubmenu() const {
  DrawerEnvironment* env = &env_;
  // Makes the tap action for one page name. The steps are captured by value, so an entry stays
  // usable after this object is destroyed.
  auto page = [drawer = drawer_, env](const QString& name) {
    return [drawer, env, name] {
      closeBoth(drawer);
      if (env->openPage) env->openPage(name, {});
    };
  };
  return {
      {.label = "Debug Log", .icon = menu_icons::kReport, .onTap = page("DebugLogViewer")},
      {.label = "EPG Coverage Debug", .icon = menu_icons::kAnalytics, .onTap = page("EpgCoverageDebugPage")},
      {.label = "Debug Cache", .icon = menu_icons::kStorage, .onTap = page("DebugCachePage")},
      {.label = "Test First Time Dialog", .icon = menu_icons::kPlayCircleOutline, .onTap = page("FirstTime")},
  };
}

std::vector<MenuItemData> RightDrawerActions::cacheManagementSubmenu() const {
  WindowContext* window = &context_;
  DrawerEnvironment* env = &env_;
  // Wraps an entry's work so that the submenu and the drawer are closed before it starts; the work
  // itself captures only window and environment.
  auto action = [drawer = drawer_](std::function<void()> work) {
    return [drawer, work] {
      closeBoth(drawer);
      work();
    };
  };
  std::vector<MenuItemData> items = {
      {.label = "Clear EPG Cache", .icon = menu_icons::kCalendarToday, .onTap = action([window, env] {
         // Says only what the sync answered: nothing is cleared before that.
         startGuideRefresh(*window, *env);
       })},
      {.label = "Clear Image Cache", .icon = menu_icons::kImage, .onTap = action([window, env] {
         // `false` leaves the movie cache on disk. The amounts freed are ignored, as this toast
         // names no size.
         clearCaches(*window, *env, false,
                     [window](const CacheFilesFreed&) { drawerToast(*window, "Image Cache Cleared.", 3000); });
       })},
      {.label = "Clear All Caches", .icon = menu_icons::kCleaningServices, .onTap = action([window, env] {
         // The toast's "Reloading" holds only while a sync indeed fetches
         // the providers and the guide again: the core runs a forced sync
         // after one that runs, so a refusal means nothing will reload.
         clearCaches(*window, *env, true, [window, env](const CacheFilesFreed&) {
           // Reached after a successful deletion only, so the sync never starts while the files
           // are still being removed.
           if (!env->startForcedSync) return drawerToast(*window, "All caches cleared.", 3000);
           env->startForcedSync().then(window, [window, env](const SyncStart& start) {
             // Stricter than startGuideRefresh: here `alreadyRunning` does not count. It gives the
             // plain "All caches cleared." and keeps the coverage baseline.
             const bool reloading = start == SyncStart::started;
             if (reloading && env->resetCoverageBaseline) env->resetCoverageBaseline();
             drawerToast(*window,
                         reloading ? "All caches cleared. Reloading providers and guide..." : "All caches cleared.",
                         3000);
           });
         });
       })},
      {.label = "Clear All Cache Files", .icon = menu_icons::kDeleteSweep, .onTap = action([window, env] {
         // Deletes the same caches as "Clear All Caches", but starts no sync afterwards and
         // reports what was freed.
         clearCaches(*window, *env, true,
                     [window](const CacheFilesFreed& freed) { drawerToast(*window, cacheFilesFreedText(freed), 3000); });
       }),
       .subtitle = QStringLiteral("Physical file deletion"), .accentColor = QColor(255, 152, 0)},
      {.label = "Refresh Cache (Force Redownload)", .icon = menu_icons::kRefresh, .onTap = action([window, env] {
         drawerToast(*window, "Force refreshing all data...", 5000);
         // Comes before the sync is started; clearing afterwards could throw away what the sync
         // had just stored. This entry does not call clearCaches, so it deletes no movie cache.
         if (env->clearHttpCache) env->clearHttpCache();
         logI("Force refreshing all providers (network fetch)...");
         if (!env->startForcedSync) return drawerToast(*window, syncToast(SyncStart::noClient), 3000);
         env->startForcedSync().then(window, [window, env](const SyncStart& start) {
           // Either answer that means a running sync resets the baseline, if there is a hook for
           // it; the others are logged and change nothing.
           if (start != SyncStart::started && start != SyncStart::alreadyRunning)
             logW("Force refresh skipped: catalog client not available");
           else if (env->resetCoverageBaseline)
             env->resetCoverageBaseline();
           drawerToast(*window, start == SyncStart::started ? QStringLiteral("Cache refresh started.")
                                : start == SyncStart::alreadyRunning ? QStringLiteral("A refresh is already running.")
                                                                     : QStringLiteral("Cache refresh failed."),
                       3000);
         });
       }),
       .subtitle = QStringLiteral("Force network fetch")},
  };
  return items;
}

}  // namespace app
