/*
 * Gathers state changes and callbacks into one queued flush on a later loop turn, which rebuilds
 * if the view is dirty and then runs the callbacks in the order they were added.
 */
#include "view/view.h"

#include "log/uncaught_relay.h"

#include <QMetaObject>
#include <QPointer>

namespace toolkit {

View::View(QWidget* parent) : QWidget(parent), alive_(std::make_shared<bool>(true)) {}

View::~View() { *alive_ = false; }

void View::setState(const std::function<void()>& change) {
  if (!isMounted()) return;
  if (change) change();
  dirty_ = true;
  schedule();
}

void View::addPostFrameCallback(std::function<void()> callback) {
  if (!isMounted()) return;
  post_frame_.push_back(std::move(callback));
  schedule();
}

void View::schedule() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  QPointer<View> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->isMounted()) self->flush();
      },
      Qt::QueuedConnection);
}

void View::flush() {
  // Cleared first, so a setState made inside rebuild() or a callback schedules another flush.
  flush_scheduled_ = false;
  if (dirty_) {
    dirty_ = false;
    ++rebuild_count_;
    rebuild();
    update();
  }
  // Callbacks added while these run wait for the next frame.
  auto callbacks = std::move(post_frame_);
  post_frame_.clear();
  // This copy of the shared flag stays readable even if a callback deletes the view.
  auto alive = alive_;
  for (auto& callback : callbacks) {
    if (!*alive) return;
    runGuarded(callback, "a post-frame callback");
  }
}

}  // namespace toolkit
