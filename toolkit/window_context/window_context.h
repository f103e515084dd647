#pragma once
// The owner of every UI service of one window. Several windows share the
// GUI thread, so nothing per window may be static: the app makes one
// WindowContext per window on that window's view and every screen finds it
// with `WindowContext::of(widget)`.
//
// It owns: the clock, the animation switch and the shimmer ticker, the theme
// colours, the remembered scroll offsets, the focus manager, the navigator
// (filling the root), the toast overlay and the message bar (above it), the
// network manager, the REST client, the image cache, and the window's own
// services (`service<T>()`, made on first use as `T(WindowContext&)` or
// `T()`, destroyed in reverse order of making, before everything else).
// Shared with other windows: the image bytes on disk (ImageDiskCache).
//
// The root widget must outlive the context: destroy the context first (the
// app does so when its instance stops). GUI-thread only.

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "animation/animation_switch.h"
#include "animation/shimmer.h"
#include "clock/clock.h"
#include "focus/focus_manager.h"
#include "images/image_cache.h"
#include "lists/scroll_controller.h"
#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "overlay/toast_overlay.h"
#include "rest/rest_client.h"
#include "theme/theme_colors.h"

namespace toolkit {

class WindowContext : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::shared_ptr<Clock> clock;                 // null: a RealClock
    std::shared_ptr<ImageDiskCache> imageDisk;    // null: the process's shared store
    bool animations = true;
  };

  WindowContext(QWidget* root, Options options);
  explicit WindowContext(QWidget* root) : WindowContext(root, Options{}) {}
  ~WindowContext() override;

  // The context of the window that holds `widget`, or null.
  static WindowContext* of(const QWidget* widget);

  QWidget* root() const { return root_; }
  Clock& clock() { return *clock_; }
  AnimationSwitch& animations() { return animations_; }
  ShimmerTicker& shimmer() { return *shimmer_; }
  ThemeHolder& theme() { return theme_; }
  ScrollOffsetStore& scrollOffsets() { return scroll_offsets_; }
  FocusManager& focus() { return *focus_; }
  Navigator& navigator() { return *navigator_; }
  ToastOverlay& toasts() { return *toasts_; }
  MessageBar& messageBar() { return *message_bar_; }
  QNetworkAccessManager& network() { return *network_; }
  RestClient& rest() { return *rest_; }
  ImageCache& images() { return *images_; }

  template <typename T>
  T& service() {
    const std::type_index type(typeid(T));
    auto found = services_.find(type);
    if (found != services_.end()) return *static_cast<T*>(found->second.get());
    std::shared_ptr<T> made;
    if constexpr (std::is_constructible_v<T, WindowContext&>) {
      made = std::make_shared<T>(*this);
    } else {
      made = std::make_shared<T>();
    }
    services_.emplace(type, made);
    service_order_.push_back(made);
    return *made;
  }
  template <typename T>
  bool hasService() const {
    return services_.count(std::type_index(typeid(T))) != 0;
  }

  // The process's shared image store under the user's cache folder.
  static std::shared_ptr<ImageDiskCache> sharedImageDisk();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> root_;
  std::shared_ptr<Clock> clock_;
  AnimationSwitch animations_;
  std::unique_ptr<ShimmerTicker> shimmer_;
  ThemeHolder theme_;
  ScrollOffsetStore scroll_offsets_;
  std::unique_ptr<FocusManager> focus_;
  QPointer<Navigator> navigator_;
  QPointer<ToastOverlay> toasts_;
  QPointer<MessageBar> message_bar_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::unique_ptr<RestClient> rest_;
  std::unique_ptr<ImageCache> images_;
  std::map<std::type_index, std::shared_ptr<void>> services_;
  std::vector<std::shared_ptr<void>> service_order_;
};

}  // namespace toolkit
