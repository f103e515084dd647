/*
 * Translates between method calls and the messenger's bytes. An inbound message is decoded and
 * handed to the handler with a MethodResult around its responder; an outbound call is encoded and
 * its reply decoded before the callback sees it. Empty bytes stand for "not implemented", which is
 * also what an unanswered responder sends.
 */
#include "messenger/method_channel.h"

namespace toolkit::messaging {

void MethodResult::success(const codec::EncodableValue& value) const {
  responder_.respond(codec::encode_success_envelope(value));
}

void MethodResult::error(const std::string& code, const std::string& message,
                         const codec::EncodableValue& details) const {
  responder_.respond(codec::encode_error_envelope({code, message, details}));
}

void MethodResult::not_implemented() const { responder_.respond({}); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::set_method_call_handler(CallHandler handler) {
  if (!handler) {
    messenger_.set_message_handler(name_, {});
    return;
  }
  // The closure owns the handler and does not capture the channel, so it stays installed until
  // replaced or cleared, whatever becomes of the channel object.
  messenger_.set_message_handler(name_, [handler = std::move(handler)](Bytes message, Responder responder) {
    auto call = codec::decode_method_call(message);
    MethodResult result(std::move(responder));
    if (!call) {
      result.not_implemented();
      return;
    }
    handler(*call, result);
  });
}

void MethodChannel::invoke_method(const std::string& method, const codec::EncodableValue& arguments,
                                  ReplyHandler on_reply) {
  Bytes message = codec::encode_method_call({method, arguments});
  if (!on_reply) {
    messenger_.send(name_, std::move(message));
    return;
  }
  messenger_.send(name_, std::move(message), [on_reply = std::move(on_reply)](Bytes reply) {
    std::string why;
    auto decoded = codec::decode_envelope(reply, &why);
    if (!decoded) {
      codec::MethodReply failed;
      failed.kind = codec::MethodReply::Kind::error;
      // The decoder's explanation becomes the error message, so the callback runs whether or not
      // the reply decodes.
      failed.error = {"DECODE_ERROR", why, {}};
      on_reply(failed);
      return;
    }
    on_reply(*decoded);
  });
}

}  // namespace toolkit::messaging
