/*
 * Shows one movie's details with buttons to play, download, mark as watched and start over. The
 * constructor builds the widgets once and starts three independent loads: the catalogue details,
 * the saved position and the history entry. Each stores its result through setState, and rebuild
 * carries the fields over to the buttons and the content area, so the answers may come in any
 * order. Writes to the history are followed by a new read of the entry. Starting playback first
 * fills the window's playback globals, then takes the page away and launches on a later turn from
 * copied values.
 */
#include "details/stream_details.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalog/catalog_client.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "constants/app_strings.h"
#include "details/detail_elements.h"
#include "details/details_services.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "state/globals.h"
#include "stores/watch_history_manager.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "utils/value_conversions.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"

namespace app::details {

using toolkit::KeyResult;

namespace {

// Plain text keeps a message with angle brackets from being read as markup. The palette is changed
// on a copy, so it has to be set back on the label.
QLabel* centredGrey(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  label->setPalette(palette);
  return label;
}

// Pops the top route and the one beneath it (never the root), then runs
// `then` on a later turn, when both routes are gone.
void popTwiceThen(toolkit::WindowContext& context, std::function<void()> then) {
  toolkit::Navigator& navigator = context.navigator();
  // canPop is asked before each pop, so with a single route above the root only that one goes.
  for (int i = 0; i < 2 && navigator.canPop(); ++i) navigator.pop();
  // The navigator is the context object, so the queued call is dropped if it is destroyed first.
  // The callback runs after the page has left the stack, so it must carry its own copies of what
  // it needs.
  QMetaObject::invokeMethod(&navigator, std::move(then), Qt::QueuedConnection);
}

}  // namespace

StreamDetails::StreamDetails(toolkit::WindowContext& context, catalog::XStream stream, QString providerName,
                             QWidget* parent)
    : toolkit::View(parent), context_(context), stream_(std::move(stream)), providerName_(std::move(providerName)) {
  setObjectName("StreamDetails");
  scroll_ = std::make_unique<toolkit::ScrollController>(context_.clock(), context_.animations());
  page_node_ = new toolkit::FocusScope(this, "StreamDetailsPage");
  page_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return onKey(e); });

  auto* options = new QToolButton;
  options->setObjectName("OptionsButton");
  options->setAutoRaise(true);
  options->setFont(toolkit::iconFont(24));
  options->setText(toolkit::iconText(icons::kMoreVert));
  options->setStyleSheet("QToolButton { color: white; border: none; }");
  options_node_ = new toolkit::FocusNode(options, "OptionsButton");
  connect(options, &QToolButton::clicked, this, [this] {
    // The hook is looked up at each click, so one filled in after the page was built still works.
    // Its callbacks hold a QPointer because the menu can outlast the page.
    auto& menu = DetailsServices::of(context_).showWatchOptionsMenu;
    if (!menu) return;  // the watch-options menu is not part of this window yet
    QPointer<StreamDetails> self(this);
    menu(
        historyItem_, [self](bool w) { if (self) self->_updateWatchedStatus(w); },
        [self] { if (self) self->clearProgressAction(); });
  });
  SmallAppBarOptions barOptions;
  barOptions.actions = {options};
  QPointer<StreamDetails> self(this);
  app_bar_ = buildSmallAppBarHeader(
      this, QColor(0x12, 0x12, 0x12), icons::kTv,
      [self] {
        if (!self) return;
        // Removes this page's own route, not whatever is on top, and does nothing once the route
        // is no longer active.
        if (toolkit::Route* route = toolkit::Route::of(self); route && route->isActive())
          route->navigator()->removeRoute(route);
      },
      stream_.name, barOptions);

  viewport_ = new QWidget(this);
  viewport_->setObjectName("StreamDetailsViewport");
  body_ = new QWidget(viewport_);
  body_->setObjectName("StreamDetailsBody");
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 24);
  column->setSpacing(0);

  play_ = new DetailActionButton("PlayResumeButton");
  play_->setAutofocusOn(true);
  download_ = new DetailActionButton("DownloadButton");
  watch_ = new DetailActionButton("WatchStatusButton");
  startOver_ = new DetailActionButton("StartOverButton");
  // Each row is a widget of its own. Start Over sits alone in row3 because rebuild hides that
  // whole row when there is no saved position.
  auto* row1 = new QWidget;
  auto* row1Layout = new QHBoxLayout(row1);
  row1Layout->setContentsMargins(0, 0, 0, 8);
  row1Layout->setSpacing(12);
  row1Layout->addWidget(play_);
  row1Layout->addWidget(download_);
  auto* row2 = new QWidget;
  auto* row2Layout = new QHBoxLayout(row2);
  row2Layout->setContentsMargins(0, 0, 0, 8);
  row2Layout->addWidget(watch_);
  auto* row3 = new QWidget;
  auto* row3Layout = new QHBoxLayout(row3);
  row3Layout->setContentsMargins(0, 0, 0, 0);
  row3Layout->addWidget(startOver_);
  badge_ = makeBadge("Watched", QColor(0x4C, 0xAF, 0x50));
  header_ = new DetailHeader(context_, stream_.name, ratingText(stream_.rating), stream_.streamIcon, {row1, row2, row3},
                             badge_);
  column->addWidget(header_);
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, QColor(0x42, 0x42, 0x42));
  divider->setPalette(dividerPalette);
  column->addWidget(divider);
  content_ = new QWidget;
  content_->setObjectName("StreamDetailsContent");
  new QVBoxLayout(content_);
  content_->layout()->setContentsMargins(0, 16, 0, 0);
  column->addWidget(content_);
  // The stretch takes up spare height, so a short page keeps its header and sections at their
  // natural size at the top.
  column->addStretch(1);

  // Scrolling moves the body inside the viewport, which clips it: an offset of 120 puts the body
  // at y = -120. layoutBody sets the same position after a change of size.
  connect(scroll_.get(), &toolkit::ScrollController::offsetChanged, this, [this](double offset) {
    body_->move(0, -static_cast<int>(offset));
  });
  for (auto* button : {play_, download_, watch_, startOver_})
    connect(button->focusNode(), &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  // Both the hook and the object it returns may be missing; the page then does not follow download
  // changes. The empty setState changes no field: it is there to have rebuild ask findItem again.
  if (auto* changes = DetailsServices::of(context_).downloads.changes ? DetailsServices::of(context_).downloads.changes()
                                                                      : nullptr)
    changes->addListener(this, [this] { setState([] {}); });

  // Opening: none of these is awaited.
  if (auto& ensure = DetailsServices::of(context_).downloads.ensureInitialized) ensure();
  // The loads do not wait for each other, so code that runs when one finishes must not count on
  // another's result. The details handler therefore tests historyItem_ before it uses it.
  _fetchSavedProgress();
  asyncGetMoreData();
  _loadWatchHistory();
  addPostFrameCallback([this] {
    if (!isMounted()) return;
    logI("Requesting initial focus on Play/Resume button");
    play_->focusNode()->requestFocus();
  });
  setState([] {});
}

// Called here because this class's members still exist at this point; in the base destructor they
// would already be gone.
StreamDetails::~StreamDetails() { beginDispose(); }

// A page that sits in no route counts as being on top, so its keys work there too. Under another
// route onKey ignores everything.
bool StreamDetails::routeOnTop() const {
  toolkit::Route* route = toolkit::Route::of(this);
  return !route || route->isCurrent();
}

// "4017" gives 4017 and "a12" gives none, so text that is not a number is never passed on to the
// history as id 0.
std::optional<int64_t> StreamDetails::movieId() const {
  bool ok = false;
  const qint64 id = stream_.streamId.toLongLong(&ok);
  return ok ? std::optional<int64_t>(id) : std::nullopt;
}

QString StreamDetails::contentKey() const {
  if (loading_) return "loading";
  // An error needs both a message and an empty section list. An answer whose six values are all
  // empty still leaves six entries in sections_, so it counts as content.
  return sections_.isEmpty() && !contentMessage_.isEmpty() ? "error" : "content";
}

QString StreamDetails::contentText() const {
  if (contentKey() == "error") return contentMessage_;
  QStringList parts;
  for (const auto& [label, value] : sections_)
    if (!value.isEmpty()) parts << label + ": " + value;
  return parts.join("\n");
}

// ------------------------------------------------------------------ loading

void StreamDetails::asyncGetMoreData() {
  // The database id wins over the panel's: with dbId 7 and streamId "4017" the request asks for 7.
  // Text that is not an integer is replaced by "-1" below, so the client is handed numeric text in
  // either case.
  const QString id = stream_.dbId ? QString::number(*stream_.dbId) : stream_.streamId;
  logI("asyncGetMoreData VOD Info for " + id + " (sourceId: " + stream_.streamId +
       ", dbId: " + (stream_.dbId ? QString::number(*stream_.dbId) : QString("null")) + ")");
  catalog::CatalogClient* client = DetailsServices::of(context_).catalogClient();
  if (!client) {
    logI("Catalog client is not available.");
    _handleFetchError("Catalog service unavailable.");
    return;
  }
  logI("Fetching VOD details via catalog client...");
  bool numeric = false;
  id.toLongLong(&numeric);
  client->fetchVodDetails(numeric ? id : QString("-1"))
      .then(
          this,
          [this](const catalog::CatalogResult<std::optional<catalog::VodDetailsDto>>& result) {
            // The answer may arrive after the page has been taken down; nothing of it is applied
            // then.
            if (!isMounted()) return;
            if (!result.value()) {
              logI("Fetch returned null.");
              _handleFetchError("Could not load details.");
              return;
            }
            const catalog::VodInfoDto& info = result.value()->info;
            logI("Updating UI with VOD info: " + result.value()->movieData.name);
            // A grid's record may not carry the container; Play needs it to
            // tell an HLS movie ("m3u8") from a file.
            if (stream_.containerExtension.isEmpty())
              stream_.containerExtension = result.value()->movieData.containerExtension;
            // A grid's record carries no rating; the panel's details do.
            if (stream_.rating <= 0 && info.rating > 0) {
              stream_.rating = info.rating;
              header_->setRating(ratingText(info.rating));
            }
            // The year goes back to the history alone: watched and position stay as stored.
            static const QRegularExpression kYear("(\\d{4})");
            const QRegularExpressionMatch match = kYear.match(info.releaseDate);
            // Takes the first four digits in a row, so both "2019-05-03" and "03/05/2019" give
            // 2019. Without a loaded history entry no year is written, which also keeps a mere
            // visit to the page from adding a movie to the history.
            if (!info.releaseDate.isEmpty() && match.hasMatch() && historyItem_) {
              const int64_t year = match.captured(1).toLongLong();
              logI("Extracted year " + QString::number(year) + " from releaseDate: " + info.releaseDate);
              if (historyItem_->year == year) {
                logI("Watch history already has correct year: " + QString::number(year));
              } else if (WatchHistoryManager* history = DetailsServices::of(context_).history()) {
                logI("Updating watch history with year: " + QString::number(year));
                history->updateMovieHistory(providerName_, stream_.name, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, year);
              }
            }
            // Comes after the changes to stream_ above: its setState leads to the rebuild that
            // copies stream_ into the download action, and that copy should have the container and
            // the rating.
            _updateUIWithDetails(info.plot, info.cast, info.director, info.genre, info.releaseDate, info.duration);
          },
          [this](const toolkit::FutureError& error) {
            logI("Error fetching VOD info via catalog: " + QString::fromStdString(error.message));
            _handleFetchError("Error loading details.");
          });
}

void StreamDetails::_updateUIWithDetails(const QString& plot, const QString& cast, const QString& director,
                                         const QString& genre, const QString& releaseDate, const QString& duration) {
  setState([&] {
    loading_ = false;
    errorText_.clear();
    // An earlier error message is dropped together with the loading state, so a successful answer
    // leaves nothing of it behind.
    contentMessage_.clear();
    sections_ = {{"Plot", plot},   {"Cast", cast},           {"Director", director},
                 {"Genre", genre}, {"Released", releaseDate}, {"Duration", duration}};
  });
  QStringList shown;
  for (const auto& [label, value] : sections_)
    if (!value.isEmpty()) shown << label;
  logI("StreamDetails: showing rating " + ratingText(stream_.rating) + " and " +
       (shown.isEmpty() ? QString("no sections") : shown.join(", ")));
}

void StreamDetails::_handleFetchError(const QString& message) {
  setState([&] {
    loading_ = false;
    // The sections have to go, because contentKey reports an error only while the list is empty.
    sections_.clear();
    contentMessage_ = message;
  });
}

void StreamDetails::_fetchSavedProgress() {
  logI("[_fetchSavedProgress] Starting fetch for stream: type=" + stream_.streamType + ", title=" + stream_.name +
       ", streamId=" + stream_.streamId);
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  if (!history) return;
  QPointer<StreamDetails> self(this);
  // The two handlers are shared by all lookups below. They reach the page through the QPointer, so
  // an answer for a closed page is logged and then dropped.
  auto apply = [self](int64_t progress) {
    logI("[_fetchSavedProgress] HistoryStore progress: " + QString::number(progress) + " ms");
    if (!self) return;
    self->setState([&] { self->savedProgressMs_ = progress; });
  };
  auto failed = [self](const toolkit::FutureError& error) {
    logI("Error fetching VOD progress: " + QString::fromStdString(error.message));
    if (self) self->setState([&] { self->errorText_ = "Error loading progress"; });
  };
  // The callbacks run later and work on these copies. The window is taken as a local pointer
  // because naming context_ inside a [=] lambda would capture the page itself.
  const QString provider = providerName_;
  const catalog::XStream stream = stream_;
  toolkit::WindowContext* window = &context_;
  history->initialize().then(this, [=](const toolkit::Done&) {
    if (stream.streamType == "series") {
      Globals& g = globals(*window);
      const QString title = stream.seriesName.isEmpty() ? stream.name : stream.seriesName;
      // The playback service's numbers count from 1 up; otherwise the globals' last episode is
      // used, and -1 if there is none. With -1 in the service and 2 as the last season, season 2
      // is looked up.
      const int64_t season = g.playbackService().seriesSeasonNum >= 1 ? g.playbackService().seriesSeasonNum
                                                                       : g.lastSeriesSeasonNum().value_or(-1);
      const int64_t episode = g.playbackService().seriesEpisodeNum >= 1 ? g.playbackService().seriesEpisodeNum
                                                                         : g.lastSeriesEpisodeNum().value_or(-1);
      if (season >= 1 && episode >= 1) {
        history->getEpisodeHistory(title, season, episode, provider)
            .then(self, [=](const std::optional<EpisodeWatchHistoryItem>& entry) {
              if (entry) {
                apply(entry->progressMs);
                return;
              }
              // That episode has no entry, so the series' resume episode supplies the position. If
              // there is none either, 0 is stored and the button reads "Play".
              history->getResumeEpisode(provider, title)
                  .then(self, [=](const std::optional<EpisodeWatchHistoryItem>& resume) {
                    apply(resume ? resume->progressMs : 0);
                  }, failed);
            }, failed);
      } else {
        // Without both numbers no single episode can be asked for, so the lookup goes straight to
        // the resume episode.
        history->getResumeEpisode(provider, title)
            .then(self, [=](const std::optional<EpisodeWatchHistoryItem>& resume) {
              apply(resume ? resume->progressMs : 0);
            }, failed);
      }
      return;
    }
    // Any type other than "series" ends up here. The entry is found by provider and name, the same
    // key that the writes of this page use.
    history->getMovieHistory(provider, stream.name)
        .then(self, [=](const std::optional<MovieWatchHistoryItem>& entry) { apply(entry ? entry->progressMs : 0); },
              failed);
  }, failed);
}

// Reads the whole entry for its watched flag, its year and the options menu. savedProgressMs_ is
// left alone, so code that clears the position must set that field itself.
void StreamDetails::_loadWatchHistory() {
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  if (!history) return;
  QPointer<StreamDetails> self(this);
  const QString provider = providerName_, name = stream_.name;
  history->initialize().then(this, [=](const toolkit::Done&) {
    history->getMovieHistory(provider, name).then(self, [self](const std::optional<MovieWatchHistoryItem>& entry) {
      if (!self) return;
      self->setState([&] {
        self->historyItem_ = entry;
        // No entry reads as not watched.
        self->watched_ = entry && entry->watched;
      });
    });
  });
}

// ------------------------------------------------------------------ actions

void StreamDetails::_updateWatchedStatus(bool watched) {
  // The flag changes on screen at once, before the write. When the write is done the entry is read
  // again, and the stored value then replaces this one.
  setState([&] { watched_ = watched; });
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  if (!history) return;
  QPointer<StreamDetails> self(this);
  // The year from the loaded entry is handed back with the write; before an entry has loaded there
  // is none to give.
  const std::optional<int64_t> year = historyItem_ ? historyItem_->year : std::nullopt;
  // The watched flag alone: the stored position is neither invented nor lost.
  history->updateMovieHistory(providerName_, stream_.name, std::nullopt, movieId(), std::nullopt, watched, year)
      .then(this, [self](const toolkit::Done&) {
        if (self) self->_loadWatchHistory();
      });
}

toolkit::Future<toolkit::Done> StreamDetails::_clearProgress() {
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  // With no history there is nothing to clear, so the caller goes on at once and Start Over still
  // plays.
  if (!history) return toolkit::Future<toolkit::Done>::ready(toolkit::Done{});
  toolkit::Promise<toolkit::Done> finished;
  auto result = finished.future();
  const QString provider = providerName_;
  const catalog::XStream stream = stream_;
  const std::optional<int64_t> id = movieId();
  Globals& g = globals(context_);
  // Season and episode are read now, before the wait for initialize, so that an episode started
  // meanwhile does not have its own position cleared.
  const int64_t season = g.playbackService().seriesSeasonNum >= 1 ? g.playbackService().seriesSeasonNum
                                                                   : g.lastSeriesSeasonNum().value_or(-1);
  const int64_t episode = g.playbackService().seriesEpisodeNum >= 1 ? g.playbackService().seriesEpisodeNum
                                                                     : g.lastSeriesEpisodeNum().value_or(-1);
  // Nothing in this callback touches the page and it has no context object, so closing the page
  // does not call off the write. The promise is captured by copy, and mutable lets that copy be
  // completed.
  history->initialize().then(nullptr, [=](const toolkit::Done&) mutable {
    auto complete = [finished](const toolkit::Done&) mutable { finished.complete(toolkit::Done{}); };
    // A failed write completes the future just like a successful one, so a history error does not
    // keep Start Over from launching.
    auto fail = [finished](const toolkit::FutureError&) mutable { finished.complete(toolkit::Done{}); };
    if (stream.streamType == "movie") {
      // Only the position is given, as 0; the watched argument is left out.
      history->updateMovieHistory(provider, stream.name, std::nullopt, id, 0).then(nullptr, complete, fail);
    } else if (stream.streamType == "series" && season >= 1 && episode >= 1) {
      const QString title = stream.seriesName.isEmpty() ? stream.name : stream.seriesName;
      history->updateEpisodeHistory(title, season, episode, provider, 0).then(nullptr, complete, fail);
    } else {
      // Neither a movie nor an episode with known numbers: nothing is written, but the future
      // still has to complete or the caller would wait for good.
      finished.complete(toolkit::Done{});
    }
  });
  return result;
}

void StreamDetails::clearProgressAction() {
  QPointer<StreamDetails> self(this);
  _clearProgress().then(this, [self](const toolkit::Done&) {
    if (!self) return;
    // Set by hand because _loadWatchHistory does not fetch the position. At 0 the Start Over row
    // disappears and the first button reads "Play" again.
    self->setState([&] { self->savedProgressMs_ = 0; });
    self->_loadWatchHistory();
  });
}

// The order matters: the stored position is cleared first, then the page's own copy, and only then
// comes the launch, which reads savedProgressMs_. Launching earlier would start at the old
// position.
void StreamDetails::startOver() {
  logI("[StartOver] Clearing progress for type=" + stream_.streamType + ", title=" + stream_.name);
  QPointer<StreamDetails> self(this);
  _clearProgress().then(this, [self](const toolkit::Done&) {
    if (!self) return;
    self->setState([&] { self->savedProgressMs_ = 0; });
    self->_launchVideo();
  });
}

void StreamDetails::_launchVideo() {
  logI("StreamDetails: _launchVideo START");
  Globals& g = globals(context_);
  PlaybackService& shared = g.playbackService();
  shared.streamName = stream_.name;
  shared.vodStreamId = stream_.streamId;
  shared.listType = "movie";
  // The series fields are emptied because they may still describe an episode played before. -1
  // fails the ">= 1" tests with which this page looks for a current episode.
  shared.seriesId.clear();
  shared.seriesSeasonNum = -1;
  shared.seriesEpisodeNum = -1;
  NavigationService& nav = g.navigationService();
  nav.setCurrentProviderName(providerName_);
  nav.setLastVodStreamId(stream_.streamId);
  nav.setLastListType("vods");

  // A second record is filled completely before syncToGlobals is called on it; a field set after
  // that call would not be part of it. The movie's id goes into vodStreamId as text, while
  // streamId stays -1.
  PlaybackService fresh(g);
  fresh.url.clear();
  fresh.isLiveStream = false;
  fresh.positionMs = savedProgressMs_;
  fresh.providerName = providerName_;
  fresh.categoryIndex = stream_.categoryId;
  fresh.streamId = -1;
  fresh.vodStreamId = stream_.streamId;
  fresh.seriesId.clear();
  fresh.streamName = stream_.name;
  fresh.streamIcon = stream_.streamIcon;
  fresh.listType = "vods";
  fresh.wasPlaying = true;
  // The year comes from the history entry alone, so a movie without one starts with no year here.
  if (historyItem_ && historyItem_->year) fresh.seriesYear = QString::number(*historyItem_->year);
  fresh.syncToGlobals();
  nav.setCurrentCategoryIndex(stream_.categoryId);
  logI("StreamDetails: Set VOD globals - lastVodStreamId: " + stream_.streamId + ", provider: " + providerName_ +
       ", categoryId: " + stream_.categoryId);
  // Done after syncToGlobals, so no last series id remains whatever that call stored.
  nav.setLastSeriesId(std::nullopt);
  if (!isMounted()) return;
  // Copied before the pops, since the page may be gone when the queued launch runs. The window
  // outlives the page, so a pointer to it is enough.
  const int64_t progress = savedProgressMs_;
  const QString provider = providerName_;
  const catalog::XStream stream = stream_;
  toolkit::WindowContext* window = &context_;
  popTwiceThen(context_, [window, provider, stream, progress] {
    logI("StreamDetails: Launching with progress = " + QString::number(progress) + " ms");
    DetailsServices::of(*window).launchVideoStream(provider, stream, progress);
  });
  logI("StreamDetails: Exiting _launchVideo (microtask scheduled)");
}

// ------------------------------------------------------------------ keys

void StreamDetails::scrollBy(double delta, int ms) {
  // There is nothing to scroll before the first layout. The target is held within the range: at
  // offset 30 a step of -50 goes to 0, not to -20.
  if (!scroll_->hasExtents()) return;
  const double target = std::clamp(scroll_->offset() + delta, 0.0, scroll_->maxExtent());
  scroll_->animateTo(target, toolkit::Millis(ms), QEasingCurve::InOutQuad);
}

KeyResult StreamDetails::onKey(const toolkit::KeyEvent& event) {
  // Only key presses count, so a release does not trigger a button twice, and a page under another
  // route leaves the key to others.
  if (event.phase != toolkit::KeyPhase::Down || !routeOnTop()) return KeyResult::Ignored;
  const bool onPlay = play_->focusNode()->hasPrimaryFocus();
  const bool onDownload = download_->focusNode()->hasPrimaryFocus();
  const bool onWatch = watch_->focusNode()->hasPrimaryFocus();
  const bool onStartOver = startOver_->isVisible() && startOver_->focusNode()->hasPrimaryFocus();
  const bool anyButton = onPlay || onDownload || onWatch || onStartOver;
  const int key = event.key;
  const bool select = toolkit::isSelectKeyEvent(event);
  // With no button focused, these keys only bring the focus to Play. Select therefore starts
  // nothing until a button is visibly chosen.
  if (!anyButton && (key == Qt::Key_Left || key == Qt::Key_Right || select)) {
    if (!play_->focusNode()->canRequestFocus()) return KeyResult::Ignored;
    play_->focusNode()->requestFocus();
    return KeyResult::Handled;
  }
  // Moves along Play, Download, Watched. At the end, or on Start Over, the key is still consumed,
  // so the focus does not wander off to other widgets.
  if (key == Qt::Key_Right) {
    if (onPlay) download_->focusNode()->requestFocus();
    else if (onDownload) watch_->focusNode()->requestFocus();
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Left) {
    if (onWatch) download_->focusNode()->requestFocus();
    else if (onDownload || onStartOver) play_->focusNode()->requestFocus();
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Down) {
    // Start Over is a target only while its row is shown, which is when there is progress. From
    // Start Over itself, or without progress, Down scrolls by 50 pixels.
    if (hasProgress() && (onPlay || onDownload || onWatch)) startOver_->focusNode()->requestFocus();
    else scrollBy(50, 200);
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Up) {
    // Start Over leads back to Play, whichever button the focus came from.
    if (hasProgress() && onStartOver) play_->focusNode()->requestFocus();
    else scrollBy(-50, 200);
    return KeyResult::Handled;
  }
  if (toolkit::isBackKey(key)) {
    logI("StreamDetails: Back key detected by isBackKey, popping context.");
    // canPop keeps the page from being removed when it is the root. The key counts as handled even
    // then.
    if (toolkit::Route* route = toolkit::Route::of(this); route && route->isActive() && context_.navigator().canPop())
      context_.navigator().removeRoute(route);
    return KeyResult::Handled;
  }
  if (select) {
    if (onPlay) {
      _launchVideo();
    } else if (onWatch) {
      _updateWatchedStatus(!watched_);
    } else if (onStartOver) {
      logI("Start Over button pressed via onPressed. Clearing progress and calling _launchVideo...");
      QPointer<StreamDetails> self(this);
      // Queued so that the key event is finished before the history is cleared and the page goes
      // away; the QPointer covers a page destroyed in between.
      QMetaObject::invokeMethod(this, [self] { if (self) self->startOver(); }, Qt::QueuedConnection);
    } else {
      return KeyResult::Ignored;  // the download button's own action runs
    }
    return KeyResult::Handled;
  }
  if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
    // A page step is 80 percent of the visible height: 400 pixels in a viewport of 500, so the
    // last 100 stay in view for orientation.
    scrollBy((key == Qt::Key_PageDown ? 0.8 : -0.8) * viewport_->height(), 300);
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Home || key == Qt::Key_End) {
    if (scroll_->hasExtents())
      scroll_->animateTo(key == Qt::Key_Home ? 0 : scroll_->maxExtent(), toolkit::Millis(500), QEasingCurve::InOutQuad);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// ------------------------------------------------------------------ building

void StreamDetails::rebuild() {
  // Puts all of the page's state on the existing buttons and makes the content widgets anew. It
  // also asks for the download's state afresh, so it must run again whenever that state changes.
  const bool progress = hasProgress();
  play_->set(progress ? icons::kPlayArrow : icons::kPlayCircleFilled,
             progress ? AppStrings::format(AppStrings::resumeFrom,
                                           {formatDuration(std::chrono::milliseconds(savedProgressMs_))})
                      : QString("Play"),
             [this] { _launchVideo(); }, true, watched_);
  watch_->set(watched_ ? icons::kVisibility : icons::kVisibilityOff, watched_ ? "Watched" : "Mark Watched",
              [this] { _updateWatchedStatus(!watched_); }, false, watched_);
  startOver_->set(icons::kRefresh, "Start Over", [this] { startOver(); }, false, watched_);
  // Hides the row, not just the button, so the row takes up no height. The button inside then
  // reports isVisible as false, which onKey relies on.
  startOver_->parentWidget()->setVisible(progress);
  badge_->setVisible(watched_);

  // The download button follows the download's state.
  DetailsDownloads& downloads = DetailsServices::of(context_).downloads;
  std::optional<DownloadItem> item;
  // If the hook is not filled, item stays empty and the button offers a plain download.
  if (downloads.findItem) item = downloads.findItem(stream_.dbId, providerName_, stream_.streamId, stream_.streamType);
  const QString provider = providerName_;
  const catalog::XStream stream = stream_;
  toolkit::WindowContext* window = &context_;
  if (item && item->status == DownloadStatus::completed) {
    download_->set(icons::kPlayCircleFilled, "Play Local",
                   [window, item] { DetailsServices::of(*window).downloads.playLocalDownload(*item); }, false, watched_);
  } else if (item && (item->status == DownloadStatus::queued || item->status == DownloadStatus::downloading)) {
    // Waiting and running downloads look the same, and the action is empty, so a press cannot
    // enqueue the movie a second time.
    download_->set(icons::kDownloading, "Downloading", {}, false, watched_);
  } else if (item && item->status == DownloadStatus::paused) {
    // The label's argument is given as empty text, since no position is known here; trimmed()
    // removes the space this may leave at an end.
    download_->set(icons::kPlayArrow, AppStrings::format(AppStrings::resumeFrom, {QString()}).trimmed(),
                   [window, id = item->id] { DetailsServices::of(*window).downloads.resumeDownload(id); }, false,
                   watched_);
  } else {
    download_->set(icons::kDownload, "Download", [window, provider, stream] {
      // Qt does not support exceptions that leave an event handler, so one thrown by the enqueue
      // call is caught here and shown as a toast.
      try {
        DetailsServices::of(*window).downloads.enqueueVodDownload(provider, stream);
      } catch (const std::exception& error) {
        logW(QStringLiteral("Download enqueue failed: ") + error.what());
        showToastShort(window, QStringLiteral("Download failed: ") + error.what());
      }
    }, false, watched_);
  }

  // The content area: loading, error or the sections.
  QLayout* layout = content_->layout();
  // takeAt hands over ownership of the item, so it is deleted here. The widget goes through
  // deleteLater, in case one of its own events is still being handled.
  while (QLayoutItem* old = layout->takeAt(0)) {
    if (old->widget()) old->widget()->deleteLater();
    delete old;
  }
  QList<QWidget*> added;
  if (loading_) {
    added << centredGrey("Loading...", content_);
  } else if (contentKey() == "error") {
    added << centredGrey(contentMessage_, content_);
  } else {
    for (const auto& [label, value] : sections_) added << new MetadataSection(label, value, content_);
  }
  for (QWidget* widget : added) {
    layout->addWidget(widget);
    // Shown now, not on the layout's later turn: the body's height is
    // measured below, and a section still hidden would count for nothing and
    // then be squeezed, with the header, into the height measured without it.
    if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) widget->show();
  }
  // Comes last, because the height can only be measured once the new widgets are in the layout.
  layoutBody();
  update();
}

void StreamDetails::layoutBody() {
  const int w = viewport_->width();
  // The width is fixed first since wrapped text gets taller as it gets narrower; activate then
  // applies it before the height is read.
  body_->setFixedWidth(w);
  body_->layout()->activate();
  // The larger value wins so that wrapped text is not cut off. heightForWidth gives -1 when the
  // layout does not depend on the width, and then the hint decides.
  const int h = std::max(body_->layout()->sizeHint().height(), body_->heightForWidth(w));
  body_->resize(w, h);
  scroll_->attach(viewport_->height(), h);
  // A rebuild or a resize need not emit offsetChanged, so the body is put in place here as well.
  body_->move(0, -static_cast<int>(scroll_->offset()));
}

void StreamDetails::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  // The bar's height is fixed; its layout's hint is only its row's.
  const int barHeight = std::max(app_bar_->sizeHint().height(), app_bar_->minimumHeight());
  app_bar_->setGeometry(0, 0, width(), barHeight);
  // In a window lower than the bar the height would turn negative: 40 minus a bar of 56 gives -16,
  // which becomes 0.
  viewport_->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight));
  // A new width wraps the text differently, so the height and the scroll range are worked out
  // again.
  layoutBody();
}

void StreamDetails::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Paints the whole page black, as the background for every place that no child widget covers.
  p.fillRect(rect(), Qt::black);
}

}  // namespace app::details
