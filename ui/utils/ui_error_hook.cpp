/*
 * Hands a reported UI error to the installed handler, or logs message and stack as a warning when
 * none is set.
 */
#include "utils/ui_error_hook.h"

#include "utils/logger.h"

namespace app {

void UiErrorHook::report(const UiError& error) const {
  if (handler_) {
    handler_(error);
    return;
  }
  presentDefault(error);
}

void UiErrorHook::presentDefault(const UiError& error) {
  logW(QStringLiteral("UI error: ") + error.message + QStringLiteral(" \n ") + error.stack);
}

}  // namespace app
