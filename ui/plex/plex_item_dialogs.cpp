#include "plex/plex_item_dialogs.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "window_context/window_context.h"

namespace app {

QString plexDetailsDuration(int64_t ms) {
  const int64_t minutes = ms / 60000;
  const int64_t h = minutes / 60, m = minutes % 60;
  return h > 0 ? QStringLiteral("%1h %2m").arg(h).arg(m) : QStringLiteral("%1m").arg(m);
}

QString plexChildDuration(int64_t ms) {
  const int64_t minutes = ms / 60000;
  const int64_t h = minutes / 60, m = minutes % 60;
  if (h == 0) return QStringLiteral("%1m").arg(m);
  if (m == 0) return QStringLiteral("%1h").arg(h);
  return QStringLiteral("%1h %2m").arg(h).arg(m);
}

QString plexSeasonEpisode(const plex::PlexItem& item) {
  if (!item.parentIndex || !item.index || *item.parentIndex < 1 || *item.index < 1) return {};
  return QStringLiteral("S%1E%2").arg(*item.parentIndex, 2, 10, QLatin1Char('0')).arg(*item.index, 2, 10, QLatin1Char('0'));
}

QString plexChildPrimaryTitle(const plex::PlexItem& item) {
  if (item.type != plex::PlexItemType::episode) return item.title;
  const QString show = item.grandparentTitle.value_or(item.parentTitle.value_or(QString()));
  QStringList parts;
  for (const QString& p : {show, plexSeasonEpisode(item)})
    if (!p.isEmpty()) parts << p;
  return parts.isEmpty() ? item.title : parts.join(QString::fromUtf8(" \u2022 "));
}

QString plexChildSecondaryLine(const plex::PlexItem& item) {
  if (item.type == plex::PlexItemType::episode) return item.title;
  QStringList parts{plex::plexItemTypeName(item.type).toLower()};
  if (item.year) parts << QString::number(*item.year);
  if (item.durationMs) parts << plexChildDuration(*item.durationMs);
  if (!item.primaryPart()) parts << QStringLiteral("Collection");
  return parts.join(QString::fromUtf8(" \u2022 "));
}

namespace {

// A focusable button: select (the focus manager's activation) runs `action`.
class PlexDialogButton : public QWidget {
 public:
  PlexDialogButton(const QString& name, const QString& label, std::function<void()> action, QWidget* parent)
      : QWidget(parent), label_(label) {
    setObjectName(name);
    setMinimumHeight(64);
    node_ = new toolkit::FocusNode(this, name);
    node_->setOnActivate(std::move(action));
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  }
  toolkit::FocusNode* node() const { return node_; }
  const QString& label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = node_->hasPrimaryFocus();
    p.setPen(QPen(Qt::white, focused ? 4 : 2));
    p.setBrush(focused ? QColor(0xE5, 0xA0, 0x0D) : QColor(0, 0, 0, 0));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    p.drawText(rect(), Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  toolkit::FocusNode* node_;
};

QLabel* text(const QString& value, const QString& style, QWidget* parent) {
  auto* l = new QLabel(value, parent);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

// Closes the dialog's route, then runs `then` on the next turn of the loop
// (the grid pushes its next route only once this one is gone).
void closeThen(QWidget* dialog, std::function<void()> then) {
  toolkit::Route* route = toolkit::Route::of(dialog);
  if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
  if (then) then();
}

toolkit::Route* pushDialog(toolkit::WindowContext& context, QWidget* dialog, const QString& name) {
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = name;
  options.barrierDismissible = true;
  options.barrierColor = QColor(0, 0, 0, 222);
  return context.navigator().push(dialog, options);
}

}  // namespace

PlexItemDetailsDialog::PlexItemDetailsDialog(toolkit::WindowContext&, const plex::PlexItem& item,
                                             const std::optional<QString>& imageUrl,
                                             std::function<void(bool)> play, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("PlexItemDetailsDialog"));
  setProperty("imageUrl", imageUrl.value_or(QString()));
  new toolkit::FocusScope(this, QStringLiteral("PlexItemDetailsDialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 32, 48, 32);
  layout->setSpacing(12);
  layout->addWidget(text(item.title, QStringLiteral("color: white; font-size: 32px; font-weight: bold;"), this));
  QStringList second;
  if (item.grandparentTitle && !item.grandparentTitle->isEmpty()) second << *item.grandparentTitle;
  if (item.parentTitle && !item.parentTitle->isEmpty()) second << *item.parentTitle;
  if (!second.isEmpty())
    layout->addWidget(text(second.join(QString::fromUtf8(" \u2022 ")), QStringLiteral("color: #b3ffffff; font-size: 20px;"), this));
  QStringList chips;
  if (item.year) chips << QString::number(*item.year);
  if (item.durationMs) chips << plexDetailsDuration(*item.durationMs);
  chips << plex::plexItemTypeName(item.type).toUpper();
  if (item.viewCount && *item.viewCount > 0) chips << QStringLiteral("Watched");
  auto* chipLabel = text(chips.join(QStringLiteral("   ")), QStringLiteral("color: #ffcc80; font-size: 16px;"), this);
  chipLabel->setObjectName(QStringLiteral("chips"));
  layout->addWidget(chipLabel);
  const bool hasSummary = item.summary && !item.summary->isEmpty();
  layout->addWidget(text(hasSummary ? *item.summary : QStringLiteral("No description available."),
                         QStringLiteral("color: #e6ffffff; font-size: 18px;"), this));
  layout->addStretch(1);
  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(16);
  layout->addWidget(row);
  QPointer<PlexItemDetailsDialog> self(this);
  auto run = [self, play](bool resume) {
    if (!self) return;
    closeThen(self, [play, resume] { play(resume); });
  };
  toolkit::FocusNode* first = nullptr;
  if (item.hasResume()) {
    auto* resume = new PlexDialogButton(QStringLiteral("resumeButton"),
                                        "Resume (" + plexDetailsDuration(*item.viewOffsetMs) + ")",
                                        [run] { run(true); }, row);
    rowLayout->addWidget(resume);
    buttons_ << resume;
    first = resume->node();
  }
  auto* playButton = new PlexDialogButton(QStringLiteral("playButton"),
                                          item.hasResume() ? QStringLiteral("Play from Beginning") : QStringLiteral("Play"),
                                          [run] { run(false); }, row);
  rowLayout->addWidget(playButton);
  buttons_ << playButton;
  if (!first) first = playButton->node();
  first->setAutofocus(true);
  QMetaObject::invokeMethod(this, [first = QPointer<toolkit::FocusNode>(first)] {
    if (first) first->requestFocus();
  }, Qt::QueuedConnection);
}

QStringList PlexItemDetailsDialog::buttonLabels() const {
  QStringList labels;
  for (QWidget* b : buttons_) labels << static_cast<PlexDialogButton*>(b)->label();
  return labels;
}

void PlexItemDetailsDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1E, 0x1E, 0x1E));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(rect(), 24, 24);
}

namespace {
class PlexChildRow : public QWidget {
 public:
  PlexChildRow(const plex::PlexItem& child, int index, std::function<void()> action, QWidget* parent)
      : QWidget(parent),
        title_(plexChildPrimaryTitle(child)),
        second_(plexChildSecondaryLine(child)),
        playable_(child.primaryPart().has_value()) {
    setObjectName(QStringLiteral("childRow%1").arg(index));
    setMinimumHeight(72);
    node_ = new toolkit::FocusNode(this, objectName());
    node_->setOnActivate(std::move(action));
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  }
  toolkit::FocusNode* node() const { return node_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (node_->hasPrimaryFocus()) {
      p.setPen(QPen(QColor(0xE5, 0xA0, 0x0D), 2));
      p.setBrush(QColor(255, 255, 255, 31));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    p.setPen(Qt::white);
    p.drawText(QRect(16, 8, width() - 80, 28), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(QRect(16, 36, width() - 80, 24), Qt::AlignLeft | Qt::AlignVCenter, second_);
    p.drawText(QRect(width() - 56, 0, 40, height()), Qt::AlignCenter,
               playable_ ? QString::fromUtf8("\u25B6") : QString::fromUtf8("\u203A"));
  }

 private:
  QString title_, second_;
  bool playable_;
  toolkit::FocusNode* node_;
};
}  // namespace

PlexChildrenDialog::PlexChildrenDialog(toolkit::WindowContext&, const plex::PlexItem& parent,
                                       const QList<plex::PlexItem>& children,
                                       std::function<void(const plex::PlexItem&)> select, QWidget* parentWidget)
    : QWidget(parentWidget) {
  setObjectName(QStringLiteral("PlexChildrenDialog"));
  new toolkit::FocusScope(this, QStringLiteral("PlexChildrenDialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->addWidget(text(parent.title, QStringLiteral("color: white; font-size: 24px; font-weight: bold;"), this));
  const int n = static_cast<int>(children.size());
  QStringList chips{plex::plexItemTypeName(parent.type).toUpper()};
  if (parent.year) chips << QString::number(*parent.year);
  chips << QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
  auto* chipLabel = text(chips.join(QStringLiteral("   ")), QStringLiteral("color: #cccccc; font-size: 14px;"), this);
  chipLabel->setObjectName(QStringLiteral("chips"));
  layout->addWidget(chipLabel);
  layout->addWidget(text(QStringLiteral("Select an item to drill down or play."),
                         QStringLiteral("color: #b3ffffff; font-size: 14px;"), this));
  QPointer<PlexChildrenDialog> self(this);
  toolkit::FocusNode* first = nullptr;
  for (int i = 0; i < n; ++i) {
    const plex::PlexItem child = children[i];
    auto* row = new PlexChildRow(child, i, [self, select, child] {
      if (self) closeThen(self, [select, child] { select(child); });
    }, this);
    layout->addWidget(row);
    rows_ << plexChildPrimaryTitle(child);
    if (!first) first = row->node();
  }
  layout->addStretch(1);
  if (first) {
    first->setAutofocus(true);
    QMetaObject::invokeMethod(this, [first = QPointer<toolkit::FocusNode>(first)] {
      if (first) first->requestFocus();
    }, Qt::QueuedConnection);
  }
}

QStringList PlexChildrenDialog::rowTitles() const { return rows_; }

void PlexChildrenDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x2A, 0x2A, 0x2A));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(rect(), 16, 16);
}

toolkit::Route* showPlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                                          const std::optional<QString>& imageUrl,
                                          std::function<void(bool resume)> play) {
  auto* dialog = new PlexItemDetailsDialog(context, item, imageUrl, std::move(play));
  dialog->resize(std::max(640, context.navigator().width() * 7 / 10), std::max(480, context.navigator().height() * 7 / 10));
  return pushDialog(context, dialog, QStringLiteral("plex_item_details"));
}

toolkit::Route* showPlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                                       const QList<plex::PlexItem>& children,
                                       std::function<void(const plex::PlexItem&)> select) {
  auto* dialog = new PlexChildrenDialog(context, parent, children, std::move(select));
  dialog->resize(std::max(640, context.navigator().width() - 128), std::max(400, context.navigator().height() - 64));
  return pushDialog(context, dialog, QStringLiteral("plex_children"));
}

}  // namespace app
