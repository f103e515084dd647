// What the search drawer shows: the field on the left; the filter bar and
// the results, the history or the loading placeholder on the right; and the
// painting of every kind of result row.
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include "animation/shimmer_paint.h"
#include "catalog/channel_provider_label.h"
#include "focus/focus_node.h"
#include "lists/positioned_list.h"
#include "search/search_filter_bar.h"
#include "search/plex_search.h"
#include "search/search_list.h"
#include "search/search_row_images.h"
#include "theme/fonts.h"
#include "theme/theme_colors.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// refreshList hands these to the list to fix each row's height. paintRow and paintHistoryRow take
// no kind: they decide what to draw from the index and the search state.
enum RowHeightKind { kHeaderRow, kContentRow, kLoadMoreRow, kFutureRow, kHistoryTitle, kHistoryRow, kShimmerRow };

// Pixels by row kind. Each kind that refreshList can push needs an entry, since setRows gets its
// heights from this map.
const std::map<int, double> kHeights{{kHeaderRow, 40},   {kContentRow, 60},  {kLoadMoreRow, 64},
                                     {kFutureRow, 60},   {kHistoryTitle, 44}, {kHistoryRow, 48},
                                     {kShimmerRow, 60}};

// Changes a copy, so the view's own font stays as it is. Text must be elided after the result is
// set on the painter, whose font metrics follow its current font.
QFont sized(const QFont& base, int points, int weight = QFont::Normal) {
  QFont f = base;
  f.setPointSize(points);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace

// Picture address and decode size for the default case of paintRow. A row without its channel,
// stream or series gives an empty address, for which nothing is drawn. Plex rows get no address
// here because paintRow builds theirs itself.
std::pair<QString, QSize> SearchList::rowImageOf(const XChannelSearch& row) {
  switch (row.kind()) {
    case SearchRowKind::channel: return {row.channel ? row.channel->streamIcon : QString(), QSize(200, 200)};
    case SearchRowKind::movie: return {row.stream ? row.stream->streamIcon : QString(), QSize(50, 50)};
    case SearchRowKind::series: return {row.seriesInfo ? row.seriesInfo->cover : QString(), QSize(50, 50)};
    default: return {};
  }
}

// True with no results, no load under way and fewer than two characters typed. Spaces count: "b"
// still shows the history, "bb" does not. refreshList uses the same limit, so the two must change
// together.
bool SearchList::showsHistory() const {
  return !(is_loading_ && results_.isEmpty()) && results_.isEmpty() && field_->text().size() < 2;
}

// Repaints the present rows without working them out again. A change in which rows exist needs
// refreshList, or the list keeps its old kinds.
void SearchList::rebuild() {
  shimmer_->setActive(is_loading_ && results_.isEmpty());
  filter_bar_->update();
  list_->update();
  update();
}

// Lays out the rows by precedence: placeholders, then results or a typed query, then the history.
// A query of two or more characters without results gives an empty list, not the history.
void SearchList::refreshList() {
  std::vector<int> kinds;
  const bool placeholder = is_loading_ && results_.isEmpty();
  if (placeholder) {
    // Shimmer rows: the list stays shown (and keeps the focus) while it loads.
    kinds.assign(6, kShimmerRow);
  } else if (!results_.isEmpty() || field_->text().size() >= 2) {
    // One kind per result in the same order, so the list's row index is also the index into
    // results_ that paintRow uses.
    for (const auto& row : results_) {
      switch (row.kind()) {
        case SearchRowKind::header: kinds.push_back(kHeaderRow); break;
        case SearchRowKind::loadMore: kinds.push_back(kLoadMoreRow); break;
        case SearchRowKind::futureProgram: kinds.push_back(kFutureRow); break;
        default: kinds.push_back(kContentRow); break;
      }
    }
  } else if (!history_.isEmpty()) {
    kinds.push_back(kHistoryTitle);
    // The <= adds one row past the entries for "Clear Search History": three entries give the
    // title and four rows, five in all.
    for (int i = 0; i <= history_.size(); ++i) kinds.push_back(kHistoryRow);
  }
  shimmer_->setActive(placeholder);
  list_->setRows(std::move(kinds), kHeights);
  list_->update();
  update();
}

void SearchList::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  field_->setGeometry(16, 24, kFieldWidth - 32, 44);
  filter_bar_->setGeometry(kFieldWidth, 16, width() - kFieldWidth - 16, SearchFilterBar::kHeight);
  const int top = 16 + SearchFilterBar::kHeight + 8;
  // A view too short for the filter bar gives the list a height of 0, not a negative one.
  list_->setGeometry(kFieldWidth, top, width() - kFieldWidth - 16, std::max(0, height() - top - 16));
}

void SearchList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const toolkit::ThemeColors& colors = context_.theme().colors();
  QColor panel = colors.backgroundColor.isValid() ? colors.backgroundColor : QColor(20, 24, 30);
  // Opaque, the field's column included: the video behind must not run
  // through the search text and the results.
  p.fillRect(rect(), panel);
  // The search icon in front of the field.
  const QRect f = field_->geometry();
  p.setPen(QPen(colors.secondaryTextColor, 2));
  p.drawEllipse(QPoint(f.left() + 14, f.center().y() - 2), 7, 7);
  p.drawLine(QPoint(f.left() + 19, f.center().y() + 3), QPoint(f.left() + 25, f.center().y() + 9));
  p.setPen(QPen(field_node_->hasPrimaryFocus() ? colors.primaryColor : colors.secondaryTextColor, 1));
  p.drawLine(f.bottomLeft() + QPoint(0, 2), f.bottomRight() + QPoint(0, 2));
  const QRect area = list_->geometry();
  if (is_loading_ && results_.isEmpty()) {
    // painted by the list's shimmer rows
  } else if (showsHistory() && history_.isEmpty()) {
    // refreshList gives the list no rows in this state, so the message is painted on the view
    // itself, centred in the list's area.
    p.setPen(colors.secondaryTextColor);
    p.setFont(sized(font(), 14));
    p.drawText(area, Qt::AlignCenter, "No search history");
  }
}

// Row 0 is the title, followed by the entries, newest first, and the clear row. selected_index_
// does not count the title: its 0 is the row at index 1.
void SearchList::paintHistoryRow(QPainter& p, const QRect& rect, int index) {
  const toolkit::ThemeColors& colors = context_.theme().colors();
  if (index == 0) {
    p.setPen(colors.textColor);
    p.setFont(sized(font(), 16, QFont::Bold));
    p.drawText(rect.adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, "Search History");
    return;
  }
  const int position = index - 1;
  const int n = static_cast<int>(history_.size());
  if (resultsFocused() && position == selected_index_) {
    p.fillRect(rect, toolkit::withOpacity(colors.primaryColor, 0.4));
  }
  p.setPen(colors.textColor);
  p.setFont(sized(font(), 14));
  // history_ is kept oldest first and read from its end. With n = 3, position 0 gives history_[2],
  // position 2 gives history_[0], and position 3 is the clear row.
  const QString text = position < n ? history_[n - position - 1] : QStringLiteral("Clear Search History");
  p.drawText(rect.adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void SearchList::paintRow(QPainter& p, const QRect& rect, int index) {
  // Has to come before the index check: results_ is empty while the placeholders show, so that
  // check would reject every index.
  if (is_loading_ && results_.isEmpty()) {
    // A channel placeholder under the window's shimmer: a square box, a
    // title bar and a shorter second bar.
    const QRect row = rect.adjusted(16, 6, -16, -6);
    QPainterPath shapes;
    shapes.addRoundedRect(QRectF(row.left(), row.top(), row.height(), row.height()), 4, 4);
    // In a 60 px row the margins leave 48: the box is 48 px wide, the bars start 60 px from its
    // left edge, and the lower one ends 40 px down, within the box's height.
    const int left = row.left() + row.height() + 12;
    shapes.addRoundedRect(QRectF(left, row.top() + 6, row.right() - left, 14), 4, 4);
    shapes.addRoundedRect(QRectF(left, row.top() + 28, (row.right() - left) * 0.6, 12), 4, 4);
    toolkit::paintShimmer(p, shapes, context_.shimmer(), list_);
    return;
  }
  // The list holds the rows of the last refreshList, so an index can lie past the end once
  // results_ has shrunk.
  if (index < 0 || index >= results_.size()) return;
  const XChannelSearch& row = results_[index];
  const toolkit::ThemeColors& colors = context_.theme().colors();
  const bool selected = resultsFocused() && index == selected_index_;
  const QColor card = colors.cardColor.isValid() ? colors.cardColor : QColor(50, 50, 50);
  const SearchRowKind kind = row.kind();
  // Headers return before the highlight is painted, so they look the same whatever selected_index_
  // is.
  if (kind == SearchRowKind::header) {
    p.fillRect(rect, card);
    p.setPen(colors.textColor);
    p.setFont(sized(font(), 14, QFont::Bold));
    p.drawText(rect.adjusted(16, 8, -16, -8), Qt::AlignVCenter | Qt::AlignLeft, row.headerTitle());
    return;
  }
  if (selected) {
    p.fillRect(rect, toolkit::withOpacity(colors.primaryColor, 0.4));
  } else if (kind == SearchRowKind::loadMore) {
    p.fillRect(rect, toolkit::withOpacity(card, 0.2));
  }
  switch (kind) {
    case SearchRowKind::loadMore: {
      p.setPen(colors.textColor);
      p.setFont(sized(font(), 16, QFont::Bold));
      p.drawText(rect, Qt::AlignCenter, QStringLiteral("\u21bb  Load More Results"));
      return;
    }
    case SearchRowKind::futureProgram: {
      const QRect inner = rect.adjusted(16, 8, -16, -8);
      // The clock counts milliseconds, while formatFutureAirTime takes both its times in seconds.
      const qint64 now = context_.clock().epochMillis() / 1000;
      p.setPen(colors.secondaryTextColor);
      p.setFont(sized(font(), 12, QFont::Bold));
      p.drawText(QRect(inner.left(), inner.top(), 100, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 formatFutureAirTime(row.epgProg->s, now));
      // The first 100 px belong to the air time. The programme title takes the upper half of the
      // rest and the channel the lower, 22 px each in a 60 px row.
      const QRect text(inner.left() + 100, inner.top(), inner.width() - 100, inner.height());
      p.setPen(colors.textColor);
      p.setFont(sized(font(), 16, QFont::Bold));
      p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignVCenter | Qt::AlignLeft,
                 p.fontMetrics().elidedText(row.epgProg->t, Qt::ElideRight, text.width()));
      p.setPen(colors.secondaryTextColor);
      p.setFont(sized(font(), 13));
      const QString channel = row.channel && !row.channel->name.isEmpty()
                                  ? catalog::channelNameWithProvider(context_, row.channel->name,
                                                                     row.providerName.value_or(QString()))
                                  : QStringLiteral("Unknown Channel");
      p.drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                 p.fontMetrics().elidedText(channel, Qt::ElideRight, text.width()));
      return;
    }
    case SearchRowKind::plex: {
      const QRect image(rect.left() + 5, rect.top() + (rect.height() - 50) / 2, 50, 50);
      QPainterPath path;
      path.addRoundedRect(image, 4, 4);
      p.fillPath(path, card);
      // The server's poster (with the account token), else a movie icon.
      const std::optional<QString> poster = buildPlexImageUrl(*row.plexItem, row.plexToken);
      // Asking for the poster also starts its load, and paint returns false until the picture is
      // there. The icon thus stands in while it loads or after a failure, and the repaint that
      // follows a load replaces it.
      if (!poster || !row_images_->paint(p, image, *poster, QSize(100, 100)))
        toolkit::paintIcon(p, QRectF(image), toolkit::icons::kMovie, Qt::gray, image.height() / 2);
      const int x = image.right() + 12;
      // Title, subtitle and provider share this rectangle and are kept apart only by top, centre
      // and bottom alignment, so larger fonts can make them overlap.
      const QRect text(x, rect.top() + 4, rect.right() - x - 4, rect.height() - 8);
      p.setPen(colors.textColor);
      p.setFont(sized(font(), 14, QFont::DemiBold));
      p.drawText(text, Qt::AlignTop | Qt::AlignLeft, row.plexItem->title);
      p.setPen(colors.secondaryTextColor);
      p.setFont(sized(font(), 12));
      p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, buildPlexSubtitle(*row.plexItem));
      p.setPen(toolkit::withOpacity(colors.secondaryTextColor, 0.7));
      p.setFont(sized(font(), 11));
      p.drawText(text, Qt::AlignBottom | Qt::AlignLeft, row.providerName.value_or(QString()));
      return;
    }
    default: {
      // The shared two-part row: a 50 px image box, then the label.
      // Only a picture is drawn there: no box while it loads or when there is none.
      const QRect image(rect.left() + 5, rect.top() + (rect.height() - 50) / 2, 50, 50);
      const auto [url, decodeSize] = rowImageOf(row);
      row_images_->paint(p, image, url, decodeSize);
      const QRect label(image.right() + 6, rect.top(), rect.right() - image.right() - 8, rect.height());
      p.setPen(colors.textColor);
      p.setFont(sized(font(), 14));
      // Movies and series name their provider as channels do: one title
      // found in several providers must not show as identical rows.
      const bool named = kind == SearchRowKind::channel || kind == SearchRowKind::movie || kind == SearchRowKind::series;
      const QString name = named ? catalog::channelNameWithProvider(context_, row.displayName(),
                                                                    row.providerName.value_or(QString()))
                                 : row.displayName();
      p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, name);
      return;
    }
  }
}

}  // namespace app
