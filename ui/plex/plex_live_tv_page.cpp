/*
 * Shows the live channels of a Plex server's chosen DVR as a grid of tiles, and opens a sheet to
 * play one. The constructor builds the widgets and reads the token; load() then asks for the DVRs,
 * loadChannels() for the channels of the chosen one, and rebuild() turns both lists into a header
 * and tiles, each of which requests its guide. Replies arrive later, so they check that the page
 * still exists and that loads_ still has the number they were sent with. Between loads the old
 * lists stay in place, and showBody() decides from them whether the grid or a status text is seen.
 * playChannel() works on copies, so a started playback can finish after the page has gone.
 */
#include "plex/plex_live_tv_page.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "plex/plex_channel_sheet.h"
#include "plex/plex_channel_tile.h"
#include "plex/plex_debug.h"
#include "plex/plex_live_tv_playback.h"
#include "plex/plex_service.h"
#include "state/globals.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "utils/logger.h"
#include "utils/plex_token_strip.h"
#include "overlay/message_bar.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {
const QColor kPrimary(0xE5, 0xA0, 0x0D);
const QString kNoDvrs =
    QStringLiteral("No Plex DVR tuners were detected for this server. Plex Pass with DVR is required.");

// A hand-painted button whose focus node runs the action. Border and fill come from the node's
// focus, so focusChanged has to trigger a repaint; the text dims when the widget is disabled.
class PlexLiveRow : public QWidget {
 public:
  PlexLiveRow(const QString& name, const QString& text, std::function<void()> action, QWidget* parent)
      : QWidget(parent), text_(text) {
    setObjectName(name);
    setMinimumHeight(48);
    // Painting insets the text by 16 on each side, 32 in all, so 40 leaves 8 to spare. The width
    // is measured only here; setText() does not widen the row.
    setMinimumWidth(fontMetrics().horizontalAdvance(text) + 40);
    node_ = new toolkit::FocusNode(this, name);
    node_->setOnActivate(std::move(action));
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  }
  toolkit::FocusNode* node() const { return node_; }
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    text_ = text;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(node_->hasPrimaryFocus() ? kPrimary : QColor(255, 255, 255, 60), 2));
    p.setBrush(node_->hasPrimaryFocus() ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 0));
    // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the border from being
    // cut at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    p.setPen(isEnabled() ? Qt::white : QColor(255, 255, 255, 120));
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  toolkit::FocusNode* node_;
};

}  // namespace

// Builds the address of a channel's picture. An absolute thumb is used as it is; a relative one is
// joined to the server's base path, so base path "/plex/" and thumb "art/1.png" give
// "/plex/art/1.png". There is no result for a missing or empty thumb, or for a relative one when
// the server has no usable base.
std::optional<QString> plexChannelImageUrl(const std::optional<QString>& thumb, const plex::PlexServer& server,
                                           const std::optional<QString>& token) {
  if (!thumb || thumb->isEmpty()) return std::nullopt;
  QUrl url;
  if (thumb->startsWith(QLatin1String("http"))) {
    url = QUrl(*thumb);
  } else {
    const std::optional<QUrl> base = server.bestUri();
    if (!base) return std::nullopt;
    url = *base;
    QString path = base->path();
    // The slash is dropped here and one is put back below if the thumb lacks it, so the join has
    // exactly one whichever side brought it.
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + (thumb->startsWith(QLatin1Char('/')) ? *thumb : "/" + *thumb));
  }
  if (token && !token->isEmpty()) {
    QUrlQuery query(url);
    // A token already in the thumb's own query wins; adding another would send the parameter
    // twice.
    if (!query.hasQueryItem(QLatin1String(kPlexTokenName))) {
      query.addQueryItem(QLatin1String(kPlexTokenName), *token);
      url.setQuery(query);
    }
  }
  return url.toString(QUrl::FullyEncoded);
}

PlexLiveTvPage::PlexLiveTvPage(toolkit::WindowContext& context, PlexLiveTvRequest request, QWidget* parent)
    : toolkit::View(parent), context_(context), request_(std::move(request)) {
  setObjectName(QStringLiteral("PlexLiveTvPage"));
  scope_ = new toolkit::FocusScope(this, QStringLiteral("PlexLiveTvPage"));
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) {
    // Only the press of a back key is taken. Its release and all other keys are reported as
    // ignored.
    if (e.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(e.key)) return toolkit::KeyResult::Ignored;
    toolkit::Route* route = toolkit::Route::of(this);
    // The page leaves only while its route is the active one, but the key counts as handled either
    // way.
    if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
    return toolkit::KeyResult::Handled;
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 72, 48, 16);
  layout->setSpacing(12);
  header_ = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(16);
  layout->addWidget(header_);
  // The callbacks below copy this pointer, which turns null once the page is destroyed, so each
  // tests it before touching a member.
  QPointer<PlexLiveTvPage> self(this);
  // The row gets no place in the layout yet; rebuild() adds it at the right end each time. A press
  // during a forced load is ignored, while one during an unforced load starts a new load that
  // replaces it.
  auto* reload = new PlexLiveRow(QStringLiteral("PlexLiveReload"), QStringLiteral("\u21BB  Reload"), [self] {
    if (self && !self->refreshing_) self->load(true);
  }, header_);
  reload->setToolTip(QStringLiteral("Reload channels"));
  reload_ = reload;
  header_->hide();

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("PlexLiveGrid"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Made without a parent because setWidget() below hands it to the scroll area, which then owns
  // it.
  tilesBox_ = new QWidget;
  auto* grid = new QGridLayout(tilesBox_);
  grid->setContentsMargins(4, 4, 4, 16);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  scroll_->setWidget(tilesBox_);
  layout->addWidget(scroll_, 1);

  status_ = new QWidget(this);
  auto* statusColumn = new QVBoxLayout(status_);
  // One part of stretch above and two below put the message a third of the way down the free
  // space.
  statusColumn->addStretch(1);
  statusText_ = new QLabel(status_);
  statusText_->setObjectName(QStringLiteral("PlexLiveStatus"));
  statusText_->setAlignment(Qt::AlignCenter);
  statusText_->setWordWrap(true);
  statusText_->setStyleSheet(QStringLiteral("color: white; font-size: 18px;"));
  statusColumn->addWidget(statusText_);
  auto* retryRow = new QHBoxLayout;
  retryRow->addStretch(1);
  auto* retry = new PlexLiveRow(QStringLiteral("PlexLiveRetry"), QStringLiteral("\u21BB  Retry"), [self] {
    if (self) self->load(true);
  }, status_);
  retryRow->addWidget(retry);
  retryRow->addStretch(1);
  statusColumn->addLayout(retryRow);
  statusColumn->addStretch(2);
  retry_ = retry;
  // Has the same stretch as the scroll area. showBody() shows just one of the two, which then
  // fills the space under the header.
  layout->addWidget(status_, 1);
  status_->hide();

  // Queued, so focus is requested from the event loop after construction has finished.
  QMetaObject::invokeMethod(this, [self] {
    if (self) self->scope_->requestFocus();
  }, Qt::QueuedConnection);
  // The first load waits for the token because the tiles' picture addresses include it. If reading
  // fails the page still loads, with no token added.
  request_.service->readToken().then(this, [self](const std::optional<QString>& token) {
    if (!self) return;
    self->token_ = token;
    self->load(false);
  }, [self](const plex::FutureError&) {
    if (self) self->load(false);
  });
}

// The service is disposed only when this page holds the last reference. A playback start still
// waiting for its stream holds a copy in its callback, so leaving the page at that moment does not
// dispose the service under it.
PlexLiveTvPage::~PlexLiveTvPage() {
  beginDispose();
  if (request_.service && request_.service.use_count() == 1) request_.service->dispose();
}

// Starts a load and makes any earlier one stale. dvrs_ and channels_ are kept, so a filled grid
// stays on screen until the reply; force sets refreshing_, which disables the Reload row
// meanwhile.
void PlexLiveTvPage::load(bool force) {
  logI(QStringLiteral("[PlexLiveTvPanel] _loadDvrsAndChannels called (force=%1)").arg(force ? "true" : "false"));
  QPointer<PlexLiveTvPage> self(this);
  // If load 3 is waiting when a new DVR is picked, loads_ becomes 4 and the reply to 3 is dropped,
  // as are its guide replies.
  const int load = ++loads_;
  loading_ = true;
  refreshing_ = force;
  error_.reset();
  // Emptied so that the next rebuild() asks for the guides again, with a new anchor time.
  guides_.clear();
  guideAnchor_.reset();
  showBody();
  request_.service->listDvrs(request_.server).then(this, [self, load](const QList<plex::PlexDvr>& dvrs) {
    if (!self || load != self->loads_) return;
    logI(QStringLiteral("[PlexLiveTvPanel] listDvrs returned %1 DVRs").arg(dvrs.size()));
    // The channels must be cleared as well, because statusText() shows an error only when there
    // are none.
    if (dvrs.isEmpty()) {
      self->dvrs_.clear();
      self->channels_.clear();
      self->dvrId_.clear();
      self->loadFailed(kNoDvrs);
      return;
    }
    self->dvrs_ = dvrs;
    // The chosen DVR survives a reload if the server still lists it. With A and B returned and C
    // chosen, the choice falls to A.
    bool known = false;
    for (const plex::PlexDvr& d : dvrs) known = known || d.id == self->dvrId_;
    if (!known) self->dvrId_ = dvrs.first().id;
    self->loadChannels(load);
  }, [self, load](const plex::FutureError& e) {
    if (self && load == self->loads_) self->loadFailed("Failed to load Plex Live TV: " + plex::errorText(e));
  });
}

// Ends a load with an error. Channels already loaded are kept, so after a failed reload the old
// grid remains and the text is not shown. The flags must be cleared before rebuild(), which reads
// them through showBody().
void PlexLiveTvPage::loadFailed(const QString& error) {
  loading_ = false;
  refreshing_ = false;
  error_ = error;
  rebuild();
}

// Picking the current DVR again does nothing. The id is set before load(), which keeps it as long
// as the server's reply contains it.
void PlexLiveTvPage::selectDvr(const QString& dvrId) {
  if (dvrId == dvrId_) return;
  dvrId_ = dvrId;
  load(false);
}

// Second half of a load. It takes the number from load() instead of drawing a new one, so both
// requests go stale together.
void PlexLiveTvPage::loadChannels(int load) {
  QPointer<PlexLiveTvPage> self(this);
  logI("[PlexLiveTvPanel] Calling listChannels with dvrId=" + dvrId_ + "...");
  request_.service->repository().listLiveTvChannels(request_.server, dvrId_, false).then(
      this, [self, load](const QList<plex::PlexChannel>& channels) {
        // Only the last load's answer counts (a DVR picked since wins).
        if (!self || load != self->loads_) return;
        logI(QStringLiteral("[PlexLiveTvPanel] listChannels returned %1 channels").arg(channels.size()));
        self->channels_ = channels;
        // Sorted before rebuild(), since a tile's index and grid cell come from its position in
        // this list.
        sortPlexChannels(self->channels_);
        self->loading_ = false;
        self->refreshing_ = false;
        // One time for the whole load, so the guides of all its tiles start from the same moment.
        self->guideAnchor_ = QDateTime::fromMSecsSinceEpoch(self->context_.clock().epochMillis(), Qt::UTC);
        self->rebuild();
        logI(QStringLiteral("[PlexLiveTvPanel] State updated successfully"));
      },
      [self, load](const plex::FutureError& e) {
        if (self && load == self->loads_) self->loadFailed("Failed to load Plex Live TV: " + plex::errorText(e));
      });
}

// Chooses the message that replaces the grid; an empty result means the grid is shown. The order
// matters: during the first load dvrs_ is still empty, so without the loading test in front the
// page would report missing tuners.
QString PlexLiveTvPage::statusText() const {
  if (loading_ && channels_.isEmpty() && !error_) return QStringLiteral("Loading channels...");
  if (error_ && channels_.isEmpty()) return *error_;
  if (dvrs_.isEmpty()) return QStringLiteral("No Plex DVR tuners were detected for this server.");
  if (channels_.isEmpty()) return QStringLiteral("No channels were returned for this tuner. Try refreshing.");
  return {};
}

// Matches visibility and the Reload row to the current state without touching the tiles, which
// lets load() call it while the old grid stays up.
void PlexLiveTvPage::showBody() {
  const QString text = statusText();
  status_->setVisible(!text.isEmpty());
  statusText_->setText(text);
  retry_->setVisible(error_ && channels_.isEmpty());
  scroll_->setVisible(text.isEmpty());
  reload_->setEnabled(!refreshing_);
  // The cast relies on the constructor having stored a PlexLiveRow in reload_; the same goes for
  // retry_ in rebuild().
  static_cast<PlexLiveRow*>(reload_)->setText(refreshing_ ? QString::fromUtf8("\u2026  Reload")
                                                          : QString::fromUtf8("\u21BB  Reload"));
  update();
}

// Recreates the header and all tiles from dvrs_, channels_ and dvrId_, then gives focus to the
// first tile, or to Retry if that is what is showing.
void PlexLiveTvPage::rebuild() {
  auto* row = static_cast<QHBoxLayout*>(header_->layout());
  // Deleting a layout item does not delete its widget, so widgets are hidden at once and deleted
  // later. reload_ is spared because it is reused below.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* w = item->widget(); w && w != reload_) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QPointer<PlexLiveTvPage> self(this);
  QString dvrName;
  for (const plex::PlexDvr& d : dvrs_)
    if (d.id == dvrId_) dvrName = d.name;
  // The picker appears only when there is a choice. A single DVR gets a plain label, or nothing if
  // it has no name.
  if (dvrs_.size() > 1) {
    auto* picker = new PlexLiveRow(QStringLiteral("PlexDvrPicker"), QStringLiteral("DVR: ") + dvrName +
                                                                         QStringLiteral("  \u25BE"),
                                   [self] { if (self) self->openDvrPicker(); }, header_);
    row->addWidget(picker);
    picker->show();
  } else if (!dvrName.isEmpty()) {
    auto* name = new QLabel(QStringLiteral("\U0001F4E1  ") + dvrName, header_);
    name->setObjectName(QStringLiteral("PlexDvrName"));
    name->setStyleSheet(QStringLiteral("color: #bbb; font-size: 15px;"));
    row->addWidget(name);
    name->show();
  }
  row->addStretch(1);
  row->addWidget(reload_);
  header_->setVisible(!dvrs_.isEmpty());

  auto* grid = static_cast<QGridLayout*>(tilesBox_->layout());
  while (QLayoutItem* item = grid->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  tiles_.clear();
  // 96 is the page's left and right margin of 48 each. Taking the larger of page and navigator
  // width gives a usable figure even while the page itself is still narrow. The result must be at
  // least 1, as it is a divisor below.
  const int columns = plexLiveColumns(std::max(width() - 96, navigatorWidth() - 96));
  // 8 is the grid's own side margins and 12 the gap between columns. At 1280 wide with 4 columns:
  // 1280 - 96 - 8 - 36 = 1140, so each tile is 285 wide and 203 high.
  const int tileWidth = std::max(200, (std::max(width(), navigatorWidth()) - 96 - 8 - 12 * (columns - 1)) / columns);
  for (int i = 0; i < channels_.size(); ++i) {
    // A copy, because the tile's callback keeps the channel while a later load may replace
    // channels_.
    const plex::PlexChannel channel = channels_[i];
    auto* tile = new PlexChannelTile(context_, channel, i, plexChannelImageUrl(channel.thumb, request_.server, token_),
                                     [self, channel] { if (self) self->openSheet(channel); }, tilesBox_);
    tile->setFixedSize(tileWidth, static_cast<int>(tileWidth / 1.4));
    grid->addWidget(tile, i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
    tile->show();
    tiles_ << tile;
    requestGuide(tile);
  }
  // The first row past the tiles takes the spare height, which keeps them at the top. For 10
  // channels in 4 columns, (10 + 3) / 4 = 3, the row after 0 to 2.
  grid->setRowStretch(static_cast<int>((channels_.size() + columns - 1) / columns), 1);
  grid->setColumnStretch(columns, 1);
  // Has to come before the focus choice, which depends on whether Retry is visible.
  showBody();
  if (!tiles_.isEmpty()) tiles_.first()->node()->requestFocus();
  else if (retry_->isVisible()) static_cast<PlexLiveRow*>(retry_)->node()->requestFocus();
}

int PlexLiveTvPage::navigatorWidth() const { return context_.navigator().width(); }

// Fills a tile from guides_ or asks the service once per key. A tile whose channel has no key, or
// a page with no DVR, gets no guide.
void PlexLiveTvPage::requestGuide(PlexChannelTile* tile) {
  const std::optional<QString> key = plexGuideCacheKey(tile->channel(), dvrId_);
  if (dvrId_.isEmpty() || !key) return;
  if (auto known = guides_.find(*key); known != guides_.end()) {
    tile->setGuide(*known);
    return;
  }
  // Needed when a reload failed and the old channels were rebuilt: load() had reset the anchor and
  // loadChannels() never set it.
  if (!guideAnchor_) guideAnchor_ = QDateTime::fromMSecsSinceEpoch(context_.clock().epochMillis(), Qt::UTC);
  PlexTileGuide loading;
  loading.state = PlexTileGuide::State::loading;
  // Stored before the request, so another tile with the same key finds this entry and does not ask
  // again.
  guides_.insert(*key, loading);
  tile->setGuide(loading);
  QPointer<PlexLiveTvPage> self(this);
  const QString cacheKey = *key;
  const int load = loads_;
  request_.service->loadChannelGuide(tile->channel(), *guideAnchor_, dvrId_, request_.server)
      .then(this, [self, cacheKey, load](const QList<plex::PlexProgram>& programs) {
        if (!self || load != self->loads_) return;
        PlexTileGuide ready;
        ready.state = PlexTileGuide::State::ready;
        ready.programs = programs;
        // Puts the programmes in order of start; those starting together keep the order they came
        // in.
        std::stable_sort(ready.programs.begin(), ready.programs.end(),
                         [](const plex::PlexProgram& a, const plex::PlexProgram& b) { return a.start < b.start; });
        self->guides_.insert(cacheKey, ready);
        logI(QStringLiteral("[PlexLiveTvPanel] Guide loaded for %1 (%2 programmes)").arg(cacheKey).arg(ready.programs.size()));
        self->showGuide(cacheKey, ready);
      }, [self, cacheKey, load](const plex::FutureError&) {
        if (!self || load != self->loads_) return;
        // Dropped, so the next build of the tile asks again.
        self->guides_.remove(cacheKey);
        PlexTileGuide failed;
        failed.state = PlexTileGuide::State::failed;
        self->showGuide(cacheKey, failed);
      });
}

// Finds tiles by key, not by pointer, because the tile that asked may have been replaced
// meanwhile. Every tile sharing the key is updated.
void PlexLiveTvPage::showGuide(const QString& cacheKey, const PlexTileGuide& guide) {
  for (PlexChannelTile* tile : tiles_)
    if (plexGuideCacheKey(tile->channel(), dvrId_) == cacheKey) tile->setGuide(guide);
}

void PlexLiveTvPage::openDvrPicker() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("PlexDvrPickerDialog"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  box->setStyleSheet(QStringLiteral("#PlexDvrPickerDialog { background: #1e1e1e; border-radius: 12px; }"));
  new toolkit::FocusScope(box, QStringLiteral("PlexDvrPickerDialog"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 20);
  QPointer<PlexLiveTvPage> self(this);
  // Separate from self because dialog and page can go away independently; each is checked before
  // use.
  QPointer<QWidget> guard(box);
  toolkit::FocusNode* current = nullptr;
  for (int i = 0; i < dvrs_.size(); ++i) {
    const QString id = dvrs_[i].id;
    auto* row = new PlexLiveRow(QStringLiteral("dvr%1").arg(i), dvrs_[i].name, [self, guard, id] {
      if (guard) {
        toolkit::Route* route = toolkit::Route::of(guard);
        if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
      }
      if (self) self->selectDvr(id);
    }, box);
    column->addWidget(row);
    // The first row is the fallback and the chosen DVR overrides it. With rows A, B, C and B
    // chosen, current goes from A to B and stays there.
    if (id == dvrId_ || !current) current = row->node();
  }
  // A dialog route is laid out at its content's hint or minimum size; the
  // rows alone hint at almost nothing.
  box->setMinimumSize(std::max(360, context_.navigator().width() / 3), 40 + 60 * static_cast<int>(dvrs_.size()));
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = QStringLiteral("plex_dvr_picker");
  options.barrierColor = QColor(0, 0, 0, 138);
  context_.navigator().push(box, options);
  // Queued so that the row asks for focus after the dialog has been pushed.
  QMetaObject::invokeMethod(box, [node = QPointer<toolkit::FocusNode>(current)] {
    if (node) node->requestFocus();
  }, Qt::QueuedConnection);
}

void PlexLiveTvPage::openSheet(const plex::PlexChannel& channel) {
  QPointer<PlexLiveTvPage> self(this);
  // The play callback is needed to construct the sheet, yet must find the sheet to close it. This
  // shared holder starts empty and is filled once the sheet exists.
  auto guard = std::make_shared<QPointer<QWidget>>();
  auto* sheet = new PlexChannelSheet(context_, channel, request_.service, request_.server,
                                     dvrId_.isEmpty() ? std::nullopt : std::optional<QString>(dvrId_),
                                     [self, guard, channel] {
                                       if (*guard) {
                                         toolkit::Route* route = toolkit::Route::of(*guard);
                                         if (route && route->isActive() && route->navigator())
                                           route->navigator()->removeRoute(route);
                                       }
                                       if (self) self->playChannel(channel);
                                     });
  *guard = sheet;
  sheet->setMinimumSize(std::max(480, context_.navigator().width() / 2),
                        std::max(320, context_.navigator().height() * 3 / 4));
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = QStringLiteral("plex_channel_sheet");
  options.barrierColor = QColor(0, 0, 0, 138);
  context_.navigator().push(sheet, options);
  QMetaObject::invokeMethod(sheet, [node = QPointer<toolkit::FocusNode>(sheet->playNode())] {
    // Focus is left alone if the play node already has it by then.
    if (node && !node->hasFocus()) node->requestFocus();
  }, Qt::QueuedConnection);
}

// Keeps the list ordered from oldest to newest with at most 50 entries. Playing B again in A, B, C
// gives A, C, B; a 51st channel pushes out the first.
void rememberPlexChannel(QList<catalog::XChannelHistory>& history, const catalog::XChannelHistory& entry) {
  // The same channel of the same server and tuner: its entry moves to the
  // end. Provider names vary ("<name> · Plex"), so they decide nothing.
  for (qsizetype i = 0; i < history.size(); ++i) {
    if (history[i].channel.streamId == entry.channel.streamId &&
        history[i].channel.categoryId == entry.channel.categoryId) {
      history.removeAt(i);
      break;
    }
  }
  history.append(entry);
  while (history.size() > 50) history.removeFirst();
}

// Starts a channel in three steps: get the stream, hand it to the playback controller, then close
// the page and record the history. The callbacks keep a plain pointer to the window context, which
// therefore has to outlive them.
void PlexLiveTvPage::playChannel(const plex::PlexChannel& channel) {
  toolkit::WindowContext* window = &context_;
  if (dvrId_.isEmpty()) {
    window->messageBar().showMessage(QStringLiteral("No DVR/tuner available to play this channel."));
    return;
  }
  QPointer<PlexLiveTvPage> self(this);
  std::shared_ptr<PlexService> service = request_.service;
  const plex::PlexServer server = request_.server;
  const QString provider = request_.providerName, dvr = dvrId_;
  // The identifier stands in when the channel has no key.
  const QString key = channel.key.value_or(channel.channelIdentifier);
  service->saveLastServerId(server.clientIdentifier);
  showToastShort(window, "Loading " + channel.title + QString::fromUtf8("\u2026"));
  // Shared by both steps. A failure is always logged, but the message appears only while the page
  // still exists.
  auto failed = [self, window, channel](const plex::FutureError& e) {
    const QString text = "Failed to start " + channel.title + ": " + plex::errorText(e);
    logW("[plex_live] " + text);
    if (self) window->messageBar().showMessage(text);
  };
  service->repository().playLiveTvChannel(server, key, dvr).then(nullptr,
      [self, window, channel, dvr, provider, server, service, failed](const plex::PlexStream& stream) {
        PlexLiveTvPlaybackController::of(*window)
            .play(channel, dvr, provider, server, service, stream)
            .then(nullptr, [self, window, channel, dvr, provider, server](const plex::Done&) {
              // The page is opaque: it goes once the channel plays, so the video shows.
              if (self) {
                // Unlike Back, this does not require the route to be active. It is queued so that
                // the page is removed after this callback has returned, and self is tested again
                // because the page may go before then.
                QMetaObject::invokeMethod(self, [self] {
                  toolkit::Route* route = self ? toolkit::Route::of(self) : nullptr;
                  if (route && route->navigator()) route->navigator()->removeRoute(route);
                }, Qt::QueuedConnection);
              }
              // The history entry names the server and DVR in its category
              // id, so a restart finds the same channel again.
              const catalog::XChannelHistory entry = PlexLiveTvPlaybackController::historyEntry(
                  channel, provider, server.clientIdentifier, dvr, window->clock().epochMillis());
              // The list in memory is updated first, so the channel is remembered there even if no
              // manager exists or storing the entry fails.
              rememberPlexChannel(globals(*window).channelHistory, entry);
              if (WatchHistoryManager* history = window->service<WatchHistoryService>().manager()) {
                history->addChannelHistory(entry.providerName, entry.categoryIndex, entry.channel.toJson())
                    .then(nullptr, [](const int64_t&) {}, [](const plex::FutureError& e) {
                      plexDebug("[PlexLiveTvPanel] Failed to record history: " + plex::errorText(e));
                    });
              }
            }, failed);
      }, failed);
}

void PlexLiveTvPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Fills the whole page; the scroll area is styled transparent, so this colour shows behind the
  // tiles.
  p.fillRect(rect(), context_.theme().colors().backgroundColor);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(22);
  f.setBold(true);
  p.setFont(f);
  // The title spans 16 to 56 and the reload bar 68 to 71, both within the layout's top margin of
  // 72, so no child widget covers them.
  p.drawText(QRect(48, 16, width() - 96, 40), Qt::AlignLeft | Qt::AlignVCenter,
             request_.providerName + QStringLiteral(" \u00B7 Live TV"));
  if (loading_ && !channels_.isEmpty()) {
    // A reload under way over the shown grid: a thin bar across its top.
    p.fillRect(QRect(48, 68, width() - 96, 3), kPrimary);
  }
}

}  // namespace app
