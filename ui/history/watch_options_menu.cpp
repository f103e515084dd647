/*
 * Builds the sheet of watch options for one movie and pushes it onto the window's navigator. Each
 * option is a hand-painted row that runs one stored action, whether by mouse or by focus
 * activation. The actions are created before the route exists, so they reach it through a shared
 * holder that is filled once the push returns.
 */
#include "history/watch_options_menu.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// A click and an activation of the focus node both end in run, so the two kinds of input cannot
// drift apart.
class WatchOptionRow : public QWidget {
 public:
  WatchOptionRow(QWidget* parent, char32_t icon, QColor iconColor, const QString& label, const QString& nodeLabel,
                 std::function<void()> action)
      : QWidget(parent), icon_(icon), icon_color_(iconColor), label_(label), action_(std::move(action)) {
    setObjectName(nodeLabel);
    setFixedHeight(56);
    node_ = new toolkit::FocusNode(this, nodeLabel);
    node_->setOnActivate([this] { run(); });
    // paintEvent reads the focus state itself, so a change of focus has to trigger a repaint or
    // the highlight would lag behind.
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
  }
  toolkit::FocusNode* node() const { return node_; }
  void run() {
    // The action can take down the sheet this row sits in, so nothing follows the call.
    if (action_) action_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) run();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (node_->hasPrimaryFocus()) p.fillRect(rect(), QColor(255, 255, 255, 30));
    toolkit::paintIcon(p, QRectF(16, 0, 24, height()), icon_, icon_color_, 24);
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(16));
    // The text starts at 56: 16 of margin, 24 of icon and 16 of gap. A row 400 wide leaves it the
    // span from 56 to 384.
    p.drawText(rect().adjusted(56, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, label_);
  }

 private:
  char32_t icon_;
  QColor icon_color_;
  QString label_;
  std::function<void()> action_;
  toolkit::FocusNode* node_ = nullptr;
};

}  // namespace

toolkit::Route* WatchHistoryUI::showWatchOptionsMenu(toolkit::WindowContext& context,
                                                     const std::optional<MovieWatchHistoryItem>& entry,
                                                     std::function<void(bool watched)> onWatchedChanged,
                                                     std::function<void()> onClearProgress) {
  if (!entry) return nullptr;
  toolkit::WindowContext* window = &context;
  if (!onClearProgress) {
    // Copied because the callback runs after this function has returned, when the caller's entry
    // may be gone.
    const MovieWatchHistoryItem item = *entry;
    onClearProgress = [window, item] {
      WatchHistoryManager* manager = window->service<WatchHistoryService>().manager();
      if (!manager) return;
      // Progress 0 is a given value, so it is stored. The absent watched flag leaves two routes:
      // with a movieId the upsert sends watched as -1, without one only the position is updated.
      manager->updateMovieHistory(item.providerName, item.title, item.imdbId, item.movieId, int64_t{0}, std::nullopt,
                                  item.year)
          .then(nullptr, [](const toolkit::Done&) {},
                [](const toolkit::FutureError& e) {
                  logE(QStringLiteral("Clear Progress failed: ") + QString::fromStdString(e.message));
                });
    };
  }
  auto* sheet = new QWidget;
  // The name must match the selector in the style sheet below, which confines the background to
  // the sheet and keeps it off the rows.
  sheet->setObjectName(QStringLiteral("WatchOptionsMenu"));
  sheet->setAutoFillBackground(true);
  sheet->setStyleSheet(QStringLiteral("#WatchOptionsMenu { background: rgb(33, 33, 33); }"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);
  new toolkit::FocusScope(sheet, QStringLiteral("WatchOptionsMenu"));
  // The rows need the route to close it, yet push returns it only after they are built. The
  // QPointer turns null when the route is destroyed, and closeThen then skips the removal.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  auto closeThen = [window, route](std::function<void()> then) {
    return [window, route, then] {
      if (*route) window->navigator().removeRoute(route->data());
      if (then) then();
    };
  };
  const bool watched = entry->watched;
  auto* toggle = new WatchOptionRow(sheet, watched ? 0xe8f5 : 0xe8f4, Qt::white,
                                    watched ? QStringLiteral("Mark as Unwatched") : QStringLiteral("Mark as Watched"),
                                    QStringLiteral("WatchToggle"), closeThen([onWatchedChanged, watched] {
                                      if (onWatchedChanged) onWatchedChanged(!watched);
                                    }));
  // The toggle takes the first focus because it is present in every sheet, while the clear row may
  // be missing.
  toggle->node()->setAutofocus(true);
  column->addWidget(toggle);
  if (entry->progressMs > 0) {
    column->addWidget(new WatchOptionRow(sheet, 0xe872, QColor(0xf4, 0x43, 0x36), QStringLiteral("Clear Progress"),
                                         QStringLiteral("ClearProgress"), closeThen(onClearProgress)));
  }
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Sheet;
  options.name = QStringLiteral("/watch_options");
  options.barrierColor = QColor(0, 0, 0, 120);
  *route = context.navigator().push(sheet, options);
  return route->data();
}

}  // namespace app
