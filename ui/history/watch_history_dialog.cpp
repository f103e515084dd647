/*
 * Shows three painted rows of watched items and turns a pick into playback or a details page.
 * Loading is one chain of futures, from channels through recent items to guide titles, which fills
 * the lists the rows paint from. Keys move one shared selection, while a mouse click names its
 * card directly; both end in launchEntry(). Movies and series then need asynchronous lookups,
 * during which launching_ blocks a second pick until the page reports a miss or gives way to the
 * details page. Callbacks that touch the page hold a QPointer, since it can be closed before an
 * answer arrives.
 */
#include "history/watch_history_dialog.h"

#include <functional>

#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/catalog_client.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "catalog/channel_provider_label.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "ports/screen_hooks.h"
#include "state/globals.h"
#include "stores/native_content_store.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "theme/fonts.h"
#include "utils/details_unavailable.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
namespace wh = watch_history;

namespace {
constexpr int kCardWidth = 180;
// Distance between the left edges of two neighbouring cards: the 180 px card and a 16 px gap.
// Painting, hit testing and scrolling all rely on it. At offset 0, the third card starts at 4 + 2
// * 196 = 396.
constexpr int kCardStep = 196;
constexpr int kRowHeight = 180;
const QString kTag = QStringLiteral("WatchHistoryDialog: ");

void log(const QString& text) { logI(kTag + text); }

// What each card's bar shows, for a reader of the log who cannot see the page.
// `shown` is the name a card shows for a title of a provider.
void logCards(const QList<catalog::XChannelHistory>& channels, const QList<MovieWatchHistoryItem>& movies,
              const QList<EpisodeWatchHistoryItem>& series,
              const std::function<QString(const QString&, const QString&)>& shown) {
  // A share of 0.42 is logged as "42%". A missing share gives "none", which keeps a card without a
  // bar apart from one at 0%.
  const auto bar = [](std::optional<double> share) {
    return share ? QString::number(*share * 100.0, 'f', 0) + QLatin1Char('%') : QStringLiteral("none");
  };
  for (const MovieWatchHistoryItem& movie : movies) {
    log(QStringLiteral("Card: movie '%1' at %2 ms, bar %3%4")
            .arg(shown(movie.title, movie.providerName))
            .arg(movie.progressMs)
            .arg(bar(wh::progressShare(movie.progressMs, false, movie.durationMs)))
            .arg(movie.watched ? QStringLiteral(", watched") : QString()));
  }
  for (const EpisodeWatchHistoryItem& episode : series) {
    log(QStringLiteral("Card: series '%1' S%2E%3 at %4 ms, bar %5%6")
            .arg(shown(episode.seriesTitle, episode.providerName))
            .arg(episode.seasonNumber)
            .arg(episode.episodeNumber)
            .arg(episode.progressMs)
            .arg(bar(wh::progressShare(episode.progressMs, true, episode.durationMs)))
            .arg(episode.watched ? QStringLiteral(", watched") : QString()));
  }
  for (const catalog::XChannelHistory& channel : channels) {
    log(QStringLiteral("Card: channel '%1' of '%2', category %3")
            .arg(shown(channel.channel.name, channel.providerName), channel.providerName, channel.categoryIndex));
  }
}
}  // namespace

// A port that is already set stays as it is. The lambdas look their service up at each call and
// keep just the window pointer, so the window must outlive every copy of these ports.
void WatchHistoryPorts::ensureDefaults(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  if (!manager) manager = [window] { return window->service<WatchHistoryService>().manager(); };
  if (!searchVod) searchVod = [window](const QString& text) { return catalog::CatalogClient::instance(*window).searchVod(text); };
  if (!searchSeries) {
    searchSeries = [window](const QString& text) { return catalog::CatalogClient::instance(*window).searchSeries(text); };
  }
  if (!epgWindow) {
    epgWindow = [window](const QString& id, const QDateTime& from, const QDateTime& to) {
      return catalog::CatalogClient::instance(*window).fetchEpgWindowByEpgChannelId(id, from, to);
    };
  }
  if (!findSeriesId) {
    findSeriesId = [window](const QString& provider, const QString& name) {
      // Joins two lookups, provider name to id and then series name within that provider, into one
      // future. An invalid provider id and a store error both complete it with nullopt, so the
      // caller sees a plain miss and can go on to its next provider.
      toolkit::Promise<std::optional<QString>> answer;
      catalog::CatalogClient::instance(*window).getProviderId(provider).then(
          nullptr, [window, name, answer](const catalog::CatalogResult<catalog::ProviderId>& id) {
            if (!id.hasValue() || !id.value().isValid()) return answer.complete(std::nullopt);
            NativeContentStore::instance(*window)
                .findSeriesIdByName(id.value().value(), name)
                .then(nullptr, [answer](const std::optional<QString>& found) { answer.complete(found); },
                      [answer](const FutureError&) { answer.complete(std::nullopt); });
          });
      return answer.future();
    };
  }
  if (!launchChannel) {
    launchChannel = [window](const ChannelLaunch& c) {
      // The hook is read at launch time, so one that is set after these defaults were filled is
      // still used. Without a hook nothing starts and nothing is reported.
      if (auto& hooks = window->service<ScreenHooks>(); hooks.launchChannel) hooks.launchChannel(c);
    };
  }
  if (!openDetails) {
    openDetails = [window](const QString& route, const QVariantMap& arguments) {
      if (window->navigator().pushNamed(route, arguments)) return;
      // The page could not be made from the stored record: say so, and stay.
      const QString title = arguments.value("item").toJsonObject().value("name").toString();
      logW("WatchHistoryDialog: no details page for " + route + " " + title);
      // The toast belongs to the window and not to the history page, because that page has
      // normally been popped before this port is called.
      showToastLong(window, detailsUnavailableText(title));
    };
  }
}

// One horizontal row of cards, painted; its own horizontal offset.
class WatchHistoryDialog::Row : public QWidget {
 public:
  Row(WatchHistoryDialog* page, int section) : page_(page), section_(section) {
    setObjectName(QStringLiteral("HistoryRow%1").arg(section));
    setFixedHeight(kRowHeight + 24);
  }
  int count() const {
    if (section_ == 0) return static_cast<int>(page_->channels_.size());
    if (section_ == 1) return static_cast<int>(page_->movies_.size());
    return static_cast<int>(page_->series_.size());
  }
  void scrollTo(int item) {
    const int n = count();
    // The largest offset puts the last card's right edge on the row's right edge; the 16 taken off
    // is the gap after that card. Ten cards in a 1000 px row give 4 + 1960 - 16 - 1000 = 948. When
    // all cards fit, the result is 0 and the row stays at its start.
    const double maxOffset = std::max(0.0, 4.0 + n * kCardStep - 16.0 - width());
    const double target = std::clamp(wh::rowOffset(item, n, width()), 0.0, maxOffset);
    // Small corrections are dropped: from offset 400 a target of 408 changes nothing, while 411
    // moves the row.
    if (std::abs(target - offset) > 10) offset = static_cast<int>(target);
    update();
  }
  int offset = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Reverses the layout used in paintEvent(): at offset 0, x = 200 gives 196 / 196 = 1, the
    // second card, whose left edge is there. The gap to the right of a card counts as part of it.
    // The first 4 px give card 0 as well, because integer division rounds toward zero.
    const int i = (static_cast<int>(event->position().x()) + offset - 4) / kCardStep;
    if (i < 0 || i >= count()) return;
    // The click leaves selection_ alone, so the highlight stays where the keys put it.
    page_->launchEntry(section_, i);
  }
  // Reads the page's lists afresh at each paint. The row keeps no card data of its own, so
  // update() is enough after the lists or the selection change.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto* window = toolkit::WindowContext::of(this);
    const QColor accent = window ? window->theme().colors().primaryColor : QColor(0x21, 0x96, 0xf3);
    const int n = count();
    if (n == 0) {
      static const QString first[3] = {"No TV channels in history", "No movies in history", "No series in history"};
      static const QString second[3] = {"Watch some channels to see them here", "Watch some movies to see them here",
                                        "Watch some series to see them here"};
      toolkit::paintIcon(p, QRectF(0, 30, width(), 48), watch_history::emptySectionIcon(section_), QColor(255, 255, 255, 120), 48);
      p.setPen(QColor(255, 255, 255, 160));
      p.setFont(toolkit::textFont(14));
      p.drawText(QRect(0, 90, width(), 44), Qt::AlignHCenter | Qt::AlignTop, first[section_] + "\n" + second[section_]);
      return;
    }
    const wh::Selection sel = page_->selection_;
    for (int i = 0; i < n; ++i) {
      const int x = 4 + i * kCardStep - offset;
      // Skips cards that lie wholly outside the row. At offset 400, card 1 spans -200 to -20 and
      // is skipped, while card 2 spans -4 to 176 and is drawn.
      if (x > width() || x + kCardWidth < 0) continue;
      const bool selected = sel.section == section_ && sel.item == i;
      const QRectF box(x, 0, kCardWidth, 120);
      p.setPen(selected ? QPen(accent, 2) : Qt::NoPen);
      p.setBrush(QColor(48, 48, 48));
      // Drawn 1 px inward because the 2 px selection outline is centred on the edge; at the full
      // box its upper half would be cut off at the top of the row.
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
      toolkit::paintIcon(p, box, watch_history::cardPlaceholderIcon(section_), QColor(255, 255, 255, 150), 48);
      QString name;
      QString subtitle;
      const std::optional<double> share = page_->progressShareOf(section_, i);
      if (section_ == 0) {
        const auto& c = page_->channels_[i].channel;
        name = page_->nameWithProvider(c.name, page_->channels_[i].providerName);
        subtitle = page_->channelSubtitle(c);
      } else if (section_ == 1) {
        const auto& m = page_->movies_[i];
        name = page_->nameWithProvider(m.title, m.providerName);
        subtitle = m.year ? QStringLiteral("Movie (%1)").arg(*m.year) : QStringLiteral("Movie");
      } else {
        const auto& e = page_->series_[i];
        name = page_->nameWithProvider(e.seriesTitle, e.providerName);
        subtitle = QStringLiteral("TV Series");
      }
      p.setPen(Qt::white);
      p.setFont(toolkit::textFont(14, selected ? QFont::Bold : QFont::Normal));
      p.drawText(QRect(x, 128, kCardWidth, 20), Qt::AlignHCenter | Qt::AlignVCenter,
                 p.fontMetrics().elidedText(name, Qt::ElideRight, kCardWidth));
      if (!subtitle.isEmpty()) {
        p.setPen(QColor(255, 255, 255, 170));
        p.setFont(toolkit::textFont(12));
        p.drawText(QRect(x, 148, kCardWidth, 16), Qt::AlignHCenter | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(subtitle, Qt::ElideRight, kCardWidth));
      }
      // The pale track spans the whole card and the accent part lies over it: a share of 0.25
      // fills 45 of the 180 px. A share of 0 still shows the empty track, whereas no share draws
      // nothing.
      if (share) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 50));
        p.drawRect(QRectF(x, 168, kCardWidth, 4));
        p.setBrush(accent);
        p.drawRect(QRectF(x, 168, kCardWidth * *share, 4));
      }
    }
  }

 private:
  WatchHistoryDialog* page_;
  int section_;
};

WatchHistoryDialog::WatchHistoryDialog(toolkit::WindowContext& context, WatchHistoryPorts ports, QWidget* parent)
    : toolkit::View(parent), context_(context), ports_(std::move(ports)) {
  // Ports given by the caller win and the window's set fills the gaps. This has to come before
  // loadWatchHistory(), which already uses the manager port.
  takeEmptyMembersFrom(ports_, context_.service<WatchHistoryPorts>());
  setObjectName(QStringLiteral("WatchHistoryDialog"));
  // The window's page layer lies over the video: without its own background
  // the playing picture shows through the rows.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#WatchHistoryDialog { background: black; }"));
  scope_ = new toolkit::FocusScope(this, QStringLiteral("WatchHistoryScope"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  toolkit::Navigator* navigator = &context_.navigator();
  column->addWidget(buildSmallAppBarHeader(this, QColor(0, 0, 0, 222), 0xe889, [navigator] { navigator->maybePop(); },
                                           QStringLiteral("Watch History")));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("WatchHistoryScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* body = new QWidget(scroll_);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(16, 16, 16, 16);
  sections->setSpacing(0);
  // The loop index is the section number used throughout the page: 0 for channels, 1 for movies, 2
  // for series. Each row gets it to choose its list.
  for (int s = 0; s < 3; ++s) {
    titles_[s] = new QLabel(body);
    titles_[s]->setObjectName(QStringLiteral("HistoryTitle%1").arg(s));
    sections->addWidget(titles_[s]);
    sections->addSpacing(12);
    rows_[s] = new Row(this, s);
    sections->addWidget(rows_[s]);
    sections->addSpacing(s < 2 ? 24 : 16);
  }
  sections->addStretch(1);
  scroll_->setWidget(body);
  column->addWidget(scroll_, 1);
  // One focus node stands for all the cards. The rows take no focus themselves; selection_ tells
  // which card is current.
  main_node_ = new toolkit::FocusNode(scroll_, QStringLiteral("WatchHistoryMain"));
  main_node_->setAutofocus(true);
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return handleKey(event); });
  // Needs titles_ and rows_ from the loop above. At this point the lists are empty, so the titles
  // first show a count of 0.
  rebuild();
  loadWatchHistory();
  addPostFrameCallback([this] { main_node_->requestFocus(); });
}

// Called here because this class's members still exist; by the time the base class's destructor
// runs they are gone.
WatchHistoryDialog::~WatchHistoryDialog() { beginDispose(); }

QString WatchHistoryDialog::sectionTitle(int section) const {
  if (section == 0) return QStringLiteral("TV Channels (%1)").arg(channels_.size());
  if (section == 1) return QStringLiteral("Movies (%1)").arg(movies_.size());
  return QStringLiteral("TV Series (%1)").arg(series_.size());
}

// Channels, and indexes outside the lists, give nullopt, so callers need not check the range
// first. The flag passed on is false for a movie and true for an episode.
std::optional<double> WatchHistoryDialog::progressShareOf(int section, int item) const {
  if (section == 1 && item >= 0 && item < movies_.size())
    return wh::progressShare(movies_[item].progressMs, false, movies_[item].durationMs);
  if (section == 2 && item >= 0 && item < series_.size())
    return wh::progressShare(series_[item].progressMs, true, series_[item].durationMs);
  return std::nullopt;
}

// Two providers' copies of one channel, movie or series are told apart by
// their provider, and so is a card of a provider that has been removed.
QString WatchHistoryDialog::nameWithProvider(const QString& name, const QString& provider) const {
  catalog::CatalogWindow* window = globals(context_).catalog;
  // A provider counts as removed only when there is a catalog to ask. With no catalog window or an
  // empty provider name, the overload that takes the context builds the name.
  const bool removed = window && !provider.isEmpty() && !window->service().provider(provider);
  return removed ? catalog::channelNameWithProvider(name, provider, 2)
                 : catalog::channelNameWithProvider(context_, name, provider);
}

QString WatchHistoryDialog::channelSubtitle(const catalog::XChannel& channel) const {
  if (channel.epgChannelId.isEmpty()) return {};
  const QString title = epg_titles_.value(channel.epgChannelId);
  // A guide title equal to the channel's name would only repeat the line above it, so it is
  // dropped. An id without a loaded title yields an empty value and therefore no subtitle either.
  return title.isEmpty() || title == channel.name ? QString() : title;
}

int WatchHistoryDialog::pageOffset() const { return scroll_->verticalScrollBar()->value(); }
int WatchHistoryDialog::rowOffset(int section) const { return rows_[section]->offset; }

// Refreshes what depends on the counts and the selection: the title texts, the accent colour on
// the selected section's title and the painting of the rows. The row widgets themselves are kept,
// and with them their horizontal offsets.
void WatchHistoryDialog::rebuild() {
  auto* window = toolkit::WindowContext::of(this);
  const QColor accent = window ? window->theme().colors().primaryColor : QColor(0x21, 0x96, 0xf3);
  for (int s = 0; s < 3; ++s) {
    titles_[s]->setText(sectionTitle(s));
    const QColor ink = s == selection_.section ? accent : QColor(Qt::white);
    titles_[s]->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: bold;").arg(ink.name()));
    rows_[s]->update();
  }
}

// Each stage starts from the callback of the one before it. An error from the manager's
// initialization, the channel history or the recent items is logged and ends the chain with
// loaded_ still false. The manager is captured as a plain pointer, so it must live until the chain
// has finished with it.
void WatchHistoryDialog::loadWatchHistory() {
  WatchHistoryManager* manager = ports_.manager ? ports_.manager() : nullptr;
  if (!manager) {
    logE(kTag + QStringLiteral("Error loading watch history: no history manager"));
    return;
  }
  QPointer<WatchHistoryDialog> self(this);
  auto failed = [](const FutureError& error) {
    logE(kTag + QStringLiteral("Error loading watch history: ") + QString::fromStdString(error.message));
  };
  manager->initialize().then(
      this,
      [self, manager, failed](const Done&) {
        if (!self) return;
        manager->getChannelHistory().then(
            self.data(),
            [self, manager, failed](const QVector<QVariantMap>& maps) {
              if (!self) return;
              QSet<QString> seen;
              for (const QVariantMap& map : maps) {
                const catalog::XChannelHistory entry = catalog::XChannelHistory::fromJson(QJsonObject::fromVariantMap(map));
                // Provider, stream id and name together identify a channel, as in "A/12/News".
                // When the key comes up again the entry is skipped, so the first one, which is the
                // newest, keeps its place. The same channel from provider B has a different key
                // and gets its own card.
                const QString key = entry.providerName + QLatin1Char('/') + QString::number(entry.channel.streamId) +
                                    QLatin1Char('/') + entry.channel.name;
                if (seen.contains(key)) continue;
                seen.insert(key);
                self->channels_ << entry;
              }
              manager->getRecentItems().then(
                  self.data(),
                  [self](const QVector<std::shared_ptr<WatchHistoryItem>>& items) {
                    if (!self) return;
                    QList<MovieWatchHistoryItem> movies;
                    QList<EpisodeWatchHistoryItem> episodes;
                    for (const auto& item : items) {
                      // The recent items mix movies and episodes, so the dynamic type sorts them;
                      // an item of neither type is left out. The lists take copies and do not
                      // depend on the manager's objects afterwards.
                      if (auto* m = dynamic_cast<MovieWatchHistoryItem*>(item.get())) movies << *m;
                      if (auto* e = dynamic_cast<EpisodeWatchHistoryItem*>(item.get())) episodes << *e;
                    }
                    for (const auto& e : episodes) {
                      log(QStringLiteral("Original title: '%1' -> Cleaned: '%2' -> Provider: '%3' -> Normalized: "
                                         "'%4' -> Key: '%5'")
                              .arg(e.seriesTitle, wh::cleanSeriesTitle(e.seriesTitle), e.providerName,
                                   wh::normalisedProvider(e.providerName), wh::seriesKey(e)));
                    }
                    self->movies_ = wh::moviesNewestFirst(movies);
                    self->series_ = wh::latestEpisodePerSeries(episodes);
                    log(QStringLiteral("Final series history count: %1").arg(self->series_.size()));
                    logCards(self->channels_, self->movies_, self->series_,
                             [&self](const QString& name, const QString& provider) {
                               return self->nameWithProvider(name, provider);
                             });
                    // The page is refreshed after the guide titles are in, so one refresh covers
                    // cards and subtitles. Requests answered with a failure count as finished too,
                    // so a missing guide does not hold the page back.
                    self->preloadEpgTitles().then(self.data(), [self](const Done&) {
                      if (!self) return;
                      self->setState([self] { self->loaded_ = true; });
                    });
                  },
                  failed);
            },
            failed);
      },
      failed);
}

// Asks for each guide id once, leaving out empty ids and those already in epg_titles_. The
// returned future carries no titles: they go straight into epg_titles_, where channelSubtitle()
// finds them.
Future<Done> WatchHistoryDialog::preloadEpgTitles() {
  if (!ports_.epgWindow) return Future<Done>::ready({});
  QStringList ids;
  for (const auto& entry : channels_) {
    const QString& id = entry.channel.epgChannelId;
    if (!id.isEmpty() && !ids.contains(id) && !epg_titles_.contains(id)) ids << id;
  }
  const QDateTime now = QDateTime::currentDateTime();
  // One moment is taken for all requests, so every channel is judged against the same time. At
  // 20:00 the window asked for runs from 18:00 to midnight.
  const qint64 nowSecs = now.toSecsSinceEpoch();
  QList<Future<Done>> pending;
  // One guide window per id; the client batches questions of one window.
  toolkit::Promise<Done> all;
  // Shared by the callbacks, which can run after this function has returned. Each answer takes one
  // off and the last completes the future. With no ids there would be no callback to do that,
  // hence the ready future below.
  auto left = std::make_shared<int>(static_cast<int>(ids.size()));
  if (*left == 0) return Future<Done>::ready({});
  QPointer<WatchHistoryDialog> self(this);
  for (const QString& id : ids) {
    ports_.epgWindow(id, now.addSecs(-7200), now.addSecs(4 * 3600))
        .then(this, [self, id, nowSecs, left, all](const catalog::CatalogResult<QList<catalog::EpgEventDto>>& answer) {
          if (self && answer.hasValue() && !answer.value().isEmpty()) {
            const QList<catalog::EpgEventDto>& events = answer.value();
            // The first event is the fallback, replaced by the one on air if there is one. The
            // start is inclusive and the end exclusive: at 20:00 a programme from 19:00 to 20:00
            // is passed over for the one from 20:00 to 21:00.
            const catalog::EpgEventDto* pick = &events.first();
            for (const auto& e : events) {
              if (e.startSecs() <= nowSecs && e.endSecs() > nowSecs) {
                pick = &e;
                break;
              }
            }
            if (!pick->title.isEmpty()) self->epg_titles_.insert(id, pick->title);
          } else if (answer.isFailure()) {
            logE(kTag + QStringLiteral("Error fetching catalog EPG for ") + id + QStringLiteral(": ") + answer.error());
          }
          // Counted for titles, empty answers and failures alike. Leaving one out would keep the
          // future pending, and loaded_ would stay false.
          if (--*left == 0) all.complete(Done{});
        });
  }
  return all.future();
}

toolkit::KeyResult WatchHistoryDialog::handleKey(const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
  if (toolkit::isBackKey(event.key)) {
    context_.navigator().maybePop();
    return toolkit::KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    launchSelected();
    return toolkit::KeyResult::Handled;
  }
  switch (event.key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // The counts are taken at each key press because the lists fill while the page is already
      // open.
      const int counts[3] = {static_cast<int>(channels_.size()), static_cast<int>(movies_.size()),
                             static_cast<int>(series_.size())};
      const wh::Selection next = wh::moveSelection(selection_, event.key, counts);
      if (next != selection_) {
        selection_ = next;
        rebuild();
        scrollToSelection();
      }
      // An arrow key is consumed even when the selection stays where it is, so it is not passed on
      // as unused.
      return toolkit::KeyResult::Handled;
    }
    default: return toolkit::KeyResult::Ignored;
  }
}

void WatchHistoryDialog::scrollToSelection() {
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The section's offset can lie beyond what the page is able to scroll, so it is held within the
  // bar's range. As in the rows, a difference of 10 px or less is left alone to avoid tiny jumps.
  const int target = std::clamp(static_cast<int>(wh::sectionOffset(selection_.section)), 0, bar->maximum());
  if (std::abs(target - bar->value()) > 10) bar->setValue(target);
  rows_[selection_.section]->scrollTo(selection_.item);
}

void WatchHistoryDialog::launchSelected() { launchEntry(selection_.section, selection_.item); }

void WatchHistoryDialog::launchEntry(int section, int item) {
  // A lookup for an earlier pick is still running. Starting a second one could open two details
  // pages.
  if (launching_) return;
  // The range checks also cover a select key pressed on an empty row, which then does nothing.
  if (section == 0 && item >= 0 && item < channels_.size()) {
    // The launch record and the port are copied out before the page is closed: maybePop() can end
    // the page's life, and its members must not be read after that.
    const ChannelLaunch channel = ChannelLaunch::fromHistory(channels_[item]);
    auto launch = ports_.launchChannel;
    context_.navigator().maybePop();
    if (launch) launch(channel);
  } else if (section == 1 && item >= 0 && item < movies_.size()) {
    launchMovie(movies_[item]);
  } else if (section == 2 && item >= 0 && item < series_.size()) {
    launchSeries(series_[item]);
  }
}

// Ends a lookup without a result. Clearing launching_ matters because the page stays open and
// would otherwise ignore further picks.
void WatchHistoryDialog::notFound(const QString& text) {
  launching_ = false;
  log(text);
  context_.messageBar().showMessage(text);
}

void WatchHistoryDialog::replaceWithDetails(const QString& route, const QVariantMap& arguments) {
  launching_ = false;
  toolkit::WindowContext* window = &context_;
  // Whatever is needed after the pop is taken into locals first, since popping can delete this
  // page.
  auto open = ports_.openDetails;
  toolkit::Navigator& navigator = context_.navigator();
  // The page goes first; the details page takes its place.
  if (navigator.current() && navigator.current()->content() == this) navigator.pop();
  if (open) open(route, arguments);
  (void)window;
}

void WatchHistoryDialog::launchMovie(const MovieWatchHistoryItem& entry) {
  log(QStringLiteral("Looking for movie stream - title: '%1', provider: '%2', movieId: %3")
          .arg(entry.title, entry.providerName, entry.movieId ? QString::number(*entry.movieId) : QStringLiteral("null")));
  if (!ports_.searchVod) return notFound(QStringLiteral("Movie \"%1\" not found").arg(entry.title));
  launching_ = true;
  QPointer<WatchHistoryDialog> self(this);
  // The callback holds its own copy of the entry, because the reference passed in points into
  // movies_ and may no longer be valid when the answer comes.
  ports_.searchVod(entry.title).then(this, [self, entry](const catalog::CatalogResult<QList<catalog::VodSummaryDto>>& r) {
    if (!self) return;
    log(QStringLiteral("searchVod returned %1 candidates for '%2'").arg(r.value().size()).arg(entry.title));
    const wh::MovieCandidate best = wh::bestMovieCandidate(entry, r.value());
    if (!best.found) {
      log(QStringLiteral("Movie stream not found for: %1 in provider: %2 (catalog-backed search)")
              .arg(entry.title, entry.providerName));
      return self->notFound(QStringLiteral("Movie \"%1\" not found").arg(entry.title));
    }
    const catalog::XStream stream = wh::movieStreamOf(*best.found);
    log(QStringLiteral("Launching StreamDetails for movie: ") + stream.name);
    // The item is the catalog's record of the movie, while the provider name is the one stored in
    // the history entry.
    self->replaceWithDetails(QStringLiteral("/stream_details"),
                             {{"item", stream.toJson()}, {"providerName", entry.providerName}});
  });
}

// The lookup makes two passes over the same provider list, and the first match ends it. With
// providers A and B the order is: search A, search B, store A, store B, then the not-found
// message. launching_ stays set all the way and is cleared by notFound() or replaceWithDetails().
void WatchHistoryDialog::launchSeries(const EpisodeWatchHistoryItem& entry) {
  log(QStringLiteral("Looking for series - Original: '%1' -> Cleaned: '%2' -> Provider: '%3'")
          .arg(entry.seriesTitle, wh::cleanSeriesTitle(entry.seriesTitle), entry.providerName));
  launching_ = true;
  trySeriesProviders(entry, wh::seriesProviders(entry.providerName));
}

// Takes one provider off its own copy of the list and calls itself with the rest from the
// callback, so the searches run one at a time and end when the list is empty. The fallback gets a
// new list because this one is used up by then. Without a search port the fallback starts at once.
void WatchHistoryDialog::trySeriesProviders(const EpisodeWatchHistoryItem& entry, QStringList providers) {
  if (providers.isEmpty() || !ports_.searchSeries) return trySeriesFallback(entry, wh::seriesProviders(entry.providerName));
  const QString provider = providers.takeFirst();
  log(QStringLiteral("Trying provider: '%1'").arg(provider));
  QPointer<WatchHistoryDialog> self(this);
  // The query holds only the cleaned title. The provider comes in afterwards, when matchSeries()
  // goes through the answer.
  ports_.searchSeries(wh::cleanSeriesTitle(entry.seriesTitle))
      .then(this, [self, entry, provider, providers](const catalog::CatalogResult<QList<catalog::SeriesSummaryDto>>& r) {
        if (!self) return;
        if (r.isFailure()) {
          logE(kTag + QStringLiteral("Error searching Series in catalog for provider '%1': %2").arg(provider, r.error()));
        }
        if (auto found = wh::matchSeries(entry.seriesTitle, provider, r.value())) {
          catalog::XSeriesInfo info = wh::seriesInfoOf(*found);
          log(QStringLiteral("Found series via CatalogIsolate: %1 (ID: %2) in provider: %3")
                  .arg(info.name, info.seriesId, provider));
          return self->openSeries(entry, info);
        }
        self->trySeriesProviders(entry, providers);
      });
}

// Works through the list like trySeriesProviders(), but asks for an id by exact provider and
// cleaned title. This is the last resort: an empty list or a missing port ends the whole lookup
// with the message to the user.
void WatchHistoryDialog::trySeriesFallback(const EpisodeWatchHistoryItem& entry, QStringList providers) {
  const QString cleaned = wh::cleanSeriesTitle(entry.seriesTitle);
  if (providers.isEmpty() || !ports_.findSeriesId) {
    log(QStringLiteral("Series not found for: %1 (cleaned: %2) in any provider (catalog-backed search)")
            .arg(entry.seriesTitle, cleaned));
    return notFound(QStringLiteral("Series \"%1\" not found").arg(entry.seriesTitle));
  }
  const QString provider = providers.takeFirst();
  QPointer<WatchHistoryDialog> self(this);
  // The content store knows series by name even when the search missed them.
  ports_.findSeriesId(provider, cleaned)
      .then(
          this,
          [self, entry, providers, cleaned](const std::optional<QString>& id) {
            if (!self) return;
            // An empty id is treated like no id, and the error handler below does the same for a
            // failed request: in each case the next provider gets its turn.
            if (!id || id->isEmpty()) return self->trySeriesFallback(entry, providers);
            // Only the name and the id are known on this path. The other fields, the category id
            // among them, keep their defaults and reach openSeries() that way.
            catalog::XSeriesInfo info;
            info.name = cleaned;
            info.seriesId = *id;
            self->openSeries(entry, info);
          },
          [self, entry, providers](const FutureError&) {
            if (self) self->trySeriesFallback(entry, providers);
          });
}

// The navigation state is written before replaceWithDetails(), so it is in place when the details
// page opens, and while this page still exists. Only the category's id is known here, so its name
// is stored as empty; that also clears a name left over from another category.
void WatchHistoryDialog::openSeries(const EpisodeWatchHistoryItem& entry, const catalog::XSeriesInfo& info) {
  NavigationService& nav = globals(context_).navigationService();
  nav.setCurrentProviderName(entry.providerName);
  nav.setCurrentCategoryIndex(info.categoryId);
  nav.setCurrentCategoryName(QString());
  nav.lastCategoryIdMap()[entry.providerName] = info.categoryId;
  nav.lastCategoryNameMap()[entry.providerName] = QString();
  nav.setLastListType(QStringLiteral("series"));
  log(QStringLiteral("Launching SeriesDetails for series: ") + entry.seriesTitle);
  replaceWithDetails(QStringLiteral("/series_details"),
                     {{"item", info.toJson()}, {"providerName", entry.providerName}});
}

}  // namespace app
