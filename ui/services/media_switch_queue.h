#pragma once
// One media switch at a time: a switch is under way from its `setMedia`
// until the host reports buffering, playing, stopped, end or error (or
// refuses it); meanwhile the newest further request waits, and goes out in a
// later turn once the switch ends. A request for another address after more
// than 2 s of waiting ends a switch that the host never finished.
//
// Owned by the window's channel client; `restart` sends a waiting request
// again and is dropped with `owner`. GUI thread only.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "clock/clock.h"
#include "services/playback_proxy_choice.h"

namespace app {

class MediaSwitchQueue {
 public:
  // The address the player is to get (the proxy's, once a proxy step ran)
  // and its descriptor.
  struct Request {
    QString url;
    std::optional<LocalProxyMediaDescriptor> descriptor;
  };

  MediaSwitchQueue(toolkit::Clock& clock, QObject* owner, std::function<void(const Request&)> restart);

  // Whether a switch to `request` may go out now (it is then under way);
  // otherwise it waits in place of any older request.
  bool admit(const Request& request);
  // The switch under way ended; a waiting request is sent again.
  void complete();
  // The waiting request is dropped; a switch under way goes on.
  void clear();
  void cancelTimers();

  bool inFlight() const { return in_flight_; }
  std::optional<QString> queuedUrl() const;

 private:
  void begin(const QString& url);

  toolkit::Clock& clock_;
  QObject* owner_;
  std::function<void(const Request&)> restart_;
  bool in_flight_ = false;
  std::optional<QString> in_flight_url_;
  toolkit::Millis started_at_{0};
  std::optional<Request> queued_;
  toolkit::Timer slow_switch_timer_;
};

}  // namespace app
