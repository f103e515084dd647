#pragma once
// Carries download events from the core's threads to the GUI thread.
//
// `callback()` with `userData()` is what the core is given: called on any core
// thread (with the manager's lock held), it copies the event text and queues
// it; it never waits for the GUI and never calls into the core. The GUI thread
// drains the queue in arrival order and hands each event that decodes to a
// JSON object to the handler; blank texts, texts starting with "::" and texts
// that are not a JSON object are dropped without a line.
//
// The owner clears the core's callback before `close()` (the core then makes
// no further calls, its lock orders them), and after `close()` no event reaches
// the handler, also not one already queued. GUI-thread use, except `callback`.
#include <functional>
#include <memory>

#include <QJsonObject>

#include "frame/vyk_types.h"

namespace zenthra {

class DownloadEventRelay {
 public:
  using Handler = std::function<void(const QJsonObject&)>;

  explicit DownloadEventRelay(Handler handler);
  ~DownloadEventRelay();
  DownloadEventRelay(const DownloadEventRelay&) = delete;
  DownloadEventRelay& operator=(const DownloadEventRelay&) = delete;

  static vyk_download_event_cb callback();
  void* userData() const;
  void close();

  struct Queue;  // opaque; public only so that the C callback can name it

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace zenthra
