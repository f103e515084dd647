#pragma once
// The two actions the menus call with the app's screen: the add-provider
// dialog (what kind of content to add, then the matching page) and the
// acknowledgements page. Both return at once and act 150 ms later on the
// window's clock, so the menu that called them has finished closing; a
// screen gone before or after that wait only logs (and, before it, toasts).
//
// `appContext` is any widget of the window the dialog and the pages belong
// to; the pages are pushed on that window's navigator, never inside the
// dialog, which is gone by then. GUI thread only.
#include <QString>

class QWidget;

namespace toolkit {
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

class AppMenuActions {
 public:
  static void showAddProviderDialog(QWidget* appContext);
  static void showAcknowledgementsPage(QWidget* appContext);

  // Pushes the community playlists page (its route when registered, else a
  // titled placeholder "Free Streams") as a full-screen dialog route.
  static toolkit::Route* openFreeStreamsPage(toolkit::WindowContext& context);
};

}  // namespace app
