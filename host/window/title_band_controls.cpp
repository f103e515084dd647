/*
 * Paints the band's buttons, speaker icon and volume triangle from stored state, and turns
 * left-button mouse events on the volume control into signals. The setters store a value and call
 * update(), so the change shows at the next paint event. The volume control doesn't change its own
 * value on a click: it reports a raw x, and the listener has to call SetDisplay.
 */
#include "window/title_band_controls.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvel::window {
namespace {

const QColor kPressedColour(55, 55, 80);
const QColor kCloseHoverColour(200, 50, 50);
const QColor kHoverColour(65, 65, 90);
const QColor kVolumeFill(0, 200, 0);

// Lines end one pixel short of their end point, as move-to/line-to draws them.
void line(QPainter& p, int x1, int y1, int x2, int y2) {
  // The sign of each direction is taken off the end point, so a line from x 17 to 28 ends at 27,
  // while an axis without movement stays put.
  int dx = (x2 > x1) - (x2 < x1), dy = (y2 > y1) - (y2 < y1);
  p.drawLine(x1, y1, x2 - dx, y2 - dy);
}

void polyline(QPainter& p, std::initializer_list<QPoint> points) {
  const QPoint* previous = nullptr;
  for (const QPoint& point : points) {
    // Each segment leaves out its end point and the next one starts there, so a closed shape has
    // to repeat its first point.
    if (previous) line(p, previous->x(), previous->y(), point.x(), point.y());
    previous = &point;
  }
}

// The first speaker image found: PNGs before icon files, the working folder
// before the program's. Looked up on every paint so new artwork shows at once.
QImage speaker_image() {
  QString programFolder = QCoreApplication::applicationDirPath();
  for (const QString& path : {QDir::current().filePath("speaker.png"), programFolder + "/img/speaker.png",
                              QDir::current().filePath("speaker.ico"), programFolder + "/speaker.ico"}) {
    QImage image(path);
    if (!image.isNull()) return image;
  }
  return {};
}

}  // namespace

BandButton::BandButton(int id, const QString& text, QWidget* parent) : QAbstractButton(parent), id_(id) {
  setText(text);
  // Makes Qt repaint when the pointer enters or leaves; otherwise the hover colour chosen in
  // paintEvent would go stale.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void BandButton::SetFullscreenFace(bool fullscreen) {
  fullscreenFace_ = fullscreen;
  update();
}

void BandButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  p.fillRect(r, kBandColour);
  if (isDown())
    p.fillRect(r, kPressedColour);
  else if (underMouse())
    p.fillRect(r, id_ == kCloseCommand ? kCloseHoverColour : kHoverColour);
  p.setPen(QPen(Qt::white, 1));
  // right() is the last pixel inside, hence the + 1: a 45 x 27 button has its centre at (22, 13).
  int cx = (r.left() + r.right() + 1) / 2, cy = (r.top() + r.bottom() + 1) / 2;
  switch (id_) {
    case kCloseCommand:
      line(p, cx - 5, cy - 5, cx + 6, cy + 6);
      line(p, cx + 5, cy - 5, cx - 6, cy + 6);
      break;
    case kMaximizeCommand:
      if (fullscreenFace_) {
        polyline(p, {{cx - 3, cy - 5}, {cx + 5, cy - 5}, {cx + 5, cy + 3}, {cx + 3, cy + 3}, {cx + 3, cy - 3}});
        polyline(p, {{cx - 5, cy - 3}, {cx + 3, cy - 3}, {cx + 3, cy + 5}, {cx - 5, cy + 5}, {cx - 5, cy - 3}});
      } else {
        polyline(p, {{cx - 5, cy - 5}, {cx + 5, cy - 5}, {cx + 5, cy + 5}, {cx - 5, cy + 5}, {cx - 5, cy - 5}});
      }
      break;
    case kMinimizeCommand:
      line(p, cx - 5, cy, cx + 6, cy);
      break;
    default:
      p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
  }
}

SpeakerIcon::SpeakerIcon(QWidget* parent) : QWidget(parent) {}

void SpeakerIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  p.fillRect(r, kBandColour);
  QImage image = speaker_image();
  if (!image.isNull()) {
    // Leaves 2 px free on each side: a 20 x 20 icon gives a 16 px square at (2, 2), to which the
    // image is stretched.
    int side = std::min(r.width(), r.height()) - 4;
    QRect square((r.width() - side) / 2, (r.height() - side) / 2, side, side);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(square, image);
    return;
  }
  int cx = (r.left() + r.right() + 1) / 2, cy = (r.top() + r.bottom() + 1) / 2;
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::white);
  p.drawRect(QRect(QPoint(cx - 4, cy - 3), QPoint(cx - 1, cy + 3)));
  p.drawPolygon(QPolygon({QPoint(cx - 1, cy - 3), QPoint(cx + 3, cy - 1), QPoint(cx + 3, cy + 1),
                          QPoint(cx - 1, cy + 3)}));
  p.drawLine(cx + 5, cy - 1, cx + 5, cy + 1);
  p.drawLine(cx + 7, cy - 2, cx + 7, cy + 2);
}

VolumeControl::VolumeControl(QWidget* parent) : QWidget(parent) {}

void VolumeControl::SetDisplay(int volume, bool showPercentage) {
  // Stored without clamping; paintEvent takes it as a percentage from 0 to 100.
  volume_ = volume;
  showPercentage_ = showPercentage;
  update();
}

void VolumeControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  p.fillRect(r, kBandColour);
  p.setRenderHint(QPainter::Antialiasing);
  // Exclusive right and bottom edges, as the item rectangle gives them.
  int l = r.left(), t = r.top(), right = r.right() + 1, b = r.bottom() + 1, w = r.width(), h = r.height();
  p.setPen(QPen(Qt::white, 1.0));
  p.drawPolygon(QPolygonF({QPointF(l + 1, b - 1), QPointF(right - 1, b - 1), QPointF(right - 1, t + 1)}));
  // At 80 x 20 and volume 50 the fill is 76 * 50 / 100 = 38 px wide, and its top corner lies at y
  // 2 + 38 * 16 / 76 = 10, on the full triangle's slope. A fill of 0, as at volume 1, skips the
  // polygon and with it the division by w - 4.
  int fill = (w - 4) * volume_ / 100;
  if (fill > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(kVolumeFill);
    p.drawPolygon(QPolygonF({QPointF(l + 2, b - 2), QPointF(l + 2 + fill, b - 2),
                             QPointF(l + 2 + fill, t + 2 + ((w - 4 - fill) * (h - 4)) / (w - 4))}));
  }
  if (showPercentage_) {
    // The fill leaves the painter without a pen, and text needs one.
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::number(volume_) + "%");
  }
}

void VolumeControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit pressedAt(event->position().toPoint().x());
}

void VolumeControl::mouseMoveEvent(QMouseEvent* event) {
  // A move event has no button of its own, so the held ones are tested. During a drag x may be
  // negative or past the width; the receiver has to clamp it.
  if (event->buttons() & Qt::LeftButton) emit draggedTo(event->position().toPoint().x());
}

void VolumeControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit released();
}

}  // namespace orvel::window
