/*
 * Runs the page for one series: a details block, season headers that open and close, and episode
 * rows. The rows are painted by hand inside one scrolling list, so rows_ is the common table that
 * painting, hit testing and overlay placement read. Catalog data and watch history load separately
 * and change the state through setState; rebuild then remakes rows_ when the inputs of the layout
 * differ. Choosing an episode may first ask about resuming, then saves a playback record, leaves
 * the page and queues the launch on the navigator. Work that can outlast the page holds a QPointer
 * to it or just copies of what it needs.
 */
#include "details/series_details.h"

#include <algorithm>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "catalog/catalog_client.h"
#include "details/detail_elements.h"
#include "details/details_services.h"
#include "details/resume_dialog.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "records/xstream_utils.h"
#include "state/globals.h"
#include "stores/watch_history_manager.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"

namespace app::details {

// The enum's integer value indexes the table, so the names must keep the order of the enumerators.
// An enumerator added without a name here would read past the end.
QString toString(FocusedElementType type) {
  static const char* names[] = {"seasonHeader", "episode", "watchButton", "downloadButton", "vlcButton"};
  return QStringLiteral("FocusedElementType.") + names[static_cast<int>(type)];
}

namespace {

// Row kinds. rebuildRows hands them to the list together with a height for each, and the list
// gives them back to paintRow.
constexpr int kDetailsRow = 0, kSeasonRow = 1, kEpisodeRow = 2, kMessageRow = 3;
constexpr double kMessageRowHeight = 220;

// An episode without a title shows its number instead: number 7 becomes "Episode 7".
QString episodeTitle(const catalog::XSeriesEpisode& e) {
  return e.title.isEmpty() ? "Episode " + QString::number(e.episodeNum) : e.title;
}

QLabel* greyLine(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // QLabel guesses the format by default, so a genre text holding markup would be rendered as rich
  // text. Plain text shows it as it came.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(toolkit::textFont(14));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  label->setPalette(palette);
  return label;
}

QString orNa(const QString& text) { return text.isEmpty() ? QStringLiteral("N/A") : text; }

}  // namespace

// The order matters here: the list takes the scroll controller, and the retry button and details
// block are children of the list, so each must exist before the next. The loads start last because
// they touch the retry node and the details block.
SeriesDetails::SeriesDetails(toolkit::WindowContext& context, catalog::XSeriesInfo seriesInfo, QString providerName,
                             QWidget* parent)
    : toolkit::View(parent),
      context_(context),
      seriesInfo_(std::move(seriesInfo)),
      providerName_(std::move(providerName)) {
  setObjectName("SeriesDetails");
  scroll_ = std::make_unique<toolkit::ScrollController>(context_.clock(), context_.animations());
  page_node_ = new toolkit::FocusScope(this, "SeriesDetailsPage");
  page_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return _handlePageKeyEvent(e); });

  SmallAppBarOptions barOptions;
  barOptions.backButtonFocusNode = &back_node_;
  barOptions.iconColor = QColor(0x81, 0xD4, 0xFA);
  // The callback belongs to the bar, so it checks that the page still exists. The route is looked
  // up at the time of the press, and the page removes that very route instead of popping whatever
  // is on top.
  QPointer<SeriesDetails> self(this);
  app_bar_ = buildSmallAppBarHeader(
      this, QColor(0x12, 0x12, 0x12), icons::kTv,
      [self] {
        if (!self) return;
        if (toolkit::Route* route = toolkit::Route::of(self); route && route->isActive())
          route->navigator()->removeRoute(route);
      },
      seriesInfo_.name, barOptions);
  // The bar builder gets the address of back_node_ through barOptions, so the pointer can be
  // tested only after that call.
  if (back_node_) back_node_->setSkipTraversal(true);

  list_ = new toolkit::PositionedList(scroll_.get(), this);
  list_->setObjectName("SeriesDetailsList");
  list_->setRowPainter([this](QPainter& p, const QRect& r, int i, int kind) { paintRow(p, r, i, kind); });
  // Rows are painted and have no widgets of their own, so clicks on them arrive at the list and
  // are sorted out in eventFilter.
  list_->installEventFilter(this);
  list_node_ = new toolkit::FocusNode(list_, "SeriesDetailsList");
  list_node_->setAutofocus(true);
  // The details block and the retry button are real widgets lying over painted rows. They do not
  // scroll by themselves and must be moved whenever the rows move.
  connect(list_, &toolkit::PositionedList::positionsChanged, this, [this] { layoutOverlays(); });

  retry_button_ = new QPushButton(QString::fromUtf8("\u21bb  Retry"), list_);
  retry_button_->setObjectName("RetryButton");
  retry_button_->hide();
  retry_node_ = new toolkit::FocusNode(retry_button_, "RetryButton");
  // Activation through the focus node and a mouse click are separate signals, so both are wired to
  // the same reload.
  retry_node_->setOnActivate([this] {
    logI("SeriesDetails: User requested retry");
    asyncGetMoreData();
  });
  connect(static_cast<QPushButton*>(retry_button_), &QPushButton::clicked, this, [this] {
    logI("SeriesDetails: User requested retry");
    asyncGetMoreData();
  });
  connect(retry_node_, &toolkit::FocusNode::focusChanged, this, [this](bool on) {
    retry_button_->setStyleSheet(on ? "QPushButton{background:#42A5F5;color:white;border:2px solid white;padding:8px}"
                                    : "QPushButton{background:#1565C0;color:white;border:none;padding:8px}");
  });
  buildDetailsBlock();

  // The change source is optional, and the function may also return null. A repaint is enough on a
  // change, because downloadLabel asks for the status each time a row is painted.
  if (auto* changes = DetailsServices::of(context_).downloads.changes ? DetailsServices::of(context_).downloads.changes()
                                                                      : nullptr)
    changes->addListener(this, [this] { list_->update(); });
  if (auto& ensure = DetailsServices::of(context_).downloads.ensureInitialized) ensure();
  // The episodes and the history may arrive in either order. Both paths call
  // moveResumePastFinished, so the one that comes last finds what it needs.
  asyncGetMoreData();
  _loadWatchHistory();
  // This acts only if episodes are already there after the first frame. While the fetch is still
  // running the count is 0, and _updateUIWithDetails places the focus later.
  addPostFrameCallback([this] {
    if (!isMounted() || _episodeNodeCount == 0) return;
    setState([this] {
      _focusedEpisodeIndex = 0;
      _focusedElementType = FocusedElementType::episode;
    });
    list_node_->requestFocus();
  });
  setState([] {});
}

SeriesDetails::~SeriesDetails() {
  // Disposal is announced first, then both delays are cancelled, so neither can fire into a page
  // that is being destroyed.
  beginDispose();
  _keyRepeatTimer.cancel();
  focus_delay_.cancel();
}

bool SeriesDetails::routeOnTop() const {
  toolkit::Route* route = toolkit::Route::of(this);
  // A page that sits in no route counts as being on top.
  return !route || route->isCurrent();
}

// ------------------------------------------------------------------ details block

void SeriesDetails::buildDetailsBlock() {
  // This widget covers row 0, and rebuildRows takes that row's height from its layout. It is
  // thrown away and built again when the fetch brings in fields that were missing.
  details_block_ = new QWidget(list_);
  details_block_->setObjectName("SeriesDetailsBlock");
  auto* column = new QVBoxLayout(details_block_);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(0);
  if (!seriesInfo_.backdropPath.isEmpty()) {
    auto* backdrop = new DetailImage(context_, seriesInfo_.backdropPath.front(), QSize(1280, 180), 0, 0, details_block_);
    backdrop->setObjectName("SeriesBackdrop");
    // The image is created 1280 wide. Opening both width limits lets it follow the width of the
    // list, while the vertical policy keeps its height.
    backdrop->setMinimumWidth(0);
    backdrop->setMaximumWidth(QWIDGETSIZE_MAX);
    backdrop->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(backdrop);
  }
  auto* lines = new QWidget;
  auto* linesLayout = new QVBoxLayout(lines);
  linesLayout->setContentsMargins(0, 0, 0, 0);
  linesLayout->setSpacing(6);
  linesLayout->addWidget(greyLine("Genre: " + orNa(seriesInfo_.genre), lines));
  linesLayout->addWidget(greyLine("Released: " + orNa(seriesInfo_.releaseDate), lines));
  column->addWidget(new DetailHeader(context_, seriesInfo_.name, ratingText(seriesInfo_.rating), seriesInfo_.cover, {lines}));
  column->addWidget(new MetadataSection("Plot", seriesInfo_.plot.isEmpty() ? "No plot available." : seriesInfo_.plot));
  column->addWidget(new MetadataSection("Cast", orNa(seriesInfo_.cast)));
  column->addWidget(new MetadataSection("Director", orNa(seriesInfo_.director)));
}

// Row tops are measured in the scrolled content, so the scroll offset is subtracted to get a
// position inside the list: a row top of 300 at offset 120 is placed at y 180.
void SeriesDetails::layoutOverlays() {
  const int offset = static_cast<int>(scroll_->offset());
  if (!rows_.empty()) details_block_->setGeometry(0, static_cast<int>(list_->rowTop(0)) - offset, list_->width(),
                                                   static_cast<int>(list_->rowHeight(0)));
  // With an error, row 1 is the message row, right after the details row. The size check covers
  // calls that come before the rows have been built.
  const bool showRetry = !_isLoading && _errorMessage && rows_.size() > 1;
  retry_button_->setVisible(showRetry);
  if (showRetry) {
    const int top = static_cast<int>(list_->rowTop(1)) - offset;
    // paintRow ends the error text 158 px below the row top (88 + 70). The button takes 160 to
    // 200, which still fits in the 220 px row. In a list 1000 wide it spans x 440 to 560.
    retry_button_->setGeometry(list_->width() / 2 - 60, top + 160, 120, 40);
  }
}

// ------------------------------------------------------------------ loading

void SeriesDetails::asyncGetMoreData() {
  // Serves the first load and each retry. _episodeNodeCount is reset together with _seasons
  // because paintEpisode relies on it before it indexes the seasons.
  setState([this] {
    _isLoading = true;
    _errorMessage.reset();
    _seasons.clear();
    _episodeNodeCount = 0;
  });
  // dbId is preferred when it is set and not null, and seriesId is used otherwise. Going through
  // QVariant accepts a number as well as numeric text.
  const QString id = seriesInfo_.dbId && !seriesInfo_.dbId->isNull()
                         ? QString::number(seriesInfo_.dbId->toVariant().toLongLong())
                         : seriesInfo_.seriesId;
  logI("SeriesDetails: Starting data fetch for series '" + seriesInfo_.name + "' (ID: " + id +
       ", sourceId: " + seriesInfo_.seriesId + ") from provider '" + providerName_ + "'");
  catalog::CatalogClient* client = DetailsServices::of(context_).catalogClient();
  if (!client) {
    logI("Catalog client is not available.");
    _handleFetchError("Catalog service unavailable.");
    return;
  }
  logI("Fetching Series details via catalog client...");
  const QString seriesId = seriesInfo_.seriesId;
  // Shared by a failed request and by an exception while the answer is handled, so both show the
  // same provider, series and error text.
  auto failWith = [this](const QString& error) {
    logI("SeriesDetails: Error during fetch/parse: " + error);
    _handleFetchError("Unable to load series data.\n\nProvider: " + providerName_ + "\nSeries: " + seriesInfo_.name +
                      " (ID: " + seriesInfo_.seriesId + ")\n\nLast error: " + error);
  };
  client->fetchSeriesDetails(id).then(
      this,
      [this, seriesId, failWith](const catalog::CatalogResult<std::optional<catalog::SeriesDetailsDto>>& result) {
        if (!isMounted()) return;
        // A request can succeed and still carry no details. That case gets its own short message,
        // as there is no error text to show.
        if (!result.value()) {
          logI("Fetch returned null.");
          _handleFetchError("Could not load details.");
          return;
        }
        // The page update runs inside the try as well, so a standard exception from it ends on the
        // error row just like one from the conversion.
        try {
          const catalog::XSeries series = catalog::XSeries::fromDto(*result.value(), seriesId);
          int total = 0;
          for (const auto& season : series.episodes) total += season.episodes.size();
          logI("SeriesDetails: Successfully fetched series info with " + QString::number(series.episodes.size()) +
               " seasons and " + QString::number(total) + " total episodes");
          _updateUIWithDetails(series);
        } catch (const std::exception& error) {
          failWith(QString::fromUtf8(error.what()));
        }
      },
      [failWith](const toolkit::FutureError& error) { failWith(QString::fromStdString(error.message)); });
}

// The seasons are dropped with the error set, so the page shows either episodes or a message, not
// old rows under a new error.
void SeriesDetails::_handleFetchError(const QString& message) {
  setState([&] {
    _isLoading = false;
    _errorMessage = message;
    _seasons.clear();
    _episodeNodeCount = 0;
  });
  // The button is hidden until layoutOverlays sees the error, so focus waits for the next frame.
  // The error is tested again because a retry may have cleared it in the meantime.
  addPostFrameCallback([this] {
    if (isMounted() && _errorMessage) retry_node_->requestFocus();
  });
}

// Fills gaps only: a field that already has a value is kept, and an empty fetched value changes
// nothing. A rating of 0 or less counts as missing, so 0 here and 7.5 fetched gives 7.5. The name
// is not taken over; the watch history is looked up by it. The result tells the caller whether the
// details block must be rebuilt.
bool SeriesDetails::takeMissingInfo(const catalog::XSeriesInfo& fetched) {
  bool changed = false;
  auto take = [&changed](QString& own, const QString& theirs) {
    if (!own.isEmpty() || theirs.isEmpty()) return;
    own = theirs;
    changed = true;
  };
  take(seriesInfo_.plot, fetched.plot);
  take(seriesInfo_.cast, fetched.cast);
  take(seriesInfo_.director, fetched.director);
  take(seriesInfo_.genre, fetched.genre);
  take(seriesInfo_.releaseDate, fetched.releaseDate);
  take(seriesInfo_.cover, fetched.cover);
  take(seriesInfo_.youtubeTrailer, fetched.youtubeTrailer);
  if (seriesInfo_.rating <= 0 && fetched.rating > 0) {
    seriesInfo_.rating = fetched.rating;
    changed = true;
  }
  if (seriesInfo_.backdropPath.isEmpty() && !fetched.backdropPath.isEmpty()) {
    seriesInfo_.backdropPath = fetched.backdropPath;
    changed = true;
  }
  return changed;
}

void SeriesDetails::_updateUIWithDetails(const catalog::XSeries& series) {
  // The grid's record carries little more than the name and the cover: the
  // description comes with the details.
  if (takeMissingInfo(series.info)) {
    // The old block is deleted at once so that two do not overlap in the list. The new one needs
    // show(), because a child added to a parent that is already visible stays hidden in Qt.
    delete details_block_;
    buildDetailsBlock();
    details_block_->show();
  }
  logI("SeriesDetails: showing rating " + ratingText(seriesInfo_.rating) + (seriesInfo_.plot.isEmpty() ? "" : ", Plot") +
       (seriesInfo_.cast.isEmpty() ? "" : ", Cast") + (seriesInfo_.director.isEmpty() ? "" : ", Director") +
       (seriesInfo_.genre.isEmpty() ? "" : ", Genre") + (seriesInfo_.releaseDate.isEmpty() ? "" : ", Released"));
  // The focus indexes refer to the rows of the former load, so they are cleared before new seasons
  // come in.
  _focusedEpisodeIndex = -1;
  _focusedSeasonIndex = -1;
  _focusedElementType = FocusedElementType::episode;
  QStringList keys;
  for (const auto& season : series.episodes) keys << season.seasonKey;
  QList<Season> ordered;
  int total = 0;
  // orderSeasonKeys decides the order; the inner loop fetches the season for each key and stops at
  // the first match.
  for (const QString& key : orderSeasonKeys(keys)) {
    for (const auto& season : series.episodes) {
      if (season.seasonKey != key) continue;
      Season s{key, season.episodes};
      // A stable sort keeps the incoming order of episodes that share a number.
      // moveResumePastFinished relies on this sorting when it takes the following entry as the
      // next episode.
      std::stable_sort(s.episodes.begin(), s.episodes.end(),
                       [](const auto& a, const auto& b) { return a.episodeNum < b.episodeNum; });
      total += s.episodes.size();
      ordered.append(std::move(s));
      break;
    }
  }
  QStringList orderedKeys;
  for (const Season& s : ordered) orderedKeys << s.key;
  setState([&] {
    // The counter is part of the signature in rebuild. Without it, a reload with the same number
    // of seasons could keep the old rows and the old height of the details block.
    ++load_generation_;
    _seasons = std::move(ordered);
    // This must come after _seasons is set, which it searches, and before the expanded seasons are
    // chosen. If the target moves from season 1 to season 2, it is season 2 that is passed on.
    moveResumePastFinished();
    _episodeNodeCount = total;
    _expandedSeasons = determineExpandedSeasons(orderedKeys, _resumeSeasonNumber, _watchHistory);
    _isLoading = false;
    _errorMessage.reset();
  });
  if (_resumeSeasonNumber && _resumeEpisodeNumber)
    _requestFocusOnEpisode(QString::number(*_resumeSeasonNumber), *_resumeEpisodeNumber);
  else
    _requestFocusOnFirstSeason();
}

// Moves the resume target from an episode already watched to the one after it, across seasons if
// needed: with ten episodes in season 1, a finished 1x10 becomes 2x1. Without seasons it returns
// with the flag still set, so the call after the fetch can do the work. Clearing the flag then
// limits it to one step for each loaded history. If the target is the last episode or is not
// found, it stays as it is.
void SeriesDetails::moveResumePastFinished() {
  if (!_resumeWatched || !_resumeSeasonNumber || !_resumeEpisodeNumber || _seasons.isEmpty()) return;
  _resumeWatched = false;
  bool found = false;
  for (const Season& season : _seasons) {
    bool numeric = false;
    const int64_t number = season.key.toLongLong(&numeric);
    for (const auto& episode : season.episodes) {
      // The match sets found at the bottom of the loop, so this branch takes the episode after it.
      // Seasons whose key is not a number are passed over, since the target is stored as a number.
      if (found && numeric) {
        _resumeSeasonNumber = number;
        _resumeEpisodeNumber = episode.episodeNum;
        return;
      }
      found = found || (numeric && number == *_resumeSeasonNumber && episode.episodeNum == *_resumeEpisodeNumber);
    }
  }
}

// Runs three steps in turn: prepare the store, read the entries, read the resume episode. The
// state changes only at the end, so the entries and the resume target appear together. It also
// runs again after a watched flag is changed.
void SeriesDetails::_loadWatchHistory() {
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  if (!history) return;
  QPointer<SeriesDetails> self(this);
  const QString provider = providerName_, name = seriesInfo_.name;
  history->initialize().then(this, [=](const toolkit::Done&) {
    history->getSeriesHistory(provider, name).then(self, [=](const QVector<EpisodeWatchHistoryItem>& entries) {
      logI("SeriesDetails: Found " + QString::number(entries.size()) + " episodes in watch history for " + name);
      SeriesWatchHistory map;
      // The outer key is the season number as text and the inner one the episode number: season 1,
      // episode 3 is found under "1", then 3. historyOf looks up the same way.
      for (const auto& entry : entries) map[QString::number(entry.seasonNumber)][entry.episodeNumber] = entry;
      history->getResumeEpisode(provider, name).then(self, [=](const std::optional<EpisodeWatchHistoryItem>& resume) {
        if (!self) return;
        self->setState([&] {
          self->_watchHistory = map;
          // Without a resume entry the earlier target is left in place.
          if (resume) {
            self->_resumeSeasonNumber = resume->seasonNumber;
            self->_resumeEpisodeNumber = resume->episodeNumber;
            self->_resumeWatched = resume->watched;
            self->moveResumePastFinished();
          }
        });
      });
    });
  });
}

// ------------------------------------------------------------------ rows

void SeriesDetails::rebuildRows() {
  // Lays the page out as one flat list and keeps two tables back into it. Take seasons of 2 and 3
  // episodes with only the second open: row 0 is the details, rows 1 and 2 are the headers, rows 3
  // to 5 the episodes. season_rows_ is then {1, 2} and flat_rows_ is {3, 4, 5}. Flat numbers count
  // episodes of open seasons only, so they shift when a season is opened or closed.
  rows_.clear();
  flat_rows_.clear();
  season_rows_.clear();
  rows_.push_back({kDetailsRow});
  if (_isLoading || _errorMessage || _seasons.isEmpty()) {
    rows_.push_back({kMessageRow});
  } else {
    int flat = 0;
    for (int s = 0; s < _seasons.size(); ++s) {
      season_rows_.push_back(static_cast<int>(rows_.size()));
      rows_.push_back({kSeasonRow, s});
      if (!_expandedSeasons.contains(_seasons[s].key)) continue;
      for (int e = 0; e < _seasons[s].episodes.size(); ++e) {
        flat_rows_.push_back(static_cast<int>(rows_.size()));
        rows_.push_back({kEpisodeRow, s, flat++, e});
      }
    }
  }
  std::vector<int> kinds;
  kinds.reserve(rows_.size());
  for (const Row& r : rows_) kinds.push_back(r.kind);
  // The width is set and the layout activated before the hint is read, so the height comes from a
  // current layout. The lower limits of 1 cover a list that has no size yet.
  const int w = std::max(1, list_->width());
  details_block_->setFixedWidth(w);
  details_block_->layout()->activate();
  const double detailsHeight = std::max(details_block_->layout()->sizeHint().height(), 1);
  list_->setRows(std::move(kinds), {{kDetailsRow, detailsHeight},
                                    {kSeasonRow, kSeasonRowHeight},
                                    {kEpisodeRow, kEpisodeRowHeight},
                                    {kMessageRow, kMessageRowHeight}});
}

// The signature holds what decides the rows: loading, error, load counter, season count, list
// width and open seasons. The keys are sorted because a set has no fixed order, and the same open
// seasons could otherwise look like a change.
void SeriesDetails::rebuild() {
  QStringList expanded(_expandedSeasons.begin(), _expandedSeasons.end());
  expanded.sort();
  const QString signature = QString("%1|%2|%3|%4|%5|")
                                .arg(_isLoading)
                                .arg(_errorMessage.has_value())
                                .arg(load_generation_)
                                .arg(_seasons.size())
                                .arg(list_->width()) +
                            expanded.join(',');
  if (signature != rows_signature_) {
    rows_signature_ = signature;
    rebuildRows();
  }
  layoutOverlays();
  // The repaint happens even when the rows stay, since focus, watched marks and the error text are
  // read while painting.
  list_->update();
}

// Any index outside the visible episodes gives -1, including the -1 that stands for no focused
// episode.
int SeriesDetails::listRowOfEpisode(int flat) const {
  return flat >= 0 && flat < static_cast<int>(flat_rows_.size()) ? flat_rows_[flat] : -1;
}
int SeriesDetails::listRowOfSeason(int season) const {
  return season >= 0 && season < static_cast<int>(season_rows_.size()) ? season_rows_[season] : -1;
}

// The pointer leads into _watchHistory and is good only until that map is replaced by the next
// history load, so use it at once and do not store it.
const EpisodeWatchHistoryItem* SeriesDetails::historyOf(const QString& seasonKey, int64_t episodeNum) const {
  auto season = _watchHistory.constFind(seasonKey);
  if (season == _watchHistory.constEnd()) return nullptr;
  auto entry = season->constFind(episodeNum);
  return entry == season->constEnd() ? nullptr : &*entry;
}

// Painting and hit testing both use these rectangles, so a button is clicked where it is drawn.
// Positions count from the right edge: in a row 1000 wide, right() is 999, the download button
// starts at 725 and the watch button at 863, with 8 px between them.
QRect SeriesDetails::downloadRect(const QRect& row) const {
  return QRect(row.right() - 16 - 120 - 8 - 130, row.top() + 18, 130, 36);
}
QRect SeriesDetails::watchRect(const QRect& row) const { return QRect(row.right() - 16 - 120, row.top() + 18, 120, 36); }

QString SeriesDetails::downloadLabel(const catalog::XSeriesEpisode& episode) const {
  const auto& find = DetailsServices::of(context_).downloads.findItem;
  // Having no lookup function and finding no item come to the same result, "Download". The
  // statuses left to the default read that way too, and pressDownload queues a new download for
  // them.
  const std::optional<DownloadItem> item = find ? find(std::nullopt, providerName_, episode.id, "series") : std::nullopt;
  if (!item) return "Download";
  switch (item->status) {
    case DownloadStatus::completed: return "Play Local";
    case DownloadStatus::downloading: return "Downloading";
    case DownloadStatus::queued: return "Queued";
    case DownloadStatus::paused: return "Resume";
    default: return "Download";
  }
}

void SeriesDetails::paintRow(QPainter& p, const QRect& rect, int index, int kind) {
  // rebuildRows empties rows_ before the list gets its new rows, so an index from the list is
  // checked first. The details row draws nothing here, because details_block_ covers it.
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  const Row& row = rows_[index];
  if (kind == kSeasonRow) paintSeasonHeader(p, rect, row.season);
  else if (kind == kEpisodeRow) paintEpisode(p, rect, row);
  else if (kind == kMessageRow) {
    p.setFont(toolkit::textFont(16));
    if (_isLoading) {
      p.setPen(Qt::white);
      p.drawText(rect, Qt::AlignCenter, QString::fromUtf8("\u25cc  Loading..."));
    } else if (_errorMessage) {
      toolkit::paintIcon(p, QRectF(rect.center().x() - 24, rect.top() + 8, 48, 48), icons::kError, Qt::red, 48);
      p.setPen(Qt::white);
      p.setFont(toolkit::textFont(18, QFont::Bold));
      p.drawText(QRect(rect.left(), rect.top() + 60, rect.width(), 26), Qt::AlignCenter, "Failed to Load Episodes");
      p.setPen(Qt::red);
      p.setFont(toolkit::textFont(14));
      p.drawText(QRect(rect.left() + 24, rect.top() + 88, rect.width() - 48, 70), Qt::AlignHCenter | Qt::TextWordWrap,
                 *_errorMessage);
    } else {
      p.setPen(Qt::gray);
      p.drawText(rect, Qt::AlignCenter, "No episodes found.");
    }
  }
}

// The badge appears once something is watched or started. Of ten episodes, one merely started
// gives "0/10", three finished give "3/10" and all ten give "Complete".
void SeriesDetails::paintSeasonHeader(QPainter& p, const QRect& rect, int s) {
  const Season& season = _seasons[s];
  const bool expanded = _expandedSeasons.contains(season.key);
  int watched = 0;
  bool inProgress = false;
  for (const auto& e : season.episodes) {
    if (const auto* entry = historyOf(season.key, e.episodeNum)) {
      if (entry->watched) ++watched;
      else if (entry->progressMs > 0) inProgress = true;
    }
  }
  const bool focused = _focusedElementType == FocusedElementType::seasonHeader && _focusedSeasonIndex == s;
  const QRectF box = QRectF(rect).adjusted(16, 6, -16, -6);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(focused ? QColor(0x90, 0xCA, 0xF9) : QColor(0x61, 0x61, 0x61), focused ? 3 : 1));
  p.setBrush(focused ? QColor(0x19, 0x76, 0xD2) : QColor(0x30, 0x30, 0x30));
  p.drawRoundedRect(box, 8, 8);
  toolkit::paintIcon(p, QRectF(box.left() + 8, box.top(), 28, box.height()),
                     expanded ? icons::kExpandLess : icons::kExpandMore, Qt::white, 24);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(18, QFont::Bold));
  const QString title = "Season " + season.key;
  p.drawText(QRectF(box.left() + 44, box.top(), box.width() / 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
             title);
  // The title is measured while its bold font is still set on the painter; the smaller badge font
  // set below would give a wrong width.
  qreal x = box.left() + 44 + p.fontMetrics().horizontalAdvance(title) + 16;
  const int count = season.episodes.size();
  if (watched > 0 || inProgress) {
    const bool complete = watched == count;
    const QString badge = complete ? QString("Complete") : QString("%1/%2").arg(watched).arg(count);
    p.setFont(toolkit::textFont(12, QFont::Bold));
    const QRectF b(x, box.center().y() - 11, p.fontMetrics().horizontalAdvance(badge) + 16, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(complete ? QColor(0x4C, 0xAF, 0x50) : QColor(0x21, 0x96, 0xF3));
    p.drawRoundedRect(b, 10, 10);
    p.setPen(Qt::white);
    p.drawText(b, Qt::AlignCenter, badge);
  }
  p.setPen(QColor(0xBD, 0xBD, 0xBD));
  p.setFont(toolkit::textFont(14));
  p.drawText(box.adjusted(0, 0, -16, 0), Qt::AlignVCenter | Qt::AlignRight, QString::number(count) + " episodes");
}

void SeriesDetails::paintEpisode(QPainter& p, const QRect& rect, const Row& row) {
  // Flat numbers stay below the total of all episodes. The count drops to 0 when the seasons are
  // cleared, so this also stops a row of an earlier load from indexing the empty list.
  if (row.flat >= _episodeNodeCount) {
    logW(QString("SeriesDetails: row %1 out of bounds (%2 nodes)").arg(row.flat).arg(_episodeNodeCount));
    p.setPen(Qt::red);
    p.drawText(rect, Qt::AlignCenter, "Error: index out of bounds");
    return;
  }
  Season& season = _seasons[row.season];
  catalog::XSeriesEpisode& episode = season.episodes[row.episode];
  const EpisodeWatchHistoryItem* entry = historyOf(season.key, episode.episodeNum);
  const bool watched = entry && entry->watched;
  const int64_t progress = entry ? entry->progressMs : 0;
  const double fraction = episodeProgressFraction(progress, watched);
  // Painting copies the stored position into the page's own episode, which is why the references
  // are not const. _launchEpisode looks there first. A position of 0 does not overwrite what is
  // there.
  if (entry && progress > 0) episode.progressMs = progress;

  // The row is highlighted when the focus is on the episode or on one of its buttons. The stronger
  // number badge and bold title need the focus on the episode itself.
  const bool rowFocused = row.flat == _focusedEpisodeIndex && _focusedElementType != FocusedElementType::seasonHeader;
  const bool elementFocused = rowFocused && _focusedElementType == FocusedElementType::episode;
  const QRectF box = QRectF(rect).adjusted(32, 4, -16, -4);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(rowFocused ? QColor(0x90, 0xCA, 0xF9) : QColor(0x61, 0x61, 0x61), rowFocused ? 3 : 1));
  p.setBrush(rowFocused ? QColor(0x15, 0x65, 0xC0) : QColor(0x21, 0x21, 0x21));
  p.drawRoundedRect(box, 6, 6);
  // Number badge.
  const QRectF number(box.left() + 10, box.top() + 14, 40, 40);
  p.setPen(Qt::NoPen);
  p.setBrush(elementFocused ? QColor(0x8B, 0x00, 0x00) : rowFocused ? QColor(0x21, 0x96, 0xF3) : QColor(0xE5, 0x39, 0x35));
  p.drawRoundedRect(number, 6, 6);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(16, QFont::Bold));
  // Numbers are padded to two digits: 7 is drawn as "07", while 112 stays "112".
  p.drawText(number, Qt::AlignCenter, QString("%1").arg(episode.episodeNum, 2, 10, QChar('0')));
  // Title.
  const QRect dl = downloadRect(rect), wr = watchRect(rect);
  const qreal titleLeft = number.right() + 12;
  qreal titleRight = dl.left() - 12;
  // Leaves room for the "Watched" tag. With the download button at 725, the title ends at 633 and
  // the tag covers 641 to 713.
  if (watched) titleRight -= 80;
  p.setPen(elementFocused ? Qt::white : QColor(0xE0, 0xE0, 0xE0));
  p.setFont(toolkit::textFont(16, elementFocused ? QFont::Bold : QFont::Normal));
  // In a narrow window the space can become negative, so it is held at 0 before the text is
  // shortened to fit.
  const QRectF titleRect(titleLeft, box.top(), std::max<qreal>(0, titleRight - titleLeft), box.height());
  p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(episodeTitle(episode), Qt::ElideRight, int(titleRect.width())));
  if (watched) {
    const QRectF b(dl.left() - 84, box.center().y() - 11, 72, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4C, 0xAF, 0x50));
    p.drawRoundedRect(b, 10, 10);
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(12, QFont::Bold));
    p.drawText(b, Qt::AlignCenter, "Watched");
  }
  // The two buttons.
  const struct {
    QRect r;
    FocusedElementType type;
    // The second label names what a press will do, not the present state, so a watched episode
    // offers "Unwatch".
    QString label;
  } buttons[] = {{dl, FocusedElementType::downloadButton, downloadLabel(episode)},
                 {wr, FocusedElementType::watchButton, watched ? QString("Unwatch") : QString("Watched")}};
  for (const auto& b : buttons) {
    const bool focused = rowFocused && _focusedElementType == b.type;
    p.setPen(QPen(focused ? Qt::red : Qt::gray, focused ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(b.r), 6, 6);
    p.setPen(focused ? QColor(0xFF, 0xEB, 0x3B) : Qt::white);
    p.setFont(toolkit::textFont(14));
    p.drawText(b.r, Qt::AlignCenter, b.label);
  }
  if (fraction > 0) {
    const QRectF track(box.left() + 10, box.bottom() - 6, box.width() - 20, 3);
    // The dark track is drawn first and the red part over it: a fraction of 0.25 on a track 800
    // wide fills 200.
    p.fillRect(track, QColor(0x42, 0x42, 0x42));
    p.fillRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), Qt::red);
  }
}

// Turns a mouse release on the list into an action on the painted row below it. Releases on other
// rows or on empty space return false and go on to the list itself.
bool SeriesDetails::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const int index = list_->indexAt(at.y());
    if (index < 0 || index >= static_cast<int>(rows_.size())) return false;
    const Row& row = rows_[index];
    if (row.kind == kSeasonRow) {
      _toggleSeasonExpansion(_seasons[row.season].key);
      return true;
    }
    if (row.kind != kEpisodeRow) return false;
    // Rebuilds the row's rectangle in list coordinates, so the button rectangles derived from it
    // match the painted ones.
    const QRect rect(0, static_cast<int>(list_->rowTop(index) - scroll_->offset()), list_->width(),
                     static_cast<int>(kEpisodeRowHeight));
    // These are copies because the actions below can change the state or leave the page, after
    // which references into _seasons could dangle.
    const catalog::XSeriesEpisode episode = _seasons[row.season].episodes[row.episode];
    const QString key = _seasons[row.season].key;
    if (downloadRect(rect).contains(at)) {
      pressDownload(episode);
    } else if (watchRect(rect).contains(at)) {
      const EpisodeWatchHistoryItem* entry = historyOf(key, episode.episodeNum);
      // An episode without a history entry counts as unwatched, so its first press marks it
      // watched.
      _updateEpisodeWatchedStatus(episode, key.toLongLong(), !(entry && entry->watched));
    } else {
      _launchEpisode(episode);
    }
    return true;
  }
  return toolkit::View::eventFilter(watched, event);
}

// ------------------------------------------------------------------ actions

void SeriesDetails::_toggleSeasonExpansion(const QString& key) {
  // The open keys are part of the signature in rebuild, so a toggle leads to new rows and new flat
  // numbers.
  setState([&] {
    if (_expandedSeasons.contains(key)) _expandedSeasons.remove(key);
    else _expandedSeasons.insert(key);
  });
}

// What a press does depends on the status: a completed item is played, a paused one resumed, a
// queued or running one left alone. Anything else is queued as a new download.
void SeriesDetails::pressDownload(const catalog::XSeriesEpisode& episode) {
  DetailsDownloads& downloads = DetailsServices::of(context_).downloads;
  const std::optional<DownloadItem> item =
      downloads.findItem ? downloads.findItem(std::nullopt, providerName_, episode.id, "series") : std::nullopt;
  toolkit::WindowContext* window = &context_;
  if (item && item->status == DownloadStatus::completed) {
    toolkit::Navigator& navigator = context_.navigator();
    // Leaves at most two routes and stops early when nothing more can be popped. The page may be
    // destroyed by this, so the queued call captures the window and a copy of the item, not the
    // page.
    for (int i = 0; i < 2 && navigator.canPop(); ++i) navigator.pop();
    QMetaObject::invokeMethod(
        &navigator, [window, item] { DetailsServices::of(*window).downloads.playLocalDownload(*item); },
        Qt::QueuedConnection);
    return;
  }
  // Queued and running downloads take no second request.
  if (item && (item->status == DownloadStatus::queued || item->status == DownloadStatus::downloading)) return;
  if (item && item->status == DownloadStatus::paused) {
    downloads.resumeDownload(item->id);
    return;
  }
  try {
    downloads.enqueueSeriesEpisodeDownload(episode, providerName_, seriesInfo_);
  } catch (const std::exception& error) {
    logW(QStringLiteral("SeriesDetails: download enqueue failed: ") + error.what());
    showToastShort(window, QStringLiteral("Download failed: ") + error.what());
  }
  list_->update();
}

void SeriesDetails::_updateEpisodeWatchedStatus(const catalog::XSeriesEpisode& episode, int64_t season,
                                                bool watched) {
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  if (!history) return;
  bool ok = false;
  // Episode ids are text. One that does not parse as a number is passed on as no id instead of as
  // 0.
  const qlonglong id = episode.id.toLongLong(&ok);
  QPointer<SeriesDetails> self(this);
  // The watched flag alone: a negative position leaves the stored one.
  history
      ->updateEpisodeHistory(seriesInfo_.name, season, episode.episodeNum, providerName_, -1,
                             ok ? std::optional<int64_t>(id) : std::nullopt, episode.title, watched)
      .then(this, [self](const toolkit::Done&) {
        // The history is read again instead of being edited here, so the watched marks and the
        // resume target both come from the store.
        if (self) self->_loadWatchHistory();
      });
}

void SeriesDetails::_launchEpisode(const catalog::XSeriesEpisode& chosen) {
  // finish sets the flag just before it leaves the page, so a second press during the launch does
  // nothing.
  if (launching_) return;
  int64_t progress = 0;
  // The caller may hold a copy without a position, so the page's own episode with the same id is
  // consulted.
  for (const Season& s : _seasons)
    for (const auto& e : s.episodes)
      if (e.id == chosen.id && e.progressMs) progress = *e.progressMs;
  // The row's copy holds the position only once painted; the history is the source.
  if (progress == 0) {
    if (const auto* entry = historyOf(QString::number(chosen.season), chosen.episodeNum)) progress = entry->progressMs;
  }
  QPointer<SeriesDetails> self(this);
  // Runs either at once or after the dialog has been answered, so it checks that the page still
  // exists. The episode is held by value for the same reason.
  auto go = [self, chosen](int64_t from) {
    if (!self) return;
    toolkit::WindowContext& context = self->context_;
    Globals& g = globals(context);
    g.initialSeekPositionMs = from;
    const std::optional<catalog::ProviderDetails> details =
        DetailsServices::of(context).providerDetails(self->providerName_);
    if (!details) {
      logI("ERROR: Could not find ProviderDetails for " + self->providerName_);
      showToastShort(&context, "Error: Provider not found");
      return;
    }
    QString base = catalog::XStreamUtils::getStreamURLBase(*details);
    // Dropping a final slash keeps the joined address from having two. Episode id 812 without an
    // extension then ends in "/812.ts".
    if (base.endsWith('/')) base.chop(1);
    const QString extension = chosen.containerExtension.isEmpty() ? QString("ts") : chosen.containerExtension;
    const QString url = base + "/" + chosen.id + "." + extension;
    const catalog::XSeriesInfo& info = self->seriesInfo_;
    // Episode info, when present, supplies the picture; the series cover is used only without it.
    const QString icon = chosen.info ? chosen.info->cover : info.cover;
    const QString name = episodeTitle(chosen);
    // Both outcomes of the save hold the record, and they run after this function has returned,
    // hence shared ownership.
    auto record = std::make_shared<PlaybackService>(g);
    record->url = url;
    record->isLiveStream = false;
    record->positionMs = from;
    record->providerName = self->providerName_;
    record->categoryIndex = info.categoryId;
    // The episode id is text, so it goes into vodStreamId, and the numeric field gets -1.
    record->streamId = -1;
    record->vodStreamId = chosen.id;
    record->seriesId = info.seriesId;
    record->streamName = name;
    record->streamIcon = icon;
    record->seriesName = info.name;
    // "2019-05-01" gives "2019"; a date shorter than four characters gives an empty year.
    record->seriesYear = info.releaseDate.size() >= 4 ? info.releaseDate.left(4) : QString();
    record->listType = "series";
    record->seriesSeasonNum = chosen.season;
    record->seriesEpisodeNum = chosen.episodeNum;
    record->wasPlaying = true;
    catalog::XStream stream;
    stream.num = 0;
    stream.name = name;
    stream.streamType = "series";
    stream.streamId = chosen.id;
    stream.streamIcon = icon;
    stream.added = chosen.added.toLongLong();
    stream.categoryId = info.categoryId;
    stream.containerExtension = chosen.containerExtension;
    stream.directSource = chosen.directSource;
    stream.rating = chosen.info ? chosen.info->rating : 0;
    stream.seriesId = info.seriesId;
    stream.seriesName = info.name;
    stream.link = url;
    const QString provider = self->providerName_;
    const QString seriesName = info.name;
    // This takes everything before the first dash: "2019-05-01" again gives "2019", but a text
    // without a dash is kept whole, unlike seriesYear above.
    const QString navYear = info.releaseDate.section('-', 0, 0);
    auto finish = [self, stream, provider, seriesName, navYear, from, url] {
      if (!self) return;
      // The window is fetched through the page while it still exists. After the pops below the
      // page may be gone, so nothing there goes through self.
      toolkit::WindowContext* window = &self->context_;
      Globals& g = globals(*window);
      g.setLastSeriesName(seriesName);
      g.setLastSeriesYear(navYear);
      self->launching_ = true;
      toolkit::Navigator& navigator = window->navigator();
      for (int i = 0; i < 2 && navigator.canPop(); ++i) navigator.pop();
      // The queued call runs when control is back in the event loop, after the pops. With the
      // navigator as its context, it is dropped if the navigator is destroyed first.
      QMetaObject::invokeMethod(
          &navigator,
          [window, provider, stream, from] {
            logI("SeriesDetails: Launching with progress = " + QString::number(from) + " ms");
            DetailsServices::of(*window).launchVideoStream(provider, stream, from);
          },
          Qt::QueuedConnection);
    };
    // The record is stored first, then it becomes the window's state.
    record->saveToPrefs().then(
        self,
        [record, finish](const toolkit::Done&) {
          // The globals are filled before finish, so they hold this record by the time the queued
          // launch runs.
          record->syncToGlobals();
          finish();
        },
        [record, finish](const toolkit::FutureError&) {
          // A failed save does not hold back playback: the same two steps follow.
          record->syncToGlobals();
          finish();
        });
  };
  if (progress > 0) {
    // Choosing to start over passes 0, so from here on it is handled like an episode with no
    // stored position.
    showResumeDialog(context_, progress).then(this, [go, progress](const bool& resume) { go(resume ? progress : 0); });
  } else {
    go(0);
  }
}

// ------------------------------------------------------------------ layout

void SeriesDetails::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  // The bar's height is fixed; its layout's hint is only its row's.
  const int barHeight = std::max(app_bar_->sizeHint().height(), app_bar_->minimumHeight());
  app_bar_->setGeometry(0, 0, width(), barHeight);
  // The list gets what the bar leaves, and 0 when the window is shorter than the bar.
  list_->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight));
  // The rows are remade directly, without comparing signatures, because the height of the details
  // row is measured at the list's new width. The overlays are placed last, since they read the new
  // row tops.
  rebuildRows();
  layoutOverlays();
}

void SeriesDetails::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

}  // namespace app::details
