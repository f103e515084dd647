/*
 * Shows a long text in one painted widget instead of one widget per line. layoutDocText() cuts the
 * text into display lines that hold only positions, and ensureLayout() stores them with their
 * vertical positions until the column count changes. Painting and scrolling both work from that
 * table, finding the first line in view by binary search. The methods that read the table call
 * ensureLayout() first, and scroll positions pass through setOffset(), which keeps them in range.
 */
#include "minidoc/doc_text_view.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QWheelEvent>

#include "animation/tween.h"
#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app {

namespace {

constexpr int kMargin = 16;
constexpr int kThumbWidth = 6;
constexpr int kBaseSize = 15;
const QColor kTextColour(0x21, 0x21, 0x21);

// Appends the display lines of one plain source line [from, to).
void wrapPlain(const QString& text, int from, int to, int columns, std::vector<DocTextLine>& out) {
  // The line fits, and an empty one still yields an entry so that blank lines keep their height.
  if (to - from <= columns) {
    out.push_back({from, to - from, DocTextLine::plain});
    return;
  }
  int pos = from;
  while (to - pos > columns) {
    int cut = -1;
    // The search starts one past the last column, because a word may fill the line exactly if a
    // blank follows. With 10 columns, "hello brave world" breaks at 5 and 11 into "hello", "brave"
    // and "world".
    for (int k = pos + columns; k > pos; --k) {
      if (text[k] == QLatin1Char(' ')) {
        cut = k;
        break;
      }
    }
    // A word longer than the line is cut at the column limit, and no character is dropped.
    if (cut < 0) {
      out.push_back({pos, columns, DocTextLine::plain});
      pos += columns;
    } else {
      out.push_back({pos, cut - pos, DocTextLine::plain});
      pos = cut + 1;  // the blank the line broke at is not shown
    }
  }
  out.push_back({pos, to - pos, DocTextLine::plain});
}

}  // namespace

// Lines refer to the source by start and length, so no text is copied. The ranges must be sorted
// and must not overlap, because the iterator only moves forward.
std::vector<DocTextLine> layoutDocText(const QString& text, int columns, const DocPlainRanges& plain) {
  columns = std::max(columns, 1);
  std::vector<DocTextLine> out;
  out.reserve(static_cast<std::size_t>(text.size() / 48 + 1));
  const int n = static_cast<int>(text.size());
  int begin = 0;
  auto range = plain.begin();
  // Using <= gives an empty text one empty line, and gives a text that ends in a line break a last
  // empty line. The loop ends because the final pass sets begin to n + 1.
  while (begin <= n) {
    while (range != plain.end() && range->second <= begin) ++range;
    // The start of the line decides whether it is verbatim, so a range should begin at a line
    // start.
    const bool verbatim = range != plain.end() && range->first <= begin;
    int end = static_cast<int>(text.indexOf(QLatin1Char('\n'), begin));
    if (end < 0) end = n;
    int shownEnd = end;
    // Drops the carriage return of a CRLF line ending.
    if (shownEnd > begin && text[shownEnd - 1] == QLatin1Char('\r')) --shownEnd;
    // A heading is read from the trimmed line, as MiniDoc reads it.
    int i = begin;
    while (i < shownEnd && text[i].isSpace()) ++i;
    int j = shownEnd;
    while (j > i && text[j - 1].isSpace()) --j;
    const QStringView trimmed(text.constData() + i, j - i);
    if (verbatim) {
      wrapPlain(text, begin, shownEnd, columns, out);
    } else if (trimmed.startsWith(QLatin1String("# "))) {
      // Headings are not wrapped: each gives one entry, whatever its length. The marker is
      // skipped, so "# Title" yields a start 2 further on and a length of 5.
      out.push_back({i + 2, j - i - 2, DocTextLine::h1});
    } else if (trimmed.startsWith(QLatin1String("## "))) {
      out.push_back({i + 3, j - i - 3, DocTextLine::h2});
    } else {
      wrapPlain(text, begin, shownEnd, columns, out);
    }
    begin = end + 1;
  }
  return out;
}

DocTextView::DocTextView(toolkit::WindowContext& context, QString text, DocPlainRanges plain, QWidget* parent)
    : QWidget(parent), context_(context), text_(std::move(text)), plain_ranges_(std::move(plain)) {
  setObjectName("DocTextView");
  // Qt does not clear the background with this attribute, so paintEvent() must fill the exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  // The layout counts characters per line from the width of a single letter, which holds only for
  // a fixed-width font.
  plain_ = QFont(QStringLiteral("monospace"));
  plain_.setStyleHint(QFont::Monospace);
  plain_.setPixelSize(kBaseSize);
  h1_ = toolkit::textFont(static_cast<int>(std::lround(kBaseSize * 1.6)), QFont::ExtraBold);
  h2_ = toolkit::textFont(static_cast<int>(std::lround(kBaseSize * 1.35)), QFont::Bold);
  tween_ = std::make_unique<toolkit::Tween>(context.clock(), context.animations());
}

DocTextView::~DocTextView() = default;

// The heights are 43 for h1, 36 for h2 and 20 for plain text. The added 8 + 4 and 6 + 4 are the
// space above and below a heading, and paintEvent() takes the same amounts off again, so change
// both together.
int DocTextView::lineHeight(DocTextLine::Kind kind) const {
  switch (kind) {
    case DocTextLine::h1: return static_cast<int>(std::lround(kBaseSize * 1.6 * 1.3)) + 8 + 4;
    case DocTextLine::h2: return static_cast<int>(std::lround(kBaseSize * 1.35 * 1.3)) + 6 + 4;
    case DocTextLine::plain: break;
  }
  return static_cast<int>(std::lround(kBaseSize * 1.3));
}

void DocTextView::ensureLayout() const {
  const double advance = std::max(1.0, QFontMetricsF(plain_).horizontalAdvance(QLatin1Char('M')));
  // A width of 800 leaves 762 after the margins and the thumb; with letters 9 wide that makes 84
  // columns. The minimum of 1 covers a widget that has no useful width yet.
  const int columns = std::max(1, static_cast<int>((width() - 2 * kMargin - kThumbWidth) / advance));
  if (columns == laidColumns_) return;
  laidColumns_ = columns;
  lines_ = layoutDocText(text_, columns, plain_ranges_);
  // The extra last entry is the full content height, bottom margin included. It also lets a line's
  // height be read as the difference between two neighbours.
  tops_.resize(lines_.size() + 1);
  int y = kMargin;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    tops_[i] = y;
    y += lineHeight(lines_[i].kind);
  }
  tops_.back() = y + kMargin;
}

const std::vector<DocTextLine>& DocTextView::lines() const {
  ensureLayout();
  return lines_;
}

QString DocTextView::lineText(int index) const {
  ensureLayout();
  if (index < 0 || index >= static_cast<int>(lines_.size())) return {};
  return text_.mid(lines_[index].start, lines_[index].length);
}

int DocTextView::maxScrollOffset() const {
  ensureLayout();
  return std::max(0, tops_.back() - height());
}

int DocTextView::firstVisibleLine() const {
  ensureLayout();
  // The first line whose bottom is below the top of the view.
  auto it = std::upper_bound(tops_.begin() + 1, tops_.end(), offset_);
  // The search can run off the end of the table, so the result is limited to the last line.
  return static_cast<int>(std::min<std::ptrdiff_t>(it - tops_.begin() - 1, std::ssize(lines_) - 1));
}

void DocTextView::setOffset(int offset) {
  offset = std::clamp(offset, 0, maxScrollOffset());
  if (offset == offset_) return;
  offset_ = offset;
  update();
}

void DocTextView::scrollBy(int delta) {
  const int from = offset_;
  const int to = std::clamp(from + delta, 0, maxScrollOffset());
  // Already at the end in this direction, so a running animation is stopped too.
  if (to == from) {
    tween_->stop();
    return;
  }
  tween_->run(from, to, toolkit::Millis(200), QEasingCurve::InOutQuad,
              [this](double value) { setOffset(static_cast<int>(std::lround(value))); });
}

void DocTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ensureLayout();
  // A new size can shorten the content or enlarge the view, so the old offset is put back in
  // range.
  setOffset(offset_);
}

void DocTextView::wheelEvent(QWheelEvent* event) {
  // A running key animation would otherwise overwrite the wheel's position at its next step.
  tween_->stop();
  // One notch of 120 moves three plain lines, which is 60 pixels; a positive delta scrolls up.
  setOffset(offset_ - event->angleDelta().y() / 120 * 3 * lineHeight(DocTextLine::plain));
  event->accept();
}

void DocTextView::paintEvent(QPaintEvent* event) {
  ensureLayout();
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::white);
  painter.setPen(kTextColour);
  const int top = offset_ + event->rect().top();
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to make an exclusive
  // limit.
  const int bottom = offset_ + event->rect().bottom() + 1;
  auto it = std::upper_bound(tops_.begin() + 1, tops_.end(), top);
  const int textWidth = width() - 2 * kMargin - kThumbWidth;
  // Only lines that touch the exposed area are drawn, so the cost of painting does not grow with
  // the length of the text.
  for (std::size_t i = static_cast<std::size_t>(it - tops_.begin() - 1); i < lines_.size() && tops_[i] < bottom; ++i) {
    const DocTextLine& line = lines_[i];
    const int y = tops_[i] - offset_;
    const int h = tops_[i + 1] - tops_[i];
    if (line.length == 0) continue;
    const QString shown = text_.mid(line.start, line.length);
    switch (line.kind) {
      case DocTextLine::plain:
        painter.setFont(plain_);
        painter.drawText(QRect(kMargin, y, textWidth, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs,
                         shown);
        break;
      case DocTextLine::h1:
        painter.setFont(h1_);
        painter.drawText(QRect(kMargin, y + 8, textWidth, h - 12), Qt::AlignLeft | Qt::AlignVCenter, shown);
        break;
      case DocTextLine::h2:
        painter.setFont(h2_);
        painter.drawText(QRect(kMargin, y + 6, textWidth, h - 10), Qt::AlignLeft | Qt::AlignVCenter, shown);
        break;
    }
  }
  // The thumb stays visible so the reader sees how far the text goes.
  const int content = tops_.back();
  if (content > height() && height() > 0) {
    // In a view 600 high with content of 6000, the thumb is 60 high and travels 540, reaching the
    // bottom at the largest offset, 5400. The minimum of 24 keeps it visible for very long texts.
    const int thumb = std::max(24, height() * height() / content);
    const int y = (height() - thumb) * offset_ / std::max(1, content - height());
    painter.fillRect(QRect(width() - kThumbWidth - 2, y, kThumbWidth, thumb), QColor(0, 0, 0, 110));
  }
}

}  // namespace app
