/*
 * Shows a library section as a poster grid that grows page by page. loadItems fetches the page at
 * offset_ and appends it, then maybeLoadMore decides from the current tile and the scroll position
 * whether to fetch the next. Images run beside this: pumpImages loads those of the visible tiles
 * and is called again as each load ends, while paintTile draws just what the cache already holds.
 * State changes go through setState, and rebuild fits the grid, the retry button and the focus to
 * them. Asynchronous callbacks check a guarded pointer, since the page may be gone when they run.
 */
#include "plex/plex_grid_page.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QUrlQuery>

#include "clock/clock.h"

#include "focus/key_event.h"
#include "images/image_cache.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "overlay/message_bar.h"
#include "plex/plex_debug.h"
#include "plex/plex_item_opener.h"
#include "plex/plex_playback_controller.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_service.h"
#include "utils/plex_token_strip.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::KeyResult;

namespace {
constexpr int kTitleBarHeight = 72;
constexpr int kMargin = 32;
constexpr int kMaxImageLoads = 4;
const QColor kPrimary(0xE5, 0xA0, 0x0D);

// One table serves lookups by key and by type. A null sort means that the request carries no sort
// filter at all.
struct SortRow {
  const char* key;
  PlexSortType type;
  const char* title;
  const char* sort;
};
const SortRow kSorts[] = {
    {"all", PlexSortType::all, "All Items", "titleSort:asc"},
    {"recent", PlexSortType::recentlyAdded, "Recently Added", "addedAt:desc"},
    {"continue", PlexSortType::inProgress, "Continue Watching", "lastViewedAt:desc"},
    {"year", PlexSortType::byYear, "By Year", "year:desc"},
    {"genre", PlexSortType::byGenre, "By Genre", nullptr},
    {"rating", PlexSortType::byRating, "By Rating", "rating:desc"},
    {"alpha", PlexSortType::alphabetical, "Alphabetical", "titleSort:asc"},
};

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const auto port = [](const QUrl& u) { return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}
}  // namespace

// An unknown key falls back to all items, whereas plexSortTitle shows such a key as it stands.
PlexSortType plexSortTypeOf(const QString& sortKey) {
  for (const SortRow& row : kSorts)
    if (sortKey == QLatin1String(row.key)) return row.type;
  return PlexSortType::all;
}

QString plexSortTitle(const QString& sortKey) {
  for (const SortRow& row : kSorts)
    if (sortKey == QLatin1String(row.key)) return QString::fromLatin1(row.title);
  return sortKey;
}

QJsonObject plexGridFilters(PlexSortType type) {
  for (const SortRow& row : kSorts)
    if (row.type == type) return row.sort ? QJsonObject{{"sort", row.sort}} : QJsonObject{};
  return QJsonObject{{"sort", "titleSort:asc"}};
}

// 1000 px gives 4 columns; 300 px would give 1 and is raised to 2, and 2000 px would give 8 and is
// held to 6.
int plexGridColumns(double availableWidth) {
  return std::clamp(static_cast<int>(std::floor(availableWidth / 250.0)), 2, 6);
}

std::optional<QString> plexImageUrl(const plex::PlexItem& item, const std::optional<QString>& token) {
  const QString path = item.thumb && !item.thumb->isEmpty() ? *item.thumb : item.art.value_or(QString());
  if (path.isEmpty()) return std::nullopt;
  const std::optional<QUrl> base = item.server.bestUri();
  QUrl url;
  if (path.startsWith(QLatin1String("http"))) {
    url = QUrl(path);
  } else {
    if (!base) return std::nullopt;
    url = *base;
    QString basePath = url.path();
    if (basePath.endsWith('/')) basePath.chop(1);
    // The query is split off first, because setPath would encode the question mark as part of the
    // path.
    const int query = path.indexOf('?');
    const QString imagePath = query < 0 ? path : path.left(query);
    url.setPath(basePath + (imagePath.startsWith('/') ? imagePath : "/" + imagePath));
    if (query >= 0) url.setQuery(path.mid(query + 1));
  }
  // The token goes only to the server it belongs to.
  if (token && !token->isEmpty() && base && sameOrigin(url, *base)) {
    QUrlQuery q(url);
    // A token already in the address is left as it is and not added twice.
    if (!q.hasQueryItem(QLatin1String(kPlexTokenName))) {
      q.addQueryItem(QLatin1String(kPlexTokenName), *token);
      url.setQuery(q);
    }
  }
  // This exact text is also the key for the image cache and for the in-flight and failed sets, so
  // loading and painting must both build it here.
  return url.toString(QUrl::FullyEncoded);
}

QString PlexGridScaffold::routeName(const PlexGridRequest& request) {
  return "/plex/" + request.server.clientIdentifier + "/" + request.sectionId + "/" + request.sortKey;
}

PlexGridScaffold::PlexGridScaffold(toolkit::WindowContext& context, PlexGridRequest request, QWidget* parent)
    : toolkit::View(parent), context_(context), request_(std::move(request)), sortType_(plexSortTypeOf(request_.sortKey)) {
  setObjectName(QStringLiteral("PlexGridScaffold"));
  scroll_ = std::make_unique<toolkit::ScrollController>(context_.clock(), context_.animations());
  pageNode_ = new toolkit::FocusScope(this, QStringLiteral("PlexGridScaffold"));
  pageNode_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return pageKey(e); });
  grid_ = new toolkit::PosterGrid(scroll_.get(), this);
  grid_->setObjectName(QStringLiteral("PlexGridTiles"));
  grid_->setTilePainter([this](QPainter& p, const QRectF& r, int i, bool current) { paintTile(p, r, i, current); });
  // One focus node stands for all the tiles; which of them is meant comes from the grid's current
  // index.
  tileNode_ = new toolkit::FocusNode(grid_, QStringLiteral("PlexGridTile"));
  tileNode_->setAutofocus(true);
  tileNode_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return tileKey(e); });
  // paintTile reads the focus from this node, so a change has to repaint the grid even though the
  // current index stayed the same.
  connect(tileNode_, &toolkit::FocusNode::focusChanged, grid_, [this] { grid_->update(); });
  connect(grid_, &toolkit::PosterGrid::tileClicked, this, [this](int i) {
    if (i >= 0 && i < items_.size()) openDetails(items_[i]);
  });
  connect(grid_, &toolkit::PosterGrid::currentChanged, this, [this](int) { maybeLoadMore(); });
  auto* retry = new QPushButton(QString::fromUtf8("\u21BB  Retry"), this);
  retry->setObjectName(QStringLiteral("PlexGridRetry"));
  retry->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: #333; border: 2px solid #555; border-radius: 6px; padding: 8px 18px;"
      " font-size: 16px; } QPushButton:focus { border-color: #e5a00d; background: #4a3b10; }"));
  auto* retryNode = new toolkit::FocusNode(retry, QStringLiteral("PlexGridRetry"));
  retryNode->setOnActivate([this] { this->retry(); });
  connect(retry, &QPushButton::clicked, this, [this] { this->retry(); });
  retry->hide();
  retryButton_ = retry;
  QPointer<PlexGridScaffold> self(this);
  // Items do not wait for the token. Until it arrives, image addresses are built without it;
  // afterwards they differ, so the visible images are asked for again.
  request_.service->readToken().then(this, [self](const std::optional<QString>& token) {
    if (!self) return;
    self->token_ = token;
    self->grid_->update();
    self->pumpImages();
  }, [](const plex::FutureError&) {});
  if (sortType_ != PlexSortType::byGenre) {
    loadItems();
  } else {
    loading_ = false;
  }
  // Queued, so the focus is requested after the constructor has returned and the caller has had
  // its chance to put the page up.
  QMetaObject::invokeMethod(this, [self] {
    if (self) self->pageNode_->requestFocus();
  }, Qt::QueuedConnection);
  setState([] {});
}

PlexGridScaffold::~PlexGridScaffold() {
  beginDispose();
  // The tracker keeps the service it reports through; otherwise it ends here.
  if (request_.service && request_.service.use_count() == 1) request_.service->dispose();
}

// The order decides which text wins: a failure is checked before loading. Apart from the genre
// page, a text appears only while there are no items, so a later page that fails leaves the tiles
// uncovered.
QString PlexGridScaffold::bodyText() const {
  if (sortType_ == PlexSortType::byGenre) return QStringLiteral("No genres available");
  if (error_ && items_.isEmpty()) return QStringLiteral("Failed to Load Content\n") + *error_;
  if (loading_ && items_.isEmpty()) return "Loading " + request_.sectionTitle + "...";
  if (items_.isEmpty()) return QStringLiteral("No content available");
  return {};
}

void PlexGridScaffold::loadItems() {
  if (loading_ && !items_.isEmpty()) return;
  // Before the first request loading_ does not block; once a page has been asked for, it means
  // that one is in flight and a second must not start.
  if (requestedPages_ > 0 && loading_) return;
  setState([this] {
    loading_ = true;
    error_.reset();
  });
  ++requestedPages_;
  QPointer<PlexGridScaffold> self(this);
  // Kept with the request, so the answer moves offset_ on from where its own page began.
  const int64_t start = offset_;
  toolkit::Promise<plex::PlexItemsPage> timed;
  // 30 s on the window's clock; the later of the two answers is dropped.
  auto timer = std::make_shared<toolkit::Timer>(context_.clock().start(toolkit::Millis(30000), [timed]() mutable {
    timed.fail({toolkit::FutureError::Kind::Failed, "Request timed out after 30 seconds"});
  }));
  // This link touches only the timer and the promise; what changes the page hangs on the promise
  // and checks that the page still exists.
  request_.service->repository()
      .fetchSectionItems(request_.server, request_.sectionId, kPageSize, start, plexGridFilters(sortType_))
      .then(nullptr, [timed, timer](const plex::PlexItemsPage& page) mutable {
        timer->cancel();
        timed.complete(page);
      }, [timed, timer](const plex::FutureError& e) mutable {
        timer->cancel();
        timed.fail(e);
      });
  timed.future().then(this, [self, start](const plex::PlexItemsPage& page) {
    if (!self) return;
    self->setState([&] {
      // Paging follows the server's offsets, whatever the page shows.
      self->offset_ = start + page.items.size();
      for (const plex::PlexItem& item : page.items) {
        // Continue Watching drops items that were not begun. If a page of 50 holds 3 begun ones, 3
        // tiles are added and offset_ still moves by 50.
        if (self->sortType_ == PlexSortType::inProgress && !(item.viewOffsetMs && *item.viewOffsetMs > 0)) continue;
        self->items_.append(item);
      }
      // An empty page ends the paging even if the total promises more; otherwise the same offset
      // would be requested over and over.
      self->hasMore_ = self->offset_ < page.totalSize && !page.items.isEmpty();
      self->loading_ = false;
      self->grid_->setItemCount(static_cast<int>(self->items_.size()));
    });
    // The first tile takes the focus once the first page is drawn.
    if (start == 0 && !self->items_.isEmpty()) {
      self->addPostFrameCallback([self] {
        if (!self) return;
        self->grid_->setCurrentIndex(0);
        // The focus moves to the tiles only if the page node itself has it, so nothing is taken
        // from another control or a dialog opened meanwhile.
        if (self->pageNode_->hasPrimaryFocus()) self->tileNode_->requestFocus();
      });
    }
    plexDebug(QString("grid page start=%1 got=%2 total=%3").arg(start).arg(page.items.size()).arg(page.totalSize));
    self->pumpImages();
    // A filtered page may show too little to scroll: keep paging.
    self->maybeLoadMore();
  }, [self](const plex::FutureError& e) {
    if (!self) return;
    self->setState([&] {
      // offset_ and hasMore_ stay as they were, so after a later page fails, the next move near
      // the end asks for that same page again.
      self->loading_ = false;
      self->error_ = plex::errorText(e);
    });
  });
}

// Clears everything the earlier pages left, so the request starts at offset 0. hasMore_ stays
// false until its answer arrives, which keeps scrolling from asking for more.
void PlexGridScaffold::retry() {
  setState([this] {
    offset_ = 0;
    items_.clear();
    error_.reset();
    hasMore_ = false;
  });
  loadItems();
}

// With 50 items in 5 columns there are 10 rows, and loading starts once the current tile is in the
// eighth. A single row is near the end from the start, as is a page filtered down to nothing, so
// short results keep paging while the server has more. The scroll test covers moving through the
// grid without changing the current tile.
void PlexGridScaffold::maybeLoadMore() {
  if (!hasMore_ || loading_) return;
  const int columns = grid_->gridLayout().columns;
  const int count = static_cast<int>(items_.size());
  const int rows = (count + columns - 1) / std::max(1, columns);
  const int currentRow = grid_->currentIndex() / std::max(1, columns);
  const bool nearEnd = rows == 0 || currentRow + 1 >= static_cast<int>(std::ceil(rows * 0.8));
  const bool scrolledFar = scroll_->hasExtents() && scroll_->offset() >= 0.8 * scroll_->maxExtent();
  if (nearEnd || scrolledFar) loadItems();
}

// Built anew for each opening, so the options carry the token as it is known at that moment.
PlexOpenOptions PlexGridScaffold::openOptions() {
  QPointer<PlexGridScaffold> self(this);
  // The page is opaque: left open it would hide the video the user just
  // started, so a start closes it as Back would.
  return {request_.providerName, request_.sectionTitle, token_, [self] {
            if (self) self->close();
          }};
}

void PlexGridScaffold::openDetails(const plex::PlexItem& item) {
  openPlexItemDetails(context_, this, request_.service, item, openOptions());
}

void PlexGridScaffold::playItem(const plex::PlexItem& item, bool resume) {
  playPlexItem(context_, this, request_.service, item, resume, openOptions());
}

// ------------------------------------------------------------------ keys

KeyResult PlexGridScaffold::pageKey(const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  // Checked before keys are passed to the tiles, because tileKey does not handle Back.
  if (toolkit::isBackKey(event.key)) {
    close();
    return KeyResult::Handled;
  }
  // Keys that reach the page while the tiles lost the focus (a dialog
  // closed) act on the tiles.
  if (!tileNode_->hasPrimaryFocus() && !items_.isEmpty()) {
    tileNode_->requestFocus();
    return tileKey(event);
  }
  return KeyResult::Ignored;
}

KeyResult PlexGridScaffold::tileKey(const toolkit::KeyEvent& event) {
  if (event.phase == toolkit::KeyPhase::Up) return KeyResult::Ignored;
  // Select acts on the Down phase alone, while the arrows below act on each phase but Up, so a
  // held arrow can go on moving without a held select opening the details again.
  if (event.phase == toolkit::KeyPhase::Down && toolkit::isSelectKeyEvent(event)) {
    const int i = grid_->currentIndex();
    if (i >= 0 && i < items_.size()) openDetails(items_[i]);
    return KeyResult::Handled;
  }
  using D = toolkit::TraversalDirection;
  const int key = event.key;
  const std::optional<D> direction = key == Qt::Key_Up     ? std::optional<D>(D::Up)
                                     : key == Qt::Key_Down  ? std::optional<D>(D::Down)
                                     : key == Qt::Key_Left  ? std::optional<D>(D::Left)
                                     : key == Qt::Key_Right ? std::optional<D>(D::Right)
                                                            : std::nullopt;
  if (!direction) return KeyResult::Ignored;
  grid_->moveCurrent(*direction);
  maybeLoadMore();
  pumpImages();
  // Handled even when the current tile could not move, so an arrow at the edge does not carry the
  // focus out of the grid.
  return KeyResult::Handled;
}

// True means that rebuild should leave the focus where it is. That includes a page without a route
// or navigator and a page with another route on top.
bool PlexGridScaffold::holdsFocus() const {
  QWidget* focused = QApplication::focusWidget();
  if (focused && (focused == this || isAncestorOf(focused))) return true;
  // A dialog over the page keeps its own.
  toolkit::Route* route = toolkit::Route::of(this);
  return !route || !route->navigator() || route->navigator()->current() != route;
}

// Removes the page's own route by name and not whatever is on top, so a dialog lying over the page
// is not closed in its place.
void PlexGridScaffold::close() {
  toolkit::Route* route = toolkit::Route::of(this);
  if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
}

// ------------------------------------------------------------------ layout and painting

void PlexGridScaffold::rebuild() {
  toolkit::GridLayout layout;
  // The side margins come off before the columns are counted: a width of 1280 leaves 1216 and
  // gives 4 columns.
  layout.columns = plexGridColumns(std::max(0, width() - 2 * kMargin));
  layout.aspectRatio = 0.55;
  layout.spacing = 24;
  layout.padding = QMarginsF(kMargin, kMargin, kMargin, kMargin);
  grid_->setLayout(layout);
  grid_->setItemCount(static_cast<int>(items_.size()));
  grid_->setVisible(!items_.isEmpty());
  const bool failed = error_ && items_.isEmpty() && !loading_;
  // Read before the visibility changes, because hiding a focused widget takes its focus away and
  // the branch below needs to know that it had it.
  const bool retryHadFocus = retryButton_->hasFocus();
  retryButton_->setVisible(failed);
  if (failed) {
    const QSize size = retryButton_->sizeHint();
    retryButton_->setGeometry((width() - size.width()) / 2, height() / 2 + 60, size.width(), size.height());
    if (!retryHadFocus) {
      QPointer<QWidget> button(retryButton_);
      // Queued until the button is shown, then checked again, since the page may have closed or
      // begun loading in between.
      QMetaObject::invokeMethod(this, [button] {
        if (button && button->isVisible()) button->findChild<toolkit::FocusNode*>()->requestFocus();
      }, Qt::QueuedConnection);
    }
  } else if (retryHadFocus || (items_.isEmpty() && !loading_ && !holdsFocus())) {
    // An empty page (Continue Watching with nothing begun) keeps the keys,
    // so Back leaves it; the hidden grid gave its focus away.
    pageNode_->requestFocus();
  }
  update();
}

void PlexGridScaffold::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  // The grid gets its new size before rebuild sets the layout. The images are pumped last, because
  // a new tile size means a new decode size, which the cache looks up separately.
  grid_->setGeometry(0, kTitleBarHeight, event->size().width(), std::max(0, event->size().height() - kTitleBarHeight));
  rebuild();
  pumpImages();
}

// The 48 px are the caption strip that paintTile leaves under the poster, so the two must change
// together. Loading and painting must both use this size, or the painted lookup would miss what
// was loaded.
QSize PlexGridScaffold::decodeSize() const {
  return QSize(static_cast<int>(grid_->tileWidth()), static_cast<int>(grid_->tileHeight() - 48));
}

void PlexGridScaffold::pumpImages() {
  // Nothing is loaded while the page has no token and is also not visible.
  if (!token_ && !isVisible()) return;
  if (items_.isEmpty() || grid_->tileWidth() <= 0) return;
  const auto [first, last] = grid_->visibleRange();
  toolkit::ImageCache& cache = context_.images();
  const QSize size = decodeSize();
  for (int i = std::max(0, first); i <= last && i < items_.size(); ++i) {
    // At most four loads run at once. Stopping here loses no tile, because each load that ends,
    // well or badly, calls this method again.
    if (static_cast<int>(imagesInFlight_.size()) >= kMaxImageLoads) return;
    const std::optional<QString> url = plexImageUrl(items_[i], token_);
    // A failed address is not tried again by this page. The same image with a token added has
    // another address, so a failure before the token came does not block it.
    if (!url || imagesInFlight_.count(*url) || imagesFailed_.count(*url) || cache.cached(*url, size)) continue;
    imagesInFlight_.insert(*url);
    QPointer<PlexGridScaffold> self(this);
    const QString u = *url;
    cache.load(u, size).then(this, [self, u](const QImage&) {
      if (!self) return;
      self->imagesInFlight_.erase(u);
      self->grid_->update();
      self->pumpImages();
    }, [self, u](const toolkit::FutureError&) {
      if (!self) return;
      self->imagesInFlight_.erase(u);
      self->imagesFailed_.insert(u);
      self->pumpImages();
    });
  }
}

void PlexGridScaffold::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), context_.theme().colors().backgroundColor);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(64, 8, width() - 80, 32), Qt::AlignLeft | Qt::AlignVCenter, request_.sectionTitle);
  f.setPixelSize(13);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(64, 40, width() - 80, 20), Qt::AlignLeft | Qt::AlignVCenter, plexSortTitle(request_.sortKey));
  p.drawText(QRect(16, 8, 40, 52), Qt::AlignCenter, QString::fromUtf8("\u2190"));
  const QString body = bodyText();
  if (!body.isEmpty()) {
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(error_ ? QColor(0xEF, 0x53, 0x50) : QColor(Qt::white));
    p.drawText(rect().adjusted(0, kTitleBarHeight, 0, 0), Qt::AlignCenter, body);
  }
}

void PlexGridScaffold::paintTile(QPainter& p, const QRectF& rect, int index, bool current) {
  if (index < 0 || index >= items_.size()) return;
  const plex::PlexItem& item = items_[index];
  const bool focused = current && tileNode_->hasPrimaryFocus();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The poster takes all but the lowest 48 px, which hold the two caption lines.
  QRectF poster = rect.adjusted(0, 0, 0, -48);
  if (focused) {
    // Moving the centre to the origin before scaling makes the poster grow evenly: 200 px become
    // 216, with 8 more on each side.
    const QPointF c = poster.center();
    p.translate(c);
    p.scale(1.08, 1.08);
    p.translate(-c);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x26, 0x26, 0x26));
  p.drawRoundedRect(poster, 10, 10);
  const std::optional<QString> url = plexImageUrl(item, token_);
  // Painting only looks into the cache and starts no load; a miss draws the film mark until a
  // finished load repaints the grid.
  const QImage* image = url ? context_.images().cached(*url, decodeSize()) : nullptr;
  if (image && !image->isNull()) {
    p.drawImage(poster, *image);
  } else {
    p.setPen(QColor(255, 255, 255, 120));
    p.drawText(poster, Qt::AlignCenter, QString::fromUtf8("\U0001F39E"));
  }
  // The duration must be at least 1, which keeps the division from meeting zero. 30 minutes seen
  // of 120 give 0.25, a bar of 50 px on a 200 px poster; an offset past the end is held to the
  // full width.
  if (item.durationMs && *item.durationMs >= 1 && item.viewOffsetMs) {
    const double progress = std::clamp(static_cast<double>(*item.viewOffsetMs) / *item.durationMs, 0.0, 1.0);
    if (progress > 0) {
      const QRectF bar(poster.left(), poster.bottom() - 6, poster.width(), 6);
      p.fillRect(bar, QColor(0, 0, 0, 180));
      p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * progress, 6), kPrimary);
    }
  }
  if (focused) {
    p.setPen(QPen(kPrimary, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(poster, 10, 10);
  }
  // Restored before the captions, so they keep their size and place while the poster is enlarged.
  p.restore();
  p.setPen(focused ? QColor(Qt::white) : QColor(255, 255, 255, 222));
  QFont f = p.font();
  f.setPixelSize(14);
  f.setBold(focused);
  p.setFont(f);
  p.drawText(QRectF(rect.left(), rect.bottom() - 44, rect.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(item.title, Qt::ElideRight, static_cast<int>(rect.width())));
  // The parent's title goes before the year; with neither, the second line is left out.
  const QString second = item.parentTitle ? *item.parentTitle : item.year ? QString::number(*item.year) : QString();
  if (!second.isEmpty()) {
    p.setPen(QColor(255, 255, 255, 140));
    f.setBold(false);
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(QRectF(rect.left(), rect.bottom() - 22, rect.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, second);
  }
}

}  // namespace app
