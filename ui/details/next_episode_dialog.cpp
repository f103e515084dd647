/*
 * Shows the offer of the next episode and reports one outcome. Keys, mouse clicks, the countdown
 * and the owner's dismissal all end in close(), which lets the first of them win, stops the timer,
 * removes the dialog's route and then runs the play callback unless the offer was cancelled. The
 * highlight index decides what select does and which button gets the focus back, while the two
 * button widgets serve as focus targets and hit areas. The dialog paints everything itself, so
 * sizeHint, resizeEvent and paintEvent have to agree on the same pixel layout.
 */
#include "details/next_episode_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "details/detail_elements.h"
#include "focus/focus_node.h"
#include "images/image_cache.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "widgets/wrapped_cached_network_image_provider.h"
#include "window_context/window_context.h"

namespace app::details {

namespace {
constexpr int kWidth = 400;
constexpr int kCoverHeight = 180;
}  // namespace

NextEpisodeDialog::NextEpisodeDialog(toolkit::WindowContext& context, NextEpisodeDialogContent content,
                                     std::function<void()> onPlay, QWidget* parent)
    : toolkit::View(parent), context_(context), content_(std::move(content)), on_play_(std::move(onPlay)) {
  setObjectName("NextEpisodeDialog");
  dialog_node_ = new toolkit::FocusScope(this, "NextEpisodeDialogFocus");
  // The handler sits on the scope around both buttons, so one function serves whichever of them is
  // focused.
  dialog_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return onKey(e); });
  cancel_button_ = new QWidget(this);
  cancel_button_->setObjectName("NextEpisodeCancelButton");
  play_button_ = new QWidget(this);
  play_button_->setObjectName("NextEpisodePlayNowButton");
  cancel_node_ = new toolkit::FocusNode(cancel_button_, "NextEpisodeCancelButton");
  play_node_ = new toolkit::FocusNode(play_button_, "NextEpisodePlayNowButton");
  play_node_->setAutofocus(true);
  // The width asked for is the dialog's 400 less a 20 pixel margin on each side, which is the 360
  // used for the load and for the cover box in paintEvent.
  const CachedImageProvider cover = wrappedCachedNetworkImageProvider(content_.cover, kCoverHeight, kWidth - 40);
  if (!cover.isEmpty()) {
    // The image can arrive after the dialog has gone, so the callback checks a guarded pointer
    // before it touches a member. Until then paintEvent shows the placeholder icon.
    QPointer<NextEpisodeDialog> self(this);
    context_.images().load(cover.url, QSize(360, kCoverHeight)).then(this, [self](const QImage& image) {
      if (!self) return;
      self->cover_ = image;
      self->update();
    });
  }
  if (content_.showCountdown) {
    countdown_ = context_.clock().startPeriodic(toolkit::Millis(1000), [this] { tick(); });
  }
  resize(sizeHint());
  // The focus is asked for after the first frame. The offer may have been closed or unmounted by
  // then, in which case it must not pull the focus to itself.
  addPostFrameCallback([this] {
    if (!isMounted() || closed_) return;
    dialog_node_->requestFocus();
    play_node_->requestFocus();
  });
  // The page beneath (the shell as its sheet closes by its timer) may reach
  // for the focus while the offer is up: the offer's keys stay its own.
  connect(dialog_node_, &toolkit::FocusNode::focusChanged, this, [this](bool has) {
    if (has || closed_) return;
    // The state is checked again a frame later, when the focus change has settled. A route lying
    // above the dialog keeps the focus, because only the current route may take it back; the
    // button that gets it is the highlighted one.
    addPostFrameCallback([this] {
      toolkit::Route* route = toolkit::Route::of(this);
      if (!isMounted() || closed_ || dialog_node_->hasFocus() || !route || !route->isCurrent()) return;
      logI("NextEpisode: the offer takes the focus back");
      (highlighted_ == 1 ? play_node_ : cancel_node_)->requestFocus();
    });
  });
  setState([] {});
}

NextEpisodeDialog::~NextEpisodeDialog() {
  beginDispose();
  // The timer's callback holds a bare pointer to this dialog, so it is cancelled before the
  // members go.
  countdown_.cancel();
}

// The parts mirror paintEvent: 60 for the heading, 192 for a cover with its gap, 150 for the text
// rows, then the countdown or a smaller space, and 60 for the buttons. With cover and countdown
// that is 60 + 192 + 150 + 40 + 60 = 502.
QSize NextEpisodeDialog::sizeHint() const {
  const int coverPart = content_.cover.isEmpty() ? 0 : kCoverHeight + 12;
  return QSize(kWidth, 60 + coverPart + 150 + (content_.showCountdown ? 40 : 24) + 60);
}

void NextEpisodeDialog::tick() {
  if (closed_) return;
  setState([this] { --remaining_; });
  // From 10, the first nine ticks leave 9 down to 1 and return here; the tenth leaves 0 and goes
  // on to close the offer.
  if (remaining_ >= 1) return;
  countdown_.cancel();
  toolkit::Route* route = toolkit::Route::of(this);
  // The test is for an active route, not the current one, so a dialog that is merely covered still
  // plays.
  if (!route || !route->isActive()) return;  // taken away: nothing starts
  close("auto_played");
}

void NextEpisodeDialog::startCountdown() {
  if (closed_ || content_.showCountdown) return;
  // This flag is also the guard above, so a second call can't restart a running countdown. It
  // changes sizeHint and paintEvent too.
  content_.showCountdown = true;
  remaining_ = kCountdownSeconds;
  countdown_ = context_.clock().startPeriodic(toolkit::Millis(1000), [this] { tick(); });
  resize(sizeHint());
  // The dialog has just grown by 16 pixels (40 instead of 24), so the navigator has to lay its
  // route out again.
  if (toolkit::Route* route = toolkit::Route::of(this); route && route->navigator()) route->navigator()->relayout();
  setState([] {});
}

void NextEpisodeDialog::close(const QString& result) {
  if (closed_) return;
  // Set before the route is removed, so that a key, tick or focus change arriving during the
  // removal finds the offer already closed.
  closed_ = true;
  countdown_.cancel();
  logI("NextEpisode: the offer closed with " + result);
  // The callback is copied to a local because removing the route may destroy the dialog, and
  // on_play_ with it. After the removal nothing may touch a member; only the copy is run, once the
  // dialog's route is out of the way.
  std::function<void()> play = result == "cancelled" ? std::function<void()>() : on_play_;
  if (toolkit::Route* route = toolkit::Route::of(this); route && route->isActive() && route->navigator())
    route->navigator()->removeRoute(route, QVariant(result));
  if (play) play();
}

void NextEpisodeDialog::dismiss() { close("cancelled"); }

toolkit::KeyResult NextEpisodeDialog::onKey(const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
  if (toolkit::isBackKey(event.key)) {
    close("cancelled");
    return toolkit::KeyResult::Handled;
  }
  // The highlight doesn't wrap: Left on Cancel stays on Cancel. The key still counts as handled,
  // so it doesn't travel on to the page beneath.
  if (event.key == Qt::Key_Left || event.key == Qt::Key_Right) {
    const bool left = event.key == Qt::Key_Left;
    setState([&] { highlighted_ = left ? 0 : 1; });
    (left ? cancel_node_ : play_node_)->requestFocus();
    return toolkit::KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    close(highlighted_ == 1 ? "play_now" : "cancelled");
    return toolkit::KeyResult::Handled;
  }
  return toolkit::KeyResult::Ignored;
}

// The buttons hang from the bottom right corner. At width 400 Cancel spans x 140 to 240 and Play
// Now 250 to 380, leaving a gap of 10 and a margin of 20.
void NextEpisodeDialog::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  const int y = height() - 56;
  cancel_button_->setGeometry(width() - 260, y, 100, 40);
  play_button_->setGeometry(width() - 150, y, 130, 40);
}

// The button widgets don't handle the mouse, so Qt passes a release on them up to the dialog, in
// the dialog's coordinates.
void NextEpisodeDialog::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (cancel_button_->geometry().contains(at)) close("cancelled");
  else if (play_button_->geometry().contains(at)) close("play_now");
}

void NextEpisodeDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1E, 0x1E, 0x1E));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  int y = 16;
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(20, QFont::Bold));
  p.drawText(QRect(20, y, width() - 40, 30), Qt::AlignLeft | Qt::AlignVCenter, "Next Episode");
  y += 44;
  if (!content_.cover.isEmpty()) {
    const QRect box(20, y, width() - 40, kCoverHeight);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), 8, 8);
    p.save();
    p.setClipPath(clip);
    p.fillRect(box, QColor(0x2A, 0x2A, 0x2A));
    if (!cover_.isNull()) {
      // Scales the cover to fill the box and lets the clip cut the overhang. A 300 x 450 poster in
      // a 360 x 180 box becomes 360 x 540, with 180 pixels lost above and below.
      const QSize scaled = cover_.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
      p.drawImage(QRect(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height()),
                  cover_);
    } else {
      toolkit::paintIcon(p, QRectF(box), icons::kBrokenImage, Qt::gray, 40);
    }
    p.restore();
    y += kCoverHeight + 12;
  }
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(18, QFont::Bold));
  p.drawText(QRect(20, y, width() - 40, 26), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(content_.seriesName, Qt::ElideRight, width() - 40));
  y += 28;
  if (!content_.seriesYear.isEmpty()) {
    p.setPen(QColor(0xBD, 0xBD, 0xBD));
    p.setFont(toolkit::textFont(14));
    p.drawText(QRect(20, y, width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, "(" + content_.seriesYear + ")");
  }
  // The row's height is added even when the year is missing, as with the season badge below,
  // because sizeHint counts these rows as fixed.
  y += 24;
  if (!content_.seasonText.isEmpty()) {
    p.setFont(toolkit::textFont(12, QFont::Bold));
    const QString badge = "Season " + content_.seasonText;
    const QRectF b(20, y, p.fontMetrics().horizontalAdvance(badge) + 16, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x21, 0x96, 0xF3));
    p.drawRoundedRect(b, 10, 10);
    p.setPen(Qt::white);
    p.drawText(b, Qt::AlignCenter, badge);
  }
  y += 30;
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(15));
  p.drawText(QRect(20, y, width() - 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText("E" + QString::number(content_.episodeNum) + ": " + content_.episodeTitle,
                                        Qt::ElideRight, width() - 40));
  y += 34;
  if (content_.showCountdown) {
    p.setPen(QColor(0xBD, 0xBD, 0xBD));
    p.setFont(toolkit::textFont(14));
    p.drawText(QRect(20, y, width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter,
               "Playing next episode in " + QString::number(remaining_) + " seconds...");
    const QRectF bar(20, y + 26, width() - 40, 6);
    p.fillRect(bar, QColor(0x42, 0x42, 0x42));
    // The bar fills as time runs out: with 7 seconds left it covers 3/10 of the width, 108 of 360
    // pixels.
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * (kCountdownSeconds - remaining_) / kCountdownSeconds, 6),
               QColor(0x21, 0x96, 0xF3));
  }
  // The actions.
  const bool cancelOn = highlighted_ == 0;
  if (cancelOn) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9E, 0x9E, 0x9E, 77));
    p.drawRoundedRect(QRectF(cancel_button_->geometry()), 6, 6);
  }
  p.setPen(cancelOn ? Qt::white : Qt::gray);
  p.setFont(toolkit::textFont(16));
  p.drawText(cancel_button_->geometry(), Qt::AlignCenter, "Cancel");
  const bool playOn = highlighted_ == 1;
  p.setPen(playOn ? QPen(Qt::white, 2) : QPen(Qt::NoPen));
  p.setBrush(playOn ? QColor(0x42, 0xA5, 0xF5) : QColor(0x21, 0x96, 0xF3));
  // Drawn one pixel inside the button, so the highlight's 2 pixel outline stays within its bounds.
  p.drawRoundedRect(QRectF(play_button_->geometry()).adjusted(1, 1, -1, -1), 6, 6);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(16, QFont::Bold));
  p.drawText(play_button_->geometry(), Qt::AlignCenter, "Play Now");
}

}  // namespace app::details
