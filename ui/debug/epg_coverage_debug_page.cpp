/*
 * Shows the figures of the shared coverage model in three cards above a row of three action
 * buttons, all driven by keys. The model owns the data: each change it announces leads to
 * `rebuild()`, which discards the cards and builds them again from the current figures. Keys reach
 * `handleKey()` through the focus scope and are read by `focused_button_`: at -1 they scroll the
 * page, from 0 to 2 they move along the buttons. The formatting functions work from their
 * arguments alone and are given the current time where they need it.
 */
#include "debug/epg_coverage_debug_page.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/catalog_client.h"
#include "debug/debug_action_button.h"
#include "debug/epg_coverage_model.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "overlay/toast_overlay.h"
#include "utils/logger.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"

namespace app {

namespace {
constexpr int kScrollStep = 100;
// Six hours in milliseconds. The limit only decides the "Refresh" text in `rebuild()`; reaching it
// starts nothing.
constexpr qint64 kRefreshAfterMs = 6LL * 3600 * 1000;

// `style` comes after the white default, so a `color:` inside it wins. QLabel detects rich text by
// itself, which is why some callers pass tags in `text`.
QLabel* label(QWidget* parent, const QString& text, const QString& name, const QString& style = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: white; ") + style);
  return l;
}

// The name is also the style sheet's selector, which keeps the background off the labels inside;
// it must therefore be usable as an id there. `rebuild()` relies on the layout being a
// QVBoxLayout.
QWidget* card(QWidget* parent, const QString& name) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#%1 { background: rgb(38, 38, 38); border-radius: 8px; }").arg(name));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  return box;
}

// Zero is tested first because it is also below 30. With 55 now, a baseline of 80 gives a drop of
// 25 and orange, while a baseline of 79 gives 24 and stays green.
QString colourOf(double current, double drop) {
  if (current == 0) return QStringLiteral("#f44336");
  if (current < 30 || drop >= 25) return QStringLiteral("#ff9800");
  return QStringLiteral("#4caf50");
}
}  // namespace

// Context and model are kept as references and not owned, so both must outlive the page.
EpgCoverageDebugPage::EpgCoverageDebugPage(toolkit::WindowContext& context, ForceSync forceSync, QWidget* parent)
    : toolkit::View(parent), context_(context), model_(context.service<EpgCoverageModel>()),
      force_sync_(std::move(forceSync)) {
  // Without an injected sync the page asks the catalog client for a refresh. The lambda holds the
  // window and not `this`, so it does not depend on the page.
  if (!force_sync_) {
    toolkit::WindowContext* window = &context;
    force_sync_ = [window] { return catalog::CatalogClient::instance(*window).refreshCatalog(true); };
  }
  setObjectName(QStringLiteral("EpgCoverageDebugPage"));
  setAutoFillBackground(true);
  // The window's page layer lies over the video: without its own background
  // the playing picture shows between the cards.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#EpgCoverageDebugPage { background: rgb(18, 18, 18); }"));
  scope_ = new toolkit::FocusScope(this, QStringLiteral("EpgCoverageDebugScope"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  toolkit::Navigator* navigator = &context_.navigator();
  auto* refresh = new DebugActionButton(nullptr, QStringLiteral("\u21bb"), QStringLiteral("HeaderRefresh"),
                                        [this] { model_.checkCoverage(); });
  // `handleKey()` has no path to the header button, and traversal skips it as well, so it does not
  // interrupt the key order of the page.
  refresh->node()->setSkipTraversal(true);
  SmallAppBarOptions options;
  options.actions = {refresh};
  column->addWidget(buildSmallAppBarHeader(this, QColor(0, 0, 0, 222), 0xe85c, [navigator] { navigator->maybePop(); },
                                           QStringLiteral("EPG Coverage Debug"), options));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("CoverageScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* outer = new QWidget(scroll_);
  auto* outerColumn = new QVBoxLayout(outer);
  outerColumn->setContentsMargins(16, 16, 16, 16);
  // The cards have a widget and layout of their own, so emptying `content_` in `rebuild()` leaves
  // the button row, and the focus in it, alone.
  body_ = new QWidget(outer);
  content_ = new QVBoxLayout(body_);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(24);
  outerColumn->addWidget(body_);
  auto* row = new QHBoxLayout();
  row->setSpacing(16);
  const QString labels[3] = {QStringLiteral("Force EPG Update"), QStringLiteral("Reset All Baselines"),
                             QStringLiteral("Refresh Coverage")};
  const QString nodes[3] = {QStringLiteral("ForceUpdateButton"), QStringLiteral("ResetBaselinesButton"),
                            QStringLiteral("RefreshCoverageButton")};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new DebugActionButton(outer, labels[i], nodes[i], [this, i] {
      if (i == 0) forceUpdate();
      if (i == 1) resetBaselines();
      if (i == 2) refreshCoverage();
    });
    // The buttons stay closed to the focus until `focusButton()` opens them. Otherwise one could
    // be focused while `focused_button_` is still -1, and the arrow keys would scroll instead of
    // moving between buttons.
    buttons_[i]->node()->setCanRequestFocus(false);
    row->addWidget(buttons_[i]);
  }
  row->addStretch(1);
  outerColumn->addLayout(row);
  outerColumn->addStretch(1);
  scroll_->setWidget(outer);
  column->addWidget(scroll_, 1);
  // Holds the focus whenever no button does, so that keys still arrive inside the scope.
  page_node_ = new toolkit::FocusNode(scroll_, QStringLiteral("EpgCoverageDebugPage"));
  page_node_->setAutofocus(true);
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return handleKey(event); });
  // The state change is empty because the data lives in the model; the call only asks for a
  // rebuild.
  model_.addListener(this, [this] { setState([] {}); });
  rebuild();
  // The page is not on the navigator yet while its constructor runs, so the focus is requested
  // after the first frame.
  addPostFrameCallback([this] { page_node_->requestFocus(); });
}

// Called here and not left to the base class, so that disposal begins while this class's members
// still exist.
EpgCoverageDebugPage::~EpgCoverageDebugPage() { beginDispose(); }

// Zero is shown as 1, which `formatRelativeTime()` relies on where its whole-number division gives
// 0.
QString EpgCoverageDebugPage::formatUnit(qint64 n, const QString& word, bool future) {
  if (n == 0) n = 1;
  const QString unit = word + (n == 1 ? QString() : QStringLiteral("s"));
  return future ? QStringLiteral("in %1 %2").arg(n).arg(unit) : QStringLiteral("%1 %2 ago").arg(n).arg(unit);
}

// The year is added as a plain number, so it is not padded to four digits; the rest follows the
// local time zone.
QString EpgCoverageDebugPage::formatAbsoluteTimestamp(const QDateTime& time) {
  const QDateTime t = time.toLocalTime();
  return QString::number(t.date().year()) + t.toString(QStringLiteral("-MM-dd HH:mm"));
}

// A positive difference is in the past. The sign is kept in `future` and the rest works on whole
// seconds, so anything under a minute either way reads "Just now". Units are cut and not rounded:
// 90 minutes is "1 hour ago".
QString EpgCoverageDebugPage::formatRelativeTime(const QDateTime& time, const QDateTime& now) {
  const qint64 d = time.toLocalTime().msecsTo(now);
  const bool future = d < 0;
  const qint64 a = std::llabs(d) / 1000;
  QString text;
  if (a < 60) {
    text = QStringLiteral("Just now");
  } else if (a / 60 <= 59) {
    text = formatUnit(a / 60, QStringLiteral("minute"), future);
  } else if (a / 3600 <= 23) {
    text = formatUnit(a / 3600, QStringLiteral("hour"), future);
  } else {
    // The steps leave gaps that `formatUnit()` closes. 28 days are 4 weeks, too many for the week
    // branch, and 28 / 30 is 0 months, shown as "1 month ago"; 360 days are 12 months and 360 /
    // 365 is 0 years, shown as "1 year ago".
    const qint64 days = a / 86400;
    if (days <= 6) {
      text = formatUnit(days, QStringLiteral("day"), future);
    } else if (days / 7 <= 3) {
      text = formatUnit(days / 7, QStringLiteral("week"), future);
    } else if (days / 30 <= 11) {
      text = formatUnit(days / 30, QStringLiteral("month"), future);
    } else {
      text = formatUnit(days / 365, QStringLiteral("year"), future);
    }
  }
  return text + QStringLiteral(" (") + formatAbsoluteTimestamp(time) + QStringLiteral(")");
}

// `m` counts all minutes, so the hours are taken off again: 8,100,000 ms gives h = 2, m = 135 and
// a rest of 15, "2h 15m". Seconds appear only below one minute, and a rest of 0 minutes is left
// out.
QString EpgCoverageDebugPage::formatDuration(qint64 ms) {
  const qint64 h = ms / 3600000;
  const qint64 m = ms / 60000;
  if (h < 1) return m < 1 ? QStringLiteral("%1s").arg(ms / 1000) : QStringLiteral("%1m").arg(m);
  const qint64 r = m - 60 * h;
  return r < 1 ? QStringLiteral("%1h").arg(h) : QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString EpgCoverageDebugPage::formatReportValue(const QVariant& value, const QDateTime& now) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("\u2014");
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double v = value.toDouble();
      if (std::isnan(v)) return QStringLiteral("NaN");
      if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
      // The number of decimals follows the value before rounding, so 9.996 reads "10.00" but 10
      // reads "10.0".
      return QString::number(v, 'f', std::fabs(v) >= 10 ? 1 : 2);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime: return formatRelativeTime(value.toDateTime(), now);
    // Text that parses as an ISO date is shown as a relative time; other text passes through
    // unchanged.
    case QMetaType::QString: {
      const QString text = value.toString();
      const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
      return parsed.isValid() ? formatRelativeTime(parsed, now) : text;
    }
    // Entries come in key order. Times inside a map are written out in full to the millisecond and
    // not as an age.
    case QMetaType::QVariantMap: {
      const QVariantMap map = value.toMap();
      QStringList parts;
      for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& v = it.value();
        const QString shown = v.typeId() == QMetaType::QDateTime
                                  ? v.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                  : v.toString();
        parts << it.key() + QStringLiteral(": ") + shown;
      }
      return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
    }
    default: return value.toString();
  }
}

int EpgCoverageDebugPage::scrollOffset() const { return scroll_->verticalScrollBar()->value(); }

// The four hidden maps are shown provider by provider in the last card. One `now` serves all
// lines, so their ages agree with each other.
QStringList EpgCoverageDebugPage::reportLines() const {
  static const QStringList hidden = {"providerBaselines", "providerCurrentCoverage", "providerTotalChannels",
                                     "providerChannelsWithEpg"};
  const QDateTime now = QDateTime::currentDateTime();
  QStringList lines;
  for (const auto& [key, value] : model_.getCoverageReport()) {
    if (hidden.contains(key)) continue;
    lines << key + QStringLiteral(": ") + formatReportValue(value, now);
  }
  return lines;
}

void EpgCoverageDebugPage::toast(const QString& text, int ms) {
  logI(text);
  context_.toasts().show(text, toolkit::Millis(ms));
}

void EpgCoverageDebugPage::forceUpdate() {
  toast(QStringLiteral("Refreshing EPG data from server...\nThis may take a few minutes"), 5000);
  toolkit::WindowContext* window = &context_;
  EpgCoverageModel* model = &model_;
  // Raised before the sync starts: if it were set afterwards, a sync that had already finished
  // would leave the flag stuck on.
  model->setUpdating(true);
  // The callbacks hold the window and the model and not `this`, because the page is asked to close
  // below and may be gone before the sync ends. Both pointers must stay valid until then.
  force_sync_().then(
      nullptr,
      [window, model](const bool& started) {
        model->setUpdating(false);
        const QString text = started ? QStringLiteral("EPG update started: the providers are syncing")
                                     : QStringLiteral("EPG update could not be started");
        logI(text);
        window->toasts().show(text, toolkit::Millis(3000));
        // The figures are read again whether or not the sync started; the error branch below only
        // lowers the flag and reports.
        model->checkCoverage();
      },
      [window, model](const toolkit::FutureError& error) {
        model->setUpdating(false);
        window->toasts().show(QStringLiteral("EPG update failed: ") + QString::fromStdString(error.message),
                              toolkit::Millis(3000));
      });
  context_.navigator().maybePop();
}

void EpgCoverageDebugPage::resetBaselines() {
  model_.resetCoverageBaseline();
  toast(QStringLiteral("EPG baselines reset\nCoverage will be recalculated"), 3000);
}

// The toast only says that a check has begun; new figures arrive later through the model's
// listener.
void EpgCoverageDebugPage::refreshCoverage() {
  model_.checkCoverage();
  toast(QStringLiteral("Refreshing coverage data..."), 2000);
}

// Select has no case here, so it is ignored and left to the focused button.
toolkit::KeyResult EpgCoverageDebugPage::handleKey(const toolkit::KeyEvent& event) {
  using toolkit::KeyResult;
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  if (toolkit::isBackKey(event.key)) {
    // Back works in two steps: from a button it returns to the page, and only from there does it
    // close the page.
    if (focused_button_ < 0) {
      context_.navigator().maybePop();
    } else {
      unfocusButtons();
    }
    return KeyResult::Handled;
  }
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (focused_button_ < 0) {
    if (event.key == Qt::Key_Down) {
      // At the end, within a pixel, Down enters the button row. With a maximum of 250 the presses
      // go to 100, 200 and 250, and the fourth reaches the buttons; a page too short to scroll has
      // a maximum of 0, so the first press does.
      if (bar->value() >= bar->maximum() - 1) {
        focusButton(0);
      } else {
        bar->setValue(std::min(bar->maximum(), bar->value() + kScrollStep));
      }
      return KeyResult::Handled;
    }
    if (event.key == Qt::Key_Up) {
      bar->setValue(std::max(0, bar->value() - kScrollStep));
      return KeyResult::Handled;
    }
    return KeyResult::Ignored;
  }
  // Left on the first button and Right on the last are handled without moving, so the key is not
  // passed on to move the focus elsewhere.
  switch (event.key) {
    case Qt::Key_Left:
      if (focused_button_ > 0) focusButton(focused_button_ - 1);
      return KeyResult::Handled;
    case Qt::Key_Right:
      if (focused_button_ < 2) focusButton(focused_button_ + 1);
      return KeyResult::Handled;
    case Qt::Key_Up: unfocusButtons(); return KeyResult::Handled;
    default: return KeyResult::Ignored;
  }
}

// `index` must be 0 to 2. The button has to be opened to the focus before it asks for it; all
// three are repainted so that the one left behind also redraws.
void EpgCoverageDebugPage::focusButton(int index) {
  focused_button_ = index;
  buttons_[index]->node()->setCanRequestFocus(true);
  buttons_[index]->node()->requestFocus();
  for (DebugActionButton* b : buttons_) b->update();
}

void EpgCoverageDebugPage::unfocusButtons() {
  focused_button_ = -1;
  // The page node takes the focus first, so no button is closed to the focus while it still holds
  // it.
  page_node_->requestFocus();
  for (DebugActionButton* b : buttons_) {
    b->node()->setCanRequestFocus(false);
    b->update();
  }
}

void EpgCoverageDebugPage::rebuild() {
  // `takeAt()` hands over the layout item, and deleting that does not delete its widget. The
  // widgets go by `deleteLater()` because the Check button in the first card starts a model check,
  // whose notice can lead back here while the button is still handling its click.
  while (QLayoutItem* item = content_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const bool recommend = model_.shouldTriggerEpgUpdate();
  const QString status = recommend ? QStringLiteral("#ff9800") : QStringLiteral("#f44336");
  // The indicator card.
  QWidget* indicator = card(body_, QStringLiteral("EpgCoverageIndicator"));
  auto* head = new QHBoxLayout();
  head->addWidget(label(indicator, QStringLiteral("EPG Coverage"), QStringLiteral("IndicatorTitle"),
                        QStringLiteral("font-size: 18px; font-weight: bold;")), 1);
  auto* check = new DebugActionButton(indicator, recommend ? QStringLiteral("Update EPG") : QStringLiteral("Check"),
                                      QStringLiteral("IndicatorCheck"), [this] { model_.checkCoverage(); });
  check->node()->setSkipTraversal(true);
  // This button is deleted with its card at the next rebuild, so it must not be the one holding
  // the focus.
  check->node()->setCanRequestFocus(false);
  head->addWidget(check);
  // QLayout itself has no `addLayout()`; the cast holds because `card()` installs a QVBoxLayout.
  static_cast<QVBoxLayout*>(indicator->layout())->addLayout(head);
  indicator->layout()->addWidget(
      label(indicator, QStringLiteral("Current: <b style='color:%1'>%2%</b>").arg(status).arg(model_.currentCoverage(), 0, 'f', 1),
            QStringLiteral("IndicatorCurrent")));
  indicator->layout()->addWidget(
      label(indicator, QStringLiteral("Channels: %1/%2").arg(model_.channelsWithEpg()).arg(model_.totalChannels()),
            QStringLiteral("IndicatorChannels")));
  indicator->layout()->addWidget(
      label(indicator, model_.coverageStatus(), QStringLiteral("IndicatorStatus"), QStringLiteral("color: ") + status + ";"));
  if (recommend) {
    indicator->layout()->addWidget(label(
        indicator,
        QStringLiteral("EPG coverage dropped by %1%. Update recommended.").arg(model_.coverageDrop(), 0, 'f', 1),
        QStringLiteral("IndicatorDrop"), QStringLiteral("color: #e65100; font-size: 12px;")));
  }
  content_->addWidget(indicator);
  // The report.
  QWidget* report = card(body_, QStringLiteral("OverallCoverage"));
  report->layout()->addWidget(label(report, QStringLiteral("Overall Coverage Information"), QStringLiteral("CardTitle"),
                                    QStringLiteral("font-weight: bold;")));
  for (const QString& line : reportLines()) report->layout()->addWidget(label(report, line, QStringLiteral("ReportLine")));
  content_->addWidget(report);
  // The providers.
  QWidget* providers = card(body_, QStringLiteral("PerProviderCoverage"));
  providers->layout()->addWidget(label(providers, QStringLiteral("Per-Provider Coverage"), QStringLiteral("CardTitle"),
                                       QStringLiteral("font-weight: bold;")));
  const QMap<QString, double> current = model_.providerCurrentCoverage();
  const QMap<QString, double> baselines = model_.providerCoverageBaselines();
  const QMap<QString, qint64> totals = model_.providerTotalChannels();
  const QMap<QString, qint64> with = model_.providerChannelsWithEpg();
  const QMap<QString, QDateTime> cached = model_.providerEpgCacheAge();
  if (current.isEmpty()) {
    providers->layout()->addWidget(label(providers, QStringLiteral("No providers active"), QStringLiteral("NoProviders"),
                                         QStringLiteral("color: grey; font-style: italic;")));
  }
  const QDateTime now = QDateTime::currentDateTime();
  // Only providers with a current figure get an entry; one that has just a baseline is not listed.
  for (auto it = current.begin(); it != current.end(); ++it) {
    const QString& name = it.key();
    const double c = it.value();
    const double b = baselines.value(name, 0);
    // No baseline counts as no drop. Coverage above its baseline gives a negative drop, 50 - 75 =
    // -25, which stays below every limit used here.
    const double drop = b > 0 ? b - c : 0;
    QStringList lines;
    // The label is read as rich text, so the name is escaped to keep characters such as < and &
    // from being taken as markup.
    lines << QStringLiteral("<b>%1</b> <span style='color:%2'>%3%</span>").arg(name.toHtmlEscaped(), colourOf(c, drop)).arg(c, 0, 'f', 1);
    QString channels = QStringLiteral("Channels: %1/%2").arg(with.value(name, 0)).arg(totals.value(name, 0));
    if (b > 0) channels += QStringLiteral("  Baseline: %1%").arg(b, 0, 'f', 1);
    lines << channels;
    if (cached.contains(name)) {
      const qint64 elapsed = cached.value(name).msecsTo(now);
      lines << QStringLiteral("Cache: ") + formatRelativeTime(cached.value(name), now);
      // An age of 2 h 15 min leaves "in 3h 45m"; from exactly six hours on the refresh is needed
      // now.
      lines << (elapsed >= kRefreshAfterMs ? QStringLiteral("Refresh: needed now")
                                           : QStringLiteral("Refresh: in ") + formatDuration(kRefreshAfterMs - elapsed));
    }
    // The line appears from 10 points, well before the colour changes at 25: from 80 to 68 shows a
    // drop of 12.0% beside a green figure.
    if (drop >= 10) lines << QStringLiteral("Drop: %1%").arg(drop, 0, 'f', 1);
    providers->layout()->addWidget(label(providers, lines.join(QStringLiteral("<br>")), QStringLiteral("Provider:") + name));
  }
  content_->addWidget(providers);
}

}  // namespace app
