#pragma once
// A messenger double that delivers at once, so a test can drive a channel
// handler with encoded bytes and read the encoded reply without an event loop.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/standard_codec.h"
#include "messenger/binary_messenger.h"

namespace orvel::channel::testing {

class SyncMessenger : public toolkit::messaging::BinaryMessenger {
 public:
  struct Sent {
    std::string channel;
    toolkit::codec::MethodCall call;
  };
  std::vector<Sent> sent;  // what the host sent to the UI, decoded

  void send(const std::string& channel, toolkit::messaging::Bytes message, ReplyHandler on_reply) override {
    auto call = toolkit::codec::decode_method_call(message);
    sent.push_back({channel, call ? *call : toolkit::codec::MethodCall{"<undecodable>", {}}});
    if (on_reply) on_reply({});
  }
  void set_message_handler(const std::string& channel, MessageHandler handler) override {
    if (handler)
      handlers[channel] = std::move(handler);
    else
      handlers.erase(channel);
  }

  // Sends raw bytes to the handler of `channel` as the UI would; the reply
  // bytes, or null when nothing answered.
  std::optional<toolkit::messaging::Bytes> deliver(const std::string& channel, toolkit::messaging::Bytes bytes) {
    std::optional<toolkit::messaging::Bytes> reply;
    int answers = 0;
    auto it = handlers.find(channel);
    if (it == handlers.end()) return toolkit::messaging::Bytes{};
    it->second(std::move(bytes), toolkit::messaging::Responder([&](toolkit::messaging::Bytes r) {
                 ++answers;
                 reply = std::move(r);
               }));
    if (answers > 1) return std::nullopt;
    return reply;
  }

  std::map<std::string, MessageHandler> handlers;
};

}  // namespace orvel::channel::testing
