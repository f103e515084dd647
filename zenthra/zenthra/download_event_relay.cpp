/*
 * Moves event texts from the threads that raise them to a single handler on the GUI thread. The C
 * callback pushes a copy into the shared Queue, push posts a drain if none is pending, and drain
 * takes the whole batch and gives each text to deliver, which parses it and calls the handler.
 */
#include "zenthra/download_event_relay.h"

#include <deque>
#include <mutex>
#include <string>

#include <QJsonDocument>

#include "future/future.h"

namespace zenthra {

struct DownloadEventRelay::Queue : std::enable_shared_from_this<Queue> {
  std::mutex mutex;
  std::deque<std::string> texts;
  bool drainPosted = false;
  bool closed = false;
  Handler handler;  // GUI thread only

  void push(const char* text) {
    bool post = false;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      texts.emplace_back(text);
      // Three events arriving before the GUI thread runs cause one post and one batch of three.
      if (!drainPosted) post = drainPosted = true;
    }
    // The captured shared pointer keeps the queue alive if the relay is destroyed before the drain
    // runs.
    if (post) toolkit::detail::postToGui([self = shared_from_this()] { self->drain(); });
  }

  void drain() {
    std::deque<std::string> batch;
    {
      std::lock_guard lock(mutex);
      // Swapping the texts out lets the handlers run without the lock, which close() takes too
      // when a handler calls it.
      batch.swap(texts);
      drainPosted = false;
    }
    for (const std::string& text : batch) {
      if (closed) return;  // the handler may close the relay
      deliver(text);
    }
  }

  void deliver(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos) return;
    const char first = text[start];
    if (first != '{' && first != '[') return;  // also drops "::" lines
    QJsonParseError error;
    // fromRawData does not copy the bytes, so text must outlive the parse.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text.data() + start,
                                                                                   qsizetype(text.size() - start)),
                                                           &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return;
    Handler current = handler;  // the handler may replace itself
    if (current) current(document.object());
  }
};

namespace {
void onCoreEvent(const char* eventJson, void* userData) {
  if (!eventJson || !userData) return;
  static_cast<DownloadEventRelay::Queue*>(userData)->push(eventJson);
}
}  // namespace

DownloadEventRelay::DownloadEventRelay(Handler handler) : queue_(std::make_shared<Queue>()) {
  queue_->handler = std::move(handler);
}

DownloadEventRelay::~DownloadEventRelay() { close(); }

vyk_download_event_cb DownloadEventRelay::callback() { return &onCoreEvent; }

void* DownloadEventRelay::userData() const { return queue_.get(); }

void DownloadEventRelay::close() {
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  queue_->texts.clear();
  queue_->handler = nullptr;
}

}  // namespace zenthra
