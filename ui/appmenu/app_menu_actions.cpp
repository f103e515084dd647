/*
 * Opens the Add Provider dialog, the free streams page and the acknowledgements page. A request
 * that comes with a widget looks up the window's context, waits 150 ms and looks it up again,
 * since the widget may have gone in the meantime. In the dialog, a chosen row first removes the
 * dialog's route and then runs its own step on the window, which pushes a page or opens the Plex
 * dialog. Callbacks that run later hold guarded pointers to the window or the widget and test them
 * before use.
 */
#include "appmenu/app_menu_actions.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "clock/clock.h"
#include "dialogs/focusable_dialog_option.h"
#include "drawer/drawer_environment.h"
#include "focus/focus_node.h"
#include "free_streams/free_streams_page.h"
#include "minidoc/acknowledgements_page.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "plex/plex_server_dialogs.h"
#include "providers/provider_pages.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "widgets/dialog_frame.h"
#include "window_context/window_context.h"

namespace app {

namespace {

constexpr char32_t kMovieIcon = 0xe02c;
constexpr toolkit::Millis kMenuSettle{150};

// The add-provider dialog keeps to the window: at most 480 wide and 32 less
// than the window, and as high as its rows or the window less its margins.
class AddProviderFrame : public DialogFrame {
 public:
  AddProviderFrame(QWidget* content, const std::vector<DialogButton>& buttons, toolkit::WindowContext& window)
      : DialogFrame("Add Provider", content, buttons), window_(&window) {
    setObjectName("AddProviderDialog");
    setMinimumWidth(0);
  }
  // The width ignores the content; the height is the content's, cut to the window. A window of
  // 1280 by 720 gives 480 wide and at most 720 - 32 = 688 high. One of 800 by 480 is landscape and
  // under 600, so the margin drops to 8 and 464 is left. A portrait one of 400 by 800 gives 400 -
  // 32 = 368 wide.
  QSize sizeHint() const override {
    const QSize natural = DialogFrame::sizeHint();
    // The context may be destroyed before this widget; the guarded pointer is then null and a
    // fixed size takes its place.
    const QSize screen = window_ ? window_->root()->size() : QSize(1920, 1080);
    const bool landscape = screen.width() > screen.height();
    const int vertical = landscape && std::min(screen.width(), screen.height()) < 600 ? 8 : 16;
    return {std::max(0, std::min(480, screen.width() - 32)),
            std::max(0, std::min(natural.height(), screen.height() - 2 * vertical))};
  }

 private:
  QPointer<toolkit::WindowContext> window_;
};

// Pushes `page` (built on the app's window) once the dialog is gone.
void navigateAfterDialog(toolkit::WindowContext& window, const QString& typeName, const QString& route) {
  logI("AppMenuActions: Navigating to " + typeName);
  window.navigator().pushNamed(route);
}

void showDialog(toolkit::WindowContext& window) {
  QPointer<toolkit::WindowContext> app(&window);
  // The rows and the Cancel button need close before pushDialog has returned a route, so they
  // share a holder that the last statement fills.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  auto close = [route] {
    // Names this route instead of popping whatever is on top. Once the route is destroyed the
    // guarded pointer is null, and a further press does nothing.
    if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route);
  };
  struct Row {
    const char* label;
    char32_t icon;
    const char* chosen;
    const char* closed;
    std::function<void(toolkit::WindowContext&)> then;
  };
  const std::vector<Row> rows = {
      {"XStream API", 0, "XStream API selected - closing dialog", "Dialog closed, navigating to AddXstream",
       [](toolkit::WindowContext& w) { navigateAfterDialog(w, "AddXstream", kAddXstreamRoute); }},
      {"M3U URL", 0, "M3U URL selected - closing dialog", "Dialog closed, navigating to AddM3U",
       [](toolkit::WindowContext& w) { navigateAfterDialog(w, "AddM3U", kAddM3uRoute); }},
      {"HDHomeRun Tuner", 0, "HDHomeRun selected - closing dialog", "Dialog closed, navigating to AddHomerun",
       [](toolkit::WindowContext& w) { navigateAfterDialog(w, "AddHomerun", kAddHomerunRoute); }},
      {"Free Streams", 0, "Free Streams selected - closing dialog", "Dialog closed, navigating to FreeStreamsPage",
       [](toolkit::WindowContext& w) {
         logI("AppMenuActions: Navigating to FreeStreamsPage");
         AppMenuActions::openFreeStreamsPage(w);
       }},
      {"Plex", kMovieIcon, "Plex selected - closing dialog", "Dialog closed, opening Plex setup/servers dialog",
       [](toolkit::WindowContext& w) { showPlexPreviewDialog(w); }},
  };
  auto* list = new QWidget;
  list->setObjectName("AddProviderOptions");
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("AddProviderScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  bool first = true;
  for (const Row& row : rows) {
    // The rows vector dies when showDialog returns, before the user can choose, so the callback
    // holds copies and no reference to row.
    auto then = row.then;
    QString chosen = QString::fromLatin1(row.chosen);
    QString closed = QString::fromLatin1(row.closed);
    auto* option = new FocusableDialogOption(
        QString::fromLatin1(row.label),
        [app, close, then, chosen, closed] {
          logI(chosen);
          close();
          logI(closed);
          if (app) then(*app);
        },
        first, row.icon);
    first = false;
    // Focus can land on a row that is scrolled out of sight; it is then brought into view with a
    // vertical margin of 8. With scroll as the receiver, the connection ends when the scroll area
    // is destroyed.
    QObject::connect(option->node(), &toolkit::FocusNode::focusChanged, scroll, [scroll, option](bool has) {
      if (has) scroll->ensureWidgetVisible(option, 0, 8);
    });
    column->addWidget(option);
  }
  scroll->setWidget(list);
  scroll->setMinimumHeight(0);
  // The rows' natural height, so the frame asks for no more than it needs.
  scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // setFixedHeight sets both bounds. The minimum is then lowered to 48, so a low window can
  // squeeze the area and let it scroll, while the rows' height stays the maximum.
  scroll->setFixedHeight(list->sizeHint().height());
  scroll->setMinimumHeight(48);
  scroll->setMaximumHeight(list->sizeHint().height());
  auto* frame = new AddProviderFrame(scroll, {{"Cancel", close, false}}, window);
  *route = pushDialog(window, frame, "AddProviderDialog");
}

}  // namespace

// When pushNamed gives no route, a placeholder is pushed under the same route name, and the caller
// gets the route of that second push.
toolkit::Route* AppMenuActions::openFreeStreamsPage(toolkit::WindowContext& context) {
  if (toolkit::Route* page = context.navigator().pushNamed(kFreeStreamsRoute)) return page;
  toolkit::RouteOptions options{toolkit::RouteKind::Page, kFreeStreamsRoute};
  return context.navigator().push(makePlaceholderPage(context, "FreeStreamsPage", {}), options);
}

// A null or detached widget is answered at once with a log line and a toast. If the widget goes
// during the wait, only the log tells of it.
void AppMenuActions::showAddProviderDialog(QWidget* appContext) {
  toolkit::WindowContext* window = appContext ? toolkit::WindowContext::of(appContext) : nullptr;
  if (!window) {
    logI("AppMenuActions.showAddProviderDialog: appContext is not mounted. Cannot show dialog.");
    showToastShort(nullptr, "Error: Cannot open Add Provider dialog (context issue).");
    return;
  }
  QPointer<QWidget> screen(appContext);
  window->clock().singleShot(kMenuSettle, window, [screen] {
    toolkit::WindowContext* now = screen ? toolkit::WindowContext::of(screen) : nullptr;
    if (!now) {
      logI("AppMenuActions.showAddProviderDialog: appContext became unmounted during delay.");
      return;
    }
    showDialog(*now);
  });
}

void AppMenuActions::showAcknowledgementsPage(QWidget* appContext) {
  toolkit::WindowContext* window = appContext ? toolkit::WindowContext::of(appContext) : nullptr;
  if (!window) {
    logI("AppMenuActions.showAcknowledgementsPage: appContext is not mounted. Cannot push page.");
    showToastShort(nullptr, "Error: Cannot open Acknowledgements (context issue).");
    return;
  }
  // A bare widget pointer would dangle if the screen were destroyed within the 150 ms, so the
  // callback gets a guarded one and finds the context anew.
  QPointer<QWidget> screen(appContext);
  window->clock().singleShot(kMenuSettle, window, [screen] {
    toolkit::WindowContext* now = screen ? toolkit::WindowContext::of(screen) : nullptr;
    if (!now) {
      logI("AppMenuActions.showAcknowledgementsPage: appContext became unmounted during delay.");
      return;
    }
    AcknowledgementsPage::open(*now);
  });
}

}  // namespace app
