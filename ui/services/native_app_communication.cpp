#include "services/native_app_communication.h"

#include "utils/logger.h"

namespace app {

using toolkit::codec::EncodableValue;
using toolkit::codec::MethodReply;

NativeAppCommunication::NativeAppCommunication(toolkit::messaging::BinaryMessenger& messenger)
    : channel_(messenger, kChannelName) {
  channel_.set_method_call_handler(
      [this](const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result) {
        handleInbound(call, std::move(result));
      });
}

NativeAppCommunication::~NativeAppCommunication() { channel_.set_method_call_handler({}); }

toolkit::Future<EncodableValue> NativeAppCommunication::invoke(const char* method, const EncodableValue& arguments) {
  toolkit::Promise<EncodableValue> promise;
  const std::string name = method;
  channel_.invoke_method(name, arguments, [promise, name](const MethodReply& reply) {
    switch (reply.kind) {
      case MethodReply::Kind::success: promise.complete(reply.value); return;
      case MethodReply::Kind::error: promise.fail(reply.error.code + ": " + reply.error.message); return;
      case MethodReply::Kind::not_implemented: promise.fail("MissingPluginException: " + name); return;
    }
  });
  return promise.future();
}

toolkit::Future<std::vector<uint8_t>> NativeAppCommunication::getDatabaseEncryptionKey() {
  toolkit::Promise<std::vector<uint8_t>> promise;
  invoke("getDatabaseEncryptionKey")
      .then(
          nullptr,
          [promise](const EncodableValue& value) {
            if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
              promise.complete(*bytes);
            } else {
              promise.fail("the host answered no key bytes");
            }
          },
          [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

toolkit::Future<EncodableValue> NativeAppCommunication::getWindowInfo() { return invoke("getWindowInfo"); }

toolkit::Future<bool> NativeAppCommunication::isWindowsDesktop() {
  if (!windows_desktop_) {
    windows_desktop_ = true;
    logI(QStringLiteral("Platform detection: Linux desktop (cached for future calls)"));
  }
  return toolkit::Future<bool>::ready(*windows_desktop_);
}

toolkit::Future<toolkit::Done> NativeAppCommunication::setAllowPiP(bool) {
  logI(QStringLiteral("NativeAppCommunication: setAllowPiP skipped (no picture-in-picture on the Linux desktop)"));
  return toolkit::Future<toolkit::Done>::ready({});
}

toolkit::Future<bool> NativeAppCommunication::disableNativeWakelock() {
  return invoke("disableNativeWakelock").map([](const EncodableValue& value) {
    const bool* answer = std::get_if<bool>(&value);
    return answer && *answer;
  });
}

toolkit::Future<toolkit::Done> NativeAppCommunication::pause() {
  isPlayingNotifier.setValue(false);
  return invoke("pause").map([](const EncodableValue&) { return toolkit::Done{}; });
}

void NativeAppCommunication::handleInbound(const toolkit::codec::MethodCall& call,
                                           toolkit::messaging::MethodResult result) {
  // The player's events arrive as calls; opening, playing and buffering mean
  // playback has started.
  const std::string& m = call.method;
  if (m == "search_query_changed") {
    // Null stands for an emptied box, which opens nothing.
    if (const auto* text = std::get_if<std::string>(&call.arguments); text && search_query_) {
      search_query_(QString::fromStdString(*text));
    }
    result.success();
    return;
  }
  const bool started = m == "onPlaying" || m == "onOpening" || m == "onBuffering";
  if (started) {
    if (m == "onPlaying") isPlayingNotifier.setValue(true);
    if (playback_started_) playback_started_();
  }
  result.success();
}

}  // namespace app
