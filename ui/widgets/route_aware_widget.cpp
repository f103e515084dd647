/*
 * Hosts one content widget and has the builder remake it when the page's route gains or loses the
 * top. The first content is built in the constructor as topmost; later changes come from the route
 * observer, through setTopmost, to rebuild.
 */
#include "widgets/route_aware_widget.h"

#include <QVBoxLayout>

#include "navigator/route.h"
#include "navigator/route_observer.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

RouteAwareWidget::RouteAwareWidget(toolkit::RouteObserver& observer, Builder builder, QWidget* parent)
    : QWidget(parent), observer_(&observer), builder_(std::move(builder)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

RouteAwareWidget::~RouteAwareWidget() {
  // The observer may be destroyed first; the QPointer is null then.
  if (observer_) observer_->unsubscribe(this);
}

void RouteAwareWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (subscribed_ || !observer_) return;
  // Outside a route nothing is recorded, so the next show tries again.
  toolkit::Route* route = toolkit::Route::of(this);
  if (!route) return;
  subscribed_ = true;
  observer_->subscribe(route, this,
                      {[this] { setTopmost(true, "didPush"); }, [this] { setTopmost(false, "didPushNext"); },
                       [this] { setTopmost(true, "didPopNext"); }, [this] { setTopmost(false, "didPop"); }});
}

void RouteAwareWidget::setTopmost(bool topmost, const char* event) {
  if (toolkit::WindowContext::of(this)) logI(QString("RouteAware: %1 for RouteAwareWidget").arg(QLatin1String(event)));
  // The flag starts true, so the first push event causes no second build.
  if (topmost == topmost_) return;
  topmost_ = topmost;
  rebuild();
}

void RouteAwareWidget::rebuild() {
  if (content_) {
    if (!topmost_ && content_->hasFocus()) content_->clearFocus();
    // Deleted at once, so the old content is gone before the builder runs.
    delete content_.data();
  }
  content_ = builder_ ? builder_(this, topmost_) : nullptr;
  if (content_) layout()->addWidget(content_);
}

}  // namespace app
