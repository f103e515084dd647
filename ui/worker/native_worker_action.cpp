/*
 * Gives an action's name for logs and error texts, from a table built with the same macro list as
 * the enum, so index and name cannot drift apart.
 */
#include "worker/native_worker_action.h"

#include <array>

namespace app {
namespace {

constexpr std::array<const char*, kNativeWorkerActionCount> kNames = {
#define APP_ACTION_NAME(name) #name,
    APP_NATIVE_WORKER_ACTIONS(APP_ACTION_NAME)
#undef APP_ACTION_NAME
};

#define APP_ACTION_COUNT(name) +1
// Expands to 0 +1 +1 and so on. Without it a list shorter than the count would compile and leave
// null names at the table's end.
static_assert(0 APP_NATIVE_WORKER_ACTIONS(APP_ACTION_COUNT) == kNativeWorkerActionCount);
#undef APP_ACTION_COUNT

}  // namespace

QString actionName(NativeWorkerAction action) {
  const auto index = static_cast<int32_t>(action);
  if (index < 0 || index >= kNativeWorkerActionCount) return {};
  return QString::fromLatin1(kNames[static_cast<size_t>(index)]);
}

QString qualifiedName(NativeWorkerAction action) {
  const QString name = actionName(action);
  return name.isEmpty() ? name : QStringLiteral("NativeWorkerAction.") + name;
}

}  // namespace app
