/*
 * Shows what the focused channel airs at the guide's left edge. A change of the focus model copies
 * its channel and offset here and leads to a refresh, which resolves the channel and asks the
 * catalogue for a span of programmes. The answer goes through one closure that first checks it is
 * still wanted, then stores title, details and logo address for painting. Painting works from
 * those stored values alone and asks the catalogue for nothing.
 */
#include "guide/channel_info_pane.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextOption>

#include "guide/channel_info_pane_update.h"
#include "guide/guide_catalog.h"
#include "guide/guide_operations.h"
#include "guide/guide_row_layout.h"
#include "guide/guide_window_state.h"
#include "guide/list_focus_model.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "utils/clock_text.h"

namespace app::guide {

namespace {
constexpr char32_t kLiveTvIcon = 0xe639;

QString timeRange(const catalog::EpgEventDto& event) { return clockSpan(event.start, event.end); }
}  // namespace

ChannelInfoPane::ChannelInfoPane(toolkit::WindowContext& context, Inputs inputs, QWidget* parent)
    : toolkit::View(parent), context_(context), inputs_(std::move(inputs)), current_(inputs_.initialChannelId) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (inputs_.focusModel) {
    focus_connection_ = inputs_.focusModel->addListener(this, [this] { channelInfoPaneListener(); });
  }
  if (inputs_.paneUpdate) update_connection_ = inputs_.paneUpdate->addListener(this, [this] { updateListener(); });
  refresh();
}

ChannelInfoPane::~ChannelInfoPane() {
  beginDispose();
  QObject::disconnect(focus_connection_);
  QObject::disconnect(update_connection_);
}

void ChannelInfoPane::setInputs(Inputs inputs) {
  // Both comparisons need the old inputs, so they come before the move below replaces them. A
  // changed size or compact flag alone leads to a repaint and not to a new question.
  const bool refreshNeeded = inputs.initialChannelId != inputs_.initialChannelId || inputs.focusModel != inputs_.focusModel;
  if (inputs.focusModel != inputs_.focusModel) {
    // The old model has to be let go first, or its changes would still reach this pane and be read
    // from the new model.
    QObject::disconnect(focus_connection_);
    if (inputs.focusModel) focus_connection_ = inputs.focusModel->addListener(this, [this] { channelInfoPaneListener(); });
  }
  inputs_ = std::move(inputs);
  // A guide opened without a channel gets one once its channels are in.
  if (current_.isEmpty()) current_ = inputs_.initialChannelId;
  if (refreshNeeded) refresh();
  update();
}

double ChannelInfoPane::paneWidth(const QSizeF& size, bool compact, double aspectRatio) {
  // The preview's width and a fixed 34 pixels come off the guide's width, so a 1000 pixel guide
  // with a 400 pixel preview leaves 566. A preview wider than the guide gives zero, which
  // paintEvent takes as nothing to draw.
  return std::max(0.0, size.width() - getRoughVideoWidth(size, compact, aspectRatio) - 24 - 10);
}

void ChannelInfoPane::channelInfoPaneListener() {
  auto* model = inputs_.focusModel;
  // Channel and offset are taken together before the refresh, since the refresh asks for exactly
  // this pair and the answer is compared with it.
  setState([this, model] {
    current_ = model->currentChannelId;
    offset_ = model->offsetMinutes;
  });
  refresh();
}

void ChannelInfoPane::updateListener() {
  setState([this] {
    // An empty current channel also makes an answer still on its way for the former channel fail
    // its check, so it cannot fill the pane again.
    current_.clear();
    title_.clear();
    details_.clear();
    has_logo_ = false;
    logo_url_.clear();
  });
}

void ChannelInfoPane::refresh() {
  const auto info = getChannelFromStreamId(context_, current_);
  // An empty id does not count as unresolved, so channelsIndexed repeats the question just for a
  // real id that had no channel. The old title and details stay until an answer replaces them.
  unresolved_ = !info && !current_.isEmpty();
  if (!info) return;
  updateChannelInformation(info->channel, offset_);
}

void ChannelInfoPane::channelsIndexed() {
  if (unresolved_) refresh();
}

void ChannelInfoPane::updateChannelInformation(const catalog::XChannel& channel, int offset) {
  if (!isMounted()) return;
  logI(QStringLiteral("GuideState: updateChannelInformation called for channel ") + channel.name +
       QStringLiteral(", offset %1").arg(offset));
  const QString askedChannel = current_;
  const QString logo = channel.streamIcon;
  // The number is taken before the catalogue is looked at, so even an immediate "unavailable"
  // result outdates a request that is still running.
  const quint64 serial = ++asked_serial_;
  auto apply = [this, askedChannel, offset, logo, serial](const QString& title, const QString& details) {
    // A later focus change owns the pane now, and so does a later question
    // for the same channel: the grid may have moved past a half hour since.
    if (serial != asked_serial_ || askedChannel != current_ || offset != offset_) return;
    setState([&] {
      title_ = title;
      details_ = details;
      has_logo_ = true;
      logo_url_ = logo;
    });
  };
  auto& state = GuideWindowState::of(context_);
  GuideCatalog* catalog = state.ports.catalog ? state.ports.catalog() : nullptr;
  // Without a guide id there is nothing to ask by. The logo is still stored through apply, so the
  // pane shows the channel's picture beside the fallback title.
  if (!catalog || channel.epgChannelId.isEmpty()) {
    apply(kInformationUnavailable, QString());
    return;
  }
  const int slotCount = getMaxNumberShowTimes(inputs_.size);
  // The offset is in minutes from the grid's start: 90 moves the left edge by 5400 seconds. The
  // span then runs for as many slots as the guide's width shows.
  const QDateTime from = getFirstGuideDateTime(guideNow(context_)).addSecs(qint64(offset) * 60);
  const QDateTime to = from.addSecs(qint64(slotCount) * kSlotMinutes * 60);
  QPointer<ChannelInfoPane> self(this);
  catalog->fetchEpgWindowByEpgChannelId(channel.epgChannelId, from, to)
      .then(
          this,
          [apply, from](const QList<catalog::EpgEventDto>& events) {
            QString title = kInformationUnavailable;
            QString details;
            for (const auto& event : events) {
              // The start is inclusive and the end exclusive. With the left edge at 20:30, a
              // programme from 20:00 to 20:30 is passed over and the one starting at 20:30 is
              // taken.
              if (event.start <= from && from < event.end) {
                if (!event.title.isEmpty()) title = event.title;
                const QString range = timeRange(event);
                const QString description = event.description.value_or(QString());
                // The time range goes on its own line below the description, or stands alone when
                // there is no description or an empty one.
                details = description.isEmpty() ? range : description + QStringLiteral("\n") + range;
                break;
              }
            }
            apply(title, details);
          },
          [apply](const toolkit::FutureError& error) {
            logI(QStringLiteral("Error fetching EPG in updateChannelInformation: ") +
                 QString::fromStdString(error.message));
            apply(kInformationUnavailable, QString());
          });
}

void ChannelInfoPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const auto& theme = context_.theme().colors();
  const bool compact = inputs_.compact;
  const double margin = compact ? 8 : 12;
  const double top = compact ? 6 : 12;
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, theme.surfaceColor);
  gradient.setColorAt(1, theme.cardColor);
  painter.fillRect(rect(), gradient);
  // Takes the smaller of the widget's real width less its margins and the width computed from the
  // guide's size, so the card stays inside the widget when the two disagree.
  const double width = std::min<double>(this->width() - 2 * margin,
                                        paneWidth(inputs_.size, compact, globals(context_).aspectRatio()));
  if (width <= 0) return;
  const QRectF card(margin, top, width, height() - top);
  QPainterPath cardPath;
  cardPath.addRoundedRect(card, 6, 6);
  painter.fillPath(cardPath, theme.cardColor);
  painter.setPen(QPen(toolkit::withOpacity(theme.textColor, 0.10), 1));
  painter.drawPath(cardPath);
  const QRectF inner = card.adjusted(margin, margin, -margin, -margin);
  const double logoLimit = compact ? 90 : 130;
  double textLeft = inner.left();
  if (has_logo_) {
    // The smallest of the three limits wins: a card with 240 by 100 pixels inside gives a logo of
    // 80, a third of the width, which leaves room for the text.
    const double side = std::min({logoLimit, inner.height(), inner.width() / 3});
    const QRectF logoRect(inner.left(), inner.top(), side, side);
    const QImage* image = logo_url_.isEmpty() ? nullptr : context_.images().cached(logo_url_, QSize(200, 200));
    if (image && !image->isNull()) {
      QPainterPath clip;
      clip.addRoundedRect(logoRect, 8, 8);
      painter.save();
      painter.setClipPath(clip);
      painter.drawImage(logoRect, *image);
      painter.restore();
    } else {
      toolkit::paintIcon(painter, logoRect, kLiveTvIcon, theme.textColor, 50);
    }
    textLeft = logoRect.right() + 12;
  }
  const QRectF textRect(textLeft, inner.top(), inner.right() - textLeft, inner.height());
  if (textRect.width() <= 0) return;
  QFont titleFont = toolkit::textFont(compact ? 15 : 18, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
  const QFontMetricsF titleMetrics(titleFont);
  const int titleLines = compact ? 2 : 4;
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The title is cut to the combined length of its permitted lines: 200 pixels of text width in
  // compact mode allow 400. Wrapping at words can still need one more line than that, hence the
  // height limit below.
  const QString titleText = titleMetrics.elidedText(title_, Qt::ElideRight, textRect.width() * titleLines);
  const QRectF titleBounds = titleMetrics.boundingRect(QRectF(0, 0, textRect.width(), 1e6), Qt::TextWordWrap, titleText);
  const double titleHeight = std::min(titleBounds.height(), titleMetrics.height() * 1.2 * titleLines);
  painter.setFont(titleFont);
  painter.setPen(QColor(0xFF, 0xC1, 0x07));
  painter.drawText(QRectF(textRect.left(), textRect.top(), textRect.width(), titleHeight), titleText, wrap);
  QFont detailFont = toolkit::textFont(compact ? 12 : 13);
  painter.setFont(detailFont);
  painter.setPen(QColor(0xD0, 0xD0, 0xD0));
  const double gap = compact ? 4 : 8;
  const QRectF detailRect(textRect.left(), textRect.top() + titleHeight + gap, textRect.width(),
                          textRect.height() - titleHeight - gap);
  painter.save();
  // Details can be longer than the space under the title; the clip cuts them at the rectangle's
  // edge, where drawText alone could paint past it.
  painter.setClipRect(detailRect);
  painter.drawText(detailRect, details_, wrap);
  painter.restore();
}

}  // namespace app::guide
