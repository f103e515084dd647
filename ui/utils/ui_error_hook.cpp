#include "utils/ui_error_hook.h"

#include <QDebug>

namespace app {

void UiErrorHook::report(const UiError& error) const {
  if (handler_) {
    handler_(error);
    return;
  }
  presentDefault(error);
}

void UiErrorHook::presentDefault(const UiError& error) {
  qWarning().noquote() << "UI error:" << error.message << "\n" << error.stack;
}

}  // namespace app
