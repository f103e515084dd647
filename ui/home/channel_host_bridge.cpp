/*
 * Passes the shell's calls to the host over one method channel. The methods that return a future
 * keep a copy of its promise in the reply callback, which settles it.
 */
#include "home/channel_host_bridge.h"

namespace app {

ChannelHostBridge::ChannelHostBridge(toolkit::messaging::BinaryMessenger& messenger)
    : channel_(messenger, kHostChannelName) {}

void ChannelHostBridge::invoke(const QString& method, const toolkit::codec::EncodableValue& arguments) {
  channel_.invoke_method(method.toStdString(), arguments);
}

toolkit::Future<toolkit::Done> ChannelHostBridge::call(const QString& method,
                                                       const toolkit::codec::EncodableValue& arguments) {
  toolkit::Promise<toolkit::Done> promise;
  // Every reply completes the future, an error as much as a success, so callers learn only that an
  // answer came.
  channel_.invoke_method(method.toStdString(), arguments,
                         [promise](const toolkit::codec::MethodReply&) { promise.complete({}); });
  return promise.future();
}

toolkit::Future<int64_t> ChannelHostBridge::getPosition() {
  toolkit::Promise<int64_t> promise;
  channel_.invoke_method("getPosition", {}, [promise](const toolkit::codec::MethodReply& reply) {
    int64_t position = 0;
    if (reply.kind == toolkit::codec::MethodReply::Kind::success) {
      // The number may arrive in either integer width; another type, or an error reply, leaves 0.
      if (auto* wide = reply.value.get_if<int64_t>()) position = *wide;
      if (auto* narrow = reply.value.get_if<int32_t>()) position = *narrow;
    }
    promise.complete(position);
  });
  return promise.future();
}

}  // namespace app
