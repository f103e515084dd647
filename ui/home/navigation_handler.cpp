/*
 * Turns keys on the home shell into actions: opening and closing the drawers and the playback
 * sheet, playing and pausing, and toggling full screen. A left press first tries to reopen the
 * last movie or series category as a grid, which needs an asynchronous catalogue fetch, and falls
 * back to the browse drawer or guide when that does not apply. Back closes one open panel, or else
 * acts as left. Decisions are made from the shell's current state at the time of the call, and
 * asynchronous results are passed on through promises.
 */
#include "home/navigation_handler.h"

#include <QPointer>

#include "browse/grid_streams_arguments.h"
#include "home/main_home_page.h"
#include "navigator/navigator.h"
#include "player_channel/player_channel.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
QString gridPageName() { return QStringLiteral("/grid_streams"); }

// The grid until its screen is plugged in: the provider and what it would select.
QWidget* gridPlaceholder(const GridStreamsArguments& arguments) {
  auto* page = new QWidget;
  page->setObjectName("GridStreams");
  page->setProperty("selectedId", arguments.initialStreamId.value_or(QString()));
  new toolkit::FocusScope(page, "GridStreamsScope");
  return page;
}
}  // namespace

NavigationHandler::NavigationHandler(MyHomePage& shell, toolkit::FocusNode* scaffoldNode)
    : shell_(shell), scaffold_node_(scaffoldNode) {}

// Prefers the shell mounted in this context and falls back to the handler's own shell when none is
// mounted. Fetch it anew for each operation and do not store it, since the mounted shell can
// change.
BottomSheetState& NavigationHandler::bsState() {
  MyHomePage* mounted = MyHomePage::mounted(shell_.context());
  return mounted ? mounted->bsState() : shell_.bsState();
}

bool NavigationHandler::liveStream() const {
  return shell_.ports().playback && shell_.ports().playback->isLiveStream();
}

void NavigationHandler::showVexelView() {
  if (shell_.ports().host) shell_.ports().host->invoke(player_channel::method::kShowVexelView);
}

void NavigationHandler::setSearchListScopeNode() {
  logI("[NavigationHandler] Cleared SearchList scope node: null");
}

// The order of the checks is the rule here. Multi-view gets every key, back and F11 work even with
// panels open, then open drawers and sheets keep their own keys, and only what is left acts on the
// bare video. Ignored leaves the key for others to handle.
toolkit::KeyResult NavigationHandler::handleKeyEvent(const toolkit::KeyEvent& event) {
  using toolkit::KeyResult;
  if (shell_.isMounted() && shell_.multiViewOn()) return KeyResult::Ignored;
  const bool down = event.phase == toolkit::KeyPhase::Down;
  if (down && toolkit::isBackKey(event.key)) {
    // The returned future is not waited for; the key counts as handled even if back leads to a
    // fetch that is still running.
    handleBackKey();
    return KeyResult::Handled;
  }
  if (down && event.key == Qt::Key_F11) {
    if (shell_.ports().host) shell_.ports().host->invoke(player_channel::method::kToggleFullscreen);
    return KeyResult::Handled;
  }
  if (shell_.isEndDrawerOpen() || shell_.isDrawerOpen()) return KeyResult::Ignored;
  BottomSheetState& sheet = bsState();
  // Only a live stream's small sheet lets keys through to the video. Down then swaps it for the
  // full sheet, while right is used up without effect because handleRightArrow refuses to open the
  // menu over a sheet.
  if (sheet.isOpen() && (sheet.fullSize() || !liveStream())) return KeyResult::Ignored;
  if (!down) return KeyResult::Ignored;
  switch (event.key) {
    case Qt::Key_Left: handleLeftArrow(); return KeyResult::Handled;
    case Qt::Key_Right: handleRightArrow(); return KeyResult::Handled;
    case Qt::Key_Down: handleDownArrow(); return KeyResult::Handled;
    default: break;
  }
  if (event.key == Qt::Key_Space || toolkit::isSelectKeyEvent(event)) {
    shell_.playPause();
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// Closes one thing per press. With the left drawer and the sheet both open, the first press closes
// the drawer and the second the sheet.
toolkit::Future<bool> NavigationHandler::handleBackKey() {
  if (shell_.isDrawerOpen()) {
    shell_.closeDrawer();
  } else if (shell_.isEndDrawerOpen()) {
    shell_.closeEndDrawer();
    // Focus is handed to the scaffold so that the next key reaches the shell and not the menu that
    // has just closed.
    if (scaffold_node_) scaffold_node_->requestFocus();
    setSearchListScopeNode();
  } else if (bsState().isOpen()) {
    if (MyHomePage* mounted = MyHomePage::mounted(shell_.context())) mounted->closeBottomSheet();
  } else {
    QPointer<MyHomePage> guard(&shell_);
    toolkit::Promise<bool> promise;
    // Success and failure both complete with true, because the answer says that back was consumed,
    // not that the left action worked.
    handleLeftArrow().then(
        &shell_, [promise](const toolkit::Done&) { promise.complete(true); },
        [promise](const toolkit::FutureError&) { promise.complete(true); });
    return promise.future();
  }
  return toolkit::Future<bool>::ready(true);
}

void NavigationHandler::handleRightArrow() {
  // handleKeyEvent has already tested the drawers, but callers that come in directly have not.
  if (shell_.drawersOpen()) return;
  if (bsState().isOpen()) {
    logNav("handleRightArrow: Suppressing right drawer as bottom sheet is open");
    return;
  }
  showVexelView();
  shell_.openEndDrawer();
}

void NavigationHandler::handleDownArrow() {
  if (shell_.drawersOpen()) return;
  BottomSheetState& sheet = bsState();
  if (sheet.isOpen() && sheet.fullSize()) return;
  MyHomePage* mounted = MyHomePage::mounted(shell_.context());
  // A small sheet is closed and a full one opened afresh; a sheet that is already full has
  // returned above.
  if (sheet.isOpen() && mounted) mounted->closeBottomSheet();
  shell_.popAll();
  showVexelView();
  shell_.openBottomSheet(true, true);
}

// Completes once it is settled what opens. A false from the grid attempt opens the drawer or
// guide, while a failed fetch fails this future and opens neither.
toolkit::Future<toolkit::Done> NavigationHandler::handleLeftArrow() {
  logNav("*** handleLeftArrow CALLED ***");
  if (!shell_.context().service<ShellScreensRef>().get()) return toolkit::Future<toolkit::Done>::ready({});
  toolkit::Promise<toolkit::Done> promise;
  handleDirectVodSeriesNavigation().then(
      &shell_,
      [this, promise](const bool& opened) {
        if (!opened) openDrawerOrGuide();
        promise.complete({});
      },
      [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

void NavigationHandler::openDrawerOrGuide() {
  showVexelView();
  BottomSheetState& sheet = bsState();
  // A full sheet stays in front and stops the guide; a small one is closed to make way for it.
  if (sheet.isOpen() && sheet.fullSize()) return;
  if (sheet.isOpen()) shell_.closeBottomSheet();
  if (!shell_.isEndDrawerOpen()) shell_.setDisplayGuide();
}

// Each early false means that the grid does not apply and lets handleLeftArrow fall back. True
// means that the items have arrived and the page is scheduled, not that it is already on screen.
toolkit::Future<bool> NavigationHandler::handleDirectVodSeriesNavigation() {
  auto& navigation = globals(shell_.context()).navigationService();
  ShellCatalog* catalog = shell_.ports().catalog;
  const QString type = navigation.lastListType();
  const GridKind kind = type == "series" ? GridKind::series : GridKind::vods;
  // The type must be tested here, because kind alone is not enough: a last list type of "channels"
  // would also have come out as vods above.
  if ((type != "vods" && type != "series") || navigation.currentProviderName().isEmpty() ||
      navigation.currentCategoryIndex().isEmpty() || !catalog || !catalog->vodSeriesReady()) {
    return toolkit::Future<bool>::ready(false);
  }
  if (!catalog->hasCatalogClient()) return toolkit::Future<bool>::ready(false);
  auto category = catalog->findCategory(kind, navigation.currentProviderName(), navigation.currentCategoryIndex());
  if (!category) return toolkit::Future<bool>::ready(false);
  const QString selected =
      (kind == GridKind::vods ? navigation.lastVodStreamId() : navigation.lastSeriesId()).value_or(QString());
  // The provider and the selection are copied before the fetch, so the grid matches the category
  // asked for even if the user browses elsewhere meanwhile.
  const QString provider = navigation.currentProviderName();
  // The grid is titled with the current category's name: it is this
  // category's, not the one of another list type browsed last.
  navigation.setCurrentCategoryName(category->name.isEmpty() ? std::nullopt : std::optional<QString>(category->name));

  toolkit::Promise<bool> promise;
  catalog->fetchPage(kind, *category, category->itemCount)
      .then(
          &shell_,
          [this, promise, kind, selected, provider](const QList<GridItem>& items) {
            // Panels are closed only once the items are here, so a failed fetch leaves the screen
            // as it was.
            shell_.closeDrawers();
            shell_.closeBottomSheet();
            GridStreamsArguments arguments;
            for (const GridItem& item : items) {
              // One of the two argument lists is filled, according to kind; the other stays empty.
              if (kind == GridKind::vods) {
                catalog::XStream movie;
                movie.name = item.name;
                movie.streamId = item.id;
                movie.streamIcon = item.icon;
                movie.categoryId = item.categoryId;
                movie.streamType = item.streamType;
                movie.dbId = item.dbId;
                arguments.streams.append(movie);
              } else {
                catalog::XSeriesInfo series;
                series.name = item.name;
                series.seriesId = item.id;
                series.cover = item.icon;
                series.categoryId = item.categoryId;
                // JSON numbers are doubles, exact for whole numbers up to 9007199254740992. An
                // item without a database id leaves the field at its default.
                if (item.dbId) series.dbId = QJsonValue(double(*item.dbId));
                arguments.series.append(series);
              }
            }
            arguments.currentProviderName = provider;
            // Both ids get the same value; the one that matters is the one belonging to the list
            // filled above.
            arguments.initialStreamId = selected;
            arguments.initialSeriesId = selected;
            arguments.popWithResult = true;
            QPointer<MyHomePage> guard(&shell_);
            shell_.context().clock().singleShot(toolkit::Millis(100), &shell_, [this, guard, arguments] {
              // The shell can be unmounted or destroyed during the 100 ms wait, so both are
              // checked before anything is pushed.
              if (!guard || !guard->isMounted()) return;
              toolkit::Navigator& navigator = shell_.context().navigator();
              const QVariant packed = QVariant::fromValue(arguments);
              toolkit::Route* route = navigator.pushNamed(gridPageName(), packed);
              // A null route is taken to mean that the name has no page. The placeholder goes in
              // under the same name, and route can then be used below without a test.
              if (!route) {
                toolkit::RouteOptions options;
                options.name = gridPageName();
                route = navigator.push(gridPlaceholder(arguments), options);
              }
              route->result().then(&shell_, [this](const QVariant& result) {
                // Only a result that is true brings the drawer or guide back; leaving the grid
                // with no result shows the bare video.
                if (result.isValid() && result.toBool()) openDrawerOrGuide();
              });
            });
            promise.complete(true);
          },
          [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

}  // namespace app
