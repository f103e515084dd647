#include "window_context/window_context.h"

#include <mutex>

#include <QEvent>
#include <QStandardPaths>

namespace toolkit {

namespace {
constexpr const char* kContextProperty = "toolkit.window_context";
}

WindowContext::WindowContext(QWidget* root, Options options)
    : root_(root),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<RealClock>()),
      animations_(options.animations) {
  root->setProperty(kContextProperty, QVariant::fromValue<QObject*>(this));
  shimmer_ = std::make_unique<ShimmerTicker>(*clock_, animations_);
  navigator_ = new Navigator(root);
  navigator_->setGeometry(root->rect());
  navigator_->show();
  toasts_ = new ToastOverlay(*clock_, root);
  message_bar_ = new MessageBar(*clock_, root);
  focus_ = std::make_unique<FocusManager>(root);
  network_ = std::make_unique<QNetworkAccessManager>();
  rest_ = std::make_unique<RestClient>(*network_, *clock_);
  images_ = std::make_unique<ImageCache>(*network_, options.imageDisk ? options.imageDisk : sharedImageDisk(),
                                         *clock_);
  root->installEventFilter(this);
}

WindowContext::~WindowContext() {
  // Pages go before the services: a page saves into them as it goes (the
  // guide keeps its focused channel for the category's next visit).
  if (navigator_) navigator_->discardRoutes();
  // Then the window's own services, newest first: they use everything else.
  services_.clear();
  while (!service_order_.empty()) service_order_.pop_back();
  images_.reset();
  rest_.reset();
  network_.reset();
  focus_.reset();
  delete message_bar_.data();
  delete toasts_.data();
  delete navigator_.data();
  shimmer_.reset();
  if (root_) {
    root_->removeEventFilter(this);
    root_->setProperty(kContextProperty, QVariant());
  }
}

WindowContext* WindowContext::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant value = w->property(kContextProperty);
    if (value.isValid()) return qobject_cast<WindowContext*>(value.value<QObject*>());
  }
  return nullptr;
}

bool WindowContext::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root_ && event->type() == QEvent::Resize && navigator_) navigator_->setGeometry(root_->rect());
  return false;
}

std::shared_ptr<ImageDiskCache> WindowContext::sharedImageDisk() {
  // Process-wide on purpose: the bytes on disk are the same for every window.
  static std::mutex mutex;
  static std::weak_ptr<ImageDiskCache> shared;
  std::lock_guard lock(mutex);
  if (auto live = shared.lock()) return live;
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  auto made = std::make_shared<ImageDiskCache>(base + QStringLiteral("/Orvel/images"));
  shared = made;
  return made;
}

}  // namespace toolkit
