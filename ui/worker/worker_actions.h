#pragma once
// The handlers of the 54 worker actions: each reads its payload, calls its
// store facade (or the core facade) on the worker thread and gives the
// result as a value that can cross to the GUI thread. Failures raise (a
// payload of the wrong type, a store not open, a core failure) and become
// the reply's error text.
#include <QVariant>

#include "worker/native_worker_message.h"
#include "worker/worker_state.h"

namespace app::worker {

QVariant serveAction(WorkerState& state, NativeWorkerAction action, const NativeWorkerPayload& payload);

}  // namespace app::worker
