#pragma once
// The body of a worker thread: announces its command queue (the handshake,
// sent before the core is loaded), loads the core, then serves commands in
// order until the link is closed. A handler's failure becomes the reply's
// error text and the worker goes on; anything that escapes the serving loop
// ends the thread, reported through `ended` with its text.
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "worker/native_worker.h"
#include "worker/worker_link.h"

namespace app::worker {

struct WorkerEnds {
  // Both are called on the worker thread and must only post to the GUI.
  std::function<void(std::shared_ptr<WorkerLink>)> handshake;
  std::function<void(std::optional<QString> fatalError)> ended;
  NativeWorkerTestHooks hooks;
};

void workerEntrypoint(std::shared_ptr<WorkerLink> link, const WorkerEnds& ends);

// The text of a failure as a reply carries it: "ZenthraException: ...",
// "Bad state: ...", "TypeError: ...", "FormatException: ..." or the plain text.
QString failureText(const std::exception& error);

}  // namespace app::worker
