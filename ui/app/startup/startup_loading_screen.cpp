/*
 * Paints a centred column of icon, name, spinner and two text lines, and keeps the message line in
 * step with a shared state object. The state notifies its listeners; the dynamic screen passes the
 * current text on to setMessage, which requests a repaint. Spinner angle and dot count are
 * computed while painting from the time since construction, so the periodic tick merely requests
 * repaints and holds no animation state.
 */
#include "app/startup/startup_loading_screen.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/fonts.h"

namespace app {
namespace {

constexpr char32_t kTvIcon = 0xe333;
const QColor kBlue(0xFF2196F3);
const QColor kMessageGrey(0xFFBDBDBD);
const QColor kWaitGrey(0xFF757575);
constexpr toolkit::Millis kFrame{33};

}  // namespace

void StartupLoadingState::updateMessage(const QString& text) {
  message_ = text;
  notifyListeners();
}

void StartupLoadingState::complete() {
  // Listeners get the same notification as for a message and must read isComplete to tell the two
  // apart.
  complete_ = true;
  notifyListeners();
}

QString AnimatedLoadingText::textAt(const QString& text, toolkit::Millis elapsed) {
  // The remainder restarts the cycle: 4400 ms leaves 400, so t is 0.2, 0.6 rounds to step 1 and
  // two full stops follow the text.
  const double t = static_cast<double>(elapsed.count() % kCycle.count()) / kCycle.count();
  const int step = static_cast<int>(std::lround(t * 3.0));  // a linear 0..3 tween, rounded
  return text + QString(step + 1, QLatin1Char('.'));
}

StartupLoadingScreen::StartupLoadingScreen(toolkit::Clock& clock, bool animate, QWidget* parent)
    : QWidget(parent), clock_(clock), started_(clock.now()) {
  setObjectName(QStringLiteral("StartupLoadingScreen"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  if (animate) ticker_ = clock_.startPeriodic(kFrame, [this] { update(); });
}

void StartupLoadingScreen::setMessage(const QString& message) {
  message_ = message;
  update();
}

QString StartupLoadingScreen::waitLine() const {
  return AnimatedLoadingText::textAt(QString::fromLatin1(kWaitText), clock_.now() - started_);
}

void StartupLoadingScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The column: icon 80, gap 32, name 32, gap 48, spinner 40, gap 24,
  // message 16, gap 48, wait line 12 (line heights about 1.2 of the size).
  const int nameH = 38, messageH = 20, waitH = 15;
  const int total = 80 + 32 + nameH + 48 + 40 + 24 + messageH + 48 + waitH;
  // The parts add up to 345, so a height of 1080 starts the column at 367. In a lower window y
  // turns negative and both ends are cut off about equally.
  int y = (height() - total) / 2;
  const int w = width();
  toolkit::paintIcon(painter, QRectF(0, y, w, 80), kTvIcon, kBlue, 80);
  y += 80 + 32;
  painter.setPen(Qt::white);
  painter.setFont(toolkit::textFont(32, QFont::Bold));
  painter.drawText(QRect(0, y, w, nameH), Qt::AlignCenter, QStringLiteral("Orvel"));
  y += nameH + 48;
  const toolkit::Millis elapsed = clock_.now() - started_;
  // One turn takes 1333 ms. Multiplying before the integer division keeps the angle: 333 ms gives
  // 89 degrees, where dividing first would give 0.
  const int angle = static_cast<int>((elapsed.count() % 1333) * 360 / 1333);
  QPen pen(kBlue, 3);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated start turns the
  // spinner clockwise. The 1.5 inset keeps the 3-wide pen inside the 40 box.
  painter.drawArc(QRectF(w / 2.0 - 18.5, y + 1.5, 37, 37), -angle * 16, 270 * 16);
  y += 40 + 24;
  painter.setPen(kMessageGrey);
  painter.setFont(toolkit::textFont(16));
  painter.drawText(QRect(16, y, w - 32, messageH), Qt::AlignCenter, message_);
  y += messageH + 48;
  painter.setPen(kWaitGrey);
  painter.setFont(toolkit::textFont(12));
  painter.drawText(QRect(16, y, w - 32, waitH), Qt::AlignCenter, waitLine());
  if (first_frame_) {
    // Moved out and cleared before the call, so a paint caused by the callback cannot run it a
    // second time.
    auto callback = std::move(first_frame_);
    first_frame_ = nullptr;
    callback();
  }
}

DynamicStartupLoadingScreen::DynamicStartupLoadingScreen(StartupLoadingState& state, toolkit::Clock& clock,
                                                         bool animate, QWidget* parent)
    : StartupLoadingScreen(clock, animate, parent) {
  // The listener hears later changes only, so the message already set is copied here.
  setMessage(state.message());
  // Guarded by this widget: no notification reaches a removed screen.
  state.addListener(this, [this, &state] { setMessage(state.message()); });
}

}  // namespace app
