#include "details/detail_elements.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "images/image_cache.h"
#include "theme/fonts.h"
#include "widgets/wrapped_cached_network_image_provider.h"
#include "window_context/window_context.h"

namespace app::details {

namespace {

QLabel* plainLabel(const QString& text, int pixelSize, const QColor& color, bool bold, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // provider texts are never markup
  label->setText(text);
  label->setFont(toolkit::textFont(pixelSize, bold ? QFont::Bold : QFont::Normal));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

DetailImage::DetailImage(toolkit::WindowContext& context, const QString& url, QSize maxSize, char32_t fallbackIcon,
                         int fallbackIconSize, QWidget* parent)
    : QWidget(parent), fallback_(fallbackIcon), fallback_size_(fallbackIconSize) {
  setFixedSize(maxSize);
  const CachedImageProvider provider = wrappedCachedNetworkImageProvider(url, maxSize.height(), maxSize.width());
  if (provider.isEmpty()) return;
  QPointer<DetailImage> self(this);
  context.images().load(provider.url, maxSize).then(this, [self](const QImage& image) {
    if (!self) return;
    self->image_ = image;
    self->update();
  });
}

void DetailImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.setClipPath(clip);
  if (!image_.isNull()) {
    // Cropped to fill.
    const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                       scaled.height());
    p.drawImage(target, image_);
    return;
  }
  if (fallback_ == 0) {
    p.fillRect(rect(), QColor(0x42, 0x42, 0x42));
    return;
  }
  toolkit::paintIcon(p, QRectF(rect()), fallback_, Qt::gray, fallback_size_);
}

DetailHeader::DetailHeader(toolkit::WindowContext& context, const QString& title, const QString& rating,
                           const QString& cover, const QList<QWidget*>& children, QWidget* badge, QWidget* parent)
    : QWidget(parent), title_(title), rating_(rating) {
  setObjectName("DetailHeader");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);
  auto* image = new DetailImage(context, cover, QSize(120, 180), icons::kMovie, 100, this);
  image->radius_ = 8;
  image->setObjectName("DetailCover");
  row->addWidget(image, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  auto* titleLine = new QHBoxLayout;
  auto* titleLabel = plainLabel(title, 20, Qt::white, true, this);
  titleLabel->setObjectName("DetailTitle");
  titleLabel->setWordWrap(true);
  titleLine->addWidget(titleLabel, 1);
  if (badge) {
    badge->setParent(this);
    titleLine->addWidget(badge, 0, Qt::AlignTop);
  }
  column->addLayout(titleLine);
  column->addSpacing(8);
  rating_label_ = plainLabel(ratingLine(), 14, QColor(0xBD, 0xBD, 0xBD), false, this);
  rating_label_->setObjectName("DetailRating");
  column->addWidget(rating_label_);
  column->addSpacing(12);
  for (QWidget* child : children) {
    child->setParent(this);
    column->addWidget(child, 0, Qt::AlignLeft);
  }
  column->addStretch(1);
  row->addLayout(column, 1);
}

void DetailHeader::setRating(const QString& rating) {
  rating_ = rating;
  rating_label_->setText(ratingLine());
}

QString ratingText(double rating) {
  return QString::number(rating, 'f', rating == std::floor(rating) ? 1 : QLocale::FloatingPointShortest);
}

MetadataSection::MetadataSection(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(label), value_(value) {
  setObjectName("MetadataSection_" + label);
  if (value.isEmpty()) {
    // No label, no gap: the section takes no room.
    setFixedHeight(0);
    setVisible(false);
    return;
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 0, 16, 16);
  column->setSpacing(4);
  column->addWidget(plainLabel(label + ":", 16, QColor(255, 255, 255, 178), true, this));
  auto* body = plainLabel(value, 14, QColor(0xBD, 0xBD, 0xBD), false, this);
  body->setWordWrap(true);
  column->addWidget(body);
}

DetailActionButton::DetailActionButton(const QString& focusLabel, QWidget* parent)
    : QWidget(parent), node_(new toolkit::FocusNode(this, focusLabel)) {
  setObjectName(focusLabel);
  node_->setOnActivate([this] { press(); });
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
}

void DetailActionButton::set(char32_t icon, const QString& label, std::function<void()> onPressed, bool isPrimary,
                             bool isWatched) {
  icon_ = icon;
  label_ = label;
  on_pressed_ = std::move(onPressed);
  primary_ = isPrimary;
  watched_ = isWatched;
  updateGeometry();
  update();
}

void DetailActionButton::setAutofocusOn(bool autofocus) { node_->setAutofocus(autofocus); }

void DetailActionButton::press() {
  if (on_pressed_) {
    auto action = on_pressed_;  // the action may rebuild this button
    action();
  }
}

QColor DetailActionButton::background() const {
  const bool focused = node_->hasPrimaryFocus();
  if (watched_) return focused ? QColor(0x1B, 0x5E, 0x20) : QColor(0x4C, 0xAF, 0x50);
  if (primary_) return focused ? QColor(0xB7, 0x1C, 0x1C) : QColor(0xF4, 0x43, 0x36);
  return focused ? QColor(0xFF, 0x57, 0x22) : QColor(0xFF, 0x98, 0x00);
}

QSize DetailActionButton::sizeHint() const {
  const QFontMetrics metrics(toolkit::textFont(16, QFont::Bold));
  return QSize(16 + 24 + 8 + metrics.horizontalAdvance(label_) + 16, 44);
}

void DetailActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool focused = node_->hasPrimaryFocus();
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  // The raised look: a shadow below, deeper while focused.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, focused ? 140 : 90));
  p.drawRoundedRect(box.translated(0, focused ? 3 : 2), 6, 6);
  p.setBrush(background());
  p.drawRoundedRect(box, 6, 6);
  if (focused) {
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
  }
  toolkit::paintIcon(p, QRectF(box.left() + 12, box.top(), 24, box.height()), icon_, Qt::white, 24);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(16, QFont::Bold));
  p.drawText(QRectF(box.left() + 44, box.top(), box.width() - 52, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
             label_);
}

void DetailActionButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press();
}

QWidget* makeBadge(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = plainLabel(text, 12, Qt::white, true, parent);
  label->setObjectName("Badge_" + text);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, color);
  label->setPalette(palette);
  label->setContentsMargins(8, 2, 8, 2);
  return label;
}

}  // namespace app::details
