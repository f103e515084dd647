/*
 * Carries messages between the two ends of a link by posting closures to a shared QObject. send()
 * keeps the reply callback on the sending end under a number, and the posted closure looks up the
 * handler on the other end. The responder's answer is posted back in the same way, and
 * deliver_reply() finds the callback by that number. Closures lock a weak reference and check
 * `closed` before touching an end, so work outliving the link does nothing.
 */
#include "messenger/in_process_messenger.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace toolkit::messaging {

// Both ends and the queue context share this; queued work holds a weak
// reference and does nothing once the link is gone.
struct MessengerLink::Shared {
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  // Indexed by side, 0 for the host and 1 for the app, so `1 - side` is the opposite end. The
  // pointers do not own; the link does.
  End* ends[2] = {nullptr, nullptr};
  bool closed = false;
};

class MessengerLink::End final : public BinaryMessenger {
 public:
  End(std::weak_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

  void send(const std::string& channel, Bytes message, ReplyHandler on_reply) override {
    auto shared = shared_.lock();
    if (!shared || shared->closed) return;
    // Zero means no reply was asked for. The counter is incremented before use, so real ids start
    // at 1.
    uint64_t reply_id = 0;
    if (on_reply) {
      reply_id = ++next_reply_id_;
      pending_replies_.emplace(reply_id, std::move(on_reply));
    }
    std::weak_ptr<Shared> weak = shared_;
    int target_side = 1 - side_;
    int reply_side = side_;
    post(*shared, [weak, target_side, reply_side, channel, message = std::move(message), reply_id]() mutable {
      auto link = weak.lock();
      if (!link || link->closed) return;
      End* target = link->ends[target_side];
      Responder responder;
      if (reply_id) {
        // Runs from respond(), or with empty bytes when the last responder copy dies. Posting
        // again keeps the reply callback out of the receiver's handler even when that answers at
        // once.
        responder = Responder([weak, reply_side, reply_id](Bytes reply) {
          auto alive = weak.lock();
          if (!alive || alive->closed) return;
          post(*alive, [weak, reply_side, reply_id, reply = std::move(reply)]() mutable {
            auto again = weak.lock();
            if (!again || again->closed) return;
            again->ends[reply_side]->deliver_reply(reply_id, std::move(reply));
          });
        });
      }
      auto handler = target->handlers_.find(channel);
      if (handler == target->handlers_.end() || !handler->second) return;  // responder answers empty
      // A copy, so the handler may replace itself while it runs.
      MessageHandler call = handler->second;
      call(std::move(message), std::move(responder));
    });
  }

  void set_message_handler(const std::string& channel, MessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  void deliver_reply(uint64_t id, Bytes reply) {
    auto it = pending_replies_.find(id);
    if (it == pending_replies_.end()) return;
    ReplyHandler handler = std::move(it->second);
    // The entry leaves the map before the callback runs, so a repeated id would find nothing and
    // the callback may send again freely.
    pending_replies_.erase(it);
    handler(std::move(reply));
  }

  void drop_everything() {
    handlers_.clear();
    pending_replies_.clear();
  }

 private:
  template <typename Fn>
  static void post(Shared& shared, Fn&& fn) {
    // The queued type matters: on the same thread, a direct call would run the handler inside
    // send().
    QMetaObject::invokeMethod(shared.context.get(), std::forward<Fn>(fn), Qt::QueuedConnection);
  }

  std::weak_ptr<Shared> shared_;
  int side_;
  std::map<std::string, MessageHandler> handlers_;
  std::map<uint64_t, ReplyHandler> pending_replies_;
  uint64_t next_reply_id_ = 0;
};

MessengerLink::MessengerLink() : shared_(std::make_shared<Shared>()) {
  host_ = std::make_unique<End>(shared_, 0);
  app_ = std::make_unique<End>(shared_, 1);
  shared_->ends[0] = host_.get();
  shared_->ends[1] = app_.get();
}

MessengerLink::~MessengerLink() {
  shared_->closed = true;
  // Handlers may own responders whose destruction would try to reply; with the
  // link closed those replies go nowhere.
  host_->drop_everything();
  app_->drop_everything();
  shared_->context.reset();  // drops queued deliveries
}

BinaryMessenger& MessengerLink::host_end() { return *host_; }
BinaryMessenger& MessengerLink::app_end() { return *app_; }

}  // namespace toolkit::messaging
