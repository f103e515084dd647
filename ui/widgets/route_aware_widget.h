#pragma once
// A widget that tells its content whether its page is the topmost route:
// the builder runs with the flag on every change (pushed or revealed: true;
// popped or covered: false), and the previous content is replaced. Screens
// that must show nothing and give up focus while covered (the grid and the
// details pages) are built through it. It subscribes to the window's route
// observer for its own route when it is first shown inside a route, and
// unsubscribes when destroyed. GUI-thread only.
#include <functional>

#include <QPointer>
#include <QWidget>

namespace toolkit {
class RouteObserver;
}

namespace app {

class RouteAwareWidget : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(QWidget* parent, bool isTopmost)>;

  RouteAwareWidget(toolkit::RouteObserver& observer, Builder builder, QWidget* parent = nullptr);
  ~RouteAwareWidget() override;

  bool isTopmost() const { return topmost_; }
  QWidget* content() const { return content_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setTopmost(bool topmost, const char* event);
  void rebuild();

  QPointer<toolkit::RouteObserver> observer_;
  Builder builder_;
  QPointer<QWidget> content_;
  bool topmost_ = true;
  bool subscribed_ = false;
};

}  // namespace app
