/*
 * Shows one provider's statistics as a scrolling three-column table with two buttons, one to clear
 * the guide cache and one to refresh the provider. `reload` runs `loadStats`, which asks the
 * probes for the guide meta and then the coverage. `statsOf` merges both answers with the
 * catalogue's cached counts, and `rebuild` turns the result into rows. Both buttons go through
 * `runRetention`, and the refresh then requests a sync and waits for its end. `loading_`, `stats_`
 * and `generation_` carry the state between these steps, and callbacks that may outlive the page
 * check a `QPointer` before touching it.
 */
#include "providers/provider_stats.h"

#include <QJsonObject>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/catalog_window.h"
#include "drawer/provider_status.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "providers/provider_probes.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "widgets/page_background.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

namespace {
// `setRows` sizes the table with this and `paintEvent` places each line by it, so both must use
// the same value or the last rows fall outside the widget.
constexpr int kRowHeight = 40;
// Pixels moved per Up or Down key press: one and a half rows of 40.
constexpr int kScrollStep = 60;
constexpr int kShortToastMs = 3000;
constexpr int kLongToastMs = 5000;

// Takes a JSON number or a decimal string. A missing map, missing key, other type or unparsable
// text gives 0, so callers cannot tell "absent" from a real zero.
qint64 readMetaInt(const std::optional<QJsonObject>& meta, const QString& key) {
  if (!meta) return 0;
  const QJsonValue value = meta->value(key);
  if (value.isDouble()) return static_cast<qint64>(value.toDouble());
  if (value.isString()) return value.toString().toLongLong();
  return 0;
}

// Three-state read: a JSON bool, a number (non-zero is true) or the text "true"/"false" in any
// letter case. Everything else is nullopt, which lets `rowsFor` leave the row out instead of
// showing "No".
std::optional<bool> readMetaBool(const std::optional<QJsonObject>& meta, const QString& key) {
  if (!meta) return std::nullopt;
  const QJsonValue value = meta->value(key);
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() != 0;
  const QString text = value.toVariant().toString().toLower();
  if (text == QStringLiteral("true")) return true;
  if (text == QStringLiteral("false")) return false;
  return std::nullopt;
}

// The stored value is epoch seconds in UTC and is returned as local time. Anything below 1 counts
// as "no time", because `readMetaInt` also gives 0 for an absent key.
std::optional<QDateTime> readMetaTime(const std::optional<QJsonObject>& meta, const QString& key) {
  const qint64 seconds = readMetaInt(meta, key);
  if (seconds < 1) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime();
}
}  // namespace

// The three columns, painted; the scroll area around it moves it.
class ProviderStatsPage::Table : public QWidget {
 public:
  explicit Table(ProviderStatsPage* page) : page_(page) { setObjectName(QStringLiteral("StatsTableBody")); }
  void setRows(QList<StatsRow> rows) {
    rows_ = std::move(rows);
    // One extra row is for the heading: 12 rows give 40 * 13 = 520 pixels. The fixed height is
    // what gives the surrounding scroll area something to scroll, as its resizable mode would
    // otherwise fit the table to the viewport.
    setFixedHeight(kRowHeight * (static_cast<int>(rows_.size()) + 1));
    update();
  }
  const QList<StatsRow>& rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width();
    // Left edges at 0, 45 and 65 percent of the width. At 1000 pixels they are 0, 450 and 650, so
    // the value column has 200 pixels, 12 of them taken by the left margin.
    const int columns[3] = {0, w * 45 / 100, w * 65 / 100};
    auto line = [&](int y, const StatsRow& row, bool heading) {
      p.setFont(toolkit::textFont(15, heading ? QFont::Bold : QFont::Normal));
      p.setPen(heading ? QColor(0x90, 0xca, 0xf9) : QColor(Qt::white));
      const QString texts[3] = {row.metric, row.value, row.details};
      for (int c = 0; c < 3; ++c) {
        const int right = c < 2 ? columns[c + 1] : w;
        p.drawText(QRect(columns[c] + 12, y, right - columns[c] - 12, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   texts[c]);
      }
      p.setPen(QColor(255, 255, 255, 30));
      p.drawLine(0, y + kRowHeight - 1, w, y + kRowHeight - 1);
    };
    line(0, {QStringLiteral("Metric"), QStringLiteral("Value"), QStringLiteral("Details")}, true);
    for (int i = 0; i < rows_.size(); ++i) line(kRowHeight * (i + 1), rows_[i], false);
  }

 private:
  ProviderStatsPage* page_;
  QList<StatsRow> rows_;
};

// A button drawn in the accent colour while focused, greyed while busy.
class ProviderStatsPage::Button : public QWidget {
 public:
  Button(QWidget* parent, const QString& label, const QString& nodeLabel, char32_t icon,
         std::function<Future<Done>()> action)
      : QWidget(parent), label_(label), icon_(icon), action_(std::move(action)) {
    setObjectName(nodeLabel);
    setFixedHeight(48);
    setMinimumWidth(200);
    node = new toolkit::FocusNode(this, nodeLabel);
    // Activation through the focus node and a left click both end in `press`, so the busy check
    // there covers the two ways in.
    node->setOnActivate([this] { press(); });
    connect(node, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
  }
  // Runs the action once at a time. `busy` is set before the action starts, so a second press
  // meanwhile does nothing, and it is cleared whether the future completes or fails. An action
  // whose future never settles would leave the button grey and dead.
  void press() {
    if (busy || !action_) return;
    busy = true;
    update();
    // The action can outlast the button, for example when the page is closed during a sync, so the
    // release step looks at the guarded pointer first.
    QPointer<Button> self(this);
    auto release = [self] {
      if (!self) return;
      self->busy = false;
      self->update();
    };
    action_().then(nullptr, [release](const Done&) { release(); }, [release](const FutureError&) { release(); });
  }
  toolkit::FocusNode* node = nullptr;
  bool busy = false;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    node->requestFocus();
    press();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto* window = toolkit::WindowContext::of(this);
    const QColor accent = window ? window->theme().colors().primaryColor : QColor(0x21, 0x96, 0xf3);
    // Busy wins over focus: a focused button that is working is painted grey, not in the accent
    // colour.
    const QColor fill = busy ? QColor(0x61, 0x61, 0x61) : node->hasPrimaryFocus() ? accent : QColor(0x42, 0x42, 0x42);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    const QColor ink = busy ? QColor(0xbd, 0xbd, 0xbd) : QColor(Qt::white);
    toolkit::paintIcon(p, QRectF(12, 0, 28, height()), icon_, ink, 22);
    p.setPen(ink);
    p.setFont(toolkit::textFont(16, QFont::Medium));
    p.drawText(rect().adjusted(44, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, label_);
  }

 private:
  QString label_;
  char32_t icon_;
  std::function<Future<Done>()> action_;
};

void ProviderStatsPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPageBackground(painter, *this);
}

ProviderStatsPage::ProviderStatsPage(toolkit::WindowContext& context, const QString& providerName, QWidget* parent)
    : toolkit::View(parent), context_(context), provider_name_(providerName) {
  setObjectName(QStringLiteral("ProviderStatsPage"));
  setAutoFillBackground(true);
  scope_ = new toolkit::FocusScope(this, QStringLiteral("StatsScope"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  auto* title = new QWidget(this);
  title->setObjectName(QStringLiteral("StatsTitle"));
  title->setFixedHeight(48);
  column->addWidget(title);
  // The title and the message strip are plain widgets without a paint method of their own;
  // `eventFilter` draws their text.
  title->installEventFilter(this);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("StatsTable"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // The page paints its own background in `paintEvent`, and the transparent style lets it show
  // behind the table.
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  table_ = new Table(this);
  scroll_->setWidget(table_);
  auto* tableNode = new toolkit::FocusNode(scroll_, QStringLiteral("StatsTable"));
  table_node_ = tableNode;
  tableNode->setAutofocus(true);
  column->addWidget(scroll_, 1);
  message_ = new QWidget(this);
  message_->setObjectName(QStringLiteral("StatsMessage"));
  message_->setFixedHeight(48);
  message_->installEventFilter(this);
  column->addWidget(message_);
  auto* row = new QHBoxLayout();
  // The button actions hold a guarded pointer. If the page is gone they return an already
  // completed future, so the caller in `press` still gets an answer.
  QPointer<ProviderStatsPage> self(this);
  clear_ = new Button(this, QStringLiteral("Clear Cache"), QStringLiteral("ClearBtn"), 0xe872,
                      [self] { return self ? self->clearProviderCache() : Future<Done>::ready({}); });
  refresh_ = new Button(this, QStringLiteral("Refresh Data"), QStringLiteral("RefreshBtn"), 0xe5d5,
                        [self] { return self ? self->refreshProviderData() : Future<Done>::ready({}); });
  row->addStretch(1);
  row->addWidget(clear_);
  row->addStretch(1);
  row->addWidget(refresh_);
  row->addStretch(1);
  column->addLayout(row);

  // Handles keys for the whole page, whichever node has the focus. Up and Down scroll the table
  // even while a button is focused, and Left and Right walk between table, Clear and Refresh.
  // Arrow keys are reported as handled even when nothing moves, so they do not travel on beyond
  // this scope.
  scope_->setOnKey([this, tableNode](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down && event.phase != toolkit::KeyPhase::Repeat)
      return toolkit::KeyResult::Ignored;
    QScrollBar* bar = scroll_->verticalScrollBar();
    switch (event.key) {
      case Qt::Key_Down:
        // `QScrollBar` limits the value to its own range, so no check is needed at the top or
        // bottom.
        bar->setValue(bar->value() + kScrollStep);
        return toolkit::KeyResult::Handled;
      case Qt::Key_Up:
        bar->setValue(bar->value() - kScrollStep);
        return toolkit::KeyResult::Handled;
      case Qt::Key_Right:
        // Right goes from the table to Clear and from Clear to Refresh, and stops there.
        if (tableNode->hasPrimaryFocus()) clear_->node->requestFocus();
        else if (clear_->node->hasPrimaryFocus()) refresh_->node->requestFocus();
        return toolkit::KeyResult::Handled;
      case Qt::Key_Left:
        // Left goes from Refresh to Clear and from Clear to the table. From the table it goes to
        // Clear as well, so either arrow leads from the table to the buttons.
        if (refresh_->node->hasPrimaryFocus()) clear_->node->requestFocus();
        else if (clear_->node->hasPrimaryFocus() || tableNode->hasPrimaryFocus()) {
          if (clear_->node->hasPrimaryFocus()) tableNode->requestFocus();
          else clear_->node->requestFocus();
        }
        return toolkit::KeyResult::Handled;
      default:
        break;
    }
    if (toolkit::isBackKey(event.key)) {
      if (toolkit::Route* route = toolkit::Route::of(this)) context_.navigator().removeRoute(route);
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  });
  if (catalog::CatalogWindow* layer = globals(context_).catalog) {
    // Each record of this provider's sync redraws its row as it moves.
    sync_progress_ = layer->bootstrap().onLoadProgress().subscribe(this, [this](const catalog::LoadProgress& p) {
      // The state change is empty on purpose: the sync record lives in the catalogue, and
      // `rebuild` reads it afresh through `syncRow`. Records of other providers are ignored.
      if (p.provider == provider_name_) setState([] {});
    });
  }
  // Comes last because `rebuild` uses the table, both buttons, the message strip and the scope,
  // which must all exist by then.
  reload();
}

ProviderStatsPage::~ProviderStatsPage() { beginDispose(); }

QList<StatsRow> ProviderStatsPage::rows() const { return table_->rows(); }

int ProviderStatsPage::tableOffset() const { return scroll_->verticalScrollBar()->value(); }

void ProviderStatsPage::rebuild() {
  // A reload keeps the figures on screen (and the focus on its button)
  // until the new ones arrive.
  const bool ready = stats_.has_value();
  // Table and buttons are shown only while there are figures. They are hidden during the first
  // load and again after a load that failed or gave nothing, which leaves the message strip alone
  // under the title.
  scroll_->setVisible(ready);
  clear_->setVisible(ready);
  refresh_->setVisible(ready);
  QList<StatsRow> rows = ready ? rowsFor(*stats_, QDateTime::currentDateTime()) : QList<StatsRow>{};
  // The sync row goes on top, and only together with figures; a running sync without loaded
  // statistics is not shown here.
  if (const auto sync = syncRow(); ready && sync) rows.prepend(*sync);
  table_->setRows(rows);
  // The text is left empty while loading, since `eventFilter` then paints "Loading..." straight
  // from `loading_`. During a reload that word appears below the old figures.
  message_->setProperty("text", loading_ ? QString() : ready ? QString()
                                                             : QStringLiteral("No stats available for ") + provider_name_);
  message_->update();
  // The table was hidden while the figures loaded: the page's focus goes
  // into it once it shows, unless a button already holds it.
  if (ready && !scope_->hasFocus()) {
    QPointer<ProviderStatsPage> self(this);
    addPostFrameCallback([self] {
      // The focus is checked again because a button may have taken it between this rebuild and the
      // callback after the frame.
      if (self && !self->scope_->hasFocus()) self->table_node_->requestFocus();
    });
  }
}

// Paints the title and the message strip in place of their own paint handling; returning true
// keeps the event from reaching the widget. Everything else goes on to the base class.
bool ProviderStatsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && (watched == message_ || watched->objectName() == QStringLiteral("StatsTitle"))) {
    auto* widget = static_cast<QWidget*>(watched);
    QPainter p(widget);
    p.setPen(Qt::white);
    if (widget == message_) {
      p.setFont(toolkit::textFont(16));
      const QString text = loading_ ? QStringLiteral("Loading...") : message_->property("text").toString();
      p.drawText(widget->rect(), Qt::AlignCenter, text);
    } else {
      p.setFont(toolkit::textFont(22, QFont::Medium));
      p.drawText(widget->rect(), Qt::AlignVCenter | Qt::AlignLeft,
                 QStringLiteral("Provider Stats \u2013 ") + isolatedText(provider_name_));
    }
    return true;
  }
  return toolkit::View::eventFilter(watched, event);
}

// Builds the "Sync" row from the last record the catalogue holds for this provider. Gives nullopt
// when there is no catalogue or no record, and then the row is left out.
std::optional<StatsRow> ProviderStatsPage::syncRow() const {
  catalog::CatalogWindow* layer = globals(context_).catalog;
  if (!layer) return std::nullopt;
  const catalog::ProviderSyncStates& states = layer->bootstrap().syncStates();
  const auto record = states.last(provider_name_);
  if (!record) return std::nullopt;
  // The stored record is copied into a `LoadProgress` because the shared suffix formatter takes
  // that type.
  catalog::LoadProgress progress;
  progress.provider = provider_name_;
  progress.stage = record->stage;
  progress.message = record->message;
  progress.progress = record->progress;
  const catalog::ProviderSyncPhase phase = states.phase(provider_name_);
  // Every phase other than failed and ended is shown as "Running".
  const QString state = phase == catalog::ProviderSyncPhase::failed  ? QStringLiteral("Failed")
                        : phase == catalog::ProviderSyncPhase::ended ? QStringLiteral("Done")
                                                                     : QStringLiteral("Running");
  return StatsRow{QStringLiteral("Sync"), state, ProviderStatusModel::_formatProgressSuffix(progress)};
}

void ProviderStatsPage::toast(const QString& text, int ms) { context_.toasts().show(text, toolkit::Millis(ms)); }

// Starts a fresh load without dropping the old figures. They are replaced when the answer arrives,
// and cleared if the load fails.
void ProviderStatsPage::reload() {
  // Each load remembers its number, and only the newest may change the page. A refresh reloads
  // once after the retention and again after the sync: if these are loads 2 and 3 and the answer
  // to 2 arrives last, it is dropped, so it cannot overwrite newer figures.
  const int generation = ++generation_;
  setState([this] { loading_ = true; });
  QPointer<ProviderStatsPage> self(this);
  loadStats().then(
      this,
      [this, generation](const std::optional<ProviderStats>& stats) {
        if (generation != generation_) return;
        setState([this, stats] {
          loading_ = false;
          stats_ = stats;
        });
      },
      [this, generation](const FutureError&) {
        if (generation != generation_) return;
        setState([this] {
          loading_ = false;
          stats_.reset();
        });
      });
}

// Asks for the meta map first and for the coverage only once that has answered. A meta answer of
// nullopt is not a failure: the coverage is still read and `statsOf` works without the map. A
// failure of either call fails the whole load.
Future<std::optional<ProviderStats>> ProviderStatsPage::loadStats() {
  Promise<std::optional<ProviderStats>> result;
  QPointer<ProviderStatsPage> self(this);
  const QString name = provider_name_;
  context_.service<ProviderProbes>().guideMeta().then(
      nullptr,
      [self, result, name](const std::optional<QJsonObject>& meta) {
        // Completing with nullopt when the page is gone keeps the returned future from staying
        // open for good.
        if (!self) return result.complete(std::nullopt);
        self->context_.service<ProviderProbes>().guideCoverage().then(
            nullptr,
            [self, result, name, meta](const QJsonObject& coverage) {
              if (!self) return result.complete(std::nullopt);
              result.complete(self->statsOf(name, meta, coverage));
            },
            [result](const FutureError& error) { result.fail(error); });
      },
      [result](const FutureError& error) { result.fail(error); });
  return result.future();
}

// Merges three sources in order: the coverage for the guide figures, the catalogue's caches for
// the category counts, and the meta map for what is still open. The order matters, since the meta
// step looks at `epgChannels` as the coverage step left it.
ProviderStats ProviderStatsPage::statsOf(const QString& name, const std::optional<QJsonObject>& meta,
                                         const QJsonObject& coverage) const {
  ProviderStats s;
  catalog::CatalogWindow* layer = globals(context_).catalog;
  // The core's answer of now is the provider's own; the bootstrap's copy
  // was counted at its last load, before a later guide came in.
  const QJsonValue own = coverage.value(QStringLiteral("providerCoverage")).toObject().value(name);
  // A missing map or an unknown name gives an undefined value, not an object, so an empty coverage
  // answer leads to the cached copy below.
  if (own.isObject()) {
    const QJsonObject entry = own.toObject();
    s.totalChannels = entry.value(QStringLiteral("totalChannels")).toInteger();
    s.epgChannels = s.totalChannels;
    s.channelsWithEpgId = entry.value(QStringLiteral("channelsWithEpgId")).toInteger();
    s.channelsWithEpg = entry.value(QStringLiteral("channelsWithEpgData")).toInteger();
  } else if (layer) {
    for (const auto& cached : layer->bootstrap().globalCachedEpgCoverage) {
      if (cached.providerName != name) continue;
      // The cached copy fills just these two fields. The total and the EPG ID count stay unset, so
      // `rowsFor` then has no ID share to show.
      s.epgChannels = cached.totalChannels;
      s.channelsWithEpg = cached.channelsWithEpg;
      break;
    }
  }
  if (layer) {
    const catalog::CatalogBootstrap& caches = layer->bootstrap();
    for (const auto& c : caches.globalCachedCategories) {
      if (c.providerName != name) continue;
      ++s.liveCategories;
      // Channels are summed over categories: two categories of 120 and 80 channels count as 2
      // categories and 200 channels. The VOD and series loops work the same way.
      s.liveChannels += c.channelCount;
    }
    for (const auto& c : caches.globalCachedVodCategories) {
      if (c.providerName != name) continue;
      ++s.vodCategories;
      s.vodStreams += c.itemCount;
    }
    for (const auto& c : caches.globalCachedSeriesCategories) {
      if (c.providerName != name) continue;
      ++s.seriesCategories;
      s.seriesStreams += c.itemCount;
    }
  }
  // The meta map describes the whole guide store: its counts, times
  // and completion are this provider's only while it is the one
  // provider; beside another they were that one's figures too (a
  // provider without a guide showed another's programmes).
  const bool onlyProvider = layer && layer->service().providers().size() == 1;
  // Without a catalogue the number of providers is unknown, so the meta map is left unused in that
  // case too.
  if (meta && onlyProvider) {
    const qint64 channels = readMetaInt(meta, QStringLiteral("channel_count"));
    // The store's channel count only fills a gap; a figure from the coverage is kept.
    if (s.epgChannels < 1 && channels > 0) s.epgChannels = channels;
    s.epgPrograms = readMetaInt(meta, QStringLiteral("programme_count"));
    s.epgUpdated = readMetaTime(meta, QStringLiteral("updated_at"));
    s.earliestProgram = readMetaTime(meta, QStringLiteral("earliest_start"));
    s.latestProgram = readMetaTime(meta, QStringLiteral("latest_end"));
    s.epgCompleted = readMetaBool(meta, QStringLiteral("completed"));
  }
  return s;
}

// The six catalogue rows are always present, zeros included. The guide rows follow only if at
// least one guide figure or time is set. `now` is passed in, so the relative times depend on
// nothing but the arguments.
QList<StatsRow> ProviderStatsPage::rowsFor(const ProviderStats& s, const QDateTime& now) {
  const QString dash = QStringLiteral("-");
  QList<StatsRow> rows = {
      {QStringLiteral("Live TV Categories"), formatCount(s.liveCategories), dash},
      {QStringLiteral("Live Channels"), formatCount(s.liveChannels), dash},
      {QStringLiteral("VOD Categories"), formatCount(s.vodCategories), dash},
      {QStringLiteral("VOD Streams"), formatCount(s.vodStreams), dash},
      {QStringLiteral("Series Categories"), formatCount(s.seriesCategories), dash},
      {QStringLiteral("Series Streams"), formatCount(s.seriesStreams), dash},
  };
  // `epgCompleted` is not among the conditions: a completion flag without any figure does not
  // bring up the guide rows.
  const bool guide = s.epgChannels > 0 || s.channelsWithEpg > 0 || s.epgPrograms > 0 || s.totalChannels > 0 ||
                     s.channelsWithEpgId > 0 || s.epgUpdated || s.earliestProgram || s.latestProgram;
  if (!guide) return rows;
  if (s.totalChannels > 0 || s.channelsWithEpgId > 0) {
    // With 150 of 1200 channels carrying an ID the row reads "150/1,200" and "12.5%". A total
    // below 1 gives a dash, which also avoids dividing by zero.
    const QString share = s.totalChannels < 1
                              ? dash
                              : QString::number(100.0 * double(s.channelsWithEpgId) / double(s.totalChannels), 'f', 1) +
                                    QStringLiteral("%");
    rows.push_back({QStringLiteral("Catalog EPG IDs"),
                    formatCount(s.channelsWithEpgId) + "/" + formatCount(s.totalChannels), share});
  }
  // The optional itself is tested first and its value after that: unknown leaves the row out,
  // while a known false shows "No".
  if (s.epgCompleted) rows.push_back({QStringLiteral("EPG Completed"), *s.epgCompleted ? "Yes" : "No", dash});
  rows.push_back({QStringLiteral("EPG Channels"), formatCount(s.epgChannels), dash});
  rows.push_back({QStringLiteral("Channels with EPG"), formatCount(s.channelsWithEpg), dash});
  rows.push_back({QStringLiteral("EPG Programs"), formatCount(s.epgPrograms), dash});
  if (s.epgUpdated) rows.push_back({QStringLiteral("EPG Updated"), dash, formatAgo(*s.epgUpdated, now)});
  if (s.earliestProgram) rows.push_back({QStringLiteral("Earliest Program"), dash, formatAgo(*s.earliestProgram, now)});
  if (s.latestProgram) rows.push_back({QStringLiteral("Latest Program"), dash, formatUntil(*s.latestProgram, now)});
  return rows;
}

// All units are whole and rounded down, and the checks run from the smallest unit up. 12300
// seconds are 205 minutes and 3 hours, so the rest is 205 - 180 = 25 and the text is "3h 25m ago".
// From 4 hours on the minutes are dropped, and from 7 days on the date is shown.
QString ProviderStatsPage::formatAgo(const QDateTime& time, const QDateTime& now) {
  const qint64 seconds = time.secsTo(now);
  const qint64 minutes = seconds / 60;
  const qint64 hours = minutes / 60;
  const qint64 days = hours / 24;
  if (seconds < 60) return QString::number(seconds) + "s ago";
  if (minutes < 60) return QString::number(minutes) + "m ago";
  if (hours < 4) return QString::number(hours) + "h " + QString::number(minutes - 60 * hours) + "m ago";
  if (hours < 24) return QString::number(hours) + "h ago";
  if (days < 7) return QString::number(days) + "d ago";
  return time.toString(QStringLiteral("yyyy-MM-dd"));
}

// A time already past is handed to `formatAgo`, so the differences below are never negative. 5400
// seconds give "in 1h 30m"; from 24 hours on only whole days remain, so 30 hours read "in 1d".
QString ProviderStatsPage::formatUntil(const QDateTime& time, const QDateTime& now) {
  if (time < now) return formatAgo(time, now);
  const qint64 seconds = now.secsTo(time);
  const qint64 minutes = seconds / 60;
  const qint64 hours = minutes / 60;
  if (seconds < 60) return "in " + QString::number(seconds) + "s";
  if (minutes < 60) return "in " + QString::number(minutes) + "m";
  if (hours > 23) return "in " + QString::number(hours / 24) + "d";
  return "in " + QString::number(hours) + "h " + QString::number(minutes - 60 * hours) + "m";
}

QString ProviderStatsPage::formatCount(qint64 value) {
  // The sign is taken off first and put back at the end; otherwise it would count as a digit and
  // -123 would become "-,123".
  QString digits = QString::number(value < 0 ? -value : value);
  // Works from the right, so an inserted comma does not shift the places still to come. 1234567
  // has 7 digits: a comma at 4 gives "1234,567", then one at 1 gives "1,234,567". Stopping at 0
  // keeps 123 free of a leading comma.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return value < 0 ? QStringLiteral("-") + digits : digits;
}

// Runs the guide retention, reports the outcome in a toast and reloads the figures either way. The
// future completes with true or false and does not pass the error on, so callers need no failure
// handler.
Future<bool> ProviderStatsPage::runRetention() {
  toast(QStringLiteral("Clearing cache for ") + isolatedText(provider_name_) + QStringLiteral("..."), kShortToastMs);
  Promise<bool> result;
  QPointer<ProviderStatsPage> self(this);
  context_.service<ProviderProbes>().runGuideRetention().then(
      nullptr,
      [self, result](const int& removed) {
        logI(QStringLiteral("Cleared guide cache: %1 programmes removed").arg(removed));
        if (self) {
          self->reload();
          self->toast(QStringLiteral("Provider cache cleared: %1 programmes removed").arg(formatCount(removed)),
                      kShortToastMs);
        }
        // Completed outside the page check, so whoever waits on the result is answered even after
        // the page has closed.
        result.complete(true);
      },
      [self, result](const FutureError& error) {
        // The error text may contain credentials, so it is masked once here, before both the log
        // and the toast use it.
        const QString text = maskCredentials(QString::fromStdString(error.message));
        logW(QStringLiteral("Failed to clear guide cache: ") + text);
        if (self) {
          self->reload();
          self->toast(QStringLiteral("Failed to clear cache: ") + text, kLongToastMs);
        }
        result.complete(false);
      });
  return result.future();
}

// The outcome has already been shown by `runRetention`, so the button only needs to learn that the
// work is over.
Future<Done> ProviderStatsPage::clearProviderCache() {
  return runRetention().map([](const bool&) { return Done{}; });
}

// Runs the retention, then requests a sync and waits until it has ended. The returned future
// completes on each path through here, including an unknown provider, a refused request and a
// closed page, because the button stays busy until it does.
Future<Done> ProviderStatsPage::refreshProviderData() {
  catalog::CatalogWindow* layer = globals(context_).catalog;
  if (!layer || !layer->service().provider(provider_name_)) {
    toast(QStringLiteral("Provider not found: ") + isolatedText(provider_name_), kShortToastMs);
    return Future<Done>::ready({});
  }
  toast(QStringLiteral("Refreshing data for ") + isolatedText(provider_name_) + QStringLiteral("..."), kShortToastMs);
  Promise<Done> done;
  QPointer<ProviderStatsPage> self(this);
  const QString name = provider_name_;
  // The retention result is ignored: a failed clean-up has been reported already and does not stop
  // the sync.
  runRetention().then(nullptr, [self, done, name](const bool&) {
    if (!self) return done.complete({});
    // The common end of all sync outcomes. An empty text means success, the same convention as
    // `syncEnded`. The figures are reloaded after a failure too, and `done` is completed even when
    // the page is gone.
    auto finish = [self, done](const QString& failure) {
      if (self) {
        if (failure.isEmpty())
          self->toast(QStringLiteral("Provider data refreshed"), kShortToastMs);
        else
          self->toast(QStringLiteral("Failed to refresh data: ") + failure, kLongToastMs);
        self->reload();
      }
      done.complete({});
    };
    ProviderProbes& probes = self->context_.service<ProviderProbes>();
    // Listening before the request: a short sync may end before its
    // acceptance is answered. Accepted is not refreshed: the toast and the
    // figures wait for the sync's end.
    Future<QString> ended = probes.syncEnded(name);
    probes.refreshProvider(name).then(
        nullptr,
        [finish, ended](const bool& accepted) {
          // After a refusal the `ended` future is not waited on, as no sync was started by this
          // request whose end could be reported.
          if (!accepted) return finish(QStringLiteral("the core did not accept the sync request"));
          ended.then(
              nullptr, [finish](const QString& failure) { finish(failure); },
              [finish](const FutureError& error) { finish(maskCredentials(QString::fromStdString(error.message))); });
        },
        [finish](const FutureError& error) { finish(maskCredentials(QString::fromStdString(error.message))); });
  });
  return done.future();
}

}  // namespace app
