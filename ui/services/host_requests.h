#pragma once
// Requests of the host on the main channel that the channel client hands on
// (the dispatcher is in native_app_communication_events.cpp). GUI thread only.
#include <functional>
#include <memory>
#include <optional>

#include "codec/standard_codec.h"
#include "future/future.h"
#include "messenger/method_channel.h"
#include "services/local_proxy_media.h"

namespace toolkit {
class WindowContext;
}

namespace app {

using PrepareForPlayback = std::function<toolkit::Future<std::optional<LocalProxyMediaDescriptor>>(
    const std::optional<MediaHeaders>& headers, MediaType type, const QString& url, int64_t initialSeekMs)>;

// "prepareLocalProxy" {"url", "headers"}: a stream that is not this
// machine's registered with the local proxy; the reply is the descriptor's
// metadata, or null. `alive` going means the client went: the reply is null.
void answerPrepareLocalProxy(toolkit::WindowContext& context, const PrepareForPlayback& prepare,
                             std::weak_ptr<bool> alive, const toolkit::codec::EncodableValue& args,
                             toolkit::messaging::MethodResult result);

// The host menu's "Add Provider" (true) or "Acknowledgements" (false), over
// the app's home page; before it exists, the context-error toast.
void openAppMenuScreen(toolkit::WindowContext& context, bool addProvider);

}  // namespace app
