/*
 * Shows the downloads in two tabs, completed items in one and everything else in the other, and
 * lets the user play, pause, resume or delete them. Manager events and resume positions that
 * arrive late go through scheduleBuild, which merges them into one build. A build replaces the
 * tabs and both lists from a single reading of the manager, then looks for the focused control
 * again by its name. Since tabs and list controls do not outlive a build, their actions hold
 * copies of items or ids, and callbacks from the clock and from futures check the page through a
 * QPointer.
 */
#include "downloads/downloads_page.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "downloads/download_manager.h"
#include "downloads/downloads_texts.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "theme/fonts.h"
#include "utils/bidi_isolate.h"
#include "utils/value_conversions.h"
#include "window_context/window_context.h"

namespace app {

namespace {

using toolkit::FocusNode;
using toolkit::KeyEvent;
using toolkit::KeyResult;

const QColor kAccent(0, 170, 255);
const QColor kOrange(255, 152, 0);
const QColor kGreen(76, 175, 80);
const QColor kError(244, 67, 54);
const QColor kSecondary(170, 178, 190);
// The same colour as the background in cardFrame's style sheet, so an idle control on a card shows
// just its border and text. Change both together.
const QColor kCard(34, 40, 50);

// One focusable control of the page: a label in a rounded box, drawn
// filled when primary, outlined in its colour when focused; select keys and
// clicks run its action. A control without an action is disabled: it cannot
// take the focus and ignores clicks.
class DownloadsControl : public QWidget {
 public:
  DownloadsControl(const QString& label, const QString& text, QColor colour, bool primary,
                   std::function<void()> action, QWidget* parent = nullptr)
      : QWidget(parent), text_(text), colour_(colour), primary_(primary), action_(std::move(action)) {
    // The label serves as object name and as the focus node's name. build remembers the focused
    // control by the second and restoreFocus searches by the first, so the two must stay equal.
    setObjectName(label);
    setMinimumHeight(40);
    // The text gets 16 pixels on either side, with 40 as the lower bound: a text 50 wide gives 82,
    // one 5 wide gives 40. Callers that want a square set a fixed size afterwards.
    setMinimumWidth(std::max(40, QFontMetrics(toolkit::textFont(14, QFont::DemiBold)).horizontalAdvance(text) + 32));
    setFocusPolicy(action_ ? Qt::StrongFocus : Qt::NoFocus);
    setEnabled(bool(action_));
    node_ = new FocusNode(this, label);
    node_->setCanRequestFocus(bool(action_));
    // Directional or tab movement passes over a control without an action, in line with its
    // refusal of the focus.
    node_->setSkipTraversal(!action_);
    node_->setOnActivate([this] { trigger(); });
    QObject::connect(node_, &FocusNode::focusChanged, this, [this](bool) { update(); });
  }
  FocusNode* node() const { return node_; }
  const QString& text() const { return text_; }
  bool primary() const { return primary_; }
  // Keyboard activation and mouse clicks both end here. The action may rebuild the page and so
  // replace this very control, which is why build deletes old widgets later and not at once.
  void trigger() {
    if (action_) action_();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = node_->hasPrimaryFocus();
    // A plain control gets a faint tint of its colour, alpha 38 of 255, under focus or the mouse,
    // and otherwise blends into the card. The next line overrides all of this for a disabled
    // control.
    QColor fill = primary_ ? colour_ : (focused || underMouse() ? QColor(colour_.red(), colour_.green(), colour_.blue(), 38) : kCard);
    if (!action_) fill = kCard;
    p.setBrush(fill);
    QColor border = focused ? colour_ : QColor(colour_.red(), colour_.green(), colour_.blue(), primary_ ? 0 : 128);
    p.setPen(QPen(border, focused ? 2 : 1));
    // The focused pen is 2 wide and reaches 1 pixel to each side of the outline, so insetting by 1
    // keeps it from being clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    QColor ink = primary_ ? QColor(18, 22, 28) : colour_;
    if (!action_) ink = QColor(kSecondary.red(), kSecondary.green(), kSecondary.blue(), 77);
    p.setPen(ink);
    p.setFont(toolkit::textFont(14, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, text_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt sends the release to the widget that was pressed, even if the pointer has left it. The
    // test of the position lets the user drag off the control to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) trigger();
  }
  // The fill depends on underMouse, so entering and leaving must each ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QString text_;
  QColor colour_;
  bool primary_;
  std::function<void()> action_;
  FocusNode* node_;
};

// Returns a label without a parent; the layout it is added to places it under the widget that owns
// the layout. The optional name lets the label be found later.
QLabel* label(const QString& text, int size, QColor colour, QFont::Weight weight = QFont::Normal,
              const QString& name = {}) {
  auto* l = new QLabel(text);
  l->setFont(toolkit::textFont(size, weight));
  // HexArgb keeps the alpha of the colour, which the default name format would drop.
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
  l->setWordWrap(true);
  if (!name.isEmpty()) l->setObjectName(name);
  return l;
}

// A centred line of the empty state. It spans the column and centres its own
// text: a word-wrapped label placed by the layout's alignment gets a guessed
// width and a height for that guess, which cut the text off.
QLabel* emptyText(const QString& text, int size, QColor colour, QFont::Weight weight, const QString& name) {
  QLabel* l = label(text, size, colour, weight, name);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  return l;
}

QWidget* cardFrame(const QString& name) {
  auto* card = new QWidget;
  card->setObjectName(name);
  card->setAttribute(Qt::WA_StyledBackground);
  // The selector by name confines the background and the rounded corners to the card; without it
  // the labels and boxes inside would inherit the rule.
  card->setStyleSheet(QStringLiteral("#%1 { background: rgb(34, 40, 50); border-radius: 14px; }").arg(name));
  return card;
}

// The bar under a queue card: the fraction of its width filled.
class DownloadProgressBar : public QWidget {
 public:
  // The fraction is expected between 0 and 1, as it scales the width directly: at 400 pixels, 0.25
  // fills 100. The fixed height of 22 holds 12 for the percent text and 8 for the track.
  DownloadProgressBar(double fraction, bool active) : fraction_(fraction), active_(active) { setFixedHeight(22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 12, width(), 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(18, 22, 28));
    p.drawRoundedRect(track, 4, 4);
    p.setBrush(active_ ? kAccent : kSecondary);
    p.drawRoundedRect(QRectF(0, 12, width() * fraction_, 8), 4, 4);
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(11, QFont::DemiBold));
    p.drawText(QRectF(0, 0, width(), 12), Qt::AlignRight | Qt::AlignVCenter, downloads_page::percentText(fraction_));
  }

 private:
  double fraction_;
  bool active_;
};

// Everything except completed counts, so failed and cancelled items stay in the queue list, where
// their error can be read and they can be deleted.
bool unfinished(DownloadStatus s) { return s != DownloadStatus::completed; }

}  // namespace

// Finds a resume position in milliseconds by trying ever looser matches. A series item asks for
// its exact episode, then for the series' resume entry, then for a movie entry under its title;
// other items go straight to the last. A lookup that fails or finds no positive progress moves on
// to the next, and the end of the chain is 0, so the future completes with a value and not an
// error. The history is held as a plain pointer and must outlive the lookups.
toolkit::Future<int64_t> loadResumeProgress(WatchHistoryManager* history, const DownloadItem& item) {
  if (!history) return toolkit::Future<int64_t>::ready(0);
  toolkit::Promise<int64_t> answer;
  const QString provider = item.providerName;
  const QString title = item.title;
  auto movie = [history, provider, title, answer] {
    history->getMovieHistory(provider, title)
        .then(
            nullptr,
            [answer](const std::optional<MovieWatchHistoryItem>& entry) {
              // This is the last step of the chain, so no entry and a negative progress both have
              // to become 0 here.
              answer.complete(entry ? std::max<int64_t>(0, entry->progressMs) : 0);
            },
            [answer](const toolkit::FutureError&) { answer.complete(0); });
  };
  history->initialize().then(
      nullptr,
      [history, item, provider, movie, answer](const toolkit::Done&) {
        if (item.streamType != QLatin1String("series")) return movie();
        // An item without a series name, or with an empty one, is looked up under its own title.
        const QString series = item.seriesName && !item.seriesName->isEmpty() ? *item.seriesName : item.title;
        auto resumeEntry = [history, provider, series, movie, answer] {
          history->getResumeEpisode(provider, series)
              .then(
                  nullptr,
                  [movie, answer](const std::optional<EpisodeWatchHistoryItem>& entry) {
                    if (entry && entry->progressMs > 0) return answer.complete(entry->progressMs);
                    movie();
                  },
                  [movie](const toolkit::FutureError&) { movie(); });
        };
        // The exact lookup needs both numbers. With either missing, the search starts at the
        // series' resume entry.
        if (item.seriesSeasonNumber && item.seriesEpisodeNumber) {
          history->getEpisodeHistory(series, *item.seriesSeasonNumber, *item.seriesEpisodeNumber, provider)
              .then(
                  nullptr,
                  [resumeEntry, answer](const std::optional<EpisodeWatchHistoryItem>& entry) {
                    // Progress of 0 counts as no answer: an episode stored at 0 with a resume
                    // entry at 90000 gives 90000.
                    if (entry && entry->progressMs > 0) return answer.complete(entry->progressMs);
                    resumeEntry();
                  },
                  [resumeEntry](const toolkit::FutureError&) { resumeEntry(); });
        } else {
          resumeEntry();
        }
      },
      [answer](const toolkit::FutureError&) { answer.complete(0); });
  return answer.future();
}

// Pushes the dialog as a route of its own and turns that route's result into the answer, so the
// caller gets a future and nothing blocks meanwhile.
toolkit::Future<bool> confirmDeleteDownload(toolkit::WindowContext& context, const QString& title) {
  auto* dialog = new QWidget;
  dialog->setObjectName("DeleteDownloadDialog");
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet("#DeleteDownloadDialog { background: rgb(28, 33, 42); border-radius: 16px; }");
  dialog->setMinimumWidth(420);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(label("Delete download?", 20, Qt::white, QFont::Bold, "DialogTitle"));
  column->addWidget(label("Delete \"" + isolatedText(title) + "\"? This action cannot be undone.", 14, kSecondary,
                          QFont::Normal, "DialogText"));
  auto* row = new QHBoxLayout;
  row->addStretch();
  // The buttons need the route, yet it exists only once push has returned. The shared pointer is
  // therefore captured empty and filled after the push. The QPointer inside turns null when the
  // route is deleted, so a late press does nothing.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  auto finish = [route](bool value) {
    if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route, value);
  };
  auto* cancel = new DownloadsControl("Cancel", "Cancel", kSecondary, false, [finish] { finish(false); });
  // Cancel starts with the focus, so an Enter pressed right after the dialog opens does not
  // delete.
  cancel->node()->setAutofocus(true);
  row->addWidget(cancel);
  row->addWidget(new DownloadsControl("ConfirmDelete", "Delete", kError, true, [finish] { finish(true); }));
  column->addLayout(row);
  toolkit::RouteOptions options{toolkit::RouteKind::Dialog, "DeleteDownload"};
  options.barrierColor = QColor(0, 0, 0, 140);
  *route = context.navigator().push(dialog, options);
  // A route closed without a value, as Back does through close, counts as No; nothing but the true
  // from Delete confirms.
  return (*route)->result().map([](const QVariant& v) { return v.isValid() && v.toBool(); });
}

DownloadsPage::DownloadsPage(toolkit::WindowContext& context, DownloadManager& manager, QWidget* parent)
    : QWidget(parent), context_(context), manager_(manager) {
  setObjectName("DownloadsPage");
  // A subclass of QWidget does not paint a style sheet's background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#DownloadsPage { background: rgb(18, 22, 28); }");
  page_node_ = new toolkit::FocusScope(this, "DownloadsPage");
  page_node_->setOnKey([this](FocusNode&, const KeyEvent& event) {
    if (!toolkit::isBackKey(event.key) || event.phase == toolkit::KeyPhase::Up) return KeyResult::Ignored;
    if (event.phase == toolkit::KeyPhase::Down) close();
    return KeyResult::Handled;  // a held Back closes one route only
  });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 24, 32, 24);
  column->setSpacing(16);
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->addWidget(label("Downloads", 26, Qt::white, QFont::Bold, "PageTitle"));
  titles->addWidget(label("Manage your offline content", 14, kSecondary));
  header->addLayout(titles, 1);
  auto* closeButton = new DownloadsControl("Close", QString::fromUtf8("\u2715"), kError, false, [this] { close(); });
  closeButton->setFixedSize(48, 48);
  header->addWidget(closeButton, 0, Qt::AlignTop);
  column->addLayout(header);

  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(12);
  // build finds the layout again by this name, so the two strings must match and the layout must
  // stay among the page's descendants.
  tabs->setObjectName("TabBar");
  column->addLayout(tabs);
  stack_ = new QStackedWidget(this);
  // Index 0 is the downloaded list and 1 the queue. tab_, header_tabs_, areas_ and the stack all
  // share this numbering.
  for (int i = 0; i < 2; ++i) {
    areas_[i] = new QScrollArea;
    areas_[i]->setObjectName(i == 0 ? "DownloadedList" : "QueueList");
    areas_[i]->setWidgetResizable(true);
    areas_[i]->setFrameShape(QFrame::NoFrame);
    // The areas take no focus themselves, which leaves it to the controls inside them.
    areas_[i]->setFocusPolicy(Qt::NoFocus);
    areas_[i]->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    areas_[i]->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stack_->addWidget(areas_[i]);
  }
  column->addWidget(stack_, 1);

  manager_.ensureInitialized();
  // Progress events can come in quick succession, so the listener asks for a build through the
  // throttle and does not build directly.
  manager_.addListener(this, [this] { scheduleBuild(); });
  // The first build runs at once because it creates the tabs, and the lines below give the first
  // of them the initial focus.
  build();
  if (header_tabs_[0]) {
    if (auto* node = FocusNode::nearest(header_tabs_[0])) node->setAutofocus(true);
  }
}

DownloadsPage::~DownloadsPage() = default;

// With a dialog on top, such as the delete question, only that dialog is removed and the page
// stays. Otherwise the page removes its own route, whichever route is current.
void DownloadsPage::close() {
  auto& navigator = context_.navigator();
  toolkit::Route* top = navigator.current();
  if (top && top->content() != this && top->kind() == toolkit::RouteKind::Dialog) {
    navigator.removeRoute(top);
    return;
  }
  if (toolkit::Route* mine = toolkit::Route::of(this)) navigator.removeRoute(mine);
}

void DownloadsPage::setTab(int index) {
  if (index == tab_) return;
  tab_ = index;
  // A change of tab builds directly, without the throttle, so the press shows its effect
  // immediately.
  build();
}

// Limits how often the page is rebuilt. While a build is pending further calls return, since that
// build will read the newest state anyway. Otherwise it waits for the rest of the interval: if
// that were 500 ms and the last build 200 ms ago, the wait would be 300.
void DownloadsPage::scheduleBuild() {
  if (pending_.isActive()) return;
  const toolkit::Millis since = context_.clock().now() - last_build_;
  const toolkit::Millis wait = since >= kMinBuildInterval ? toolkit::Millis(0) : kMinBuildInterval - since;
  QPointer<DownloadsPage> self(this);
  pending_ = context_.clock().start(wait, [self] {
    if (self) self->build();
  });
}

void DownloadsPage::build() {
  // A direct call, such as from setTab, already shows what a pending build would have shown.
  pending_.cancel();
  last_build_ = context_.clock().now();
  ++builds_;
  // The name must be taken before the widgets are replaced, as the focus goes with them. Focus
  // outside the page, for instance in the delete dialog, gives an empty name, so a build
  // underneath does not pull it away.
  FocusNode* had = context_.focus().primaryFocus();
  const QString focusedLabel = had && isAncestorOf(had->widget()) ? had->debugLabel() : QString();

  // Replaced tabs remain children of the page until the event loop deletes them. The mark keeps
  // restoreFocus from choosing an old control that bears the same name as its successor.
  for (auto* control : findChildren<DownloadsControl*>()) control->setProperty("stale", true);
  // One reading of the manager per build.
  const QList<DownloadItem> all = manager_.items();
  QList<DownloadItem> completed, queue;
  for (const DownloadItem& item : all) (unfinished(item.status) ? queue : completed) << item;

  // The tab bar.
  auto* bar = findChild<QHBoxLayout*>("TabBar");
  // takeAt hands over the layout item but not its widget, so each needs its own deletion.
  while (QLayoutItem* old = bar->takeAt(0)) {
    if (old->widget()) {
      old->widget()->hide();
      // This build may be running inside the action of the tab being removed, so deleting it
      // immediately would destroy an object still in use.
      old->widget()->deleteLater();
    }
    delete old;
  }
  // No speed means no figure, and the tab then reads plain "Queue".
  const auto speed = downloads_page::currentQueueSpeed(queue);
  const QString queueLabel = speed ? "Queue (" + DownloadManager::formatSpeed(*speed) + ")" : QStringLiteral("Queue");
  const QString tabTexts[2] = {"Downloaded", queueLabel};
  for (int i = 0; i < 2; ++i) {
    auto* tab = new DownloadsControl(i == 0 ? "TabDownloaded" : "TabQueue", tabTexts[i], kAccent, tab_ == i,
                                     [this, i] { setTab(i); });
    tab->setMinimumHeight(48);
    bar->addWidget(tab, 1);
    tab->show();  // now, not queued: the focus may move to it below
    header_tabs_[i] = tab;
  }

  // Both lists are rebuilt, also the one not in view, so each keeps its own scroll position and
  // neither shows outdated items.
  for (int i = 0; i < 2; ++i) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    if (i == 0) {
      buildDownloaded(column, completed);
    } else {
      buildQueue(column, queue);
    }
    column->addStretch();
    // The position is read before the old content goes, because the range of the bar follows its
    // content. Setting it again clamps it if the new list is shorter.
    const int scroll = areas_[i]->verticalScrollBar()->value();
    if (QWidget* old = areas_[i]->takeWidget()) {
      old->hide();
      old->deleteLater();
    }
    areas_[i]->setWidget(content);
    content->show();
    areas_[i]->verticalScrollBar()->setValue(scroll);
  }
  stack_->setCurrentIndex(tab_);

  // The focus stays on the control of the same name, else on the tab.
  if (!focusedLabel.isEmpty() && focusedLabel != QLatin1String("DownloadsPage")) restoreFocus(focusedLabel, true);
}

void DownloadsPage::restoreFocus(const QString& label, bool retry) {
  // The control of that name; else, for an item's control that its own press
  // replaced (Pause by Resume), the one in its place: the next Enter acts there.
  const int colon = label.indexOf(QLatin1Char(':'));
  // The first colon ends the kind, since ids may contain colons too. "Pause:P:movie:7" splits into
  // "Pause" and ":P:movie:7", which makes the successor "Resume:P:movie:7". A name without a
  // colon, such as "Plus", has no successor.
  const QString kind = colon > 0 ? label.left(colon) : QString();
  const QString swapped = kind == QLatin1String("Pause")    ? QStringLiteral("Resume")
                          : kind == QLatin1String("Resume") ? QStringLiteral("Pause")
                                                            : QString();
  const QString successor = swapped.isEmpty() ? QString() : swapped + label.mid(colon);
  DownloadsControl* target = nullptr;
  DownloadsControl* replacement = nullptr;
  for (auto* control : findChildren<DownloadsControl*>()) {
    // A disabled control cannot take the focus, for example Plus once the limit has reached 4.
    if (control->property("stale").toBool() || !control->isEnabled()) continue;
    // An exact match ends the search and wins over a successor met earlier, which is merely
    // remembered.
    if (control->objectName() == label) {
      target = control;
      break;
    }
    if (!replacement && !successor.isEmpty() && control->objectName() == successor) replacement = control;
  }
  if (!target) target = replacement;
  // The second attempt passes false for retry, so a control that still refuses the focus leads to
  // the tab and not to an endless loop.
  if (target && !target->node()->canRequestFocus() && retry) {
    // Widgets added to a shown layout appear a turn later.
    QPointer<DownloadsPage> self(this);
    QTimer::singleShot(0, this, [self, label] {
      if (self) self->restoreFocus(label, false);
    });
    return;
  }
  // The fallback is the current tab. The cast holds because build stores nothing but
  // DownloadsControl objects in header_tabs_.
  if (!target || !target->node()->canRequestFocus()) target = static_cast<DownloadsControl*>(header_tabs_[tab_].data());
  if (target) target->node()->requestFocus();
}

void DownloadsPage::buildDownloaded(QVBoxLayout* column, const QList<DownloadItem>& completed) {
  if (completed.isEmpty()) {
    column->addSpacing(60);
    column->addWidget(emptyText("No completed downloads yet.", 20, Qt::white, QFont::DemiBold, "EmptyTitle"));
    column->addWidget(emptyText("Downloaded content will appear here", 14, kSecondary, QFont::Normal, "EmptySubtitle"));
    return;
  }
  // The total is optional, so a missing sum is shown as unknown and not as zero.
  const auto total = downloads_page::totalDownloadedBytes(completed);
  column->addWidget(label("Total downloaded: " +
                              (total ? DownloadManager::formatBytes(static_cast<double>(*total)) : QString("Unknown size")),
                          14, kSecondary, QFont::Normal, "TotalDownloaded"));
  for (const DownloadItem& item : completed) column->addWidget(downloadCard(item));
}

void DownloadsPage::buildQueue(QVBoxLayout* column, const QList<DownloadItem>& queue) {
  if (queue.isEmpty()) {
    column->addSpacing(60);
    column->addWidget(emptyText("No downloads queued.", 20, Qt::white, QFont::DemiBold, "EmptyTitle"));
    column->addWidget(
        emptyText("Start downloading content to watch offline", 14, kSecondary, QFont::Normal, "EmptySubtitle"));
    return;
  }
  auto* settings = new QHBoxLayout;
  settings->addWidget(label("Concurrent downloads", 15, Qt::white, QFont::DemiBold));
  settings->addStretch();
  // The range 1 to 4 is the one the manager clamps to. At either end the button gets an empty
  // function, which disables it, so a changed range has to be changed here as well.
  const int limit = manager_.maxConcurrentDownloads();
  DownloadManager* manager = &manager_;
  auto* minus = new DownloadsControl("Minus", "-", kAccent, false,
                                     limit > 1 ? std::function<void()>([manager, limit] {
                                       manager->setMaxConcurrentDownloads(limit - 1);
                                     })
                                               : std::function<void()>());
  auto* plus = new DownloadsControl("Plus", "+", kAccent, false,
                                    limit < 4 ? std::function<void()>([manager, limit] {
                                      manager->setMaxConcurrentDownloads(limit + 1);
                                    })
                                              : std::function<void()>());
  minus->setFixedSize(40, 40);
  plus->setFixedSize(40, 40);
  settings->addWidget(minus);
  settings->addWidget(label(QString::number(limit), 16, Qt::white, QFont::Bold, "ConcurrencyLimit"));
  settings->addWidget(plus);
  column->addLayout(settings);
  auto* infos = new QHBoxLayout;
  const auto current = downloads_page::currentDownloadEta(queue);
  const auto everything = downloads_page::allDownloadsEta(queue);
  const std::pair<QString, std::optional<QString>> cards[2] = {{"Current download", current},
                                                               {"All downloads", everything}};
  for (const auto& [name, value] : cards) {
    // The heading also selects the object names of the card and its value, so rewording "Current
    // download" means changing these comparisons too.
    auto* info = cardFrame(name == "Current download" ? "InfoCurrent" : "InfoAll");
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->addWidget(label(name, 13, kSecondary));
    infoColumn->addWidget(label(value.value_or("Unknown"), 18, Qt::white, QFont::Bold,
                                name == "Current download" ? "CurrentEta" : "AllEta"));
    infoColumn->addWidget(label("remaining", 12, kSecondary));
    infos->addWidget(info, 1);
  }
  column->addLayout(infos);
  for (const DownloadItem& item : queue) column->addWidget(queueCard(item));
}

QWidget* DownloadsPage::downloadCard(const DownloadItem& item) {
  auto* card = cardFrame("DownloadCard");
  // All cards of a list share one object name, and this property tells which item a card belongs
  // to.
  card->setProperty("itemId", item.id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 12, 16, 12);
  auto* text = new QVBoxLayout;
  text->addWidget(label(item.title, 16, Qt::white, QFont::DemiBold, "CardTitle"));
  const QString size = item.bytesTotal ? DownloadManager::formatBytes(static_cast<double>(*item.bytesTotal))
                                       : QStringLiteral("Unknown size");
  text->addWidget(label(isolatedText(item.providerName) + QString::fromUtf8(" \u2022 ") + size, 13, kSecondary, QFont::Normal,
                        "CardDetails"));
  row->addLayout(text, 1);
  // Cards are remade with every build, but the history is asked once per item. The first card
  // therefore appears without a resume button, and the answer triggers a build that adds it.
  if (!resume_asked_.contains(item.id)) requestResume(item);
  const int64_t resume = resume_ms_.value(item.id, 0);
  DownloadManager* manager = &manager_;
  if (resume > 0) {
    const QString at = formatDuration(std::chrono::milliseconds(resume));
    // The action holds its own copy of the item and the manager's address, so it depends neither
    // on the list it was built from nor on the page.
    row->addWidget(new DownloadsControl("ResumeAt:" + item.id, "Resume " + at, kAccent, false,
                                        [manager, item, resume] { manager->playLocalDownload(item, resume); }));
  }
  // Play starts from the beginning, and it is the filled button only while there is no position to
  // resume from.
  row->addWidget(new DownloadsControl("Play:" + item.id, "Play", kAccent, resume <= 0,
                                      [manager, item] { manager->playLocalDownload(item, 0); }));
  row->addWidget(new DownloadsControl("Delete:" + item.id, "Delete", kError, false, [this, item] { askDelete(item); }));
  return card;
}

QWidget* DownloadsPage::queueCard(const DownloadItem& item) {
  auto* card = cardFrame("QueueCard");
  card->setProperty("itemId", item.id);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  auto* row = new QHBoxLayout;
  auto* text = new QVBoxLayout;
  text->addWidget(label(item.title, 16, Qt::white, QFont::DemiBold, "CardTitle"));
  auto* status = new QHBoxLayout;
  const bool active = item.status == DownloadStatus::downloading;
  status->addWidget(label(downloads_page::statusChip(item.status), 11, active ? kAccent : kSecondary, QFont::Bold,
                          "StatusChip"));
  status->addWidget(label(downloads_page::statusDetails(item), 13, kSecondary, QFont::Normal, "StatusDetails"), 1);
  text->addLayout(status);
  row->addLayout(text, 1);
  DownloadManager* manager = &manager_;
  const QString id = item.id;
  if (item.status == DownloadStatus::downloading) {
    // The names "Pause:" and "Resume:" followed by the id form the pair that restoreFocus swaps,
    // so the focus stays in place when one replaces the other. Items in other states offer just
    // Delete.
    row->addWidget(new DownloadsControl("Pause:" + id, "Pause", kOrange, false, [manager, id] { manager->pauseDownload(id); }));
  }
  if (item.status == DownloadStatus::paused) {
    row->addWidget(new DownloadsControl("Resume:" + id, "Resume", kGreen, true, [manager, id] { manager->resumeDownload(id); }));
  }
  row->addWidget(new DownloadsControl("Delete:" + id, "Delete", kError, false, [this, item] { askDelete(item); }));
  column->addLayout(row);
  // Without a known fraction there is no bar at all, instead of one standing at zero.
  if (const auto fraction = downloads_page::progressFraction(item)) {
    column->addWidget(new DownloadProgressBar(*fraction, active));
  }
  if (item.error && !item.error->isEmpty()) {
    auto* box = label(*item.error, 13, kError, QFont::Normal, "CardError");
    // This replaces the whole style sheet set by label, so the text colour has to be given again.
    box->setStyleSheet("color: rgb(244, 67, 54); background: rgba(244, 67, 54, 30); border-radius: 8px; padding: 8px;");
    column->addWidget(box);
  }
  return card;
}

void DownloadsPage::requestResume(const DownloadItem& item) {
  // Marked before the lookup starts, so builds that run while it is under way do not ask a second
  // time.
  resume_asked_.insert(item.id);
  WatchHistoryManager* history = context_.service<WatchHistoryService>().manager();
  if (!history) return;
  QPointer<DownloadsPage> self(this);
  const QString id = item.id;
  loadResumeProgress(history, item).then(this, [self, id](const int64_t& ms) {
    // Storing positive values alone lets downloadCard treat a missing entry and no progress alike,
    // and spares a build that would change nothing.
    if (!self || ms <= 0) return;
    self->resume_ms_.insert(id, ms);
    self->scheduleBuild();
  });
}

void DownloadsPage::onBecameCurrent() {
  if (focus_on_return_.isEmpty()) return;
  // exchange empties the stored name, so a later return to the page without a deletion leaves the
  // focus where the navigator put it.
  restoreFocus(std::exchange(focus_on_return_, QString()), true);
}

void DownloadsPage::askDelete(const DownloadItem& item) {
  // The navigator gives the focus back to the widget that had it, but a
  // rebuild under the dialog replaces that widget: the row's new control of
  // the same name takes it instead, so the next Enter acts on the same row.
  FocusNode* had = context_.focus().primaryFocus();
  focus_on_return_ = had && isAncestorOf(had->widget()) ? had->debugLabel() : QString();
  if (toolkit::Route* mine = toolkit::Route::of(this)) {
    // askDelete runs once per press on the same route. A unique connection keeps one handler
    // however often that happens; Qt supports this for member functions but not for lambdas.
    connect(mine, &toolkit::Route::becameCurrent, this, &DownloadsPage::onBecameCurrent, Qt::UniqueConnection);
  }
  QPointer<DownloadsPage> self(this);
  // The id is copied because the item belongs to the pressed control, which a build under the open
  // dialog may delete before the answer comes.
  const QString id = item.id;
  confirmDeleteDownload(context_, item.title).then(this, [self, id](const bool& yes) {
    if (!self || !yes) return;
    self->manager_.deleteDownload(id);
    self->scheduleBuild();
  });
}

// Lists the texts of both tabs first, then those of the visible list in depth-first order, with
// controls in square brackets to tell them from labels.
QStringList DownloadsPage::shownTexts() const {
  QStringList texts;
  QWidget* content = areas_[tab_] ? areas_[tab_]->widget() : nullptr;
  for (const auto& tab : header_tabs_)
    if (tab) texts << static_cast<DownloadsControl*>(tab.data())->text();
  if (!content) return texts;
  std::function<void(QObject*)> walk = [&](QObject* object) {
    for (QObject* child : object->children()) {
      if (auto* l = qobject_cast<QLabel*>(child)) texts << l->text();
      // DownloadsControl declares no Q_OBJECT, so qobject_cast cannot be used for it.
      if (auto* c = dynamic_cast<DownloadsControl*>(child)) texts << "[" + c->text() + "]";
      walk(child);
    }
  };
  walk(content);
  return texts;
}

void registerDownloadsPage(toolkit::WindowContext& context) {
  // The builder keeps this pointer for as long as the route is registered, so the window context
  // must outlive the registration.
  toolkit::WindowContext* window = &context;
  context.navigator().registerPage(kDownloadsRoute, [window](const QVariant&) -> QWidget* {
    // Each call makes a new page, so the chosen tab and the resume positions start afresh, while
    // the downloads themselves live in the manager.
    return new DownloadsPage(*window, DownloadManager::instance(*window));
  });
}

}  // namespace app
