#include "home/shell_screens.h"

#include <QLabel>
#include <QLayout>
#include <QMetaObject>

#include "ports/search_text_target.h"
#include "services/focus_service.h"
#include "widgets/titled_placeholder.h"
#include "widgets/video_display_wrapper.h"
#include "window_context/window_context.h"

namespace app {

namespace {

class PlaceholderSheet : public SheetView {
 public:
  PlaceholderSheet(toolkit::WindowContext& context, const SheetBuild& build) {
    titlePanel(this, "MyBottomSheet", build.fullSize ? "Playback" : "Now Playing");
    auto* scope = new toolkit::FocusScope(this, "BottomSheetScope");
    auto* controls = new QWidget(this);
    controls->setMinimumSize(10, 10);
    // The layout is used without a test, so it must have been installed before this line; keep
    // titlePanel first.
    layout()->addWidget(controls);
    if (build.live) {
      registerZoneWhileAlive(context, FocusZone::bottomSheet, scope);
      // The live sheet's controls focus themselves once shown.
      auto* node = new toolkit::FocusNode(controls, "LiveSheetFocus");
      QPointer<toolkit::FocusNode> guard(node);
      // Queued, so the request runs from the event loop after the constructor has returned and the
      // sheet can be placed and shown. The guard covers a sheet destroyed before then.
      QMetaObject::invokeMethod(
          node, [guard] { if (guard && guard->canRequestFocus()) guard->requestFocus(); }, Qt::QueuedConnection);
    } else {
      vod_progress_ = new toolkit::FocusNode(controls, "VodProgressFocus");
    }
  }
  // Null for a live sheet, which has no progress control, and also once the node is gone. Callers
  // must allow for it.
  toolkit::FocusNode* vodProgressNode() const override { return vod_progress_; }

 private:
  QPointer<toolkit::FocusNode> vod_progress_;
};

// The search list's stand-in: it shows the text the host's search box sends.
class PlaceholderSearchList : public QWidget, public SearchTextTarget {
 public:
  PlaceholderSearchList() { titlePanel(this, "SearchList", "Search"); }
  void setSearchText(const QString& text) override {
    if (text == searchText) return;
    searchText = text;
    // Looks the label up by name, so titlePanel must have made one called "Title". The text "news"
    // shows as "Search: news", and clearing it brings back "Search".
    findChild<QLabel*>("Title")->setText(text.isEmpty() ? QStringLiteral("Search") : QStringLiteral("Search: ") + text);
  }
  // Only counts the requests; focus does not move.
  void requestSearchInputFocus() override { ++focusRequests; }
  QString searchText;
  int focusRequests = 0;
};

class PlaceholderMultiView : public MultiViewView {
 public:
  PlaceholderMultiView() {
    titlePanel(this, "MultiViewOverlay", "Multiview");
    focusNode = new toolkit::FocusNode(this, "MultiViewFocus");
    keyHandler = [](const toolkit::KeyEvent&) { return toolkit::KeyResult::Ignored; };
  }
};

}  // namespace

// Works on its own copy and fills only empty slots, so screens already plugged in are kept and a
// second pass changes nothing. Afterwards each of the slots below can be called without a test.
HomeShellScreens HomeShellScreens::withPlaceholders(HomeShellScreens s) {
  if (!s.listLevels) {
    s.listLevels = [](toolkit::WindowContext& c) {
      const FocusZone zone = FocusZone::drawer;
      // zone is a local of this lambda, so its address is good only during the call; the helper
      // must read it at once and not keep the pointer.
      return makeTitledPlaceholder(c, "ListLevels", "Browse", &zone);
    };
  }
  if (!s.rightDrawer) {
    s.rightDrawer = [](toolkit::WindowContext& c) {
      const FocusZone zone = FocusZone::endDrawer;
      return makeTitledPlaceholder(c, "RightDrawerView", "Menu", &zone);
    };
  }
  if (!s.searchList) {
    s.searchList = [](toolkit::WindowContext& c) -> QWidget* {
      auto* list = new PlaceholderSearchList;
      registerZoneWhileAlive(c, FocusZone::search, new toolkit::FocusScope(list, "SearchListScope"));
      return list;
    };
  }
  if (!s.bottomSheet) {
    s.bottomSheet = [](toolkit::WindowContext& c, const SheetBuild& b) -> SheetView* { return new PlaceholderSheet(c, b); };
  }
  if (!s.bottomSheetKey) {
    s.bottomSheetKey = [](toolkit::WindowContext&) { return QString(); };
  }
  if (!s.firstTime) {
    // The null pointer says that the welcome screen belongs to no focus zone.
    s.firstTime = [](toolkit::WindowContext& c) { return makeTitledPlaceholder(c, "FirstTime", "Welcome", nullptr); };
  }
  if (!s.videoDisplay) {
    // The default here is the working video wrapper and not a titled panel.
    s.videoDisplay = [](toolkit::WindowContext& c) -> QWidget* { return new VideoDisplayWrapper(c); };
  }
  if (!s.multiView) {
    s.multiView = [](toolkit::WindowContext&) -> MultiViewView* { return new PlaceholderMultiView; };
  }
  return s;
}

}  // namespace app
