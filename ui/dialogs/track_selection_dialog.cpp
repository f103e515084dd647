/*
 * Lists the audio or subtitle tracks of the current media, passes the picked one to the player
 * client and closes its own route. The whole dialog is one painted widget with a single focus
 * node: rows are not widgets but indexes, and painting, mouse clicks and scrolling all derive
 * their positions from `kRowHeight` and the scroll offset. The subtitle list has an extra row 0
 * that turns subtitles off, so there a track's index is its row minus one. The open functions at
 * the end create, size and push the dialog.
 */
#include "dialogs/track_selection_dialog.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "focus/focus_node.h"
#include "lists/scroll_controller.h"
#include "navigator/navigator.h"
#include "services/native_app_communication.h"
#include "services/track_selection.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
constexpr int kTitleBlock = 96;  // title and the auto-selection line
constexpr int kFooter = 44;
}  // namespace

TrackSelectionDialog::TrackSelectionDialog(toolkit::WindowContext& context, Kind kind)
    : context_(context), kind_(kind) {
  // The track list is read once here; tracks reported while the dialog is open are not added to
  // it.
  const QVariantList info = globals(context).tracksInfo();
  if (kind == Kind::audio) {
    setObjectName("AudioSelectionDialog");
    tracks_ = audioDialogTracks(info);
    // Trimmed so that a preference made of blanks counts as none when the auto-selection line is
    // painted.
    preference_ = globals(context).defaultAudioLanguage().trimmed();
    chosen_ = chosenAudioRow();
    // `chosen_` is -1 when no track qualifies; the highlight still needs a real row and falls back
    // to 0.
    highlighted_ = std::max(0, chosen_);
  } else {
    setObjectName("CCSelectionDialog");
    tracks_ = subtitleDialogTracks(info);
    preference_ = globals(context).defaultSubtitleLanguage().trimmed();
  }
  scroll_ = new toolkit::ScrollController(context.clock(), context.animations(), 0, this);
  // Scrolling moves no child widgets, so each step of the animation has to repaint the list.
  connect(scroll_, &toolkit::ScrollController::offsetChanged, this, [this] { update(); });
  node_ = new toolkit::FocusNode(this, kind == Kind::audio ? "AudioSelectionDialog" : "CCSelectionDialog");
  node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (event.key == Qt::Key_Up) {
      move(-1);
      return toolkit::KeyResult::Handled;
    }
    if (event.key == Qt::Key_Down) {
      move(1);
      return toolkit::KeyResult::Handled;
    }
    if (toolkit::isSelectKeyEvent(event)) {
      // An audio list without tracks has no rows to choose from. The key is still taken, and the
      // dialog stays open.
      if (rowCount() > 0) choose(highlighted_);
      return toolkit::KeyResult::Handled;
    }
    if (event.key == Qt::Key_Escape || event.key == Qt::Key_Backspace || event.key == Qt::Key_Back) {
      close();
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  });
  node_->setAutofocus(true);
  // The request is queued so that it runs after the caller has pushed the dialog; the guard turns
  // it into nothing if the node is gone by then.
  QPointer<toolkit::FocusNode> guard(node_);
  QMetaObject::invokeMethod(
      this, [guard] { if (guard) guard->requestFocus(); }, Qt::QueuedConnection);
}

int TrackSelectionDialog::chosenAudioRow() const {
  // The track chosen for this media, else the first real one (what the
  // player plays by itself); never "Disable" while no one chose it.
  NativeAppCommunication* client = naCommModel(context_);
  const std::optional<int> chosen = client ? client->chosenAudioTrack() : std::nullopt;
  // With ids -1, 0, 1 and no choice made, row 1 is returned; with -1 chosen it is row 0. A chosen
  // id that is no longer listed also falls back to the first non-negative one, and a list without
  // any gives -1.
  int first = -1;
  for (int row = 0; row < tracks_.size(); ++row) {
    const int id = tracks_.at(row).toMap().value("id").toInt();
    if (chosen && id == *chosen) return row;
    if (first < 0 && id >= 0) first = row;
  }
  return first;
}

// The subtitle list counts its "Turn off" row, so it has at least one row even without tracks.
int TrackSelectionDialog::rowCount() const {
  return kind_ == Kind::audio ? tracks_.size() : tracks_.size() + 1;
}

QString TrackSelectionDialog::rowText(int row) const {
  // `value()` gives an invalid variant for a row outside the list, which becomes an empty map
  // instead of a failed access.
  if (kind_ == Kind::audio) return audioTrackLabel(tracks_.value(row).toMap());
  if (row == 0) return QStringLiteral("Turn off subtitles");
  return subtitleTrackLabel(tracks_.value(row - 1).toMap());
}

// As tall as its rows need, up to 70 % of the window: 504 at a height of 720. Beyond that the list
// scrolls. One row is reserved even for an empty audio list, to hold its "No audio tracks found"
// text.
QSize TrackSelectionDialog::sizeHint() const {
  const int screen = context_.root() ? context_.root()->height() : 720;
  const int wanted = kTitleBlock + std::max(1, rowCount()) * kRowHeight + kFooter;
  return {kMaxWidth, std::min(wanted, screen * 70 / 100)};
}

// Painting and mouse clicks both use this rounded value, so a click meets the row that is drawn
// there.
int TrackSelectionDialog::scrollOffset() const { return static_cast<int>(std::lround(scroll_->offset())); }

void TrackSelectionDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The scroll range follows from the visible height, so it has to be handed over again after each
  // resize.
  scroll_->attach(viewportHeight(), static_cast<double>(rowCount()) * kRowHeight);
}

int TrackSelectionDialog::listTop() const { return kTitleBlock; }
// Stays at least one row high, even when the dialog is shorter than title, footer and one row
// together.
int TrackSelectionDialog::viewportHeight() const { return std::max(kRowHeight, height() - kTitleBlock - kFooter); }

void TrackSelectionDialog::move(int delta) {
  const int next = highlighted_ + delta;
  const int last = rowCount() - 1;
  // No wrap: a step past either end changes nothing, which also covers an empty list, where `last`
  // is -1.
  if (next < 0 || next > last) return;
  highlighted_ = next;
  // Moving onto "Turn off subtitles" starts no scroll of its own. In a view at least three rows
  // high, the target for row 1 was already 0.
  if (kind_ == Kind::audio || highlighted_ > 0) {
    const int range = std::max(0, rowCount() * kRowHeight - viewportHeight());
    // Centres the highlighted row, then keeps the list within its ends. With rows of 50, a view of
    // 200 and 8 rows, row 5 gives 250 - 100 + 25 = 175, while row 7 gives 275 and is cut to the
    // range of 200.
    target_ = std::clamp(highlighted_ * kRowHeight - viewportHeight() / 2 + kRowHeight / 2, 0, range);
    scroll_->animateTo(target_, toolkit::Millis(kScrollMillis), QEasingCurve::OutCubic);
  }
  update();
}

// Sends the row's track id to the player and closes. Without a client nothing is sent but the
// dialog still closes; a row outside the list returns early and leaves it open.
void TrackSelectionDialog::choose(int row) {
  NativeAppCommunication* client = naCommModel(context_);
  if (kind_ == Kind::audio) {
    if (row < 0 || row >= tracks_.size()) return;
    const int id = tracks_.at(row).toMap().value("id").toInt();
    logI(QStringLiteral("AudioSelectionDialog: Selecting audio track %1").arg(id));
    if (client) client->setAudioTrack(id);
  } else if (row == 0) {
    logI(QStringLiteral("CCSelectionDialog: Disabling subtitles"));
    // -1 is the id sent for no subtitles; the audio branch needs no such case, as its "Disable"
    // entry comes with its own id.
    if (client) client->setSpu(-1);
  } else {
    if (row - 1 >= tracks_.size()) return;
    const int id = tracks_.at(row - 1).toMap().value("id").toInt();
    logI(QStringLiteral("CCSelectionDialog: Selecting subtitle track %1").arg(id));
    if (client) client->setSpu(id);
  }
  close();
}

void TrackSelectionDialog::close() {
  // The dialog finds its route through itself, so whoever opened it need not pass a close
  // callback; outside a route this does nothing.
  if (toolkit::Route* route = toolkit::Route::of(this)) route->navigator()->removeRoute(route);
}

void TrackSelectionDialog::mousePressEvent(QMouseEvent* event) {
  // Position within the full list, not the visible part. With an offset of 100, a click at 130
  // gives 130 - 96 + 100 = 134, which is row 2 for rows of 50.
  const int y = event->position().toPoint().y() - listTop() + scrollOffset();
  // The title area is refused by the raw position, because in a scrolled list `y` can be positive
  // there: a click at 40 with an offset of 100 gives 44.
  if (event->position().y() < listTop() || y < 0) return;
  const int row = y / kRowHeight;
  if (row < rowCount()) choose(row);
}

void TrackSelectionDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const toolkit::ThemeColors& colors = context_.theme().colors();
  // Opaque: the video behind must not run through the dialog's text.
  p.setBrush(QColor(20, 20, 20));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(rect(), 12, 12);
  QFont title = font();
  title.setPixelSize(22);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(20, 12, width() - 40, 34), Qt::AlignLeft | Qt::AlignVCenter,
             kind_ == Kind::audio ? QStringLiteral("Audio Track Selection")
                                  : QStringLiteral("Closed Captions / Subtitles"));
  QFont small = font();
  small.setPixelSize(14);
  p.setFont(small);
  p.setPen(QColor(200, 200, 200));
  p.drawText(QRect(20, 50, width() - 40, 30), Qt::AlignLeft | Qt::AlignVCenter,
             preference_.isEmpty() ? QStringLiteral("No auto-selection configured")
                                   : QStringLiteral("Auto-selecting: ") + preference_);
  const QRect list(0, listTop(), width(), viewportHeight());
  p.save();
  // Keeps rows that are scrolled half out of view from painting over the title and the footer.
  p.setClipRect(list);
  if (kind_ == Kind::audio && tracks_.isEmpty()) {
    p.drawText(list, Qt::AlignCenter, QStringLiteral("No audio tracks found"));
  }
  for (int row = 0; row < rowCount(); ++row) {
    const QRect r(12, list.top() + row * kRowHeight - scrollOffset(), width() - 24, kRowHeight);
    if (!r.intersects(list)) continue;
    // The highlight is the focus; the filled mark is the track in use.
    const bool on = row == highlighted_;
    // The subtitle list marks no track as in use, so its circles stay unfilled.
    const bool chosen = kind_ == Kind::audio && row == chosen_;
    if (on) {
      p.setBrush(toolkit::withOpacity(colors.primaryColor, 0.35));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(r.adjusted(0, 4, 0, -4), 8, 8);
    }
    p.setPen(chosen || on ? colors.primaryColor : QColor(180, 180, 180));
    p.setBrush(chosen ? colors.primaryColor : Qt::transparent);
    p.drawEllipse(QRect(r.left() + 10, r.center().y() - 9, 18, 18));
    QFont rowFont = font();
    rowFont.setPixelSize(17);
    rowFont.setBold(on);
    p.setFont(rowFont);
    p.setPen(Qt::white);
    p.drawText(r.adjusted(44, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, rowText(row));
  }
  if (kind_ == Kind::subtitles && tracks_.isEmpty()) {
    // The rows above changed the font, so the small one is set again. The text takes the place of
    // row 1, directly below "Turn off subtitles".
    p.setFont(small);
    p.drawText(QRect(0, list.top() + kRowHeight, width(), kRowHeight), Qt::AlignCenter,
               QStringLiteral("No subtitle tracks found"));
  }
  // Lifts the clip; the footer lies below the list and would not be drawn otherwise.
  p.restore();
  p.setFont(small);
  p.setPen(QColor(160, 160, 160));
  p.drawText(QRect(20, height() - kFooter, width() - 40, kFooter), Qt::AlignCenter,
             QStringLiteral("Change auto-selection in App Settings"));
}

namespace {
// Sizes the dialog from its hint, which depends on the tracks the constructor has just read, so
// this order matters. The returned route is the one that `close()` later removes.
toolkit::Route* open(toolkit::WindowContext& context, TrackSelectionDialog::Kind kind) {
  auto* dialog = new TrackSelectionDialog(context, kind);
  dialog->resize(dialog->sizeHint());
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = kind == TrackSelectionDialog::Kind::audio ? "/audio_selection" : "/cc_selection";
  options.barrierColor = QColor(0, 0, 0, 128);
  return context.navigator().push(dialog, options);
}
}  // namespace

toolkit::Route* openAudioSelectionDialog(toolkit::WindowContext& context) {
  return open(context, TrackSelectionDialog::Kind::audio);
}

toolkit::Route* openCCSelectionDialog(toolkit::WindowContext& context) {
  return open(context, TrackSelectionDialog::Kind::subtitles);
}

}  // namespace app
