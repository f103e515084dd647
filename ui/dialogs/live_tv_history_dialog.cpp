/*
 * Lists the programmes a channel's archive still holds and moves playback to the one chosen.
 * Construction starts a load, whose answer is filtered, sorted and stored; rebuild() turns the
 * loading, error, empty or filled state into widgets. Keys, focus changes and clicks meet in
 * focusRow() and jumpToProgram(), with selected_ shared between the painted rows and the focus
 * nodes. A jump finds the channel's place in the catalog, writes navigation and playback state,
 * closes the dialog and seeks a little later. Catalog look-ups and the seek go through ports,
 * which ensureDefaults() can fill.
 */
#include "dialogs/live_tv_history_dialog.h"

#include "playback/video_control.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "overlay/toast_overlay.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"
#include "utils/clock_text.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;

namespace {
// Row height plus gap: a row is fixed at 88 - 8 = 80 and rows_layout_ spaces rows by 8. focusRow()
// scrolls by this step, so the spacing must change along with it.
constexpr int kRowStep = 88;

// One programme row, painted; selected rows are tinted and framed in blue.
class ProgrammeRow : public QWidget {
 public:
  ProgrammeRow(QWidget* parent, int index, QString time, QString age, QString title, QString description,
               std::function<void()> onClick)
      : QWidget(parent), time_(std::move(time)), age_(std::move(age)), title_(std::move(title)),
        description_(std::move(description)), on_click_(std::move(onClick)) {
    setObjectName(QStringLiteral("ProgramRow%1").arg(index));
    setFixedHeight(kRowStep - 8);
  }
  bool selected = false;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && on_click_) on_click_();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x21, 0x96, 0xf3);
    if (selected) {
      p.setPen(QPen(blue, 2));
      p.setBrush(QColor(0x21, 0x96, 0xf3, 77));
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::NoBrush);
    }
    // Inset by one on each side so that the frame, 2 wide and centred on the rectangle's edge, is
    // not cut off by the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    p.setPen(QColor(0xff, 0x98, 0x00));
    p.setFont(toolkit::textFont(13, QFont::Bold));
    p.drawText(QRect(12, 10, 80, 20), Qt::AlignLeft | Qt::AlignVCenter, time_);
    p.setPen(Qt::gray);
    p.setFont(toolkit::textFont(12));
    p.drawText(QRect(12, 32, 80, 20), Qt::AlignLeft | Qt::AlignVCenter, age_);
    const int x = 12 + 80 + 16;
    // What remains after the 108 before the text, a gap of 8 and 32 for the icon: a row 560 wide
    // gives 560 - 108 - 8 - 32 = 412.
    const int w = width() - x - 8 - 32;
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(15, QFont::Bold));
    p.drawText(QRect(x, 8, w, 22), Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(title_, Qt::ElideRight, w));
    if (!description_.isEmpty()) {
      p.setPen(Qt::gray);
      p.setFont(toolkit::textFont(12));
      p.drawText(QRect(x, 34, w, 36), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description_);
    }
    toolkit::paintIcon(p, QRectF(width() - 36, 0, 28, height()), 0xe037, selected ? blue : QColor(Qt::gray), 24);
  }

 private:
  QString time_, age_, title_, description_;
  std::function<void()> on_click_;
};
}  // namespace

// Sets only the ports that are still empty, so a caller can replace single ones and keep the rest.
// The lambdas hold a plain pointer to the context, which therefore has to outlive the ports and
// their copies.
void LiveTvHistoryPorts::ensureDefaults(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  if (!epgWindow) {
    epgWindow = [window](const QString& id, const QDateTime& from, const QDateTime& to) {
      return catalog::CatalogClient::instance(*window).fetchEpgWindowByEpgChannelId(id, from, to);
    };
  }
  if (!locate) {
    locate = [window](const QString& provider, const catalog::XChannel& channel) {
      if (!window->hasService<catalog::CatalogWindow>())
        return Future<std::optional<catalog::ChannelLocation>>::ready(std::nullopt);
      catalog::CatalogWindow& layer = catalog::CatalogWindow::of(*window);
      return catalog::findChannelLocation(layer.client(), layer.service(), provider, channel);
    };
  }
  if (!providerDetails) {
    providerDetails = [window](const QString& name) -> std::optional<catalog::ProviderDetails> {
      if (!window->hasService<catalog::CatalogWindow>()) return std::nullopt;
      // An unknown provider name gives null here and becomes nullopt, which jumpToProgram()
      // reports with another message than a missing channel location.
      const catalog::Provider* p = catalog::CatalogWindow::of(*window).service().provider(name);
      if (!p) return std::nullopt;
      return p->providerDetail;
    };
  }
  if (!seekToTimeshiftTime) {
    seekToTimeshiftTime = [window](const QDateTime& target, const catalog::XChannel& channel,
                                   const catalog::ProviderDetails& details) {
      return VideoControl::of(*window).moveToTimeshiftTime(target, channel, details);
    };
  }
}

LiveTVHistoryDialog::LiveTVHistoryDialog(toolkit::WindowContext& context, const catalog::XChannel& channel,
                                         const QString& providerName, std::function<void()> onClose,
                                         LiveTvHistoryPorts ports, QWidget* parent)
    : toolkit::View(parent), context_(context), channel_(channel), provider_name_(providerName),
      on_close_(std::move(onClose)), ports_(std::move(ports)) {
  // Has to come before the load at the end of the constructor, which already uses
  // ports_.epgWindow.
  takeEmptyMembersFrom(ports_, context_.service<LiveTvHistoryPorts>());
  setObjectName(QStringLiteral("LiveTVHistoryDialog"));
  setAttribute(Qt::WA_StyledBackground);
  // Opaque: the channel's picture behind must not run through the programmes.
  setStyleSheet(QStringLiteral("#LiveTVHistoryDialog { background: rgb(0, 0, 0); border-radius: 12px; }"));
  if (QWidget* root = context_.root()) {
    // A share of the window within limits: a root of 1280 by 720 gives 1024 and 504, which clamp
    // to 600 by 504; one of 320 by 480 gives 256 and 336, raised to 300 by 400.
    setFixedSize(std::clamp(root->width() * 8 / 10, 300, 600), std::clamp(root->height() * 7 / 10, 400, 600));
  }
  scope_ = new toolkit::FocusScope(this, QStringLiteral("LiveTVHistoryDialog"));
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(event.key)) return toolkit::KeyResult::Ignored;
    if (on_close_) on_close_();
    return toolkit::KeyResult::Handled;
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  // The label is rich text, so the channel name is escaped; a name with < or & would otherwise be
  // read as markup.
  auto* title = new QLabel(QStringLiteral("<span style='font-size:20px; font-weight:bold; color:white'>Program "
                                          "History</span><br><span style='color:grey'>%1 \u2022 %2 days available</span>")
                               .arg(isolatedText(channel_.name).toHtmlEscaped())
                               .arg(channel_.tvArchiveDuration),
                           this);
  title->setObjectName(QStringLiteral("HistoryHeader"));
  column->addWidget(title);
  column->addSpacing(16);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("ProgramList"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  list_ = new QWidget(scroll_);
  rows_layout_ = new QVBoxLayout(list_);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(8);
  scroll_->setWidget(list_);
  column->addWidget(scroll_, 1);
  auto* hint = new QLabel(QStringLiteral("Use \u2191\u2193 to navigate, Enter to select, Esc to close"), this);
  hint->setStyleSheet(QStringLiteral("color: grey;"));
  column->addSpacing(16);
  column->addWidget(hint, 0, Qt::AlignHCenter);
  // These two come last because they use list_, rows_layout_ and scope_. The load can reach its
  // error state before it even returns, when the channel has no epgChannelId.
  rebuild();
  loadProgramHistory();
}

LiveTVHistoryDialog::~LiveTVHistoryDialog() { beginDispose(); }

toolkit::Route* LiveTVHistoryDialog::show(toolkit::WindowContext& context, const catalog::XChannel& channel,
                                          const QString& providerName, std::function<void()> onClose,
                                          LiveTvHistoryPorts ports) {
  // The close action must be given to the constructor, but the route exists only after the push.
  // The shared QPointer bridges this: it is null until push() returns and reads null again once
  // the route is destroyed.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  toolkit::WindowContext* window = &context;
  // Closing always takes the dialog's own route away first; the caller's
  // action (the sheet focusing its history button again) comes after. A
  // caller's action alone left the dialog on screen with the focus behind it.
  onClose = [window, route, then = std::move(onClose)] {
    if (*route) window->navigator().removeRoute(route->data());
    if (then) then();
  };
  auto* dialog = new LiveTVHistoryDialog(context, channel, providerName, std::move(onClose), std::move(ports));
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = QStringLiteral("LiveTVHistoryDialog");
  options.barrierColor = QColor(0, 0, 0, 138);
  *route = context.navigator().push(dialog, options);
  return route->data();
}

// Keeps the events that overlap the time from the archive's start to now. With limits of 1000 and
// 5000, events from 900 to 1100 and from 4900 to 5500 stay, while 900 to 1000 and 5000 to 6000
// only touch a limit and are left out.
QList<catalog::EpgProg> LiveTVHistoryDialog::availablePrograms(const QList<catalog::EpgEventDto>& events,
                                                               qint64 archiveStartSecs, qint64 nowSecs) {
  QList<catalog::EpgProg> kept;
  for (const catalog::EpgEventDto& event : events) {
    catalog::EpgProg prog;
    prog.t = event.title;
    prog.d = event.description.value_or(QString());
    prog.s = event.startSecs();
    prog.e = event.endSecs();
    if (prog.e > archiveStartSecs && prog.s < nowSecs) kept << prog;
  }
  // Newest first, and before the cut, so that the limit drops the oldest programmes; events with
  // the same start keep the order of the answer.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.s > b.s; });
  if (kept.size() > kMaxProgrammes) kept.resize(kMaxProgrammes);
  return kept;
}

// A programme that ended less than 24 hours ago shows its span. From then on the clock alone would
// not tell the day, so a start on 3 May gives "5/3" and its time. timeAgoString() changes to days
// at the same limit.
QString LiveTVHistoryDialog::formatProgramTime(const catalog::EpgProg& prog, const QDateTime& now) {
  const QDateTime start = QDateTime::fromSecsSinceEpoch(prog.s).toLocalTime();
  const QDateTime end = QDateTime::fromSecsSinceEpoch(prog.e).toLocalTime();
  if (now.toSecsSinceEpoch() - prog.e >= 24 * 3600)
    return QStringLiteral("%1/%2 %3").arg(start.date().month()).arg(start.date().day()).arg(clockText(start));
  return clockSpan(start, end);
}

QString LiveTVHistoryDialog::timeAgoString(const catalog::EpgProg& prog, const QDateTime& now) {
  const qint64 d = now.toSecsSinceEpoch() - prog.e;
  // The programme on air has not ended: no age to tell.
  if (d < 0) return QStringLiteral("On now");
  // Whole units, rounded down: 0 seconds give "0m ago", 3599 "59m ago", 3600 "1h ago", 86399 "23h
  // ago" and 200000 "2d ago".
  if (d / 60 < 60) return QStringLiteral("%1m ago").arg(d / 60);
  if (d / 3600 < 24) return QStringLiteral("%1h ago").arg(d / 3600);
  return QStringLiteral("%1d ago").arg(d / 86400);
}

Future<Done> LiveTVHistoryDialog::loadProgramHistory() {
  // Numbers the loads: an answer whose number is no longer the current one belongs to a load that
  // was replaced, and the callback drops it rather than overwrite the newer state.
  const int generation = ++generation_;
  setState([this] {
    loading_ = true;
    error_.clear();
  });
  const QString noHistory = QStringLiteral("No program history available for ") + isolatedText(channel_.name);
  // Without a port or an epgChannelId there is nothing to ask, so the load ends here with the same
  // text that an empty answer gives.
  if (!ports_.epgWindow || channel_.epgChannelId.isEmpty()) {
    setState([this, noHistory] {
      error_ = noHistory;
      loading_ = false;
    });
    return Future<Done>::ready({});
  }
  const QDateTime now = QDateTime::currentDateTime();
  // A tvArchiveDuration of 3 starts the window 3 * 24 * 3600 = 259200 seconds before now. The same
  // two times bound the request and the later filter, however long the answer takes.
  const QDateTime archiveStart = now.addSecs(-channel_.tvArchiveDuration * 24 * 3600);
  const qint64 nowSecs = now.toSecsSinceEpoch();
  const qint64 startSecs = archiveStart.toSecsSinceEpoch();
  QPointer<LiveTVHistoryDialog> self(this);
  return ports_.epgWindow(channel_.epgChannelId, archiveStart, now)
      .map([self, generation, noHistory, startSecs, nowSecs](
               const catalog::CatalogResult<QList<catalog::EpgEventDto>>& answer) {
        if (!self || generation != self->generation_) return Done{};
        if (answer.isFailure()) {
          self->setState([self, answer] {
            self->error_ = QStringLiteral("Error loading program history: ") + answer.error();
            self->loading_ = false;
          });
          return Done{};
        }
        if (answer.value().isEmpty()) {
          self->setState([self, noHistory] {
            self->error_ = noHistory;
            self->loading_ = false;
          });
          return Done{};
        }
        // The kept list can be empty although the answer was not; error_ stays clear then, and
        // rebuild() shows its own text for the empty list.
        const QList<catalog::EpgProg> kept = availablePrograms(answer.value(), startSecs, nowSecs);
        logI(QStringLiteral("History Dialog: Found %1 total programs, %2 available in %3 day archive window for %4")
                 .arg(answer.value().size())
                 .arg(kept.size())
                 .arg(self->channel_.tvArchiveDuration)
                 .arg(self->channel_.name));
        self->setState([self, kept] {
          self->programmes_ = kept;
          self->selected_ = 0;
          self->loading_ = false;
        });
        // The focus waits for a frame, as the nodes exist only once rebuild() has run on the new
        // programmes. The dialog may be gone or without rows by then, so both are tested again.
        self->addPostFrameCallback([self] {
          if (self && !self->row_nodes_.isEmpty()) self->focusRow(0);
        });
        return Done{};
      });
}

void LiveTVHistoryDialog::focusRow(int index) {
  if (index < 0 || index >= row_nodes_.size()) return;
  // Set before requestFocus(), which can fire the row's focusChanged handler. That handler calls
  // focusRow() again only if selected_ differs, so the other order could recurse.
  selected_ = index;
  row_nodes_[index]->requestFocus();
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Puts the row at the top where the list is long enough: row 3 asks for 3 * 88 = 264, and near
  // the end the bar's maximum holds it back.
  bar->setValue(std::clamp(index * kRowStep, 0, bar->maximum()));
  for (int i = 0; i < rows_layout_->count(); ++i) {
    // The cast skips layout items that are no rows, such as the stretch at the end, whose widget()
    // is null.
    if (auto* row = dynamic_cast<ProgrammeRow*>(rows_layout_->itemAt(i)->widget())) {
      row->selected = i == selected_;
      row->update();
    }
  }
}

toolkit::KeyResult LiveTVHistoryDialog::rowKey(int index, const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
  if (event.key == Qt::Key_Down) {
    // On the last row Down is still Handled, so the key cannot carry the focus out of the list; Up
    // on row 0 is treated alike.
    if (index < programmes_.size() - 1) focusRow(index + 1);
    return toolkit::KeyResult::Handled;
  }
  if (event.key == Qt::Key_Up) {
    if (index > 0) focusRow(index - 1);
    return toolkit::KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    jumpToProgram(programmes_[index]);
    return toolkit::KeyResult::Handled;
  }
  return toolkit::KeyResult::Ignored;
}

void LiveTVHistoryDialog::rebuild() {
  while (QLayoutItem* item = rows_layout_->takeAt(0)) {
    // Deleted later because a rebuild can start from a handler of one of these widgets, such as
    // Retry, which must stay alive until that handler returns. The nodes leave row_nodes_ at once,
    // so focusRow() cannot reach a row that is on its way out.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  row_nodes_.clear();
  auto centred = [this](const QString& text, const QString& name) {
    auto* label = new QLabel(text, list_);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white;"));
    rows_layout_->addWidget(label, 1);
  };
  if (loading_) {
    centred(QStringLiteral("Loading program history..."), QStringLiteral("HistoryLoading"));
    return;
  }
  // Without rows the dialog holds the focus itself, so back still closes it
  // through `onClose` (which hands the focus back to the sheet).
  if (!error_.isEmpty() || programmes_.isEmpty()) addPostFrameCallback([this] { scope_->requestFocus(); });
  if (!error_.isEmpty()) {
    centred(error_, QStringLiteral("HistoryError"));
    auto* retry = new QLabel(QStringLiteral("Retry"), list_);
    retry->setObjectName(QStringLiteral("RetryButton"));
    retry->setStyleSheet(QStringLiteral("color: #2196f3; font-weight: bold;"));
    auto* node = new toolkit::FocusNode(retry, QStringLiteral("HistoryRetry"));
    node->setOnActivate([this] { loadProgramHistory(); });
    rows_layout_->addWidget(retry, 0, Qt::AlignHCenter);
    retry->show();
    return;
  }
  if (programmes_.isEmpty()) {
    centred(QStringLiteral("No program history available"), QStringLiteral("HistoryEmpty"));
    return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 0; i < programmes_.size(); ++i) {
    const catalog::EpgProg prog = programmes_[i];
    QPointer<LiveTVHistoryDialog> self(this);
    auto* row = new ProgrammeRow(list_, i, formatProgramTime(prog, now), timeAgoString(prog, now), prog.t, prog.d,
                                 [self, prog] {
                                   if (self) self->jumpToProgram(prog);
                                 });
    row->selected = i == selected_;
    auto* node = new toolkit::FocusNode(row, QStringLiteral("ProgramRow%1").arg(i));
    node->setOnKey([this, i](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return rowKey(i, event); });
    // Focus that reaches a row by another way than focusRow() pulls the selection and the scroll
    // position along.
    connect(node, &toolkit::FocusNode::focusChanged, row, [this, i](bool focused) {
      if (focused && selected_ != i) focusRow(i);
    });
    row_nodes_ << node;
    rows_layout_->addWidget(row);
    row->show();  // focusable at once, not only after the layout's queued show
  }
  rows_layout_->addStretch(1);
}

// The dialog may be destroyed while this is under way, because onClose takes it down before the
// seek. The callbacks therefore work on copies of the channel, the ports and the close action and
// do not capture `this`. Failures show a toast and still complete the future with Done.
Future<Done> LiveTVHistoryDialog::jumpToProgram(const catalog::EpgProg& prog) {
  const QDateTime target = QDateTime::fromSecsSinceEpoch(prog.s).toLocalTime();
  toolkit::WindowContext* window = &context_;
  const catalog::XChannel channel = channel_;
  LiveTvHistoryPorts ports = ports_;
  auto onClose = on_close_;
  auto fail = [window](const QString& error) {
    logE(QStringLiteral("Error jumping to program: ") + error);
    showToastShort(window, QStringLiteral("Failed to jump to program: ") + error);
  };
  toolkit::Promise<Done> done;
  ports.locate(provider_name_, channel)
      .then(nullptr, [window, channel, ports, onClose, fail, target, prog, done](
                         const std::optional<catalog::ChannelLocation>& location) {
        if (!location) {
          fail(QStringLiteral("Could not find category index for channel ") + channel.name);
          return done.complete(Done{});
        }
        // Both look-ups come before the first write, so a failed one leaves the navigation and
        // playback state untouched and the dialog open.
        const std::optional<catalog::ProviderDetails> details = ports.providerDetails(location->providerName);
        if (!details) {
          fail(QStringLiteral("Provider not found: ") + location->providerName);
          return done.complete(Done{});
        }
        Globals& g = globals(*window);
        NavigationService& nav = g.navigationService();
        nav.setCurrentProviderName(location->providerName);
        nav.setCurrentCategoryIndex(location->categoryIndex);
        g.currentStreamId = channel.streamId;
        nav.setLastListType(QStringLiteral("tv"));
        nav.lastCategoryIdMap()[location->providerName] = location->categoryIndex;
        QString categoryName;
        if (window->hasService<catalog::CatalogWindow>()) {
          for (const auto& c : catalog::CatalogWindow::of(*window).bootstrap().globalCachedCategories) {
            // Both parts must match, since the same category id could occur under two providers;
            // without a match the stored names stay as they are.
            if (c.providerName == location->providerName && c.providerCategoryId == location->categoryIndex) {
              categoryName = c.name;
              break;
            }
          }
        }
        if (!categoryName.isEmpty()) {
          nav.lastCategoryNameMap()[location->providerName] = categoryName;
          nav.setCurrentCategoryName(categoryName);
        }
        PlaybackService& playback = g.playbackService();
        playback.providerName = location->providerName;
        playback.categoryIndex = location->categoryIndex;
        playback.streamId = channel.streamId;
        playback.channelListIndex = location->channelIndex;
        playback.isLiveStream = true;
        playback.saveToPrefs();
        logI(QStringLiteral("LiveTVHistoryDialog: Updated globals for channel %1 - Provider: %2, Category: %3, "
                            "ChannelIndex: %4")
                 .arg(channel.name, location->providerName, location->categoryIndex)
                 .arg(location->channelIndex));
        // Closing comes after the state is written, so the caller's action that show() runs on
        // closing already finds the new channel there.
        if (onClose) onClose();
        const catalog::ProviderDetails provider = *details;
        // The timer is tied to the navigator, not to the dialog, whose closing could take the
        // pending seek with it. The delay puts the seek after the close.
        window->clock().singleShot(toolkit::Millis(100), &window->navigator(),
                                   [window, ports, target, channel, provider, prog, done, fail] {
                                     ports.seekToTimeshiftTime(target, channel, provider)
                                         .then(
                                             nullptr,
                                             [window, prog, done](const Done&) {
                                               showToastShort(window, QStringLiteral("Jumped to \"") + prog.t + "\"");
                                               done.complete(Done{});
                                             },
                                             [done, fail](const FutureError& e) {
                                               fail(QString::fromStdString(e.message));
                                               done.complete(Done{});
                                             });
                                   });
      }, [fail, done](const FutureError& e) {
        fail(QString::fromStdString(e.message));
        done.complete(Done{});
      });
  return done.future();
}

}  // namespace app
