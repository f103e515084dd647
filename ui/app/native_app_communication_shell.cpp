// The home shell's side of the host window's requests on the main channel:
// the title band's search text fills the shell's search list, and its menu's
// about entry opens the about dialog.
#include "app/player_event_hooks_fill.h"
#include "dialogs/about_dialog.h"
#include "home/main_home_page.h"
#include "ports/search_text_target.h"
#include "services/player_event_hooks.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
constexpr toolkit::Millis kMenuDelay{100};

// After the next frame, unless the search list has gone by then.
void fillSearchList(toolkit::WindowContext& context, QWidget* list, const QString& text, bool setText) {
  QPointer<QWidget> guard(list);
  QMetaObject::invokeMethod(
      list,
      [&context, guard, text, setText] {
        auto* target = dynamic_cast<SearchTextTarget*>(guard.data());
        if (!target) return;
        if (setText) target->setSearchText(text);
        context.clock().singleShot(kMenuDelay, guard, [guard] {
          if (auto* again = dynamic_cast<SearchTextTarget*>(guard.data())) again->requestSearchInputFocus();
        });
      },
      Qt::QueuedConnection);
}

void handleSearchQuery(toolkit::WindowContext& context, const QString& text) {
  MyHomePage* home = MyHomePage::mounted(context);
  if (!home) {
    logW(QStringLiteral("NativeAppCommunication: Cannot handle search - MyHomePageState not available"));
    return;
  }
  if (!home->isEndDrawerOpen()) {
    QWidget* list = home->makeSearchList();
    home->setEndDrawerWidget(list, true);
    if (!text.isEmpty()) fillSearchList(context, list, text, true);
    return;
  }
  if (home->endDrawerIsSearchList() && home->endDrawerContent()) {
    fillSearchList(context, home->endDrawerContent(), text, true);
    return;
  }
  logW(QStringLiteral("NativeAppCommunication: Search text arrived while another end drawer is open"));
}

void handleAbout(toolkit::WindowContext& context) {
  QWidget* root = context.root();
  if (!root) {
    logW(QStringLiteral("NativeAppCommunication: No context available from globals.materialKey"));
    return;
  }
  aboutPop(root);
}

}  // namespace

void addShellRequestHooks(toolkit::WindowContext& context, PlayerEventHooks& hooks) {
  toolkit::WindowContext* window = &context;
  hooks.searchText = [window](const QString& text) { handleSearchQuery(*window, text); };
  hooks.openAbout = [window] { handleAbout(*window); };
}

}  // namespace app
