// The home shell's two drawers: drawer routes on the window's navigator whose
// frame hands the keys its content leaves to the shell's key handler.
#include <QVBoxLayout>

#include "home/main_home_page.h"
#include "home/navigation_handler.h"
#include "navigator/navigator.h"
#include "services/focus_service.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// The frame around a drawer's content: keys its content leaves go to the
// shell's key handler, as they would bubble to the shell's scaffold node.
QWidget* drawerFrame(QWidget* content, NavigationHandler& handler, int width) {
  auto* frame = new QWidget;
  frame->setObjectName("DrawerFrame");
  if (width > 0 && width < QWIDGETSIZE_MAX) frame->setMinimumWidth(width);
  // A content that sizes itself (width 0) paints its own panels.
  if (width > 0) {
    frame->setAutoFillBackground(true);
    frame->setStyleSheet("#DrawerFrame { background: rgba(28, 33, 40, 230); }");
  }
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  content->show();  // after it has its parent: a parentless show makes a window
  auto* node = new toolkit::FocusNode(frame, "DrawerFrame");
  node->setCanRequestFocus(false);
  node->setSkipTraversal(true);
  node->setOnKey([&handler](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return handler.handleKeyEvent(event); });
  return frame;
}
}  // namespace

int MyHomePage::rightDrawerWidth() const {
  const QWidget* root = context_.root();
  return std::max(1, (root ? root->width() : width()) * kRightDrawerPercent / 100);
}

bool MyHomePage::isDrawerOpen() const { return left_drawer_ && left_drawer_->isActive(); }
bool MyHomePage::isEndDrawerOpen() const { return end_drawer_ && end_drawer_->isActive(); }

toolkit::Route* MyHomePage::pushDrawer(QWidget* content, toolkit::DrawerSide side, const QString& name) {
  const bool end = side == toolkit::DrawerSide::End;
  // The browse lists size the left drawer themselves (the whole width for
  // live TV, half of it otherwise); a placeholder keeps the fixed width. The
  // search list fills the window; the menu takes its share of it.
  const bool sized = !end && content->inherits("app::browse::ListLevels");
  const int width = end ? (end_drawer_is_search_ ? QWIDGETSIZE_MAX : rightDrawerWidth()) : sized ? 0 : kLeftDrawerWidth;
  // No scrim: the drawers lie over the video as they are, the lists' panels
  // letting it through a little and the guide's preview showing it whole. A
  // dark barrier under the lists darkened the preview, which is a hole down
  // to the player. The barrier still takes the clicks outside a drawer.
  toolkit::RouteOptions options{toolkit::RouteKind::Drawer, name, side, width, true, Qt::transparent};
  toolkit::Route* route = context_.navigator().push(drawerFrame(content, *nav_handler_, width), options);
  QPointer<QWidget> frame = route->content();
  route->result().then(this, [this, end, frame](const QVariant&) {
    // The content goes now, not with the container's later deletion, so its
    // focus zone is gone before focus is put back.
    delete frame.data();
    onDrawerClosed(end);
  });
  // The content's own scope takes the focus (its remembered or first node).
  if (auto* own = content->findChild<toolkit::FocusNode*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (own->canRequestFocus()) own->requestFocus();
  }
  return route;
}

void MyHomePage::openDrawer() {
  if (isShowingFirstTime() || isDrawerOpen()) return;
  if (!drawer_content_) drawer_content_ = screens_.listLevels(context_);
  left_drawer_ = pushDrawer(drawer_content_, toolkit::DrawerSide::Start, "drawer");
}

void MyHomePage::openEndDrawer() {
  if (isShowingFirstTime() || isEndDrawerOpen()) return;
  if (!end_drawer_widget_) end_drawer_widget_ = makeRightDrawerView();
  end_drawer_ = pushDrawer(end_drawer_widget_, toolkit::DrawerSide::End, "endDrawer");
}

void MyHomePage::closeDrawer() {
  if (isDrawerOpen()) context_.navigator().removeRoute(left_drawer_);
}

void MyHomePage::closeEndDrawer() {
  if (isEndDrawerOpen()) context_.navigator().removeRoute(end_drawer_);
}

void MyHomePage::closeDrawers() {
  closeDrawer();
  closeEndDrawer();
}

void MyHomePage::onDrawerClosed(bool endDrawer) {
  // The drawer's content went with its route; the next opening makes it anew.
  if (endDrawer && !isEndDrawerOpen()) resetEndDrawerWidget();
  // Focus goes to the highest zone still on screen, else to the shell.
  // The lists closed over a video that shows nothing: a black screen alone
  // does not tell a new user where the channels are. Asked a moment later,
  // as a channel chosen in the lists closes them before its start is known.
  if (!endDrawer) {
    context_.clock().singleShot(toolkit::Millis(1500), this, [this] {
      const bool nothing = !ports_.playback || ports_.playback->url().isEmpty();
      if (nothing && isMounted() && !drawersOpen() && !bs_state_.isOpen() && !isShowingFirstTime() &&
          !context_.navigator().canPop()) {
        showToastShort(&context_, QStringLiteral("Nothing playing - press Left to browse channels"));
      }
    });
  }
  addPostFrameCallback([this] {
    if (drawersOpen()) return;
    if (FocusService::nothingHoldsFocus(context_) || scaffold_node_->hasPrimaryFocus()) {
      context_.service<FocusService>().restoreToActiveZone();
    }
  });
}

QWidget* MyHomePage::makeRightDrawerView() {
  end_drawer_is_search_ = false;
  return screens_.rightDrawer(context_);
}

void MyHomePage::resetEndDrawerWidget() {
  const bool was_search = end_drawer_is_search_;
  end_drawer_is_search_ = false;
  if (end_drawer_widget_ && !end_drawer_widget_->parent()) delete end_drawer_widget_.data();
  end_drawer_widget_ = nullptr;  // a new RightDrawerView at the next opening
  if (was_search) logD("[MyHomePage] onEndDrawerChanged: Reset endDrawerWidget to RightDrawerView");
}

void MyHomePage::popAll() {
  toolkit::Navigator& navigator = context_.navigator();
  while (navigator.canPop()) navigator.pop();
}

void MyHomePage::setDisplayGuide() {
  if (!isMounted()) return;
  popAll();
  if (!isDrawerOpen()) openDrawer();
}

QWidget* MyHomePage::openSearchList() {
  if (isEndDrawerOpen() && end_drawer_is_search_) return end_drawer_widget_;
  setEndDrawerWidget(screens_.searchList(context_), true);
  return end_drawer_widget_;
}

QWidget* MyHomePage::searchList() const { return end_drawer_is_search_ ? end_drawer_widget_.data() : nullptr; }

void MyHomePage::setEndDrawerWidget(QWidget* content, bool isSearchList) {
  popAll();
  if (end_drawer_widget_ && !end_drawer_widget_->parent()) delete end_drawer_widget_.data();
  end_drawer_widget_ = content;
  end_drawer_is_search_ = isSearchList;
  openEndDrawer();
  logD(isSearchList ? "[MyHomePage] Stored SearchList scope node: null"
                      : "[MyHomePage] Cleared SearchList scope node reference.");
}

}  // namespace app
