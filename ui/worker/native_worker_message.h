#pragma once
// The two messages of the worker protocol. Both travel between the GUI thread
// and the window's worker thread by value: payloads and results are Qt value
// types (implicitly shared, safe to hand across threads), never objects of
// either side and never a native handle.
#include <cstdint>
#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "worker/native_worker_action.h"

namespace app {

// Payload values are texts (QString), 64-bit integers (qint64, int also
// accepted), booleans, date-times (QDateTime) or null (an invalid QVariant or
// std::nullptr_t). Keys a handler does not read are ignored.
using NativeWorkerPayload = QVariantMap;

struct NativeWorkerRequest {
  NativeWorkerAction action;
  NativeWorkerPayload payload;
  // Unique per request of one worker; the reply names it.
  uint64_t id = 0;
};

// `result`: null, bool, qint64, QString, or QVariantList / QVariantMap of
// these; `true` for actions without a result. `error` is set on failure,
// when `result` is null.
struct NativeWorkerResponse {
  QVariant result;
  std::optional<QString> error;
  uint64_t id = 0;
};

}  // namespace app
