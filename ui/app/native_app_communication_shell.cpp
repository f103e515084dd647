// The host window's own requests on the main channel: its menu, the about
// dialog, the add-provider dialog and the acknowledgements, the title-bar
// search text and its toasts.
#include "appmenu/app_menu_actions.h"
#include "dialogs/about_dialog.h"
#include "home/main_home_page.h"
#include "ports/search_text_target.h"
#include "services/host_requests.h"
#include "services/native_app_communication.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

namespace {
constexpr toolkit::Millis kMenuDelay{100};
constexpr toolkit::Millis kShortToast{2000};
constexpr toolkit::Millis kLongToast{5000};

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
}  // namespace

void NativeAppCommunication::afterMenuDelay(std::function<void()> action) {
  context_.clock().singleShot(kMenuDelay, this, std::move(action));
}

void NativeAppCommunication::handleSearchQuery(const QString& text) {
  MyHomePage* home = MyHomePage::mounted(context_);
  if (!home) {
    logW(QStringLiteral("NativeAppCommunication: Cannot handle search - MyHomePageState not available"));
    return;
  }
  if (!home->isEndDrawerOpen()) {
    QWidget* list = home->makeSearchList();
    home->setEndDrawerWidget(list, true);
    if (!text.isEmpty()) fillSearchList(context_, list, text, true);
    return;
  }
  if (home->endDrawerIsSearchList() && home->endDrawerContent()) {
    fillSearchList(context_, home->endDrawerContent(), text, true);
    return;
  }
  logW(QStringLiteral("NativeAppCommunication: Search text arrived while another end drawer is open"));
}

void NativeAppCommunication::handleAbout() {
  QWidget* root = context_.root();
  if (!root) {
    logW(QStringLiteral("NativeAppCommunication: No context available from globals.materialKey"));
    return;
  }
  QPointer<QWidget> guard(root);
  context_.clock().singleShot(kMenuDelay, this, [guard] {
    if (!guard) {
      logW(QStringLiteral("NativeAppCommunication: Context disposed before aboutPop"));
      return;
    }
    aboutPop(guard.data());
  });
}

void openAppMenuScreen(toolkit::WindowContext& context, bool addProvider) {
  // The app's navigator exists once the home page is its first route; before
  // that (the loading screen) there is nothing to open the screen over.
  MyHomePage* home = MyHomePage::mounted(context);
  if (!home) {
    showToastLong(&context, addProvider ? QStringLiteral("Error: Cannot open Add Provider dialog (context issue).")
                                         : QStringLiteral("Error: Cannot open Acknowledgements (context issue)."));
    return;
  }
  if (addProvider) {
    AppMenuActions::showAddProviderDialog(home);
  } else {
    AppMenuActions::showAcknowledgementsPage(home);
  }
}

void NativeAppCommunication::handleToast(const EncodableValue& value) {
  const auto* map = value.get_if<EncodableMap>();
  if (!map) return;
  const EncodableValue* message = map->find("message");
  const auto* text = message ? message->get_if<std::string>() : nullptr;
  if (!text || text->empty()) return;
  const EncodableValue* shortFlag = map->find("short");
  const auto* flag = shortFlag ? shortFlag->get_if<std::string>() : nullptr;
  const bool isShort = !flag || *flag == "true";
  const QString shown = QString::fromStdString(*text);
  logI(QStringLiteral("NativeAppCommunication: showToast: ") + shown);
  context_.toasts().show(shown, isShort ? kShortToast : kLongToast);
}

}  // namespace app
