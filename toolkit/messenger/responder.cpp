/*
 * Holds the one answer that copies of a responder share, and sends an empty one from the state's
 * destructor if none was given.
 */
#include "messenger/binary_messenger.h"

namespace toolkit::messaging {

struct Responder::State {
  explicit State(Deliver d) : deliver(std::move(d)) {}
  ~State() {
    if (!answered && deliver) deliver({});
  }
  Deliver deliver;
  bool answered = false;
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

bool Responder::respond(Bytes reply) const {
  if (!state_ || state_->answered) return false;
  // Set before delivering, so a nested respond() is refused and the destructor stays silent.
  state_->answered = true;
  if (state_->deliver) state_->deliver(std::move(reply));
  return true;
}

bool Responder::answered() const { return state_ && state_->answered; }

}  // namespace toolkit::messaging
