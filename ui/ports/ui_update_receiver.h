#pragma once
// The window's receiver of the catalogue's UI update notifications: the home
// shell sets it while mounted, the catalogue's notifier calls it.
#include <functional>

#include <QString>

namespace app {

// The window's receiver of the catalogue's UI update notifications.
struct UiUpdateReceiver {
  std::function<void(const QString& type, const QString& identifier)> receiver;
};

}  // namespace app
