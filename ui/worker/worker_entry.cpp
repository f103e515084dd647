/*
 * Runs one worker's command loop: it takes commands from the link, passes requests through serve
 * and hands each response to the latest reply route. WorkerState is built only after the
 * handshake, and being local to the try block it is destroyed before `ended` is called.
 */
#include "worker/worker_entry.h"

#include "utils/logger.h"
#include <exception>

#include "worker/worker_actions.h"
#include "worker/worker_state.h"
#include "zenthra/zenthra_exception.h"

namespace app::worker {

QString failureText(const std::exception& error) {
  const QString what = QString::fromUtf8(error.what());
  // toString() already puts "ZenthraException: " in front, so no prefix is added here.
  if (auto* core = dynamic_cast<const zenthra::ZenthraException*>(&error)) return core->toString();
  if (dynamic_cast<const zenthra::StateError*>(&error)) return QStringLiteral("Bad state: ") + what;
  if (dynamic_cast<const zenthra::TypeError*>(&error)) return QStringLiteral("TypeError: ") + what;
  if (dynamic_cast<const zenthra::FormatError*>(&error)) return QStringLiteral("FormatException: ") + what;
  return what;
}

namespace {

NativeWorkerResponse serve(WorkerState& state, const NativeWorkerRequest& request) {
  try {
    // The request's id goes back with success and failure alike, so the reply can be matched to
    // its request.
    return {serveAction(state, request.action, request.payload), std::nullopt, request.id};
  } catch (const std::exception& error) {
    const QString text = failureText(error);
    logW(QStringLiteral("[NativeWorker] Error: ") + text);
    return {QVariant(), text, request.id};
  } catch (...) {
    return {QVariant(), QStringLiteral("unknown failure"), request.id};
  }
}

}  // namespace

void workerEntrypoint(std::shared_ptr<WorkerLink> link, const WorkerEnds& ends) {
  std::optional<QString> fatal;
  try {
    if (ends.hooks.beforeHandshake) ends.hooks.beforeHandshake();
    ends.handshake(link);
    WorkerState state;
    ReplyRoute replyPort;
    while (std::optional<Command> command = link->take()) {
      if (auto* route = std::get_if<ReplyRoute>(&*command)) {
        replyPort = std::move(*route);
        continue;
      }
      const auto& request = std::get<NativeWorkerRequest>(*command);
      // Without a route the request is not even served, so it has no effect on the stores.
      if (!replyPort) continue;
      if (ends.hooks.beforeServe) ends.hooks.beforeServe(request);
      replyPort(serve(state, request));
    }
  } catch (const std::exception& error) {
    fatal = failureText(error);
  } catch (...) {
    fatal = QStringLiteral("unknown failure");
  }
  // `fatal` is still empty after a normal close of the link.
  ends.ended(fatal);
}

}  // namespace app::worker
