/*
 * Asks the host for this window's role and id, and keeps both for the rest of the program. The
 * answer is copied into the object's own fields, and the role is then passed on to the host port.
 * The future completes after either outcome, so start-up code can wait on it without an error
 * branch.
 */
#include "services/window_communication.h"

#include <QPointer>

#include "services/native_app_communication.h"
#include "utils/logger.h"

namespace app {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

toolkit::Future<toolkit::Done> WindowCommunication::initialize(NativeAppCommunication& host) {
  logI(QStringLiteral("WindowCommunication: Initializing..."));
  toolkit::Promise<toolkit::Done> done;
  // The answer may arrive after the host port is gone, so the callback checks this guarded pointer
  // before writing to it.
  QPointer<NativeAppCommunication> client(&host);
  host.getWindowInfo().then(
      nullptr,
      [this, done, client](const EncodableValue& answer) {
        if (const auto* map = std::get_if<EncodableMap>(&answer)) {
          // A missing flag, or one that is not a bool, counts as master. An answer that is not a
          // map leaves the role and id untouched.
          const EncodableValue* master = map->find("isMasterWindow");
          const bool* flag = master ? std::get_if<bool>(master) : nullptr;
          isMasterWindow = flag ? *flag : true;
          if (const EncodableValue* id = map->find("windowId")) {
            // The id may come as text or as a 32- or 64-bit integer; the number 7 and the text "7"
            // both end up as "7".
            if (const auto* text = std::get_if<std::string>(id)) windowId = QString::fromStdString(*text);
            if (const auto* n = std::get_if<int32_t>(id)) windowId = QString::number(*n);
            if (const auto* n = std::get_if<int64_t>(id)) windowId = QString::number(*n);
          }
          logI(QStringLiteral("WindowCommunication: isMasterWindow=%1, windowId=%2")
                   .arg(isMasterWindow ? QStringLiteral("true") : QStringLiteral("false"), windowId));
          logI(isMasterWindow ? QStringLiteral("WindowCommunication: This is the master window")
                              : QStringLiteral("WindowCommunication: This is a client window - will load its own data"));
        }
        // The shell and the playback restore read the role from the host port.
        if (client) client->isMasterWindow = isMasterWindow;
        done.complete({});
      },
      [this, done](const toolkit::FutureError& error) {
        logE(QStringLiteral("WindowCommunication: Error during initialization: ") +
             QString::fromStdString(error.message));
        isMasterWindow = true;
        done.complete({});
      });
  return done.future();
}

}  // namespace app
