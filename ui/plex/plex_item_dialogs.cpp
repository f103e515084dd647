/*
 * Builds two Plex dialogs, one with an item's details and its play buttons, the other a list of an
 * item's children to pick from, along with helpers that turn durations, dates and episode numbers
 * into text. The show functions at the end size a dialog from the window and push it as a route. A
 * choice closes the dialog first and hands the caller's callback to that close as what comes next.
 * Pictures are requested in constructors and read from the window's image cache while painting, so
 * a finished load just asks for a repaint. Focus changes drive the scrolling in both dialogs.
 */
#include "plex/plex_item_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "animation/color_transitions.h"
#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "images/image_cache.h"
#include "plex/plex_clamped_text.h"
#include "plex/plex_dialog_parts.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "window_context/window_context.h"

namespace app {

// Integer division drops the seconds. 5,400,000 ms is 90 minutes and gives "1h 30m"; an even two
// hours keeps its zero as "2h 0m", unlike plexChildDuration; anything below a minute gives "0m".
QString plexDetailsDuration(int64_t ms) {
  const int64_t minutes = ms / 60000;
  const int64_t h = minutes / 60, m = minutes % 60;
  return h > 0 ? QStringLiteral("%1h %2m").arg(h).arg(m) : QStringLiteral("%1m").arg(m);
}

// Leaves out a zero part: 7,200,000 ms gives "2h" and 2,700,000 ms gives "45m". The hour test
// comes first, so a time under a minute still yields "0m" and not "0h".
QString plexChildDuration(int64_t ms) {
  const int64_t minutes = ms / 60000;
  const int64_t h = minutes / 60, m = minutes % 60;
  if (h == 0) return QStringLiteral("%1m").arg(m);
  if (m == 0) return QStringLiteral("%1h").arg(h);
  return QStringLiteral("%1h %2m").arg(h).arg(m);
}

// Takes the season from parentIndex and the episode from index. Season 2, episode 5 gives
// "S02E05"; two digits is a minimum width, so episode 120 gives "E120". If either number is absent
// or below 1, the result is empty, which callers must expect.
QString plexSeasonEpisode(const plex::PlexItem& item) {
  if (!item.parentIndex || !item.index || *item.parentIndex < 1 || *item.index < 1) return {};
  return QStringLiteral("S%1E%2").arg(*item.parentIndex, 2, 10, QLatin1Char('0')).arg(*item.index, 2, 10, QLatin1Char('0'));
}

// An episode is headed by its show and number, such as "Show • S02E05", because its own title goes
// to plexChildSecondaryLine. Change the two together, or a row repeats or loses the title.
QString plexChildPrimaryTitle(const plex::PlexItem& item) {
  if (item.type != plex::PlexItemType::episode) return item.title;
  // The parent's title stands in only when the grandparent's is absent. One that is present but
  // empty stays empty and is dropped by the loop below.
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
  // An item without a primary part is labelled a collection; PlexChildRow uses the same test to
  // choose its right-hand glyph.
  if (!item.primaryPart()) parts << QStringLiteral("Collection");
  return parts.join(QString::fromUtf8(" \u2022 "));
}

namespace {

QLabel* text(const QString& value, const QString& style, QWidget* parent) { return plexDialogText(value, style, parent); }
void closeThen(QWidget* dialog, std::function<void()> then) { closePlexDialogThen(dialog, std::move(then)); }
toolkit::Route* pushDialog(toolkit::WindowContext& context, QWidget* dialog, const QString& name) {
  return pushPlexDialog(context, dialog, name);
}

const QColor kPanel(0x2A, 0x2A, 0x2A);
const QColor kAccent(0xE5, 0xA0, 0x0D);

// A metadata chip: label (and glyph) in its colour on a box of that colour
// at 20 %, outlined at 50 %; neutral chips are white at 15 %.
class PlexChip : public QWidget {
 public:
  // An empty colour makes a neutral chip without an outline. An empty glyph leaves the label on
  // its own, without the two separating spaces.
  PlexChip(const QString& label, const QString& glyph, std::optional<QColor> colour, QWidget* parent)
      : QWidget(parent), label_(glyph.isEmpty() ? label : glyph + "  " + label), colour_(colour) {
    setObjectName(QStringLiteral("chip"));
    // Holds the label without its glyph; chipRow reads this property back to collect the row's
    // labels.
    setProperty("label", label);
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    // Measured after setFont, since the width must fit the 15 px semi-bold text. The extra 32 px
    // leaves 16 on each side of it.
    setFixedSize(fontMetrics().horizontalAdvance(label_) + 32, fontMetrics().height() + 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour_.value_or(Qt::white);
    QColor fill = c;
    fill.setAlphaF(colour_ ? 0.2f : 0.15f);
    QColor edge = c;
    edge.setAlphaF(0.5f);
    p.setBrush(fill);
    p.setPen(colour_ ? QPen(edge, 1.5) : Qt::NoPen);
    // Pulled in by 1 px so that the 1.5 px outline, drawn centred on the edge, isn't cut off by
    // the widget's border.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  std::optional<QColor> colour_;
};

// Takes over chips created without a parent, so the row deletes them with itself. Their labels are
// gathered in order into the row's "labels" property, from which both dialogs fill chips_.
QWidget* chipRow(const QList<QWidget*>& chips, int gap, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("chips"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  QStringList labels;
  for (QWidget* c : chips) {
    c->setParent(row);
    l->addWidget(c);
    labels << c->property("label").toString();
  }
  // Takes up the spare width, keeping the fixed-size chips together at the left.
  l->addStretch(1);
  row->setProperty("labels", labels);
  return row;
}

QString typeGlyph(plex::PlexItemType type) {
  switch (type) {
    case plex::PlexItemType::movie: return QString::fromUtf8("\U0001F3AC");
    case plex::PlexItemType::show:
    case plex::PlexItemType::episode: return QString::fromUtf8("\U0001F4FA");
    case plex::PlexItemType::album:
    case plex::PlexItemType::track: return QString::fromUtf8("\u266B");
    case plex::PlexItemType::photo: return QString::fromUtf8("\U0001F5BC");
    default: return QString::fromUtf8("\U0001F39E");
  }
}

// The round close button of a dialog's top right corner.
PlexDialogButton* closeButton(QWidget* dialog) {
  // The callback holds a guarded pointer, so pressing the button does nothing once the dialog is
  // gone. The null continuation means that closing leads to no further action.
  QPointer<QWidget> self(dialog);
  auto* button = new PlexDialogButton(QStringLiteral("closeButton"), QString::fromUtf8("\u2715"), [self] {
    if (self) closeThen(self, nullptr);
  }, dialog);
  button->setFixedSize(48, 48);
  return button;
}

// Scrolls `area` so the focused `widget` is in view, with as much room as
// the list keeps above its first row and below its last: back on the first
// row, the list is at its very start again.
void keepInView(QWidget* widget) {
  // Climbs to the nearest enclosing scroll area and does nothing when there is none. The 24 px
  // margin equals the top and bottom margins of the children list, so focusing its first row
  // scrolls right back to 0.
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(widget, 0, 24);
      return;
    }
  }
}

// The area takes ownership of `content` and resizes it to the viewport's width, so text wraps or
// elides instead of scrolling sideways.
QScrollArea* scrollArea(QWidget* content, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QStringLiteral("scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Clears the backgrounds of the viewport and the content, so that the panel and backdrop painted
  // by the dialog show through.
  area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  area->setWidget(content);
  return area;
}

}  // namespace

QString plexReleaseDate(const QDate& date) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // This test must precede the lookup: an invalid QDate has month 0, which would index the table
  // at -1. A valid 5 March 2024 reads entry 2 and gives "Mar 5, 2024".
  if (!date.isValid()) return {};
  return QStringLiteral("%1 %2, %3").arg(QLatin1String(months[date.month() - 1])).arg(date.day()).arg(date.year());
}

PlexItemDetailsDialog::PlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                                             const std::optional<QString>& imageUrl,
                                             std::function<void(bool)> play, QWidget* parent)
    : QWidget(parent), context_(context), imageUrl_(imageUrl) {
  setObjectName(QStringLiteral("PlexItemDetailsDialog"));
  setProperty("imageUrl", imageUrl.value_or(QString()));
  auto* scope = new toolkit::FocusScope(this, QStringLiteral("PlexItemDetailsDialog"));
  // Up and Down move the text by 120 px, held within the bar's range: from 60 with a maximum of
  // 100, Down stops at 100. The key counts as handled even at either end. Content that fits leaves
  // the key ignored, and so do other keys. The handler is installed before scroll_ is assigned,
  // hence the null test.
  scope->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) {
    if (!e.isDownOrRepeat() || (e.key != Qt::Key_Up && e.key != Qt::Key_Down) || !scroll_) return toolkit::KeyResult::Ignored;
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->maximum() <= 0) return toolkit::KeyResult::Ignored;
    // From here on the rangeChanged handler below no longer pulls the focused button into view,
    // which would undo the user's scrolling.
    scrolledByKeys_ = true;
    bar->setValue(std::clamp(bar->value() + (e.key == Qt::Key_Down ? 120 : -120), 0, bar->maximum()));
    return toolkit::KeyResult::Handled;
  });
  if (imageUrl_) {
    QPointer<PlexItemDetailsDialog> self(this);
    // The delivered image isn't kept: paintEvent fetches it from the cache when the repaint comes.
    // A failed load is ignored and leaves the plain panel.
    context_.images().load(*imageUrl_).then(this, [self](const QImage&) {
      if (self) self->update();
    }, [](const toolkit::FutureError&) {});
  }
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  // Despite its name this keeps the whole layout, not a number; resizeEvent casts it back to
  // QVBoxLayout and rewrites its top margin.
  topMargin_ = layout;
  layout->setContentsMargins(48, 32, 48, 48);
  layout->setSpacing(14);
  layout->addWidget(text(item.title, QStringLiteral("color: white; font-size: 42px; font-weight: bold;"), content));
  QStringList second;
  if (item.grandparentTitle && !item.grandparentTitle->isEmpty()) second << *item.grandparentTitle;
  if (item.parentTitle && !item.parentTitle->isEmpty()) second << *item.parentTitle;
  if (!second.isEmpty())
    layout->addWidget(text(second.join(QString::fromUtf8(" \u2022 ")), QStringLiteral("color: #b3ffffff; font-size: 20px;"), content));
  QList<QWidget*> chips;
  if (item.year) chips << new PlexChip(QString::number(*item.year), QString::fromUtf8("\U0001F4C5"), QColor(0x4C, 0xAF, 0x50), nullptr);
  if (item.durationMs)
    chips << new PlexChip(plexDetailsDuration(*item.durationMs), QString::fromUtf8("\u23F1"), QColor(0x42, 0xA5, 0xF5), nullptr);
  // The type chip is the one added unconditionally, so the row is never empty.
  chips << new PlexChip(plex::plexItemTypeName(item.type).toUpper(), typeGlyph(item.type), QColor(0xFF, 0x98, 0x00), nullptr);
  if (item.viewCount && *item.viewCount > 0)
    chips << new PlexChip(QStringLiteral("Watched"), QString::fromUtf8("\u2714"), QColor(0xAB, 0x47, 0xBC), nullptr);
  QWidget* chipsRow = chipRow(chips, 12, content);
  chips_ = chipsRow->property("labels").toStringList();
  layout->addWidget(chipsRow);
  const bool hasSummary = item.summary && !item.summary->isEmpty();
  // A long summary is cut at six lines: the buttons stay near the top.
  QWidget* summary = hasSummary ? static_cast<QWidget*>(new PlexClampedText(*item.summary, 18, QColor(255, 255, 255, 230),
                                                                            6, 1.6, content))
                                : text(QStringLiteral("No description available."),
                                       QStringLiteral("color: #80ffffff; font-size: 18px; font-style: italic;"), content);
  summary->setObjectName(QStringLiteral("summary"));
  layout->addWidget(summary);
  if (item.originallyAvailableAt) {
    // released_ keeps the text without the calendar glyph, which is added just for the label.
    released_ = "Released: " + plexReleaseDate(item.originallyAvailableAt->date());
    auto* line = text(QString::fromUtf8("\U0001F4C6  ") + released_, QStringLiteral("color: #b3ffffff; font-size: 15px;"), content);
    line->setObjectName(QStringLiteral("released"));
    layout->addWidget(line);
  }
  auto* row = new QWidget(content);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 8, 0, 0);
  rowLayout->setSpacing(16);
  layout->addWidget(row);
  layout->addStretch(1);
  QPointer<PlexItemDetailsDialog> self(this);
  // Both buttons end here. `play` is copied into the continuation, so it doesn't depend on the
  // dialog still existing when it is called.
  auto run = [self, play](bool resume) {
    if (!self) return;
    closeThen(self, [play, resume] { play(resume); });
  };
  toolkit::FocusNode* first = nullptr;
  // With a resume point there are two buttons of equal stretch, and Resume gets the first focus.
  // Without one, a single button reads "Play" and takes it. viewOffsetMs is read without a test of
  // its own, relying on hasResume() to imply it.
  if (item.hasResume()) {
    auto* resume = new PlexDialogButton(QStringLiteral("resumeButton"),
                                        QString::fromUtf8("\u25B6  Resume (") + plexDetailsDuration(*item.viewOffsetMs) + ")",
                                        [run] { run(true); }, row);
    rowLayout->addWidget(resume, 1);
    buttons_ << resume;
    first = resume->node();
  }
  auto* playButton = new PlexDialogButton(
      QStringLiteral("playButton"),
      QString::fromUtf8("\u21BA  ") + (item.hasResume() ? QStringLiteral("Play from Beginning") : QStringLiteral("Play")),
      [run] { run(false); }, row);
  rowLayout->addWidget(playButton, 1);
  buttons_ << playButton;
  if (!first) first = playButton->node();
  scroll_ = scrollArea(content, this);
  outer->addWidget(scroll_);
  // On a window too low for the whole text, the focused button is scrolled
  // into sight (once the layout has placed it): Select never acts unseen.
  for (QWidget* b : buttons_) {
    // The cast holds because buttons_ receives nothing but PlexDialogButton objects, in the lines
    // above; keep it that way, as buttonLabels casts too.
    auto* button = static_cast<PlexDialogButton*>(b);
    connect(button->node(), &toolkit::FocusNode::focusChanged, this, [this, button] {
      // Returning on loss of focus leaves focusedButton_ at the last button focused, which the
      // range handler below may still need.
      if (!button->node()->hasPrimaryFocus()) return;
      focusedButton_ = button;
      keepInView(button);
    });
  }
  // The first focus may come before the layout: until the user scrolls, each
  // new range of the content brings the focused button into sight again.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    // A maximum of 0 means the whole content fits, so there is nothing to scroll.
    if (maximum <= 0 || scrolledByKeys_) return;
    // After the content has taken its new size and placed its rows.
    QMetaObject::invokeMethod(this, [this] {
      // Tested again because the call is queued: a scroll key may have arrived since it was
      // posted.
      if (focusedButton_ && !scrolledByKeys_) keepInView(focusedButton_);
    }, Qt::QueuedConnection);
  });
  close_ = closeButton(this);
  // The scroll area fills the dialog, so the button has to be stacked above it to be seen and
  // clicked. resizeEvent sets its position.
  close_->raise();
  focusPlexDialogNodeSoon(this, first);
}

// Cuts each label after its first two spaces, turning "▶  Resume (1h 5m)" into "Resume (1h 5m)".
// This relies on each button's label starting with a glyph and two spaces.
QStringList PlexItemDetailsDialog::buttonLabels() const {
  QStringList labels;
  for (QWidget* b : buttons_) {
    QString label = static_cast<PlexDialogButton*>(b)->label();
    labels << label.mid(label.indexOf(QLatin1String("  ")) + 2);
  }
  return labels;
}

int PlexItemDetailsDialog::scrollOffset() const { return scroll_ ? scroll_->verticalScrollBar()->value() : 0; }

void PlexItemDetailsDialog::resizeEvent(QResizeEvent*) {
  if (close_) close_->move(width() - close_->width() - 16, 16);
  // Text starts below the backdrop when there is one.
  if (topMargin_) {
    auto* layout = static_cast<QVBoxLayout*>(topMargin_);
    QMargins m = layout->contentsMargins();
    // The picture reaches down to 50 % of the height and the text starts at 45 %. In a dialog 1000
    // px high that is 450 of 500, where the fade is already 90 % panel colour.
    m.setTop(imageUrl_ ? static_cast<int>(height() * 0.45) : 32);
    layout->setContentsMargins(m);
  }
}

void PlexItemDetailsDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()), 16, 16);
  p.setClipPath(panel);
  p.fillRect(rect(), kPanel);
  // Null until the load has finished, in which case the bare panel is painted; the load's callback
  // then brings another paint.
  const QImage* image = imageUrl_ ? context_.images().cached(*imageUrl_) : nullptr;
  if (image && !image->isNull()) {
    const QRectF box(0, 0, width(), height() / 2.0);
    // Covers the box fully and crops what sticks out evenly. A 1600 x 900 image in a 1000 x 400
    // box becomes 1000 x 562.5 and loses 81.25 px at the top and at the bottom.
    const QSizeF scaled = QSizeF(image->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    p.save();
    // Intersecting, not replacing, the clip keeps the picture inside the panel's rounded corners.
    p.setClipRect(box, Qt::IntersectClip);
    p.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                       scaled.height()),
                *image);
    p.restore();
    QLinearGradient fade(box.topLeft(), box.bottomLeft());
    QColor clear = kPanel;
    clear.setAlpha(0);
    QColor mid = kPanel;
    mid.setAlphaF(0.7f);
    fade.setColorAt(0, clear);
    fade.setColorAt(0.7, mid);
    // Ends in the opaque panel colour, so the picture's lower edge leaves no visible line.
    fade.setColorAt(1, kPanel);
    p.fillRect(box, fade);
  }
}

namespace {
// One child in the list: thumbnail, two lines of text, an optional progress bar and a glyph for
// what selecting it does. The row paints everything itself, and its focus node runs the action it
// was given.
class PlexChildRow : public QWidget {
 public:
  PlexChildRow(toolkit::WindowContext& context, const plex::PlexItem& child, int index, std::optional<QString> image,
               bool divider, std::function<void()> action, QWidget* parent)
      : QWidget(parent),
        context_(context),
        title_(plexChildPrimaryTitle(child)),
        second_(plexChildSecondaryLine(child)),
        playable_(child.primaryPart().has_value()),
        divider_(divider),
        image_(std::move(image)),
        focus_look_(context.clock(), context.animations(), kFocusChange, [this] { update(); }) {
    setObjectName(QStringLiteral("childRow%1").arg(index));
    // A bar needs both a resume point and a positive duration, which also rules out dividing by
    // zero. 30 minutes into 120 gives 0.25, and an offset beyond the end is capped at 1. Otherwise
    // progress_ stays empty and the property below reads -1.
    if (child.hasResume() && child.durationMs && *child.durationMs > 0)
      progress_ = std::min(1.0, static_cast<double>(*child.viewOffsetMs) / static_cast<double>(*child.durationMs));
    setProperty("progress", progress_ ? *progress_ : -1.0);
    // The body is 96 px high; the divider gets a pixel of its own below it, so the focus outline
    // never covers it.
    setFixedHeight(96 + (divider ? 1 : 0));
    node_ = new toolkit::FocusNode(this, objectName());
    node_->setOnActivate(std::move(action));
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this] {
      if (node_->hasPrimaryFocus()) keepInView(this);
      // Needed on losing focus as well as gaining it, because paintEvent is where the colour fade
      // gets its new target.
      update();
    });
    if (image_) {
      QPointer<PlexChildRow> self(this);
      // Asks for twice the 72 px thumbnail size. paintEvent looks the image up with the same size,
      // so change the two together.
      context_.images().load(*image_, QSize(144, 144)).then(this, [self](const QImage&) {
        if (self) self->update();
      }, [self](const toolkit::FutureError&) {
        if (!self) return;
        // Switches the placeholder from the loading dots to the note glyph.
        self->failed_ = true;
        self->update();
      });
    }
  }
  toolkit::FocusNode* node() const { return node_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect body(0, 0, width(), 96);
    // The focus look fades in and out rather than jumping from row to row.
    const bool focused = node_->hasPrimaryFocus();
    // Each paint passes the colour wanted now and gets back the one to draw at this moment. While
    // a fade runs, focus_look_ asks for repaints through the callback given in the constructor.
    const QColor outline = focus_look_.colorFor(kOutline, focused ? kAccent : QColor(Qt::transparent));
    const QColor fill = focus_look_.colorFor(kFill, focused ? QColor(255, 255, 255, 31) : QColor(Qt::transparent));
    // An unfocused row still draws its frame until both colours have faded to fully transparent.
    if (outline.alpha() > 0 || fill.alpha() > 0) {
      p.setPen(QPen(outline, 2));
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(body).adjusted(1, 1, -1, -1), 12, 12);
    }
    const QRectF thumb(12, 12, 72, 72);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 8, 8);
    p.save();
    p.setClipPath(clip);
    p.fillRect(thumb, QColor(0x42, 0x42, 0x42));
    const QImage* image = image_ && !failed_ ? context_.images().cached(*image_, QSize(144, 144)) : nullptr;
    if (image && !image->isNull()) {
      const QSizeF scaled = QSizeF(image->size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
      p.drawImage(QRectF(thumb.center().x() - scaled.width() / 2, thumb.center().y() - scaled.height() / 2,
                         scaled.width(), scaled.height()),
                  *image);
    } else {
      p.setPen(QColor(255, 255, 255, 150));
      // Dots stand for a picture still on its way, the note for one that failed or was never
      // offered.
      p.drawText(thumb, Qt::AlignCenter, image_ && !failed_ ? QString::fromUtf8("\u2026") : QString::fromUtf8("\u266A"));
    }
    p.restore();
    const int x = 12 + 72 + 16;
    // Text starts at 100 and leaves 60 px at the right for the glyph and its gaps, so a row 800 px
    // wide has 640 px for text. Longer titles are elided.
    const int w = width() - x - 16 - 28 - 16;
    QFont f = font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    // Keeps the block centred in 96 px: with a bar it spans 18 to 78, without one 24 to 72.
    const int top = progress_ ? 18 : 24;
    p.drawText(QRect(x, top, w, 24), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(title_, Qt::ElideRight, w));
    f.setPixelSize(13);
    f.setWeight(QFont::Normal);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(QRect(x, top + 28, w, 20), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(second_, Qt::ElideRight, w));
    if (progress_) {
      const QRectF track(x, top + 54, w, 6);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 26));
      p.drawRoundedRect(track, 3, 3);
      p.setBrush(kAccent);
      p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *progress_, track.height()), 3, 3);
    }
    f.setPixelSize(24);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 179));
    // A triangle marks a child that has something to play, an arrow one that opens further.
    p.drawText(QRect(width() - 16 - 28, 0, 28, 96), Qt::AlignCenter,
               playable_ ? QString::fromUtf8("\u25B6") : QString::fromUtf8("\u203A"));
    if (divider_) p.fillRect(QRect(0, 96, width(), 1), QColor(255, 255, 255, 31));
  }

 private:
  toolkit::WindowContext& context_;
  QString title_, second_;
  bool playable_;
  bool divider_;
  std::optional<QString> image_;
  std::optional<double> progress_;
  bool failed_ = false;
  toolkit::FocusNode* node_;
  static constexpr toolkit::Millis kFocusChange{150};
  // Keys under which focus_look_ follows the outline and the fill as separate fades.
  enum { kOutline, kFill };
  toolkit::ColorTransitions focus_look_;
};
}  // namespace

// Builds a fixed header above a scrolling list with one row per child. An empty `imageUrl`
// function is allowed and gives rows without pictures.
PlexChildrenDialog::PlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                                       const QList<plex::PlexItem>& children,
                                       std::function<void(const plex::PlexItem&)> select, QWidget* parentWidget,
                                       std::function<std::optional<QString>(const plex::PlexItem&)> imageUrl)
    : QWidget(parentWidget) {
  setObjectName(QStringLiteral("PlexChildrenDialog"));
  new toolkit::FocusScope(this, QStringLiteral("PlexChildrenDialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget(this);
  auto* headerLayout = new QVBoxLayout(header);
  // The 80 px on the right keep the title clear of the close button, which takes up 48 px plus a
  // 12 px gap.
  headerLayout->setContentsMargins(32, 24, 80, 16);
  headerLayout->setSpacing(10);
  headerLayout->addWidget(text(parent.title, QStringLiteral("color: white; font-size: 24px; font-weight: bold;"), header));
  const int n = static_cast<int>(children.size());
  QList<QWidget*> chips;
  chips << new PlexChip(plex::plexItemTypeName(parent.type).toUpper(), QString::fromUtf8("\U0001F4C2"), std::nullopt, nullptr);
  if (parent.year) chips << new PlexChip(QString::number(*parent.year), QString(), std::nullopt, nullptr);
  chips << new PlexChip(QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")),
                        QString::fromUtf8("\u2630"), std::nullopt, nullptr);
  QWidget* chipsRow = chipRow(chips, 8, header);
  chips_ = chipsRow->property("labels").toStringList();
  headerLayout->addWidget(chipsRow);
  headerLayout->addWidget(text(QStringLiteral("Select an item to drill down or play."),
                               QStringLiteral("color: #b3ffffff; font-size: 14px;"), header));
  layout->addWidget(header);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 31);"));
  layout->addWidget(divider);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(32, 24, 32, 24);
  rows->setSpacing(0);
  QPointer<PlexChildrenDialog> self(this);
  toolkit::FocusNode* first = nullptr;
  for (int i = 0; i < n; ++i) {
    // A copy, because the row's action captures it and may run long after the caller's list is
    // gone.
    const plex::PlexItem child = children[i];
    // The divider flag is false for the last row: with three children, rows 0 and 1 get a line. As
    // in the details dialog, the row closes the dialog first and passes the choice on as the
    // continuation.
    auto* row = new PlexChildRow(context, child, i, imageUrl ? imageUrl(child) : std::nullopt, i + 1 < n, [self, select, child] {
      if (self) closeThen(self, [select, child] { select(child); });
    }, list);
    rows->addWidget(row);
    rows_ << plexChildPrimaryTitle(child);
    // The first row gets the initial focus; with no children this stays null and is passed on as
    // null below.
    if (!first) first = row->node();
  }
  rows->addStretch(1);
  scroll_ = scrollArea(list, this);
  layout->addWidget(scroll_, 1);
  close_ = closeButton(this);
  close_->raise();
  focusPlexDialogNodeSoon(this, first);
}

QStringList PlexChildrenDialog::rowTitles() const { return rows_; }

int PlexChildrenDialog::scrollOffset() const { return scroll_ ? scroll_->verticalScrollBar()->value() : 0; }

void PlexChildrenDialog::resizeEvent(QResizeEvent*) {
  if (close_) close_->move(width() - close_->width() - 12, 12);
}

void PlexChildrenDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(kPanel);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(rect(), 16, 16);
}

toolkit::Route* showPlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                                          const std::optional<QString>& imageUrl,
                                          std::function<void(bool resume)> play) {
  auto* dialog = new PlexItemDetailsDialog(context, item, imageUrl, std::move(play));
  // A dialog route lays its content out at the content's minimum size.
  dialog->setMinimumSize(std::max(640, context.navigator().width() * 9 / 10),
                         std::max(480, context.navigator().height() * 94 / 100));
  return pushDialog(context, dialog, QStringLiteral("plex_item_details"));
}

toolkit::Route* showPlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                                       const QList<plex::PlexItem>& children,
                                       std::function<void(const plex::PlexItem&)> select,
                                       std::function<std::optional<QString>(const plex::PlexItem&)> imageUrl) {
  auto* dialog = new PlexChildrenDialog(context, parent, children, std::move(select), nullptr, std::move(imageUrl));
  // Leaves 64 px free at each side and 32 above and below when centred: 1152 x 656 in a 1280 x 720
  // window, but no less than 640 x 400.
  dialog->setMinimumSize(std::max(640, context.navigator().width() - 128), std::max(400, context.navigator().height() - 64));
  return pushDialog(context, dialog, QStringLiteral("plex_children"));
}

}  // namespace app
