#include "plex/plex_live_tv_page.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "history/watch_history_manager.h"
#include "history/watch_history_service.h"
#include "plex/plex_channel_sheet.h"
#include "plex/plex_debug.h"
#include "plex/plex_live_tv_playback.h"
#include "plex/plex_service.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {
const QColor kPrimary(0xE5, 0xA0, 0x0D);

class PlexLiveRow : public QWidget {
 public:
  PlexLiveRow(const QString& name, const QString& text, std::function<void()> action, QWidget* parent)
      : QWidget(parent), text_(text) {
    setObjectName(name);
    setMinimumHeight(56);
    node_ = new toolkit::FocusNode(this, name);
    node_->setOnActivate(std::move(action));
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  }
  toolkit::FocusNode* node() const { return node_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (node_->hasPrimaryFocus()) {
      p.setPen(QPen(kPrimary, 2));
      p.setBrush(QColor(255, 255, 255, 31));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
  toolkit::FocusNode* node_;
};

QString rowText(const plex::PlexChannel& c) {
  return c.number ? *c.number + QStringLiteral("  ") + c.title : c.title;
}
}  // namespace

PlexLiveTvPage::PlexLiveTvPage(toolkit::WindowContext& context, PlexLiveTvRequest request, QWidget* parent)
    : toolkit::View(parent), context_(context), request_(std::move(request)) {
  setObjectName(QStringLiteral("PlexLiveTvPage"));
  scope_ = new toolkit::FocusScope(this, QStringLiteral("PlexLiveTvPage"));
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) {
    if (e.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(e.key)) return toolkit::KeyResult::Ignored;
    toolkit::Route* route = toolkit::Route::of(this);
    if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
    return toolkit::KeyResult::Handled;
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 80, 48, 24);
  rowsBox_ = new QWidget(this);
  auto* rows = new QVBoxLayout(rowsBox_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  layout->addWidget(rowsBox_);
  layout->addStretch(1);
  QPointer<PlexLiveTvPage> self(this);
  QMetaObject::invokeMethod(this, [self] {
    if (self) self->scope_->requestFocus();
  }, Qt::QueuedConnection);
  load();
}

PlexLiveTvPage::~PlexLiveTvPage() {
  beginDispose();
  if (request_.service && request_.service.use_count() == 1) request_.service->dispose();
}

void PlexLiveTvPage::load() {
  QPointer<PlexLiveTvPage> self(this);
  request_.service->listDvrs(request_.server).then(this, [self](const QList<plex::PlexDvr>& dvrs) {
    if (!self) return;
    if (dvrs.isEmpty()) {
      self->setState([&] {
        self->loading_ = false;
        self->error_ = QStringLiteral("No DVRs available");
      });
      return;
    }
    self->dvrs_ = dvrs;
    self->dvrId_ = dvrs.first().id;
    self->loadChannels();
  }, [self](const plex::FutureError& e) {
    if (!self) return;
    self->setState([&] {
      self->loading_ = false;
      self->error_ = plex::errorText(e);
    });
  });
}

void PlexLiveTvPage::selectDvr(const QString& dvrId) {
  if (dvrId == dvrId_) return;
  dvrId_ = dvrId;
  loadChannels();
}

void PlexLiveTvPage::loadChannels() {
  QPointer<PlexLiveTvPage> self(this);
  const int load = ++loads_;
  setState([this] {
    loading_ = true;
    error_.reset();
  });
  request_.service->repository().listLiveTvChannels(request_.server, dvrId_, false).then(
      this, [self, load](const QList<plex::PlexChannel>& channels) {
        // Only the last picked DVR's answer counts.
        if (!self || load != self->loads_) return;
        self->channels_ = channels;
        sortPlexChannels(self->channels_);
        self->loading_ = false;
        self->buildRows();
        self->update();
      },
      [self, load](const plex::FutureError& e) {
        if (!self || load != self->loads_) return;
        self->setState([&] {
          self->loading_ = false;
          self->channels_.clear();
          self->buildRows();
          self->error_ = plex::errorText(e);
        });
      });
}

void PlexLiveTvPage::buildRows() {
  auto* rows = static_cast<QVBoxLayout*>(rowsBox_->layout());
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QPointer<PlexLiveTvPage> self(this);
  toolkit::FocusNode* first = nullptr;
  QString dvrName;
  for (const plex::PlexDvr& d : dvrs_)
    if (d.id == dvrId_) dvrName = d.name;
  if (dvrs_.size() > 1) {
    auto* picker = new PlexLiveRow(QStringLiteral("PlexDvrPicker"), QStringLiteral("DVR: ") + dvrName +
                                                                         QStringLiteral("  \u25BE"),
                                   [self] { if (self) self->openDvrPicker(); }, rowsBox_);
    rows->addWidget(picker);
    picker->show();
  } else if (!dvrName.isEmpty()) {
    auto* name = new QLabel(QStringLiteral("\U0001F4E1  ") + dvrName, rowsBox_);
    name->setObjectName(QStringLiteral("PlexDvrName"));
    name->setStyleSheet(QStringLiteral("color: #bbb; font-size: 15px;"));
    rows->addWidget(name);
    name->show();
  }
  for (int i = 0; i < channels_.size(); ++i) {
    const plex::PlexChannel channel = channels_[i];
    auto* row = new PlexLiveRow(QStringLiteral("channel%1").arg(i), rowText(channel), [self, channel] {
      if (self) self->openSheet(channel);
    }, rowsBox_);
    rows->addWidget(row);
    row->show();
    if (!first) first = row->node();
  }
  if (first) first->requestFocus();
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
  QMetaObject::invokeMethod(box, [node = QPointer<toolkit::FocusNode>(current)] {
    if (node) node->requestFocus();
  }, Qt::QueuedConnection);
}

void PlexLiveTvPage::openSheet(const plex::PlexChannel& channel) {
  QPointer<PlexLiveTvPage> self(this);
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
    if (node && !node->hasFocus()) node->requestFocus();
  }, Qt::QueuedConnection);
}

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

void PlexLiveTvPage::playChannel(const plex::PlexChannel& channel) {
  QPointer<PlexLiveTvPage> self(this);
  std::shared_ptr<PlexService> service = request_.service;
  toolkit::WindowContext* window = &context_;
  const plex::PlexServer server = request_.server;
  const QString provider = request_.providerName, dvr = dvrId_;
  const QString key = channel.key.value_or(channel.channelIdentifier);
  service->repository().playLiveTvChannel(server, key, dvr).then(nullptr,
      [self, window, channel, dvr, provider, server, service](const plex::PlexStream& stream) {
        PlexLiveTvPlaybackController::of(*window)
            .play(channel, dvr, provider, server, service, stream)
            .then(nullptr, [self, window, channel, dvr, provider, server](const plex::Done&) {
              // The page is opaque: it goes once the channel plays, so the video shows.
              if (self) {
                QMetaObject::invokeMethod(self, [self] {
                  toolkit::Route* route = self ? toolkit::Route::of(self) : nullptr;
                  if (route && route->navigator()) route->navigator()->removeRoute(route);
                }, Qt::QueuedConnection);
              }
              // The history entry names the server and DVR in its category
              // id, so a restart finds the same channel again.
              const catalog::XChannelHistory entry = PlexLiveTvPlaybackController::historyEntry(
                  channel, provider, server.clientIdentifier, dvr, window->clock().epochMillis());
              rememberPlexChannel(globals(*window).channelHistory, entry);
              if (WatchHistoryManager* history = window->service<WatchHistoryService>().manager()) {
                history->addChannelHistory(entry.providerName, entry.categoryIndex, entry.channel.toJson())
                    .then(nullptr, [](const int64_t&) {}, [](const plex::FutureError& e) {
                      plexDebug("[PlexLiveTvPanel] Failed to record history: " + plex::errorText(e));
                    });
              }
            }, [window](const plex::FutureError& e) {
              logW("[plex_live] start failed: " + plex::errorText(e));
              showToastShort(window, QStringLiteral("Failed to start channel"));
            });
      },
      [window](const plex::FutureError& e) {
        logW("[plex_live] tune failed: " + plex::errorText(e));
        showToastShort(window, QStringLiteral("Failed to tune channel"));
      });
}

void PlexLiveTvPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), context_.theme().colors().backgroundColor);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(22);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(48, 16, width() - 96, 40), Qt::AlignLeft | Qt::AlignVCenter,
             request_.providerName + QStringLiteral(" \u00B7 Live TV"));
  f.setBold(false);
  f.setPixelSize(18);
  p.setFont(f);
  if (loading_) p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Loading channels..."));
  else if (error_) p.drawText(rect(), Qt::AlignCenter, *error_);
  else if (channels_.isEmpty()) p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No channels available"));
}

}  // namespace app
