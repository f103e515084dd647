/*
 * Paints one live channel as a card with picture, names, badges and guide lines, and holds the
 * helpers that choose the current and next programme. The tile has no child widgets for its
 * content: the image callbacks and setGuide change what it holds and ask for a repaint, and
 * paintEvent works the rest out afresh. The guide is handed in from outside, while the picture is
 * requested by the constructor and later looked up in the shared image cache.
 */
#include "plex/plex_channel_tile.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>

#include "focus/focus_node.h"
#include "images/image_cache.h"
#include "plex/plex_channel_sheet.h"
#include "window_context/window_context.h"

namespace app {

// Picks the programme on air, else the first in the list that starts later, else the last one, so
// a list that is not empty yields an index. With 9:00-10:00 and 10:30-11:00, 9:30 gives 0, 10:15
// gives 1 and 11:30 gives 1.
std::optional<int> plexCurrentProgram(const QList<plex::PlexProgram>& programs, const QDateTime& now) {
  if (programs.isEmpty()) return std::nullopt;
  // The start is inclusive and the end exclusive, so at 10:00 sharp a programme starting then wins
  // over one ending then.
  for (int i = 0; i < programs.size(); ++i)
    if (programs[i].start <= now && now < programs[i].end) return i;
  for (int i = 0; i < programs.size(); ++i)
    if (programs[i].start > now) return i;
  return static_cast<int>(programs.size()) - 1;
}

std::optional<int> plexNextProgram(const QList<plex::PlexProgram>& programs, std::optional<int> current,
                                   const QDateTime& now) {
  if (programs.isEmpty()) return std::nullopt;
  if (!current) {
    for (int i = 0; i < programs.size(); ++i)
      if (programs[i].start > now) return i;
    return std::nullopt;
  }
  // Takes the following list entry without comparing times, so it relies on the list being in time
  // order. The last entry has no successor.
  if (*current + 1 < programs.size()) return *current + 1;
  return std::nullopt;
}

QString plexTileMainLine(const plex::PlexChannel& channel) {
  const QString name = channel.callSign && !channel.callSign->isEmpty() ? *channel.callSign : channel.title;
  const QString number = channel.number && !channel.number->isEmpty() ? *channel.number : QString::fromUtf8("\u2013");
  return name + QString::fromUtf8(" \u2022 ") + number;
}

std::optional<QString> plexGuideCacheKey(const plex::PlexChannel& channel, const QString& dvrId) {
  // The first key that is present wins, in this order. The DVR id in front keeps equal channel
  // keys of two DVRs apart.
  const QString key = channel.gridKey ? *channel.gridKey : channel.key ? *channel.key : channel.channelIdentifier;
  if (key.isEmpty()) return std::nullopt;
  return dvrId + "|" + key;
}

int plexLiveColumns(int width) {
  if (width < 640) return 1;
  if (width < 900) return 2;
  // One column per 320 pixels, at most 4: 900 gives 2, 960 gives 3, and 1920 would give 6 but is
  // held at 4.
  return std::clamp(width / 320, 2, 4);
}

PlexChannelTile::PlexChannelTile(toolkit::WindowContext& context, const plex::PlexChannel& channel, int index,
                                 std::optional<QString> imageUrl, std::function<void()> open, QWidget* parent)
    : QWidget(parent), context_(context), channel_(channel), imageUrl_(std::move(imageUrl)) {
  setObjectName(QStringLiteral("channel%1").arg(index));
  node_ = new toolkit::FocusNode(this, objectName());
  node_->setOnActivate(std::move(open));
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this] {
    if (node_->hasPrimaryFocus()) {
      // A tile below the fold is scrolled to when the keys reach it.
      for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // Stops at the nearest enclosing scroll area and leaves a 16 pixel margin round the tile;
        // outside a scroll area nothing is scrolled.
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
          area->ensureWidgetVisible(this, 16, 16);
          break;
        }
      }
    }
    update();
  });
  if (imageUrl_) {
    QPointer<PlexChannelTile> self(this);
    // The image itself is not kept: the callback only repaints, and paintEvent then asks the cache
    // for the same address and size. Keep the two sizes equal.
    context_.images().load(*imageUrl_, QSize(320, 180)).then(this, [self](const QImage&) {
      if (self) self->update();
    }, [self](const toolkit::FutureError&) {
      if (!self) return;
      // Switches the placeholder from the waiting dots to the television symbol and stops further
      // cache lookups for this tile.
      self->imageFailed_ = true;
      self->update();
    });
  }
}

void PlexChannelTile::setGuide(const PlexTileGuide& guide) {
  guide_ = guide;
  update();
}

// paintEvent picks the colours by comparing these texts, so "HD" and "DRM" must stay the same in
// both places; anything else is painted blue.
QStringList PlexChannelTile::badges() const {
  QStringList out;
  if (channel_.hd) out << QStringLiteral("HD");
  if (channel_.drm) out << QStringLiteral("DRM");
  if (channel_.timeshiftSeconds && *channel_.timeshiftSeconds > 0) out << plexFormatTimeshift(*channel_.timeshiftSeconds);
  return out;
}

// With programmes present, lines come in pairs of title and time, up to four. paintEvent relies on
// that: even indexes get the larger font, and the "Now" prefix gets white.
QStringList PlexChannelTile::guideLines() const {
  switch (guide_.state) {
    case PlexTileGuide::State::none: return {};
    case PlexTileGuide::State::loading: return {QString::fromUtf8("Loading guide\u2026")};
    case PlexTileGuide::State::failed: return {QStringLiteral("Guide unavailable")};
    case PlexTileGuide::State::ready: break;
  }
  if (guide_.programs.isEmpty()) return {QStringLiteral("No guide data")};
  // Read at each paint, so a repaint moves the lines on to the next programme without a new guide.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(context_.clock().epochMillis(), Qt::UTC);
  const std::optional<int> current = plexCurrentProgram(guide_.programs, now);
  const std::optional<int> next = plexNextProgram(guide_.programs, current, now);
  QStringList lines;
  if (current) {
    const plex::PlexProgram& p = guide_.programs[*current];
    lines << QString::fromUtf8("Now \u00B7 ") + p.title
          << plexFormatTime(p.start) + QString::fromUtf8(" \u2013 ") + plexFormatTime(p.end);
  }
  if (next) {
    const plex::PlexProgram& p = guide_.programs[*next];
    lines << QString::fromUtf8("Next \u00B7 ") + p.title << plexFormatTime(p.start);
  }
  if (lines.isEmpty()) lines << QStringLiteral("Guide data unavailable");
  return lines;
}

void PlexChannelTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool focused = node_->hasPrimaryFocus();
  // The focused tile grows by 5 % inside its cell; the others leave room for it.
  const QRectF cell = QRectF(rect()).adjusted(1, 1, -1, -1);
  // The inset is 2.5 % of the shorter side on each edge: a cell 200 high leaves 5 pixels all round
  // when not focused.
  const qreal inset = focused ? 0 : std::min(cell.width(), cell.height()) * 0.025;
  const QRectF card = cell.adjusted(inset, inset, -inset, -inset);
  p.setPen(focused ? QPen(Qt::white, 2) : Qt::NoPen);
  p.setBrush(QColor(0x26, 0x26, 0x26));
  p.drawRoundedRect(card, 12, 12);

  const qreal pad = 10;
  const qreal imageHeight = card.height() * 0.36;
  const QRectF box(card.left() + pad, card.top() + pad, card.width() - 2 * pad, imageHeight);
  QPainterPath clip;
  clip.addRoundedRect(box, 8, 8);
  // The clip applies to the picture box alone; without the matching restore the text below would
  // be cut away.
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, QColor(0x11, 0x11, 0x11));
  const QImage* image = imageUrl_ && !imageFailed_ ? context_.images().cached(*imageUrl_, QSize(320, 180)) : nullptr;
  if (image && !image->isNull()) {
    // Cropped to fill the box.
    const QSizeF scaled = QSizeF(image->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // Centres the enlarged picture on the box and lets the clip cut the overflow. A 320x180 image
    // in a 200x100 box scales to 200x112.5, losing 6.25 at the top and at the bottom.
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    p.drawImage(target, *image);
  } else {
    // Fainter dots mean the picture is still awaited; the stronger symbol means there is no
    // address or loading failed.
    p.setPen(QColor(255, 255, 255, imageUrl_ && !imageFailed_ ? 90 : 150));
    QFont f = p.font();
    f.setPixelSize(static_cast<int>(imageHeight * 0.4));
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, imageUrl_ && !imageFailed_ ? QString::fromUtf8("\u2026") : QString::fromUtf8("\U0001F4FA"));
  }
  p.restore();

  qreal y = box.bottom() + 6;
  const qreal textWidth = card.width() - 2 * pad;
  // Draws one elided line at y and moves y down by its height plus 1, so the order of the calls is
  // the order on the card.
  auto line = [&](const QString& text, int px, bool bold, QColor colour) {
    QFont f = p.font();
    f.setPixelSize(px);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(colour);
    const QFontMetrics m(f);
    p.drawText(QRectF(card.left() + pad, y, textWidth, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m.elidedText(text, Qt::ElideRight, static_cast<int>(textWidth)));
    y += m.height() + 1;
  };
  line(plexTileMainLine(channel_), 16, true, focused ? QColor(0xE5, 0xA0, 0x0D) : Qt::white);
  if (!channel_.callSign || channel_.title != *channel_.callSign) line(channel_.title, 12, false, QColor(0xB0, 0xB0, 0xB0));
  const QStringList tags = badges();
  if (!tags.isEmpty()) {
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    const QFontMetrics m(f);
    qreal x = card.left() + pad;
    for (const QString& tag : tags) {
      const QColor colour = tag == QLatin1String("HD")    ? QColor(0x4C, 0xAF, 0x50)
                            : tag == QLatin1String("DRM") ? QColor(0xFF, 0x98, 0x00)
                                                          : QColor(0x42, 0xA5, 0xF5);
      const QRectF badge(x, y + 1, m.horizontalAdvance(tag) + 10, m.height() + 2);
      p.setPen(QPen(colour, 1));
      p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 40));
      p.drawRoundedRect(badge, 4, 4);
      p.drawText(badge, Qt::AlignCenter, tag);
      x = badge.right() + 6;
    }
    // The badge ends 3 pixels below the text height, so adding 5 leaves a gap of 2 before the
    // guide lines.
    y += m.height() + 5;
  }
  const QStringList lines = guideLines();
  // A line is begun only while y is more than 8 pixels above the card's bottom edge, so a low card
  // drops the later guide lines.
  for (int i = 0; i < lines.size() && y < card.bottom() - 8; ++i) {
    const bool now = lines[i].startsWith(QString::fromUtf8("Now \u00B7"));
    line(lines[i], i % 2 == 0 ? 13 : 11, false, now ? Qt::white : QColor(0x9E, 0x9E, 0x9E));
  }
}

}  // namespace app
