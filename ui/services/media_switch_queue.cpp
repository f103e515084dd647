/*
 * Lets one media switch through at a time. admit either starts a switch or keeps the request as
 * the single waiting one, and complete ends the switch and posts the waiting request to the
 * owner's event loop, from where it comes back through the restart callback. Times come from the
 * injected clock.
 */
#include "services/media_switch_queue.h"

#include <QPointer>

#include "utils/logger.h"

// The logger masks the credentials of the addresses these lines name.
namespace app {

MediaSwitchQueue::MediaSwitchQueue(toolkit::Clock& clock, QObject* owner, std::function<void(const Request&)> restart)
    : clock_(clock), owner_(owner), restart_(std::move(restart)) {}

std::optional<QString> MediaSwitchQueue::queuedUrl() const {
  return queued_ ? std::optional<QString>(queued_->url) : std::nullopt;
}

bool MediaSwitchQueue::admit(const Request& request) {
  if (in_flight_) {
    // Whole seconds, cut off: 2999 ms gives 2 and still waits, so the reset needs 3000 ms.
    const int64_t elapsed = (clock_.now() - started_at_).count() / 1000;
    const bool force = in_flight_url_ && *in_flight_url_ != request.url && elapsed > 2;
    if (!force) {
      queued_ = request;
      logI(QStringLiteral("NativeAppCommunication: Queued setMedia (previous switch in-flight)"));
      return false;
    }
    logW(QStringLiteral("NativeAppCommunication:  CIRCUIT BREAKER: Different URL (%1 vs %2) after %3s timeout - "
                        "forcing media switch reset")
             .arg(request.url, *in_flight_url_)
             .arg(elapsed));
    complete();
  }
  begin(request.url);
  return true;
}

void MediaSwitchQueue::begin(const QString& url) {
  in_flight_ = true;
  in_flight_url_ = url;
  started_at_ = clock_.now();
  // This timer only writes a log line; it does not end the switch.
  slow_switch_timer_ = clock_.start(toolkit::Millis(3000), [] {
    logI(QString::fromUtf8("NativeAppCommunication: setMedia taking > 3s (likely native teardown). Waiting\u2026"));
  });
}

void MediaSwitchQueue::complete() {
  in_flight_ = false;
  in_flight_url_.reset();
  started_at_ = toolkit::Millis(0);
  slow_switch_timer_.cancel();
  std::optional<Request> next = std::move(queued_);
  // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
  queued_.reset();
  if (!next || next->url.isEmpty()) return;
  logI(QStringLiteral("NativeAppCommunication: Processing queued setMedia for URL: ") + next->url);
  // The posted call holds copies and a guarded pointer, never `this`.
  QPointer<QObject> owner(owner_);
  auto restart = restart_;
  QMetaObject::invokeMethod(
      owner_,
      [owner, restart, request = *next] {
        if (owner) restart(request);
      },
      Qt::QueuedConnection);
}

void MediaSwitchQueue::clear() { queued_.reset(); }

void MediaSwitchQueue::cancelTimers() { slow_switch_timer_.cancel(); }

}  // namespace app
