/*
 * Shows the performance log as a live list with buttons to send, copy and clear it. A one-second
 * timer runs tick(), which has updateLogs() copy the log and the memory figure into lines_ and
 * memory_; rebuild() then passes these to the title, the status line and the painted list. The
 * button actions work on the same lines_, so they act on the log as last refreshed. Keys that a
 * button does not take reach the scope's handler, which moves between buttons, scrolls or closes
 * the page.
 */
#include "debug/debug_log_viewer.h"

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "debug/debug_action_button.h"
#include "debug/performance_log.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "theme/fonts.h"
#include "utils/error_hooks.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Both the height of the list and the choice of lines to paint are computed from this, so the two
// stay in step.
constexpr int kLineHeight = 16;
constexpr toolkit::Millis kMessageTime{4000};
}  // namespace

// Paints only the visible lines, so 5,000 lines cost no more than a screen.
class DebugLogViewer::Lines : public QWidget {
 public:
  explicit Lines(DebugLogViewer* page) : page_(page) {
    setObjectName(QStringLiteral("LogLines"));
    font_ = QFont(QStringLiteral("monospace"));
    font_.setStyleHint(QFont::Monospace);
    font_.setPixelSize(12);
  }
  // The height gives the scroll area its range: 300 lines make 4800 px. An empty log still gets a
  // height of 1. The explicit update() is needed because the text can change while the line count,
  // and so the height, stays the same.
  void refresh() {
    setFixedHeight(std::max(1, static_cast<int>(page_->lines_.size()) * kLineHeight));
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    p.setFont(font_);
    const QStringList& lines = page_->lines_;
    const int first = std::max(0, event->rect().top() / kLineHeight);
    const int last = std::min(static_cast<int>(lines.size()) - 1, event->rect().bottom() / kLineHeight);
    for (int i = first; i <= last; ++i) {
      p.setPen(lineColor(lines[i]));
      p.drawText(QRect(8, i * kLineHeight, width() - 16, kLineHeight), Qt::AlignVCenter | Qt::AlignLeft, lines[i]);
    }
  }

 private:
  DebugLogViewer* page_;
  QFont font_;
};

DebugLogViewer::DebugLogViewer(toolkit::WindowContext& context, QWidget* parent)
    : toolkit::View(parent), context_(context) {
  setObjectName(QStringLiteral("DebugLogViewer"));
  setAutoFillBackground(true);
  // The window's page layer lies over the video: without its own background
  // the playing picture shows between the cards.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#DebugLogViewer { background: rgb(18, 18, 18); } QLabel { color: white; }"));
  scope_ = new toolkit::FocusScope(this, QStringLiteral("DebugLogViewer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  auto* bar = new QHBoxLayout();
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("LogTitle"));
  title_->setTextFormat(Qt::RichText);
  bar->addWidget(title_, 1);
  const QString labels[3] = {QStringLiteral("Send"), QStringLiteral("Copy"), QStringLiteral("Clear")};
  const QString nodes[3] = {QStringLiteral("SendLogsButton"), QStringLiteral("CopyLogsButton"),
                            QStringLiteral("ClearLogsButton")};
  const QString tips[3] = {QStringLiteral("Send logs to server"), QStringLiteral("Copy logs to clipboard"),
                           QStringLiteral("Clear logs")};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new DebugActionButton(this, labels[i], nodes[i], [this, i] {
      if (i == 0) sendLogsToServer();
      if (i == 1) copyLogsToClipboard();
      if (i == 2) clearLogs();
    });
    buttons_[i]->setToolTip(tips[i]);
    // Focus can reach a button without focusButton(), so the index follows the node. Left and
    // Right then start from the button that really has the focus.
    connect(buttons_[i]->node(), &toolkit::FocusNode::focusChanged, this, [this, i](bool focused) {
      if (focused) current_button_ = i;
    });
    bar->addWidget(buttons_[i]);
  }
  column->addLayout(bar);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("LogList"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setStyleSheet(QStringLiteral("background: black;"));
  body_ = new Lines(this);
  scroll_->setWidget(body_);
  column->addWidget(scroll_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("LogStatus"));
  status_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 160);"));
  column->addWidget(status_);

  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (toolkit::isBackKey(event.key)) {
      context_.navigator().maybePop();
      return toolkit::KeyResult::Handled;
    }
    switch (event.key) {
      case Qt::Key_Left:
        // At either end focusButton() refuses the index and the key is passed on as Ignored. Up
        // and Down below are Handled even when the list cannot move.
        return focusButton(current_button_ - 1) ? toolkit::KeyResult::Handled : toolkit::KeyResult::Ignored;
      case Qt::Key_Right:
        return focusButton(current_button_ + 1) ? toolkit::KeyResult::Handled : toolkit::KeyResult::Ignored;
      case Qt::Key_Up: scrollBy(-kScrollStep); return toolkit::KeyResult::Handled;
      case Qt::Key_Down: scrollBy(kScrollStep); return toolkit::KeyResult::Handled;
      default: return toolkit::KeyResult::Ignored;
    }
  });
  // The lines must be read before the first build, since rebuild() shows lines_ and memory_ as
  // they stand. Both need the labels and the list created above.
  updateLogs();
  rebuild();
  timer_ = context_.clock().startPeriodic(toolkit::Millis(1000), [this] { tick(); });
  addPostFrameCallback([this] { focusButton(current_button_); });
}

DebugLogViewer::~DebugLogViewer() {
  beginDispose();
  // The timer calls tick() on this page, so it has to stop before the members go.
  timer_.cancel();
}

// Collects whole lines from the newest backwards until the next one would pass the limit, which
// counts UTF-8 bytes and the line breaks between. For "aa", "bbb", "cc" and a limit of 6 the
// result is "bbb\ncc": 2 bytes, then 3 + 1, and "aa" would need 3 more. Blank lines at the very
// end of the log add nothing.
QString DebugLogViewer::newestText(const QStringList& lines, int maxBytes) {
  QByteArray kept;
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QByteArray line = lines[i].toUtf8();
    const qsizetype needed = line.size() + (kept.isEmpty() ? 0 : 1);
    if (kept.size() + needed > maxBytes) {
      // Bytes of the form 10xxxxxx continue a character. If the cut falls after the first byte of
      // a three-byte character, the two left over are dropped and the text starts at the next
      // character.
      if (kept.isEmpty()) {
        // One line longer than the cap: its newest bytes, cut at a character.
        QByteArray tail = line.right(maxBytes);
        while (!tail.isEmpty() && (static_cast<unsigned char>(tail[0]) & 0xc0) == 0x80) tail.remove(0, 1);
        return QString::fromUtf8(tail);
      }
      break;
    }
    kept = kept.isEmpty() ? line : line + '\n' + kept;
  }
  return QString::fromUtf8(kept);
}

// The first match wins, so "EPG error" is red and "EPG took 12 ms" is light blue, not green. The
// comparison respects case: "ERROR" matches none of these words.
QColor DebugLogViewer::lineColor(const QString& line) {
  if (line.contains(QLatin1String("Error")) || line.contains(QLatin1String("error"))) return QColor(0xf4, 0x43, 0x36);
  if (line.contains(QLatin1String("Warning")) || line.contains(QLatin1String("warning")))
    return QColor(0xff, 0xeb, 0x3b);
  if (line.contains(QLatin1String("EPG"))) return QColor(0x81, 0xd4, 0xfa);
  if (line.contains(QLatin1String("took")) && line.contains(QLatin1String("ms"))) return QColor(0x4c, 0xaf, 0x50);
  return Qt::white;
}

QString DebugLogViewer::memoryText() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return QStringLiteral("N/A");
  const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
  bool ok = false;
  // The second field of statm is the resident size in pages: 2560 pages of 4096 bytes give "10.0
  // MB". With the field absent or not a number, ok stays false and the result is "N/A".
  const qint64 pages = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (!ok || pageSize <= 0) return QStringLiteral("N/A");
  const double mib = static_cast<double>(pages) * static_cast<double>(pageSize) / 1048576.0;
  return QString::number(mib, 'f', 1) + QStringLiteral(" MB");
}

QString DebugLogViewer::sendMessage(LogSendOutcome outcome) {
  switch (outcome) {
    case LogSendOutcome::empty: return QStringLiteral("The log is empty: nothing was sent");
    case LogSendOutcome::reportingOff: return QStringLiteral("Error reporting is off: nothing was sent");
    // Leaves the switch for the success text below. Without a default branch, a compiler can warn
    // when a new outcome is not handled.
    case LogSendOutcome::handedOn: break;
  }
  return QStringLiteral("Logs sent to server");
}

QString DebugLogViewer::titleText() const {
  return QStringLiteral("<b>Performance Logs</b> <span style='color: rgba(255,255,255,140); font-size: small;'>(%1 "
                        "total)</span>")
      .arg(lines_.size());
}

QString DebugLogViewer::statusText() const {
  return QStringLiteral("Showing %1 log entries  \u2022  Memory: %2  (Use \u2190\u2192 to select buttons, \u2191\u2193 to "
                        "scroll, Enter to activate)")
      .arg(lines_.size())
      .arg(memory_);
}

int DebugLogViewer::scrollOffset() const { return scroll_->verticalScrollBar()->value(); }

// Refreshes the existing widgets instead of replacing them, so the focused button survives the
// update each second.
void DebugLogViewer::rebuild() {
  title_->setText(titleText());
  status_->setText(statusText());
  body_->refresh();
}

void DebugLogViewer::updateLogs() {
  PerformanceLog& log = PerformanceLog::instance();
  // Trimming comes before the copy, so the page shows the log at its trimmed length.
  log.trim();
  lines_ = log.lines();
  memory_ = memoryText();
}

void DebugLogViewer::tick() {
  if (!isMounted()) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The end as last laid out: lines added by this refresh are reached next tick.
  const int end = bar->maximum();
  setState([this] { updateLogs(); });
  // Once an upward scroll has cleared auto_scroll_, a refresh no longer moves the view to the end.
  if (auto_scroll_) bar->setValue(end);
}

void DebugLogViewer::scrollBy(int delta) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int target = std::clamp(bar->value() + delta, 0, bar->maximum());
  bar->setValue(target);
  // Scrolling up from 400 of 400 to 300 stops the following of new lines. If the list fits the
  // view, the maximum and the target are both 0 and following stays on.
  if (delta < 0 && auto_scroll_ && target < bar->maximum()) setState([this] { auto_scroll_ = false; });
}

// Valid indexes are 0 to 2; the callers pass the current index plus or minus one and rely on the
// refusal at the ends.
bool DebugLogViewer::focusButton(int index) {
  if (index < 0 || index > 2) return false;
  current_button_ = index;
  buttons_[index]->node()->requestFocus();
  update();
  return true;
}

LogSendOutcome DebugLogViewer::sendLogsToServer() {
  const QString text = newestText(lines_);
  LogSendOutcome outcome = LogSendOutcome::handedOn;
  // Emptiness is tested first, so an empty log is reported as such even while error reporting is
  // off. A log of blank lines counts as empty too, since newestText() returns nothing for it.
  if (text.isEmpty()) {
    outcome = LogSendOutcome::empty;
  } else if (!errorReportingEnabled()) {
    outcome = LogSendOutcome::reportingOff;
  } else {
    sendErrMsg(text);
  }
  context_.messageBar().showMessage(sendMessage(outcome), kMessageTime);
  return outcome;
}

void DebugLogViewer::copyLogsToClipboard() {
  // Unlike sending, this takes the full list with no byte limit.
  QApplication::clipboard()->setText(lines_.join(QLatin1Char('\n')));
  context_.messageBar().showMessage(QStringLiteral("Logs copied to clipboard"), kMessageTime);
}

void DebugLogViewer::clearLogs() {
  if (!isMounted()) return;
  PerformanceLog::instance().clear();
  // Reads the log again at once, so the cleared state does not have to wait for the next tick.
  setState([this] { updateLogs(); });
  rebuild();
  context_.messageBar().showMessage(QStringLiteral("Logs cleared"), kMessageTime);
}

}  // namespace app
