#pragma once
// The in-process messenger of one engine: a link with two ends, one for the
// host and one for the UI code. What one end sends reaches the handlers set on
// the other end.
//
// Delivery is queued on a QObject that lives on the GUI thread, so each
// direction keeps its order and a sender never re-enters its own code. The
// link must be created and destroyed on the GUI thread; destroying it ends
// both ends at once (queued deliveries and waiting reply callbacks are
// dropped), which is what happens when an engine goes away.

#include <map>
#include <memory>
#include <string>

#include "messenger/binary_messenger.h"

class QObject;

namespace toolkit::messaging {

class MessengerLink {
 public:
  MessengerLink();
  ~MessengerLink();
  MessengerLink(const MessengerLink&) = delete;
  MessengerLink& operator=(const MessengerLink&) = delete;

  BinaryMessenger& host_end();
  BinaryMessenger& app_end();

 private:
  class End;
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<End> host_;
  std::unique_ptr<End> app_;
};

}  // namespace toolkit::messaging
