#pragma once
// The home shell: the one screen that stays mounted for the whole life of a
// window's UI. Over the transparent video it shows the body (a placeholder,
// then the video display, the first-run screen or an error text), the left
// drawer (the browse lists, "the guide"), the right drawer (the menu, or the
// search list while a search runs), the playback bottom sheet (full size or
// compact), the multiview layer and the native store error banner.
//
// Keys that no focused element takes bubble to the shell's scaffold node,
// whose handler is `NavigationHandler::handleKeyEvent`: television-style
// arrows, select and back, where back never leaves the program.
//
// Drawers are drawer routes on the window's navigator; their content sits in
// a frame whose node hands unhandled keys to the same handler, so back and
// F11 work inside them too. The sheet and the multiview layer are layers of
// the shell itself.
//
// Ownership: the shell owns its two focus nodes, the sheet state, the key
// handler and the focus fail-safe; it borrows the window's context and the
// ports, which must outlive it (the window's start-up owns them). It is
// registered as the window's `ShellScreensRef` from construction until
// destruction. Build it as the navigator's root page. GUI-thread only.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <memory>

#include "clock/clock.h"
#include "focus/focus_node.h"
#include "home/bottom_sheet_state.h"
#include "home/shell_screens.h"
#include "navigator/route.h"
#include "notify/change_notifier.h"
#include "ports/shell_ports.h"
#include "ports/shell_screens.h"
#include "ports/ui_update_receiver.h"
#include "utils/app_lifecycle.h"
#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class BufferingIndicator;
class FocusFailsafeManager;
class MyHomePage;
class NavigationHandler;
class NavigationService;

// The window's channel lists for the guide, filled once from the catalogue.
struct ShellChannelCaches {
  QList<ShellChannel> completeChannelList;
  QList<int64_t> completeChannelIdList;
  QList<ShellChannel> favoriteChannelList;
  QList<int64_t> favoriteChannelIdList;
  void clear() {
    completeChannelList.clear();
    completeChannelIdList.clear();
    favoriteChannelList.clear();
    favoriteChannelIdList.clear();
  }
};

enum class BodyKind { placeholder, video, firstTime, error };

class MyHomePage : public toolkit::View, public ShellScreens {
  Q_OBJECT
 public:
  static constexpr int kLeftDrawerWidth = 420;
  // The right drawer takes 40 % of the window's width.
  static constexpr int kRightDrawerPercent = 40;
  int rightDrawerWidth() const;

  MyHomePage(toolkit::WindowContext& context, ShellPorts ports, HomeShellScreens screens = {},
             QWidget* parent = nullptr);
  ~MyHomePage() override;

  // The window's mounted shell, or null.
  static MyHomePage* mounted(toolkit::WindowContext& context);

  // Body.
  void refresh(bool allowFirstTimeReplace = false);
  void dismissCongratulations();
  void returnToMain() override;
  void openFirstTime();
  BodyKind bodyKind() const { return body_kind_; }
  QWidget* bodyWidget() const { return body_; }
  BufferingIndicator* bufferingIndicator() const { return buffering_; }
  QString bodyTypeName() const;

  // Drawers (the scaffold's, through the window's navigator).
  bool isDrawerOpen() const override;
  bool isEndDrawerOpen() const override;
  void openDrawer() override;
  void openEndDrawer();
  void closeDrawer() override;
  void closeEndDrawer() override;
  void closeDrawers();
  void popAll();
  void setDisplayGuide();
  // Makes `content` the right drawer's content and opens it; `isSearchList`
  // marks the search list.
  void setEndDrawerWidget(QWidget* content, bool isSearchList = false) override;
  // A new search list as the end drawer's content (the open one when the
  // end drawer already holds a search); the search list shown, else null.
  QWidget* openSearchList() override;
  QWidget* searchList() const;
  QWidget* drawerContent() const { return drawer_content_; }
  QWidget* endDrawerContent() const { return end_drawer_widget_; }
  // True while the open right drawer holds the search list.
  bool endDrawerIsSearchList() const { return end_drawer_is_search_ && isEndDrawerOpen(); }
  // A new search list from the shell's search slot (not yet placed).
  QWidget* makeSearchList() override { return screens_.searchList(context_); }

  // Bottom sheet.
  void openBottomSheet(bool fullSize, bool fromUserInteraction = false, bool openedDueToPause = false);
  void closeBottomSheet();
  void updateBottomSheetFocus(int index, const QString& area);
  BottomSheetState& bsState() { return bs_state_; }
  SheetView* sheetWidget() const { return sheet_; }
  int historyIndex() const { return history_index_; }
  int actionsIndex() const { return actions_index_; }
  const QString& focusArea() const { return focus_area_; }
  void closeWindowsAndShowVideo();

  // Multiview.
  void enableMultiViewMode() override;
  void disableMultiViewMode() override;
  bool multiViewOn() const { return multi_view_on_; }
  MultiViewView* multiViewOverlay() const { return multi_view_overlay_; }

  // Back and gestures.
  void setGuideEscapeFlag(bool value) override;
  bool guideEscapeFlag() const { return guide_escape_flag_; }
  // A pop attempt on the root page (the platform's back request, the web
  // remote's pop): closes what is open, never pops.
  bool onWillPop();
  bool canHandleGlobalGestures() const;
  toolkit::Future<toolkit::Done> handleLeftArrow() override;
  void handleRightArrow() override;
  void handleDownArrow() override;
  void playPause();

  // Providers and reset.
  toolkit::Future<toolkit::Done> handleCategories() override;
  toolkit::Future<toolkit::Done> resetApp() override;

  // Lifecycle, catalogue updates and monitors.
  void didChangeAppLifecycleState(AppLifecycleState state);
  void handleUIUpdate(const QString& type, const QString& identifier);
  void guideRebuild(bool flag);
  void addChannelsToCaches(const QString& provider, const QList<int64_t>& favorites);
  QList<int64_t> getFavorites() const;
  const QSet<QString>& pendingEpgUpdates() const { return pending_epg_updates_; }
  void monitorAndCleanupImageCache();
  void testKeyEventResponsiveness();

  toolkit::WindowContext& context() const { return context_; }
  const ShellPorts& ports() const { return ports_; }
  toolkit::FocusNode* scaffoldNode() const { return scaffold_node_; }
  NavigationHandler& navHandler() { return *nav_handler_; }
  FocusFailsafeManager& focusFailsafe() { return *focus_failsafe_; }
  bool isShowingFirstTime() const { return body_kind_ == BodyKind::firstTime; }
  bool isUiCurrentlyBlocked() const;

 protected:
  // What the features ask of the shell under the port's own names.
  ShellHost* shellHost() const override { return ports_.host; }
  bool sheetOpen() const override;
  void openSheet(bool fullSize, bool fromUserInteraction, bool openedDueToPause) override {
    openBottomSheet(fullSize, fromUserInteraction, openedDueToPause);
  }
  void closeSheet() override { closeBottomSheet(); }
  void closeShellDrawers() override { closeDrawers(); }
  void refreshShell(bool allowFirstTimeReplace) override { refresh(allowFirstTimeReplace); }
  bool shellHasProviders() const override;
  bool sheetFullSize() const override { return bs_state_.fullSize(); }
  bool shellMultiViewOn() const override { return multiViewOn(); }
  void focusShell() override;
  void showVideo() override { closeWindowsAndShowVideo(); }

  void resizeEvent(QResizeEvent* event) override;
  void rebuild() override;

 private:
  void setBody(BodyKind kind, const QString& errorText = {});
  void performDeferredInitialization();
  void restorePlaybackAfterInit();
  void requestScaffoldFocusUnlessFocused();
  toolkit::Route* pushDrawer(QWidget* content, toolkit::DrawerSide side, const QString& name);
  void onDrawerClosed(bool endDrawer);
  void resetEndDrawerWidget();
  QWidget* makeRightDrawerView();
  void layoutLayers();
  void dismissLoadingOnActivity();
  void handlePrepareForPiP();
  void savePlaybackStateForScreenSaver();
  void handleCategoriesLoaded();
  void handleChannelUpdate(const QString& identifier);
  void scheduleDeferredEpgRefresh();
  void refreshBrowseLists();
  void removeListeners();

  toolkit::WindowContext& context_;
  ShellPorts ports_;
  HomeShellScreens screens_;
  NavigationService& navigation_;

  QPointer<QWidget> body_;
  BodyKind body_kind_ = BodyKind::placeholder;
  QPointer<QWidget> end_drawer_widget_;
  bool end_drawer_is_search_ = false;
  QPointer<QWidget> drawer_content_;
  QPointer<toolkit::Route> left_drawer_;
  QPointer<toolkit::Route> end_drawer_;
  toolkit::FocusNode* scaffold_node_ = nullptr;
  QWidget* scaffold_ = nullptr;   // body and buffering layer
  BufferingIndicator* buffering_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* marker_ = nullptr;     // the 1 × 1 box at the top-left corner
  QString last_theme_name_;
  BottomSheetState bs_state_;
  QPointer<SheetView> sheet_;
  std::unique_ptr<NavigationHandler> nav_handler_;
  std::unique_ptr<FocusFailsafeManager> focus_failsafe_;
  QSet<QString> pending_epg_updates_;
  bool epg_refresh_scheduled_ = false;
  std::function<void(bool)> guide_;  // the guide instance's rebuild, once made
  int history_index_ = -1;
  int actions_index_ = -1;
  QString focus_area_ = QStringLiteral("none");
  bool guide_escape_flag_ = false;
  bool multi_view_on_ = false;
  QPointer<MultiViewView> multi_view_overlay_;
  QWidget* multi_view_layer_ = nullptr;
  toolkit::FocusNode* multi_view_capture_node_ = nullptr;
  toolkit::Timer image_monitor_;
  // One pending opening of the compact sheet after the video is shown: a
  // start closes the windows twice (the list, then the launch), and each
  // call restarts it, so the sheet opens once.
  toolkit::Timer sheet_after_video_;
  std::vector<QMetaObject::Connection> listeners_;
  bool first_build_logged_ = false;
};

}  // namespace app

