/*
 * Builds the channel's details once in the constructor and keeps the programme list below them as
 * a part that is thrown away and rebuilt on each change. loadPrograms and schedule start work on
 * the service, and their callbacks store the outcome in members such as state_, programs_,
 * schedulingId_ and scheduleError_ before calling rebuildList, which draws from those members
 * alone plus the clock. So a change of state shows up only after a rebuild. Callbacks hold the
 * sheet through a QPointer, since it may be closed before the answer comes.
 */
#include "plex/plex_channel_sheet.h"

#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "overlay/message_bar.h"
#include "plex/plex_debug.h"
#include "plex/plex_service.h"
#include "window_context/window_context.h"
#include "utils/clock_text.h"

namespace app {

namespace {

const QColor kSheetPrimary(0xE5, 0xA0, 0x0D);
const QColor kLiveOrange(0xFF, 0x98, 0x00);
constexpr const char* kGrey = "color: #aaa; font-size: 15px;";

// One hour or more as hours, whole or with one decimal.
QString hoursText(double hours) {
  // Rounding comes before the whole-number test, so 119 minutes (1.983 hours) becomes 2.0 and
  // prints as "2", while 90 minutes prints as "1.5".
  const double rounded = std::round(hours * 10.0) / 10.0;
  return rounded == std::floor(rounded) ? QString::number(static_cast<int64_t>(rounded))
                                        : QString::number(rounded, 'f', 1);
}

// A focusable button painted by the sheet, so the focus ring is the page's.
class PlexSheetButton : public QWidget {
 public:
  // The enabled flag is fixed here and has no setter; a button changes state by being built anew
  // in rebuildList.
  PlexSheetButton(const QString& name, const QString& text, bool enabled, QColor colour, std::function<void()> action,
                  QWidget* parent)
      : QWidget(parent), text_(text), colour_(colour), enabled_(enabled) {
    setObjectName(name);
    setMinimumSize(140, 44);
    node_ = new toolkit::FocusNode(this, name);
    // The node can still be activated when the button is disabled, so the flag is tested at the
    // moment of the press.
    node_->setOnActivate([this, action = std::move(action)] {
      if (enabled_) action();
    });
    // The ring is drawn in paintEvent from the node's focus, so each focus change has to ask for a
    // repaint.
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  }
  toolkit::FocusNode* node() const { return node_; }
  bool isActionEnabled() const { return enabled_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 pixels wide and centred on the outline; the inset of 1 keeps its outer half
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(node_->hasPrimaryFocus() ? kSheetPrimary : QColor(0x55, 0x55, 0x55), 2));
    p.setBrush(node_->hasPrimaryFocus() ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 0));
    p.drawRoundedRect(box, 8, 8);
    QColor ink = colour_;
    if (!enabled_) ink.setAlpha(140);
    p.setPen(ink);
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QColor colour_;
  bool enabled_;
  toolkit::FocusNode* node_;
};

QLabel* sheetLabel(const QString& text, const char* style, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QLatin1String(style));
  l->setWordWrap(true);
  return l;
}

}  // namespace

QList<plex::PlexProgram> plexUpcomingPrograms(const QList<plex::PlexProgram>& programs, const QDateTime& nowUtc) {
  // Both bounds are exclusive and test for overlap, not containment. At 12:00 a programme that
  // ended at 11:45 is dropped and one that ended at 11:46 stays; one starting at 18:00 is dropped,
  // while a long one that began yesterday and still runs is kept.
  const QDateTime from = nowUtc.addSecs(-15 * 60);
  const QDateTime until = nowUtc.addSecs(6 * 3600);
  QList<plex::PlexProgram> out;
  for (const plex::PlexProgram& p : programs)
    if (p.end > from && p.start < until) out.append(p);
  return out;
}

QString plexFormatTime(const QDateTime& time) { return clockText(time); }

QString plexFormatDuration(int64_t ms) {
  // Whole minutes, rounded down: 59,999 ms gives "0m" and 5,400,000 ms gives 90 minutes, hence
  // "1.5h".
  const int64_t minutes = ms / 60000;
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("m");
  return hoursText(static_cast<double>(minutes) / 60.0) + QStringLiteral("h");
}

QString plexFormatTimeshift(int64_t seconds) {
  if (seconds < 60) return QString::number(seconds) + QStringLiteral("s buffer");
  const int64_t minutes = seconds / 60;
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("m buffer");
  // Whole hours are printed without going through a double: 7200 s is 120 minutes and gives "2h
  // buffer". 5400 s is 90 minutes and falls to the line below as "1.5h buffer".
  if (minutes % 60 == 0) return QString::number(minutes / 60) + QStringLiteral("h buffer");
  return hoursText(static_cast<double>(minutes) / 60.0) + QStringLiteral("h buffer");
}

PlexChannelSheet::PlexChannelSheet(toolkit::WindowContext& context, plex::PlexChannel channel,
                                   std::shared_ptr<PlexService> service, plex::PlexServer server,
                                   std::optional<QString> dvrId, std::function<void()> onPlay, QWidget* parent)
    : QWidget(parent),
      context_(context),
      channel_(std::move(channel)),
      service_(std::move(service)),
      server_(std::move(server)),
      dvrId_(std::move(dvrId)) {
  setObjectName(QStringLiteral("PlexChannelSheet"));
  // A QWidget subclass does not paint a style sheet background by itself; without this attribute
  // the dark panel and its rounded corners would be absent.
  setAttribute(Qt::WA_StyledBackground, true);
  // The selector names this object, so the background and corners are not inherited by the child
  // widgets. It must match the object name set above.
  setStyleSheet(QStringLiteral("#PlexChannelSheet { background: #1e1e1e; border-top-left-radius: 16px;"
                               " border-top-right-radius: 16px; }"));
  new toolkit::FocusScope(this, QStringLiteral("PlexChannelSheet"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(8);

  auto* title = new QLabel(QStringLiteral("\U0001F4FA  ") + channel_.title, body);
  title->setObjectName(QStringLiteral("sheetTitle"));
  title->setStyleSheet(QStringLiteral("color: white; font-size: 24px; font-weight: bold;"));
  column->addWidget(title);

  auto detail = [&](const QString& label, const QString& value) {
    auto* row = new QHBoxLayout;
    auto* name = sheetLabel(label, kGrey, body);
    // The fixed label width lines the values up in one column, although each row is a layout of
    // its own.
    name->setFixedWidth(90);
    row->addWidget(name);
    row->addWidget(sheetLabel(value, "color: white; font-size: 15px;", body), 1);
    column->addLayout(row);
  };
  // An absent call sign is replaced by the title and an absent number by a dash. The optional rows
  // below are left out when their text is absent or empty.
  const QString sign = channel_.callSign.value_or(channel_.title);
  detail(QStringLiteral("Channel"), sign + QStringLiteral(" \u2022 ") + channel_.number.value_or(QStringLiteral("\u2013")));
  if (channel_.lineup && !channel_.lineup->isEmpty()) detail(QStringLiteral("Lineup"), *channel_.lineup);
  if (channel_.summary && !channel_.summary->isEmpty()) detail(QStringLiteral("Summary"), *channel_.summary);
  if (channel_.source && !channel_.source->isEmpty()) detail(QStringLiteral("Source"), *channel_.source);
  if (channel_.timeshiftSeconds) detail(QStringLiteral("Timeshift"), plexFormatTimeshift(*channel_.timeshiftSeconds));

  auto* play = new PlexSheetButton(QStringLiteral("PlexChannelSheet_Play"), QStringLiteral("\u25B6  Play Live"), true,
                                   Qt::white, std::move(onPlay), body);
  play->setMinimumHeight(52);
  playNode_ = play->node();
  column->addWidget(play);
  column->addWidget(sheetLabel(QStringLiteral("Upcoming Programs"), "color: white; font-size: 18px; font-weight: bold;",
                               body));
  // This container and its layout live as long as the sheet; rebuildList swaps only what is inside
  // and casts the layout to QVBoxLayout, so both must exist before the first load.
  list_ = new QWidget(body);
  list_->setObjectName(QStringLiteral("programList"));
  new QVBoxLayout(list_);
  list_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(list_);
  column->addStretch(1);
  // Comes last because it calls rebuildList at once, which uses list_ and playNode_.
  loadPrograms();
}

// Shows the loading text first, then replaces it from whichever callback runs. The outcome is
// dropped if the sheet is gone or a newer load has begun.
void PlexChannelSheet::loadPrograms() {
  state_ = GuideState::loading;
  // Each load keeps its own number. If load 1 answers after load 2 has started, loads_ is 2 and
  // the late answer is ignored, so it cannot overwrite newer programmes.
  const int load = ++loads_;
  rebuildList();
  // Without a DVR no guide is requested; an empty list in the ready state brings up the "No
  // upcoming guide data" text.
  if (!dvrId_) {
    programs_.clear();
    state_ = GuideState::ready;
    rebuildList();
    return;
  }
  // Taken once and captured, so the request and the filtering of its answer use the same moment,
  // however long the answer takes.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(context_.clock().epochMillis(), Qt::UTC);
  QPointer<PlexChannelSheet> self(this);
  service_->loadChannelGuide(channel_, now, dvrId_, server_)
      .then(this, [self, load, now](const QList<plex::PlexProgram>& programs) {
        if (!self || load != self->loads_) return;
        self->programs_ = plexUpcomingPrograms(programs, now);
        self->state_ = GuideState::ready;
        self->rebuildList();
      }, [self, load](const plex::FutureError& e) {
        if (!self || load != self->loads_) return;
        plexDebug(QStringLiteral("plex.livetv failure: ") + plex::errorText(e));
        self->guideError_ = plex::errorText(e);
        // Emptied so that programs() does not go on returning the previous load's list after a
        // failure.
        self->programs_.clear();
        self->state_ = GuideState::failed;
        self->rebuildList();
      });
}

// Empties the list and fills it again from the members: one status line or the programme cards,
// then a scheduling error if there is one.
void PlexChannelSheet::rebuildList() {
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  // Must be read before the old cards are hidden, because hiding the focused widget moves the
  // focus away.
  const bool hadFocus = list_->isAncestorOf(QApplication::focusWidget());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion is deferred because a rebuild can be started by a Record button on one of these
      // very cards; deleting it here would destroy the button while its action still runs. Hiding
      // takes the card off the screen until then.
      w->deleteLater();
    }
    // takeAt hands over the layout item but not the widget in it, so the item is deleted
    // separately.
    delete item;
  }
  if (state_ == GuideState::loading) {
    layout->addWidget(sheetLabel(QStringLiteral("\u23F3 Loading\u2026"), kGrey, list_));
  } else if (state_ == GuideState::failed) {
    layout->addWidget(sheetLabel(QStringLiteral("Failed to load program guide: ") + guideError_, kGrey, list_));
  } else if (programs_.isEmpty()) {
    layout->addWidget(sheetLabel(QStringLiteral("No upcoming guide data for this channel."), kGrey, list_));
  }
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(context_.clock().epochMillis(), Qt::UTC);
  QPointer<PlexChannelSheet> self(this);
  // The state is part of the condition because programs_ still holds the previous programmes while
  // a reload is under way.
  for (int i = 0; state_ == GuideState::ready && i < programs_.size(); ++i) {
    const plex::PlexProgram program = programs_[i];
    const bool live = now > program.start && now < program.end;
    auto* card = new QWidget(list_);
    card->setObjectName(QStringLiteral("program%1").arg(i));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The index makes the selector unique to this card, which keeps the border and background off
    // the labels inside it.
    card->setStyleSheet(live ? QStringLiteral("#program%1 { background: #3a3a3a; border: 2px solid #ff9800;"
                                              " border-radius: 10px; }").arg(i)
                             : QStringLiteral("#program%1 { background: #2a2a2a; border-radius: 10px; }").arg(i));
    auto* v = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    top->addWidget(sheetLabel(program.title, "color: white; font-size: 16px; font-weight: bold;", card), 1);
    if (live) {
      auto* badge = sheetLabel(QStringLiteral("\u25B6 LIVE"), "color: white; background: #ff9800; font-size: 12px;"
                                                             " font-weight: bold; padding: 2px 6px; border-radius: 4px;",
                               card);
      badge->setObjectName(QStringLiteral("liveBadge"));
      // sheetLabel turns wrapping on, which could break this short mark over two lines.
      badge->setWordWrap(false);
      top->addWidget(badge);
    }
    v->addLayout(top);
    if (program.episodeTitle && !program.episodeTitle->isEmpty()) v->addWidget(sheetLabel(*program.episodeTitle, kGrey, card));
    auto* times = sheetLabel(plexFormatTime(program.start) + QStringLiteral(" \u2013 ") + plexFormatTime(program.end) +
                                 QStringLiteral(" (") + plexFormatDuration(program.durationMs()) + QStringLiteral(")"),
                             kGrey, card);
    times->setObjectName(QStringLiteral("timeLine"));
    v->addWidget(times);
    if (program.summary && !program.summary->isEmpty()) {
      auto* summary = sheetLabel(*program.summary, kGrey, card);
      // Limits the height to two lines and 4 pixels: with a line spacing of 18 that is 40 pixels,
      // and longer text is cut off.
      summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 4);
      v->addWidget(summary);
    }
    auto* buttons = new QHBoxLayout;
    // An empty schedulingId_ differs from any id, so it blocks nothing. While a request runs, both
    // buttons of that one programme are disabled and the other cards stay usable.
    const bool usable = !program.hasRecording && schedulingId_ != program.id;
    // The action captures its own copy of the programme. schedule receives a reference to that
    // copy and rebuilds the list before using it again, so the copy has to outlive the rebuild;
    // the deferred deletion above sees to that.
    buttons->addWidget(new PlexSheetButton(
        QStringLiteral("record%1").arg(i),
        program.hasRecording ? QStringLiteral("\u2714 Scheduled") : QStringLiteral("\u25CF Record"), usable,
        program.hasRecording ? QColor(0x4C, 0xAF, 0x50) : QColor(Qt::white),
        [self, program] { if (self) self->schedule(program, false); }, card));
    buttons->addWidget(new PlexSheetButton(QStringLiteral("recordSeries%1").arg(i), QStringLiteral("Record Series"),
                                           usable, Qt::white,
                                           [self, program] { if (self) self->schedule(program, true); }, card));
    buttons->addStretch(1);
    v->addLayout(buttons);
    layout->addWidget(card);
    card->show();
  }
  // Shown below the list in whatever state it is, until the next call of schedule clears it.
  if (scheduleError_) {
    auto* error = sheetLabel(*scheduleError_, "color: #e53935; font-size: 15px;", list_);
    error->setObjectName(QStringLiteral("scheduleError"));
    layout->addWidget(error);
  }
  // A rebuilt list must not leave the focus on a deleted card.
  if (hadFocus && playNode_) playNode_->requestFocus();
}

void PlexChannelSheet::schedule(const plex::PlexProgram& program, bool series) {
  if (!dvrId_) return;
  // Set before the rebuild, so the new card comes up with its buttons disabled and a second press
  // does nothing while the request runs.
  schedulingId_ = program.id;
  scheduleError_.reset();
  rebuildList();
  QPointer<PlexChannelSheet> self(this);
  service_->scheduleRecording(server_, program).then(this, [self, series](const plex::Done&) {
    if (!self || !self->isVisible()) return;
    self->context_.messageBar().showMessage(series ? QStringLiteral("Series scheduled for recording.")
                                                   : QStringLiteral("Recording scheduled."));
    // Cleared before the reload, or the cards built from the new guide would still treat this
    // programme as being scheduled.
    self->schedulingId_.reset();
    self->loadPrograms();
  }, [self](const plex::FutureError& e) {
    if (!self || !self->isVisible()) return;
    self->scheduleError_ = QStringLiteral("Failed to schedule recording: ") + plex::errorText(e);
    self->schedulingId_.reset();
    // A failure leaves the guide as it was, so the cards are redrawn from the programmes already
    // held, without a new load.
    self->rebuildList();
  });
}

}  // namespace app
