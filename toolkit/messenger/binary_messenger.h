#pragma once
// The messenger on which one UI engine and its host exchange encoded bytes on
// named channels.
//
// Contract of every implementation:
// - Messages and replies are delivered on the GUI thread, never inside the
//   call that sent them, and in the order they were sent in each direction.
// - Every message sent with a reply callback gets exactly one reply: the
//   receiver's answer, or an empty reply ("not implemented") when no handler
//   is set for the channel or the handler drops its responder unanswered.
// - After the messenger ends (its engine is destroyed) nothing more is
//   delivered, and callbacks that were waiting are dropped without a call.
// Callers use it on the GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit::messaging {

using Bytes = std::vector<uint8_t>;

// Answers one received message, now or later. Copies share one answer: the
// first call of respond() counts, later ones are ignored. When the last copy
// goes away unanswered, the sender gets an empty reply.
class Responder {
 public:
  using Deliver = std::function<void(Bytes reply)>;

  Responder() = default;
  explicit Responder(Deliver deliver);

  // False when already answered (or an empty responder); the reply is dropped.
  bool respond(Bytes reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class BinaryMessenger {
 public:
  using ReplyHandler = std::function<void(Bytes reply)>;
  using MessageHandler = std::function<void(Bytes message, Responder responder)>;

  virtual ~BinaryMessenger() = default;

  // Sends `message` on `channel`. With `on_reply`, it is called once with the
  // reply on the GUI thread (unless the messenger ends first).
  virtual void send(const std::string& channel, Bytes message, ReplyHandler on_reply = {}) = 0;
  // Sets the handler of `channel`, replacing an earlier one; an empty handler
  // clears it. Messages already queued reach the handler set when they arrive.
  virtual void set_message_handler(const std::string& channel, MessageHandler handler) = 0;
};

}  // namespace toolkit::messaging
