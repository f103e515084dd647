#pragma once
// A named channel that speaks the standard method codec over a messenger.
//
// The channel does not own the messenger, which must outlive it (for an
// engine's messenger: destroy channels before the engine). GUI thread only.

#include <functional>
#include <string>

#include "codec/standard_codec.h"
#include "messenger/binary_messenger.h"

namespace toolkit::messaging {

// The answer to one inbound call. Copies share the answer; only the first of
// success(), error() or not_implemented() is sent, and a call whose results
// all go away unanswered is answered "not implemented".
class MethodResult {
 public:
  explicit MethodResult(Responder responder) : responder_(std::move(responder)) {}

  void success(const codec::EncodableValue& value = {}) const;
  void error(const std::string& code, const std::string& message, const codec::EncodableValue& details = {}) const;
  void not_implemented() const;
  bool answered() const { return responder_.answered(); }

 private:
  Responder responder_;
};

class MethodChannel {
 public:
  using CallHandler = std::function<void(const codec::MethodCall& call, MethodResult result)>;
  using ReplyHandler = std::function<void(const codec::MethodReply& reply)>;

  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }
  // Installs or (with an empty handler) removes the handler of inbound calls.
  // A call whose bytes do not decode is answered "not implemented".
  void set_method_call_handler(CallHandler handler);
  // Sends a call; without `on_reply` no reply is asked for. A reply that does
  // not decode reaches `on_reply` as an error with the code "DECODE_ERROR".
  void invoke_method(const std::string& method, const codec::EncodableValue& arguments = {},
                     ReplyHandler on_reply = {});

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace toolkit::messaging
