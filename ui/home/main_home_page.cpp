/*
 * Builds and runs the home shell: a scaffold holding one body at a time (placeholder, video,
 * first-run screen or error text), with the bottom sheet, multi-view layer and error banner laid
 * over it. The constructor wires keys, lifecycle, host and focus callbacks, and leaves the
 * playback restore and the provider check to later turns of the event loop. State changes are made
 * inside setState; rebuild then brings the banner and the sheet in line with the state and ends in
 * layoutLayers, which sets geometry and stacking. The destructor asks whether window services
 * still exist before it uses them.
 */
#include "home/main_home_page.h"

#include <algorithm>

#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>

#include "home/focus_failsafe.h"
#include "home/navigation_handler.h"
#include "navigator/navigator.h"
#include "player_channel/player_channel.h"
#include "services/focus_service.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "utils/app_error.h"
#include "utils/crash_breadcrumbs.h"
#include "utils/error_hooks.h"
#include "utils/logger.h"
#include "widgets/buffering_indicator.h"
#include "window_context/window_context.h"

// Last: it brings app::catalog, which hides the core's catalog:: names above.
#include "playback/video_control.h"

namespace app {

namespace {
constexpr int kBannerHeight = 48;
}  // namespace

MyHomePage::MyHomePage(toolkit::WindowContext& context, ShellPorts ports, HomeShellScreens screens, QWidget* parent)
    : toolkit::View(parent),
      context_(context),
      ports_(ports),
      screens_(HomeShellScreens::withPlaceholders(std::move(screens))),
      navigation_(globals(context).navigationService()) {
  setObjectName("MyHomePage");
  logI("MyHomePageState initState() START", "INIT");

  scaffold_node_ = new toolkit::FocusNode(this, "MyHomePageScaffoldFocus");
  // The sheet's dialogs (audio, subtitles, the programme history) are routes over the shell.
  bs_state_.setHeldWhile([this] { return context_.navigator().canPop(); });
  scaffold_ = new QWidget(this);
  scaffold_->setObjectName("HomeScaffold");
  buffering_ = new BufferingIndicator(context, scaffold_);
  banner_ = new QWidget(this);
  banner_->setObjectName("NativeStoreErrorBanner");
  banner_->setStyleSheet("#NativeStoreErrorBanner { background: #C62828; } QLabel { color: white; font-size: 14px; }");
  auto* banner_layout = new QHBoxLayout(banner_);
  auto* banner_text = new QLabel(banner_);
  banner_text->setObjectName("BannerText");
  banner_text->setWordWrap(true);
  banner_text->setMaximumHeight(40);
  auto* dismiss = new QPushButton("Dismiss", banner_);
  banner_layout->addWidget(new QLabel(QString::fromUtf8("\u26A0"), banner_));
  banner_layout->addWidget(banner_text, 1);
  banner_layout->addWidget(dismiss);
  auto& store_error = globals(context).nativeStoreError;
  // Dismiss clears the shared error and leaves the widget alone: the listener below leads to the
  // rebuild that hides the banner, the same path as for any other change of the value.
  connect(dismiss, &QPushButton::clicked, this, [&store_error] { store_error.setValue(std::nullopt); });
  store_error.addListener(this, [this] { setState([] {}); });
  context.theme().addListener(this, [this] { setState([] {}); });
  banner_->hide();
  marker_ = new QWidget(this);
  marker_->setObjectName("TopLeftMarker");
  marker_->setGeometry(0, 0, 1, 1);
  // layoutLayers raises the marker above the other layers, so it has to let mouse events through.
  marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
  marker_->setStyleSheet("background: rgba(0, 0, 0, 1);");

  // Needs scaffold_ and scaffold_node_, since setBody parents the body to the one and sets the
  // focus flags of the other. The placeholder stays until the playback restore, host activity or
  // the deferred provider check picks another body.
  setBody(BodyKind::placeholder);

  // The key callback below uses nav_handler_ without a check, so the handler is created first.
  nav_handler_ = std::make_unique<NavigationHandler>(*this, scaffold_node_);
  scaffold_node_->setOnKey(
      [this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return nav_handler_->handleKeyEvent(event); });

  // Connections collected in listeners_ are cut early in the destructor, before the members that
  // their callbacks use are torn down.
  listeners_.push_back(context.service<AppLifecycle>().addListener(
      this, [this] { didChangeAppLifecycleState(context_.service<AppLifecycle>().state()); }));

  if (!ports_.host) {
    logW("MyHomePageState initState: naCommModel unavailable, listeners not attached", "INIT");
  } else {
    listeners_.push_back(ports_.host->prepareForPiP.addListener(this, [this] { handlePrepareForPiP(); }));
    listeners_.push_back(ports_.host->playing.addListener(this, [this] { dismissLoadingOnActivity(); }));
    listeners_.push_back(ports_.host->mediaActivity.addListener(this, [this] { dismissLoadingOnActivity(); }));
  }
  logI(QString("initState: Provider count from startup: %1").arg(ports_.catalog ? ports_.catalog->providerCount() : 0),
         "INIT");

  context.clock().singleShot(toolkit::Millis(100), this, [this] {
    if (ports_.host) ports_.host->invoke(player_channel::method::kShowVexelView);
    logI("initState: Set Vexel view to full opacity after delay", "UI");
  });
  // Queued, so the restore begins only after the constructor has returned and the event loop runs.
  // With `this` as the context object, Qt drops the call if the shell is deleted first.
  QMetaObject::invokeMethod(this, [this] { restorePlaybackAfterInit(); }, Qt::QueuedConnection);

  auto& focus_service = context.service<FocusService>();
  focus_service.setFallbackNode(scaffold_node_);
  // Where the keys go next, for reading a log of a session driven by keys.
  connect(&context.focus(), &toolkit::FocusManager::primaryFocusChanged, this, [](toolkit::FocusNode* node) {
    logFocus(QStringLiteral("Primary focus: ") + (node ? node->debugLabel() : QStringLiteral("none")));
  });

  FocusFailsafeManager::Options failsafe;
  failsafe.isBlocked = [this] { return isUiCurrentlyBlocked(); };
  failsafe.focusAction = [this] { scaffold_node_->requestFocus(); };
  failsafe.isResumed = [this] { return context_.service<AppLifecycle>().state() == AppLifecycleState::resumed; };
  failsafe.sendErrMsg = [](const QString& text) { sendErrMsg(text); };
  failsafe.recordError = [](const QString& source, const QString& error, const QString& stack) {
    CrashBreadcrumbs::recordError(source, error, stack);
  };
  focus_failsafe_ = std::make_unique<FocusFailsafeManager>(context, failsafe);

  // This is a single slot, not a list of listeners: assigning it replaces whatever was there. The
  // lambda holds a bare `this`, so the destructor has to empty the slot.
  context.service<UiUpdateReceiver>().receiver = [this](const QString& type, const QString& identifier) {
    handleUIUpdate(type, identifier);
  };
  focus_failsafe_->start();
  context.service<ShellScreensRef>() = {this, this};

  // The guide, the provider check and the image cache monitor wait for the first frame, so the
  // placeholder can appear before that work starts.
  addPostFrameCallback([this] {
    performDeferredInitialization();
    context_.clock().singleShot(toolkit::Millis(3000), this, [this] { testKeyEventResponsiveness(); });
    image_monitor_ = context_.clock().startPeriodic(toolkit::Millis(30000), [this] {
      if (!isMounted()) {
        image_monitor_.cancel();
        return;
      }
      monitorAndCleanupImageCache();
    });
  });
  logI("MyHomePageState initState() END", "INIT");
}

MyHomePage::~MyHomePage() {
  beginDispose();
  if (context_.hasService<Globals>()) logI("MyHomePageState dispose() called - cleaning up Vexel UI", "LIFECYCLE");
  removeListeners();
  image_monitor_.cancel();
  if (context_.hasService<UiUpdateReceiver>()) context_.service<UiUpdateReceiver>().receiver = nullptr;
  if (context_.hasService<ShellScreensRef>()) {
    auto& ref = context_.service<ShellScreensRef>();
    // Another shell may have registered itself since; its entry must survive the end of this one.
    if (ref.owner == this) ref = {};
  }
  // navigation_ was obtained through Globals, so it is touched only while Globals is still there.
  if (context_.hasService<Globals>() && navigation_.isSubScreenActive()) {
    navigation_.setIsSubScreenActive(false);
  }
  // The failsafe's callbacks read the drawers, the sheet and the scaffold node, so it is destroyed
  // explicitly while those still exist.
  focus_failsafe_->stop();
  focus_failsafe_.reset();
  // The window's services go first when the whole window closes; only a
  // shell torn down alone stops the local proxy itself.
  if (context_.hasService<Globals>() && ports_.disposeLocalProxy) ports_.disposeLocalProxy();
  if (context_.hasService<ShellChannelCaches>()) context_.service<ShellChannelCaches>().clear();
  // Qt frees a widget through its parent. Drawer content that sits in no drawer has none and would
  // leak, while content with a parent must be left to it.
  if (drawer_content_ && !drawer_content_->parent()) delete drawer_content_.data();
  if (end_drawer_widget_ && !end_drawer_widget_->parent()) delete end_drawer_widget_.data();
  if (context_.hasService<Globals>()) logI("MyHomePageState dispose() finished", "LIFECYCLE");
}

void MyHomePage::removeListeners() {
  for (const auto& connection : listeners_) QObject::disconnect(connection);
  listeners_.clear();
}

// ------------------------------------------------------------------ body

QString MyHomePage::bodyTypeName() const {
  switch (body_kind_) {
    case BodyKind::placeholder: return QStringLiteral("SizedBox");
    case BodyKind::video: return QStringLiteral("VideoDisplayWrapper");
    case BodyKind::firstTime: return QStringLiteral("FirstTime");
    case BodyKind::error: return QStringLiteral("Center");
  }
  return {};
}

void MyHomePage::setBody(BodyKind kind, const QString& errorText) {
  // The request to change the body can come from the body itself, for instance from a button in
  // the first-run screen. Deleting it on the spot would destroy an object whose handler is still
  // running, so it goes when control is back in the event loop.
  if (body_) body_->deleteLater();
  body_kind_ = kind;
  switch (kind) {
    case BodyKind::placeholder:
      body_ = new QWidget;
      body_->setObjectName("SizedBox");
      break;
    case BodyKind::video: body_ = screens_.videoDisplay(context_); break;
    case BodyKind::firstTime: body_ = screens_.firstTime(context_); break;
    case BodyKind::error: {
      auto* text = new QLabel(errorText);
      text->setObjectName("BodyText");
      text->setAlignment(Qt::AlignCenter);
      text->setStyleSheet("color: white;");
      body_ = text;
      break;
    }
  }
  // setParent leaves a widget hidden, hence the explicit show() below, even for a screen that was
  // visible when its builder returned it.
  body_->setParent(scaffold_);
  body_->setGeometry(scaffold_->rect());
  body_->show();
  // The buffering indicator is a child of the same scaffold and has to stay above the body.
  body_->lower();
  // The scaffold node takes focus and part in traversal only without the first-run screen.
  scaffold_node_->setCanRequestFocus(kind != BodyKind::firstTime);
  scaffold_node_->setSkipTraversal(kind == BodyKind::firstTime);
}

void MyHomePage::requestScaffoldFocusUnlessFocused() {
  if (!scaffold_node_->hasPrimaryFocus()) scaffold_node_->requestFocus();
}

// Switches to the video body with two refusals: the first-run screen stays unless the caller
// allows its replacement, and an existing video body is kept instead of being built anew. Focus is
// requested after the frame, when the new body is in place.
void MyHomePage::refresh(bool allowFirstTimeReplace) {
  if (!isMounted()) return;
  if (isShowingFirstTime() && !allowFirstTimeReplace) {
    logD("MyHomePageState refresh(): Currently on FirstTime, not auto-replacing with displayVideo()");
    return;
  }
  if (body_kind_ == BodyKind::video) {
    logD("MyHomePageState refresh(): Widget type unchanged (VideoDisplayWrapper), skipping setState");
    return;
  }
  logD("MyHomePageState refresh(): Widget type changed from " + bodyTypeName() +
         " to VideoDisplayWrapper, calling setState");
  setState([this] {
    logD("MyHomePageState refresh() setState: EXECUTING.");
    setBody(BodyKind::video);
    logD("MyHomePageState refresh() setState: FINISHED.");
  });
  addPostFrameCallback([this] { requestScaffoldFocusUnlessFocused(); });
}

// Unlike refresh(), this replaces the first-run screen without being asked to, and the error text
// too: activity in the host means there is something to show. Repeated signals are cheap, because
// a video body is left as it is.
void MyHomePage::dismissLoadingOnActivity() {
  if (!isMounted()) return;
  setState([this] {
    if (body_kind_ == BodyKind::video) return;
    setBody(BodyKind::video);
    logI("_dismissLoadingOnActivity: Media activity detected - switching to displayVideo() and setting full opacity",
           "UI");
  });
}

// Has neither of refresh()'s guards: it replaces the first-run screen and builds a new video body
// even if one is already there.
void MyHomePage::dismissCongratulations() { setState([this] { setBody(BodyKind::video); }); }

// Leaves the current route and, if there are still no providers, puts the first-run screen on top
// again. A missing catalog counts as no providers.
void MyHomePage::returnToMain() {
  context_.navigator().pop();
  if (!ports_.catalog || ports_.catalog->providerCount() == 0) openFirstTime();
}

// Here the first-run screen is a route pushed over the shell, not its body, so body_kind_ and the
// scaffold node's focus flags stay as they were.
void MyHomePage::openFirstTime() {
  if (ports_.host) ports_.host->invoke(player_channel::method::kShowVexelView);
  toolkit::RouteOptions options;
  options.name = "/first_time";
  context_.navigator().push(screens_.firstTime(context_), options);
}

void MyHomePage::restorePlaybackAfterInit() {
  if (ports_.host && !ports_.host->isMasterWindow) {
    logI("initState: Client window detected - will auto-open list_levels after data loads", "INIT");
  }
  // An empty list type means that there is nothing to restore, and the navigation service keeps
  // the value it has.
  if (ports_.playback && !ports_.playback->listType().isEmpty()) {
    logI("initState: Restoring navigation state for list type: " + ports_.playback->listType(), "INIT");
    navigation_.setLastListType(ports_.playback->listType());
  }
  // The playback globals first, then whatever played when the program was
  // last closed (the master window only). The start-up normally began this
  // already, so the picture does not wait for the shell: the shell joins it,
  // and shows the video itself when the launch came before it.
  QPointer<MyHomePage> self(this);
  VideoControl& control = VideoControl::of(context_);
  if (control.restoreAtStartBegun()) logI("initState: Joining the playback restore begun at start-up", "INIT");
  control.restoreAtStart().then(this, [self](const bool& restored) {
    if (!self) return;
    logI(restored ? QStringLiteral("initState: Playback restored.")
                  : QStringLiteral("initState: No valid playback state found to restore."),
         "INIT");
    // This answer alone decides whether the video is shown; `restored` only picks the log line
    // above.
    if (VideoControl::of(self->context_).takeVideoLeftForShell()) self->closeWindowsAndShowVideo();
  });
}

// Works in two steps: the guide is built at once, and 100 ms later the body is chosen from the
// provider count read in the first step. The timer callback runs after the outer try block has
// been left, so it needs one of its own. Both hand the exception to `fail`.
void MyHomePage::performDeferredInitialization() {
  // What the deferred start-up throws is logged and shown as the body, with
  // an empty lists drawer (the lists need what failed to start); the right
  // drawer and the keys stay.
  auto fail = [this](const AppError& error) {
    logE("Error during deferred initialization: " + error.text + "\n" + error.stack);
    if (!isMounted()) return;
    closeDrawer();
    // Only content without a parent is deleted here. Content that still has one is freed with it,
    // and the pointer just moves on to the empty widget.
    if (drawer_content_ && !drawer_content_->parent()) delete drawer_content_.data();
    auto* empty = new QWidget;
    empty->setObjectName("SizedBox");
    drawer_content_ = empty;
    setState([this, text = "Initialization Error: " + error.text] { setBody(BodyKind::error, text); });
  };
  try {
    logI("MyHomePageState _performDeferredInitialization() START", "INIT");
    logI("Initializing experimental components...", "INIT");
    guide_ = screens_.guide ? screens_.guide(context_) : nullptr;
    logI("FocusFailsafeManager already running from initState.", "INIT");
    const int providers = ports_.catalog ? ports_.catalog->providerCount() : 0;
    logI(QString("Using providers loaded in initState. Provider count: %1").arg(providers), "INIT");
    context_.clock().singleShot(toolkit::Millis(100), this, [this, providers, fail] {
      try {
        // The video is the default. With 0 providers and the host playing it stays; with 0
        // providers and nothing playing the first-run screen is chosen; with 2 providers the video
        // stays and background loading starts.
        BodyKind next = BodyKind::video;
        if (providers == 0 && ports_.host && ports_.host->playing.value()) {
          logD("Content is playing, skipping FirstTime check even with empty providers.");
        } else if (providers == 0) {
          logD("No providers found, setting bodyWidget to FirstTime.");
          next = BodyKind::firstTime;
        } else {
          logD("Providers found, starting optimized loading process...");
          QElapsedTimer fast;
          fast.start();
          logD("MyHomePageState: Fast-loading cached data...");
          logD(QString("MyHomePageState: Fast-load completed in %1ms").arg(fast.elapsed()));
          if (ports_.catalog) ports_.catalog->startBackgroundLoading();
        }
        logNav("Building ListLevels drawer widget...");
        // Drawers close before the body changes, otherwise an open one would remain over the
        // first-run screen.
        if (next == BodyKind::firstTime) closeDrawers();
        setState([this, next] { setBody(next); });
        addPostFrameCallback([this, next] {
          if (next == BodyKind::firstTime) {
            // Only the scaffold's own focus goes: the first-run screen inside it keeps its card.
            if (scaffold_node_->hasPrimaryFocus()) scaffold_node_->unfocus();
          } else {
            requestScaffoldFocusUnlessFocused();
          }
        });
        logD("[_performDeferredInitialization END]: Final bodyWidget type set in setState: " + bodyTypeName());
      } catch (...) {
        fail(AppError::fromException(std::current_exception()));
      }
    });
  } catch (...) {
    fail(AppError::fromException(std::current_exception()));
  }
}

// ------------------------------------------------------------------ back, gestures, arrows

void MyHomePage::setGuideEscapeFlag(bool value) {
  // While the flag is set, onWillPop spends a Back press on clearing it instead of opening the
  // left drawer.
  setState([this, value] { guide_escape_flag_ = value; });
  logNav(QString("MyHomePageState: guideEscapeFlag set to %1").arg(value ? "true" : "false"));
}

// Back undoes one layer per press, in this order: left drawer, right drawer, bottom sheet, guide
// flag. With none of them left it opens the left drawer. For example, with the sheet open and the
// flag set, the first press closes the sheet, the second clears the flag and the third opens the
// drawer. The result is false on every path, so Back never leaves the shell.
bool MyHomePage::onWillPop() {
  logNav("MyHomePage _onWillPop: START");
  if (isDrawerOpen()) {
    logNav("MyHomePage _onWillPop: Left drawer is open. Preparing to close.");
    closeDrawer();
    // Focus may have been inside the closing drawer, so it is sent to the scaffold node, whose key
    // handler drives the navigation.
    if (isMounted()) scaffold_node_->requestFocus();
    logNav("MyHomePage _onWillPop: Left drawer close initiated. Returning false.");
    return false;
  }
  if (isEndDrawerOpen()) {
    logNav("MyHomePage _onWillPop: Closing end drawer.");
    closeEndDrawer();
    if (isMounted()) {
      scaffold_node_->requestFocus();
      logNav("[MyHomePage] Cleared SearchList scope node reference and reset endDrawerWidget on end drawer close.");
    }
    logNav("MyHomePage _onWillPop: End drawer close initiated. Returning false.");
    return false;
  }
  if (bs_state_.isOpen()) {
    logNav("MyHomePage _onWillPop: Bottom sheet is open. Calling closeBottomSheet().");
    closeBottomSheet();
    logNav("MyHomePage _onWillPop: Bottom sheet close initiated. Returning false.");
    return false;
  }
  if (guide_escape_flag_) {
    logNav("MyHomePage _onWillPop: Guide escape flag (true) set or guide shown. Resetting flag. Returning false.");
    setGuideEscapeFlag(false);
    return false;
  }
  openDrawer();
  logNav(QString::fromUtf8("MyHomePage _onWillPop: Base UI visible \u2013 opening left drawer instead of exiting."));
  return false;
}

// True only while the plain video is in front. The last test covers routes pushed over the shell,
// such as the sheet's dialogs, which leave the shell's own flags unchanged.
bool MyHomePage::canHandleGlobalGestures() const {
  if (!isMounted() || isShowingFirstTime() || multi_view_on_ || navigation_.isSubScreenActive()) return false;
  if (bs_state_.isOpen() || drawersOpen()) return false;
  return !context_.navigator().canPop();
}

// Narrower than canHandleGlobalGestures: multi-view, sub-screens and routes over the shell do not
// count. The focus failsafe relies on this test, so it still restores lost focus in those states.
bool MyHomePage::isUiCurrentlyBlocked() const { return isShowingFirstTime() || drawersOpen() || bs_state_.isOpen(); }

toolkit::Future<toolkit::Done> MyHomePage::handleLeftArrow() { return nav_handler_->handleLeftArrow(); }
void MyHomePage::handleRightArrow() { nav_handler_->handleRightArrow(); }
void MyHomePage::handleDownArrow() { nav_handler_->handleDownArrow(); }

void MyHomePage::playPause() { VideoControl::of(context_).playPause(); }

// ------------------------------------------------------------------ providers and reset

toolkit::Future<toolkit::Done> MyHomePage::handleCategories() {
  logD("MyHomePageState handleCategories: Using optimized loading path");
  logD("MyHomePageState: Fast-loading cached data...");
  if (ports_.catalog) ports_.catalog->startBackgroundLoading();
  // Ready at once: loading has only been started, and the caller is not told when it ends.
  return toolkit::Future<toolkit::Done>::ready({});
}

// Resets in a fixed order: catalog providers, core, HTTP cache, channel caches, globals, then the
// host's media and the body. The asynchronous steps are chained, so the next one starts only when
// the one before has succeeded. A failure is logged, fails the returned future and skips the rest,
// but what was removed before it stays removed. A missing port counts as a step already done.
toolkit::Future<toolkit::Done> MyHomePage::resetApp() {
  toolkit::Promise<toolkit::Done> promise;
  auto providers_removed =
      ports_.catalog ? ports_.catalog->removeAllProviders() : toolkit::Future<toolkit::Done>::ready({});
  // Shared by the three asynchronous steps. Copies of the promise settle the same future, so
  // whichever step fails can report it.
  auto step_failed = [this, promise](const toolkit::FutureError& error) {
    logE("resetApp: " + QString::fromStdString(error.message));
    promise.fail(error);
  };
  providers_removed.then(
      this,
      [this, promise, step_failed](const toolkit::Done&) {
        logD("resetApp: Cleared provider details");
        // The core keeps its own providers, settings and console sign-ins:
        // without this they stay listed, keep syncing and stay signed in.
        auto core = ports_.coreReset ? ports_.coreReset->resetCore() : toolkit::Future<toolkit::Done>::ready({});
        core.then(
            this,
            [this, promise, step_failed](const toolkit::Done&) {
              QElapsedTimer caches;
              caches.start();
              if (ports_.appReset) ports_.appReset->clearHttpCache();
              logD(QString("resetApp: Cleared native caches in %1 ms").arg(caches.elapsed()));
              QElapsedTimer globals;
              globals.start();
              context_.service<ShellChannelCaches>().clear();
              auto cleared =
                  ports_.appReset ? ports_.appReset->clearGlobals() : toolkit::Future<toolkit::Done>::ready({});
              cleared.then(
                  this,
                  [this, promise, globals](const toolkit::Done&) {
                    logD(QString("resetApp: Cleared globals in %1 ms").arg(globals.elapsed()));
                    // Playback is cleared after the last step that can report failure, so a reset
                    // that fails earlier leaves the current programme running.
                    if (ports_.host) ports_.host->clearMedia();
                    // As on a first start: nothing is left to browse, so the
                    // first-run screen comes at once, not at the next start.
                    closeDrawers();
                    setState([this] { setBody(BodyKind::firstTime); });
                    addPostFrameCallback([this] {
                      // Focus that a widget of the first-run screen has already taken is left
                      // there.
                      if (scaffold_node_->hasPrimaryFocus()) scaffold_node_->unfocus();
                    });
                    promise.complete({});
                  },
                  step_failed);
            },
            step_failed);
      },
      step_failed);
  return promise.future();
}

// ------------------------------------------------------------------ layout

void MyHomePage::rebuild() {
  // Runs on every state change, so the parts below compare before they act: widgets that still
  // match the state are kept, and with them their focus and timers.
  if (!first_build_logged_) {
    first_build_logged_ = true;
    logFocus("MyHomePageState build() started (first time)");
  }
  const QString theme = context_.theme().colors().name;
  // The stored name is empty at the first build, which therefore does not count as a change of
  // theme.
  if (!last_theme_name_.isEmpty() && theme != last_theme_name_) {
    // A new theme rebuilds both drawers from scratch at their next opening.
    if (drawer_content_ && !drawer_content_->parent()) delete drawer_content_.data();
    if (!isDrawerOpen()) drawer_content_ = nullptr;
    if (!isEndDrawerOpen()) resetEndDrawerWidget();
  }
  last_theme_name_ = theme;

  const QString error_text = globals(context_).nativeStoreError.value().value_or(QString());
  banner_->findChild<QLabel*>("BannerText")->setText(error_text);
  banner_->setVisible(!error_text.isEmpty());

  if (bs_state_.isOpen()) {
    const bool live = ports_.playback && ports_.playback->isLiveStream();
    // Needs a URL as well as a stream that is not live. The sheet and its timeout are given `!vod`
    // as their live flag, so with nothing loaded the live rules apply: a compact sheet closes
    // after 2 s, a full-size one after 15 s. A compact sheet over VOD also gets 15 s.
    const bool vod = ports_.playback && !ports_.playback->url().isEmpty() && !live;
    const QString key = screens_.bottomSheetKey(context_);
    // Size and key are stored on the sheet as properties when it is built, and a difference in
    // either replaces it. Going from compact to full size thus creates a new sheet with a new
    // close timer.
    if (!sheet_ || sheet_->property("fullSize").toBool() != bs_state_.fullSize() ||
        sheet_->property("shellSheetKey").toString() != key) {
      if (sheet_) delete sheet_.data();
      // The indexes and the focus area are kept by the shell, so a replacement sheet starts from
      // them. The callbacks lead back here: focus moved, close requested, and user activity, which
      // restarts the timer with at least 15 s.
      SheetBuild build{bs_state_.fullSize(), !vod, bs_state_.openedDueToPause(), history_index_, actions_index_,
                       focus_area_,
                       [this](int index, const QString& area) { updateBottomSheetFocus(index, area); },
                       [this] { closeBottomSheet(); },
                       [this] { bs_state_.resetCloseTimer(context_.clock(), [this] { closeBottomSheet(); }); }};
      sheet_ = screens_.bottomSheet(context_, build);
      sheet_->setProperty("fullSize", bs_state_.fullSize());
      sheet_->setProperty("shellSheetKey", key);
      sheet_->setParent(this);
      sheet_->show();
      // A new sheet starts its close timer; later rebuilds of the shell (the
      // position sampler saves every 5 s) must not keep it open for ever.
      bs_state_.setupCloseTimer(context_.clock(), BottomSheetState::timeoutFor(bs_state_.fullSize(), !vod),
                                [this] { closeBottomSheet(); });
    }
  } else if (sheet_) {
    // sheet_ becomes null by itself when the widget is deleted, so layoutLayers skips it.
    delete sheet_.data();
  }
  layoutLayers();
}

// The order of the raise calls is the stacking order: the sheet lies over the scaffold, multi-view
// over the sheet, then the banner, and the marker on top. Moving a call changes what covers what.
void MyHomePage::layoutLayers() {
  const QRect area = rect();
  scaffold_->setGeometry(area);
  if (body_) body_->setGeometry(scaffold_->rect());
  buffering_->setGeometry(scaffold_->rect());
  buffering_->raise();
  banner_->setGeometry(0, 0, area.width(), kBannerHeight);
  if (sheet_) {
    // A sheet that knows its height takes it; the placeholder gets a share.
    // A fixed height counts too: laid out shorter, the sheet would keep its
    // minimum and hang below the window's bottom edge.
    const int wanted =
        std::max({sheet_->sizeHint().height(), sheet_->minimumSizeHint().height(), sheet_->minimumHeight()});
    // In a window 1080 px high, a full-size sheet gets 486 px and starts at y = 594, and a compact
    // one gets 216 px. A sheet with ownHeight set that wants 300 px gets 300, and one that wants
    // more than the window is cut to 1080.
    const int share = bs_state_.fullSize() ? area.height() * 45 / 100 : area.height() / 5;
    const int height = std::min(area.height(), sheet_->property("ownHeight").toBool() && wanted > 0 ? wanted : share);
    sheet_->setGeometry(0, area.height() - height, area.width(), height);
    sheet_->raise();
  }
  if (multi_view_layer_) {
    multi_view_layer_->setGeometry(area);
    if (multi_view_overlay_) multi_view_overlay_->setGeometry(multi_view_layer_->rect());
    multi_view_layer_->raise();
  }
  banner_->raise();
  marker_->raise();
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  // A resize changes geometry only. Without a rebuild the sheet and its running close timer stay
  // as they are.
  layoutLayers();
}

bool MyHomePage::sheetOpen() const { return bs_state_.isOpen(); }

bool MyHomePage::shellHasProviders() const { return ports_.catalog && ports_.catalog->providerCount() > 0; }

// Gives null when no shell is registered, and also when the registered owner is some other class,
// since qobject_cast checks the type at run time.
MyHomePage* MyHomePage::mounted(toolkit::WindowContext& context) {
  const ShellScreensRef& ref = context.service<ShellScreensRef>();
  return ref.get() ? qobject_cast<MyHomePage*>(ref.owner.data()) : nullptr;
}

void MyHomePage::focusShell() {
  // The request is meant for bodies other than the first-run screen, for which setBody bars this
  // node from taking focus.
  if (scaffold_node_) scaffold_node_->requestFocus();
}

}  // namespace app
