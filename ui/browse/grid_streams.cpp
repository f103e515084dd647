/*
 * Shows one category of movies or series as a poster grid under an app bar with a back and two
 * sort buttons. The page sorts its own copies of the given items, looks for the item to return to
 * in a queued first step, and scrolls to it a frame later. Painting drives the loading: a tile
 * without a cached picture asks for a pump, which starts a limited number of loads, and each
 * finished load repaints and pumps again. `selectedIndex_` is the position shared by keys, sorting
 * and activation, and is kept in step with the grid's current tile.
 */
#include "browse/grid_streams.h"

#include <algorithm>

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include "images/image_cache.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "widgets/titled_placeholder.h"
#include "window_context/window_context.h"

namespace app::browse {

using namespace app::catalog;
using toolkit::KeyResult;

namespace {
// The values index the three tables below as well as `buttons_` and `buttonNodes_`. Their order is
// the order on screen, because `buttonKey` steps to a neighbour by adding or subtracting one.
enum Button { kBack = 0, kSortName = 1, kSortTime = 2 };
const char* kButtonLabels[] = {"AppBarBack", "AppBarSortName", "AppBarSortTime"};
const char* kButtonTooltips[] = {"Back", "Sort by Name", "Sort by Time (Latest)"};
constexpr char32_t kButtonIcons[] = {toolkit::icons::kArrowBack, toolkit::icons::kSortByAlpha, toolkit::icons::kUpdate};
constexpr int kButtonIconSize = 26;
constexpr int kAppBarHeight = 56;
}  // namespace

QString toString(SortType type) { return type == SortType::byName ? "SortType.byName" : "SortType.byTime"; }

// The sort each provider's movie and series grids were left with, for the
// window's next visit to them.
struct GridSortMemory {
  // Keyed by `sortMemoryKey`, so one provider's movies and series keep separate choices.
  QHash<QString, SortType> chosen;
};

// `streamId` is the source's number as text, while `dbId` keeps the catalogue's own id. `added` is
// not filled, which is why these movies compare equal in the time order. A missing poster becomes
// an empty string, which `posterAt` treats as no picture.
XStream xstreamOf(const VodSummaryDto& m, const QString& pcid) {
  XStream x;
  x.name = m.title;
  x.streamId = QString::number(m.sourceStreamId);
  x.streamIcon = m.posterUrl.value_or(QString());
  x.categoryId = pcid;
  x.streamType = "movie";
  x.dbId = m.id;
  return x;
}

XSeriesInfo xseriesOf(const SeriesSummaryDto& s, const QString& pcid) {
  XSeriesInfo x;
  x.categoryId = pcid;
  x.cover = s.posterUrl.value_or(QString());
  x.name = s.title;
  x.seriesId = s.seriesId;
  // A JSON number is a double here, which holds whole numbers exactly up to 2^53.
  x.dbId = QJsonValue(double(s.id));
  return x;
}

void GridStreams::registerPage(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  context.navigator().registerPage(kPageName, [window](const QVariant& arguments) -> QWidget* {
    // If the variant holds another type, `value` yields default-constructed arguments instead of
    // failing.
    return new GridStreams(*window, arguments.value<GridStreamsArguments>());
  });
}

GridStreams::GridStreams(toolkit::WindowContext& context, GridStreamsArguments arguments, QWidget* parent)
    : toolkit::View(parent), context_(context), arguments_(std::move(arguments)) {
  setObjectName("GridStreams");
  setProperty("selectedId", arguments_.initialStreamId.value_or(QString()));
  scroll_ = std::make_unique<toolkit::ScrollController>(context_.clock(), context_.animations());
  gridFocusNode_ = new toolkit::FocusScope(this, "GridFocus");
  gridFocusNode_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return _handleGridKeyEvent(e); });
  for (int b = 0; b < 3; ++b) {
    buttons_[b] = new QWidget(this);
    buttons_[b]->setObjectName(kButtonLabels[b]);
    buttons_[b]->setToolTip(kButtonTooltips[b]);
    buttonNodes_[b] = new toolkit::FocusNode(buttons_[b], kButtonLabels[b]);
    // Left out of normal traversal; the buttons are reached by `focusButton`, which `tileKey` and
    // `buttonKey` call with a chosen target.
    buttonNodes_[b]->setSkipTraversal(true);
    buttonNodes_[b]->setOnKey([this, b](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return buttonKey(b, e); });
    connect(buttonNodes_[b], &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  }
  // Must be known before `setStorage` below, whose key contains the sort order.
  sortType_ = context_.service<GridSortMemory>().chosen.value(sortMemoryKey(), SortType::byTime);
  grid_ = new toolkit::PosterGrid(scroll_.get(), this);
  grid_->setObjectName("GridTiles");
  grid_->setTilePainter([this](QPainter& p, const QRectF& r, int i, bool current) { paintTile(p, r, i, current); });
  tileNode_ = new toolkit::FocusNode(grid_, "GridTile");
  tileNode_->setAutofocus(true);
  tileNode_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return tileKey(e); });
  connect(grid_, &toolkit::PosterGrid::currentChanged, this, [this](int i) {
    // Keeps `selectedIndex_` in step when the grid moves its current tile. The comparison avoids a
    // needless state change when the index was set here first and then passed to the grid.
    if (i != selectedIndex_) setState([this, i] { selectedIndex_ = i; });
  });
  connect(grid_, &toolkit::PosterGrid::tileClicked, this, [this](int i) { _activateItem(i, isSeriesGrid()); });
  sortedXStreams_ = arguments_.streams;
  sortedXSeries_ = arguments_.series;
  grid_->setItemCount(count());
  // Provider, kind and sort order are all part of the key, for example
  // "GridStreams_Demo_Series_SortType.byName", so a scroll offset kept for one order is not
  // applied to another, where the same offset shows different items.
  scroll_->setStorage(&store_, "GridStreams_" + arguments_.currentProviderName + "_" +
                                   (isSeriesGrid() ? "Series" : "Streams") + "_" + toString(sortType_));
  // Queued, because the page is still being constructed here: the page factory has not returned it
  // yet, so it has no route to attach to. The body runs from the event loop afterwards.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A pop request from elsewhere leaves by the page's own rule.
        if (toolkit::Route* route = toolkit::Route::of(this))
          route->setWillPop([this] {
            _handleBackNavigation();
            // False refuses the ordinary pop, since `_handleBackNavigation` has already removed
            // the route with the result its opener expects.
            return false;
          });
        // Restore target: the last watched name, exact then contained, else the given id.
        Globals& g = globals(context_);
        const std::optional<QString> name = isSeriesGrid() ? g.lastWatchedSeriesName : g.lastWatchedVodName;
        const std::optional<QString> initial = isSeriesGrid() ? arguments_.initialSeriesId : arguments_.initialStreamId;
        int found = -1;
        // Two passes, so that an exact title wins wherever it stands: with "Alien" as the last
        // name, "Aliens" at index 2 loses to "alien" at index 9, and is taken only if no exact
        // match exists. Case is ignored in both.
        if (name && !name->isEmpty()) {
          for (int i = 0; i < count() && found < 0; ++i)
            if (nameAt(i).toLower() == name->toLower()) found = i;
          for (int i = 0; i < count() && found < 0; ++i)
            if (nameAt(i).toLower().contains(name->toLower())) found = i;
        }
        if (found < 0 && initial) {
          for (int i = 0; i < count() && found < 0; ++i)
            if (idAt(i) == *initial) found = i;
        }
        if (found >= 0) {
          // The id and name are kept instead of the index, because the sort that follows moves the
          // items.
          restoreTargetId_ = idAt(found);
          restoreTargetName_ = nameAt(found);
        }
        _sortItems(true);
      },
      Qt::QueuedConnection);
  setState([] {});
}

GridStreams::~GridStreams() { beginDispose(); }

int GridStreams::count() const {
  return isSeriesGrid() ? static_cast<int>(sortedXSeries_.size()) : static_cast<int>(sortedXStreams_.size());
}

QString GridStreams::posterAt(int i) const {
  if (i < 0 || i >= count()) return {};
  const QString url = isSeriesGrid() ? sortedXSeries_[i].cover : sortedXStreams_[i].streamIcon;
  // Only web addresses are fetched; anything else keeps the grey box.
  return url.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                 url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)
             ? url
             : QString();
}

QSize GridStreams::posterSize() const {
  // The 8 px are the 4 px margins `paintTile` leaves on each side, so a 200 px tile asks for a 192
  // px picture. Loading and painting must both use this size, or the lookup would ask for
  // something other than what was loaded. The minimum of 1 keeps the width valid while the tiles
  // have none.
  return QSize(std::max(1, static_cast<int>(grid_->tileWidth()) - 8), 0);  // the height follows the picture
}

// One repaint can ask once per tile; the flag folds these requests into a single queued run, which
// also keeps the start of loads out of painting. It is cleared before the pump runs, so a request
// made during the pump is queued again and not lost.
void GridStreams::schedulePosterPump() {
  if (posterPumpQueued_) return;
  posterPumpQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        posterPumpQueued_ = false;
        pumpPosters();
      },
      Qt::QueuedConnection);
}

// Starts loads for visible tiles from the top until `kMaxPosterLoads` are under way. Each finished
// load calls this again, and because the visible range is read anew, tiles scrolled away before
// their turn are passed over.
void GridStreams::pumpPosters() {
  if (count() == 0 || grid_->tileWidth() <= 0) return;
  const auto [first, last] = grid_->visibleRange();
  toolkit::ImageCache& cache = context_.images();
  const QSize size = posterSize();
  for (int i = std::max(0, first); i <= last && i < count(); ++i) {
    if (static_cast<int>(postersInFlight_.size()) >= kMaxPosterLoads) return;
    const QString url = posterAt(i);
    // Tracked by address, so two tiles with the same poster share one load. An address in
    // `postersFailed_` is skipped, or each repaint and pump would try it again.
    if (url.isEmpty() || postersInFlight_.count(url) || postersFailed_.count(url) || cache.cached(url, size)) continue;
    // Entered before the load starts, so that its callback finds the entry to erase however early
    // it runs.
    postersInFlight_.insert(url);
    QPointer<GridStreams> self(this);
    cache.load(url, size).then(
        this,
        [self, url](const QImage&) {
          // The page may have been closed while the picture was loading.
          if (!self) return;
          self->postersInFlight_.erase(url);
          self->grid_->update();
          self->pumpPosters();
        },
        [self, url](const toolkit::FutureError&) {
          if (!self) return;
          self->postersInFlight_.erase(url);
          // Recorded before the repaint and the next pump, which both read this set.
          self->postersFailed_.insert(url);
          self->grid_->update();  // its tile shows the movie icon
          self->pumpPosters();
        });
  }
}

QString GridStreams::nameAt(int i) const { return isSeriesGrid() ? sortedXSeries_[i].name : sortedXStreams_[i].name; }
QString GridStreams::idAt(int i) const {
  return isSeriesGrid() ? sortedXSeries_[i].seriesId : sortedXStreams_[i].streamId;
}

QStringList GridStreams::displayNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << nameAt(i);
  return names;
}

QString GridStreams::title() const {
  const QString base = isSeriesGrid() ? "TV Series" : "Movies";
  const auto name = globals(context_).navigationService().currentCategoryName();
  return name && !name->isEmpty() ? base + QString::fromUtf8(" \u2192 ") + *name : base;
}

toolkit::GridLayout GridStreams::layoutFor() const {
  toolkit::GridLayout layout;
  // Taken from the navigator's size and not this widget's, matching the width
  // `_progressiveScrollToIndex` calculates with.
  const QSize screen = context_.navigator().size();
  const bool landscape = screen.width() > screen.height();
  layout.columns = landscape ? 6 : 3;
  // Width divided by height: at 0.6 a tile 240 px wide is 400 px high.
  layout.aspectRatio = landscape ? 0.6 : 0.65;
  return layout;
}

// Orders the items and picks the tile to select. The initial sort looks for the restore target and
// scrolls to it; a sort chosen by the user starts again at the first tile.
void GridStreams::_sortItems(bool isInitialSort) {
  if (!isMounted()) return;
  // Stable, so items that compare equal (every series and catalogue movie
  // in the time order) keep the catalogue's order.
  if (sortType_ == SortType::byName) {
    const auto byName = [](const auto& a, const auto& b) { return a.name.toLower() < b.name.toLower(); };
    std::stable_sort(sortedXStreams_.begin(), sortedXStreams_.end(), byName);
    std::stable_sort(sortedXSeries_.begin(), sortedXSeries_.end(), byName);
  } else {
    // Larger `added` values come first, so the latest items lead.
    std::stable_sort(sortedXStreams_.begin(), sortedXStreams_.end(),
                     [](const XStream& a, const XStream& b) { return a.added > b.added; });
  }
  int index = 0;
  if (isInitialSort && restoreTargetId_) {
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
      if (idAt(i) == *restoreTargetId_) found = i;
    for (int i = 0; i < count() && found < 0 && restoreTargetName_; ++i)
      if (nameAt(i) == *restoreTargetName_) found = i;
    // Found neither by id nor by name, `found` is still -1 and the first tile is taken.
    index = std::max(found, 0);
  }
  // With an empty list the index stays 0 although no item exists; the range check in
  // `_activateItem` turns it away.
  if (index >= count()) index = 0;
  selectedIndex_ = index;
  if (isInitialSort) {
    // The target is used up by the first sort.
    restoreTargetId_.reset();
    restoreTargetName_.reset();
  }
  setState([this] { grid_->setItemCount(count()); });
  // Scrolling waits for a frame, so that the new item count has been laid out and the scroll range
  // fits it.
  addPostFrameCallback([this, isInitialSort] {
    if (count() < 1) return;
    if (isInitialSort) {
      _progressiveScrollToIndex(selectedIndex_);
    } else {
      if (scroll_->hasExtents()) scroll_->jumpTo(0);
      selectedIndex_ = 0;
      grid_->setCurrentIndex(0);
      tileNode_->requestFocus();
    }
  });
}

// Calculates where the row of `index` lies, jumps there and selects the tile one frame later. The
// layout figures are worked out again here, so the margins and gaps must match the grid's own.
void GridStreams::_progressiveScrollToIndex(int index) {
  if (!isMounted()) return;
  const toolkit::GridLayout layout = layoutFor();
  const double w = context_.navigator().width();
  const int c = layout.columns;
  const double tileWidth = (w - 48 - (c - 1) * 16) / c;
  const double rowHeight = tileWidth / layout.aspectRatio + 16;
  // `index / c` is a whole-number division giving the row. With a width of 1920 and 6 columns a
  // tile is about 298.7 wide and a row about 513.8 high; index 14 is in row 2, so the target is
  // about 971.6, leaving 56 px above the row. Row 0 gives -56, which the clamp below turns into 0.
  const double target = (index / c) * rowHeight - 56;
  if (!scroll_->hasExtents()) return;
  scroll_->jumpTo(std::clamp(target, 0.0, scroll_->maxExtent()));
  // The tile is selected after the jump has had its frame, and the index is checked again because
  // the list may have changed in between.
  addPostFrameCallback([this, index] {
    setState([this, index] { selectedIndex_ = index; });
    if (index < count()) {
      grid_->setCurrentIndex(index);
      tileNode_->requestFocus();
    }
  });
}

// Opens the details page of an item, but first records its name, id, provider and category in the
// window's shared state. The next grid reads the recorded name to find its way back to this item.
// An index outside the list does nothing.
void GridStreams::_activateItem(int index, bool isSeries) {
  Globals& g = globals(context_);
  NavigationService& nav = g.navigationService();
  QString name;
  QJsonObject item;
  if (isSeries) {
    if (index < 0 || index >= sortedXSeries_.size()) return;
    const XSeriesInfo& s = sortedXSeries_[index];
    // An invalid id is not stored, so the last valid one stays in place.
    if (isValidSeriesId(s.seriesId)) nav.setLastSeriesId(s.seriesId);
    g.lastWatchedSeriesName = s.name;
    item = s.toJson();
    name = "/series_details";
  } else {
    if (index < 0 || index >= sortedXStreams_.size()) return;
    const XStream& m = sortedXStreams_[index];
    nav.setLastVodStreamId(m.streamId);
    g.lastWatchedVodName = m.name;
    item = m.toJson();
    name = "/stream_details";
  }
  nav.setCurrentProviderName(arguments_.currentProviderName);
  nav.lastCategoryIdMap()[arguments_.currentProviderName] = nav.currentCategoryIndex();
  const QVariantMap details{{"item", item}, {"providerName", arguments_.currentProviderName}};
  toolkit::Navigator& navigator = context_.navigator();
  // If no page could be opened under this name, a placeholder with the item's title is pushed
  // under the same route name.
  if (navigator.pushNamed(name, details)) return;
  QWidget* page = makeTitledPlaceholder(context_, isSeries ? "SeriesDetails" : "StreamDetails",
                                        isSeries ? sortedXSeries_[index].name : sortedXStreams_[index].name, nullptr);
  toolkit::RouteOptions options;
  options.name = name;
  navigator.push(page, options);
}

void GridStreams::_handleBackNavigation() {
  toolkit::Route* route = toolkit::Route::of(this);
  // A repeated Back finds the route gone or no longer active and does nothing, so the page is not
  // removed twice.
  if (!route || !route->isActive()) return;
  context_.navigator().removeRoute(route, arguments_.popWithResult ? QVariant(true) : QVariant());
}

QString GridStreams::sortMemoryKey() const {
  return arguments_.currentProviderName + (isSeriesGrid() ? QStringLiteral(":series") : QStringLiteral(":streams"));
}

void GridStreams::chooseSort(SortType type) {
  // Choosing the current order again keeps the selection and scroll position, which `_sortItems`
  // would reset.
  if (type == sortType_) return;
  setState([this, type] { sortType_ = type; });
  context_.service<GridSortMemory>().chosen.insert(sortMemoryKey(), type);
  // Switched before sorting, so the jump to the top in `_sortItems` happens under the new order's
  // key.
  scroll_->setStorage(&store_, "GridStreams_" + arguments_.currentProviderName + "_" +
                                   (isSeriesGrid() ? "Series" : "Streams") + "_" + toString(sortType_));
  _sortItems(false);
}

toolkit::FocusNode* GridStreams::focusedButton() const {
  for (auto* node : buttonNodes_)
    if (node->hasPrimaryFocus()) return node;
  return nullptr;
}

// ------------------------------------------------------------------ keys

KeyResult GridStreams::_handleGridKeyEvent(const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  // `tileKey` and `buttonKey` both leave Back as ignored, so it is dealt with here for tiles and
  // buttons alike.
  if (toolkit::isBackKey(event.key)) {
    _handleBackNavigation();
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (selectedIndex_ >= 0) _activateItem(selectedIndex_, isSeriesGrid());
    return KeyResult::Handled;
  }
  // With the focus neither on a tile nor lost to an empty list, an otherwise unused key press
  // brings it back to the grid.
  if (tileNode_->hasPrimaryFocus() || count() == 0) return KeyResult::Ignored;
  returnToGrid();
  return KeyResult::Handled;
}

KeyResult GridStreams::tileKey(const toolkit::KeyEvent& event) {
  if (event.phase == toolkit::KeyPhase::Up) return KeyResult::Ignored;
  const int columns = grid_->gridLayout().columns;
  if (event.phase == toolkit::KeyPhase::Down && toolkit::isSelectKeyEvent(event)) {
    _activateItem(selectedIndex_, isSeriesGrid());
    return KeyResult::Handled;
  }
  using D = toolkit::TraversalDirection;
  const int key = event.key;
  if (key == Qt::Key_Up && selectedIndex_ < columns) {
    // A held Up is taken but stops at the top row; only a fresh press moves on to the app bar.
    if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Handled;
    isMovingToAppBar_ = true;
    // The button roughly above the tile is chosen: with 6 columns index 0 goes to Back, 1 and 2 to
    // the name sort, 3 to 5 to the time sort. Dividing by 2.0 keeps the half for odd counts, so
    // with 3 columns index 1 goes to the name sort and 2 to the time sort.
    focusButton(selectedIndex_ == 0 ? kBack : selectedIndex_ >= columns / 2.0 ? kSortTime : kSortName);
    return KeyResult::Handled;
  }
  const std::optional<D> direction = key == Qt::Key_Up     ? std::optional<D>(D::Up)
                                     : key == Qt::Key_Down  ? std::optional<D>(D::Down)
                                     : key == Qt::Key_Left  ? std::optional<D>(D::Left)
                                     : key == Qt::Key_Right ? std::optional<D>(D::Right)
                                                            : std::nullopt;
  if (!direction) return KeyResult::Ignored;
  // Left on the first column leaves the grid as Back does: on a television
  // the way back to the categories lies to the left, and the grid had
  // nothing there to move to.
  if (key == Qt::Key_Left && columns > 0 && selectedIndex_ % columns == 0) {
    // Only a fresh press leaves; holding Left to run along a row stops at the first column without
    // closing the page.
    if (event.phase == toolkit::KeyPhase::Down) _handleBackNavigation();
    return KeyResult::Handled;
  }
  grid_->moveCurrent(*direction);
  return KeyResult::Handled;
}

KeyResult GridStreams::buttonKey(int b, const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  const int key = event.key;
  // Left on the first button and Right on the last return to the grid here, which keeps `b - 1`
  // and `b + 1` below within the three buttons.
  if (key == Qt::Key_Down || key == Qt::Key_Up || (key == Qt::Key_Left && b == kBack) ||
      (key == Qt::Key_Right && b == kSortTime)) {
    returnToGrid();
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Left || key == Qt::Key_Right) {
    isMovingToAppBar_ = true;
    focusButton(key == Qt::Key_Right ? b + 1 : b - 1);
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (b == kBack) _handleBackNavigation();
    if (b == kSortName) chooseSort(SortType::byName);
    if (b == kSortTime) chooseSort(SortType::byTime);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

void GridStreams::focusButton(int b) {
  buttonNodes_[b]->requestFocus();
  update();
}

void GridStreams::returnToGrid() {
  if (count() > 0) {
    // The clamp needs a non-empty list, as its upper bound would otherwise be -1.
    grid_->setCurrentIndex(std::clamp(selectedIndex_, 0, count() - 1));
    tileNode_->requestFocus();
  } else {
    // With no tile to focus, the scope itself takes the focus, so Back still reaches
    // `_handleGridKeyEvent`.
    gridFocusNode_->requestFocus();
  }
  isMovingToAppBar_ = false;
  update();
}

// ------------------------------------------------------------------ layout and painting

void GridStreams::rebuild() {
  grid_->setLayout(layoutFor());
  grid_->setItemCount(count());
  // Hidden when empty, so it does not cover the message `paintEvent` draws in the same area.
  grid_->setVisible(count() > 0);
  update();
}

void GridStreams::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  const int w = event->size().width();
  buttons_[kBack]->setGeometry(8, 8, 40, 40);
  // Both sort buttons keep their distance from the right edge: they span w - 104 to w - 64 and w -
  // 56 to w - 16, with 8 px between them.
  buttons_[kSortName]->setGeometry(w - 104, 8, 40, 40);
  buttons_[kSortTime]->setGeometry(w - 56, 8, 40, 40);
  grid_->setGeometry(0, kAppBarHeight, w, std::max(0, event->size().height() - kAppBarHeight));
}

void GridStreams::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), context_.theme().colors().backgroundColor);
  const QColor highlight(0xFF, 0xD5, 0x4F);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(20);
  p.setFont(f);
  p.drawText(QRect(60, 0, width() - 180, kAppBarHeight), Qt::AlignVCenter | Qt::AlignLeft, title());
  // The button widgets are plain and only provide place, tooltip and focus; the page paints their
  // look. That is why each focus change has to repaint the page.
  for (int b = 0; b < 3; ++b) {
    const bool focused = buttonNodes_[b]->hasPrimaryFocus();
    const bool current = (b == kSortName && sortType_ == SortType::byName) ||
                         (b == kSortTime && sortType_ == SortType::byTime);
    if (focused) p.fillRect(buttons_[b]->geometry(), QColor(0x80, 0x80, 0x80, 160));
    toolkit::paintIcon(p, QRectF(buttons_[b]->geometry()), kButtonIcons[b], focused || current ? highlight : Qt::white,
                       kButtonIconSize);
  }
  if (count() == 0) {
    // A movie icon above the text and its hint, centred in the body.
    const QRectF body(0, kAppBarHeight, width(), height() - kAppBarHeight);
    const QPointF centre = body.center();
    toolkit::paintIcon(p, QRectF(centre.x() - 40, centre.y() - 110, 80, 80), toolkit::icons::kMovie,
                       QColor(255, 255, 255, 150), 80);
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(22, QFont::Bold));
    p.drawText(QRectF(0, centre.y() - 20, width(), 32), Qt::AlignCenter, "No Movies Found");
    p.setPen(QColor(255, 255, 255, 178));
    p.setFont(toolkit::textFont(15));
    p.drawText(QRectF(0, centre.y() + 18, width(), 24), Qt::AlignCenter,
               "Try selecting a different category or sort order");
  }
}

void GridStreams::paintTile(QPainter& p, const QRectF& rect, int index, bool current) {
  if (index < 0 || index >= count()) {
    p.setPen(Qt::red);
    p.drawText(rect, Qt::AlignCenter, isSeriesGrid() ? "Error: Invalid Series Index" : "Error: Invalid Stream Index");
    return;
  }
  // The grid's current tile is highlighted only while the grid has the focus, not while a button
  // does.
  const bool focused = current && tileNode_->hasPrimaryFocus();
  const QColor highlight(0xFF, 0xD5, 0x4F);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(focused ? highlight : QColor(0, 0, 0, 0), 3));
  p.setBrush(QColor(0x2A, 0x2A, 0x2A));
  p.drawRoundedRect(rect, 8, 8);
  const QRectF image = rect.adjusted(4, 4, -4, -30);
  p.fillRect(image, QColor(0x3A, 0x3A, 0x3A));
  const QString poster = posterAt(index);
  bool pictureShown = false, pictureComing = false;
  if (!poster.isEmpty()) {
    if (const QImage* picture = context_.images().cached(poster, posterSize())) {
      // Cover: the picture fills the box, its overhang cut off evenly on
      // both sides; the top corners are rounded.
      const QSizeF covering = QSizeF(picture->size()).scaled(image.size(), Qt::KeepAspectRatioByExpanding);
      // Centring the enlarged picture splits the overhang evenly: a square picture in a 192 by 286
      // box becomes 286 by 286 and loses 47 px on each side.
      const QRectF target(image.center() - QPointF(covering.width() / 2, covering.height() / 2), covering);
      QPainterPath clip;
      // The rounded shape reaches 4 px below the box, so cutting it to the box removes its lower
      // corners and leaves only the upper ones round.
      clip.addRoundedRect(image.adjusted(0, 0, 0, 4), 4, 4);
      clip = clip.intersected([&] {
        QPainterPath box;
        box.addRect(image);
        return box;
      }());
      // The clip must not outlast the picture, or the title drawn later with the same painter
      // would be cut off.
      p.save();
      p.setClipPath(clip);
      p.drawImage(target, *picture);
      p.restore();
      pictureShown = true;
    } else if (!postersFailed_.count(poster)) {
      // While a picture is on its way the tile stays a plain grey box, so the movie icon does not
      // flash up before it.
      pictureComing = true;
      schedulePosterPump();
    }
  }
  // No picture to show (none given, or it could not be loaded): a grey movie icon.
  if (!pictureShown && !pictureComing) toolkit::paintIcon(p, image, toolkit::icons::kMovie, QColor(0x9E, 0x9E, 0x9E), 40);
  QFont f = p.font();
  f.setPointSize(14);
  f.setBold(focused);
  p.setFont(f);
  const bool movie = !isSeriesGrid();
  p.setPen(focused ? highlight : (movie && current) ? Qt::white : movie ? QColor(255, 255, 255, 178) : Qt::white);
  const QRectF label(rect.left() + 4, rect.bottom() - 28, rect.width() - 8, 24);
  if (focused) {
    // The focused title whole: wrapped, growing up over the poster on a dark plate.
    const int flags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap;
    // Measured in a rectangle as wide as the label but 1000 px taller, so the wrapped text reports
    // its full height.
    const QRectF needed = p.fontMetrics().boundingRect(label.toRect().adjusted(0, -1000, 0, 0), flags, nameAt(index));
    // Grows upwards from the label's bottom edge but stays inside the tile: a title needing 60 px
    // starts 60 px above that edge and gets the dark plate, as it is taller than the 24 px label.
    const QRectF whole(label.left(), std::max(rect.top() + 4, label.bottom() - needed.height()), label.width(),
                       std::min(rect.height() - 8, std::max(label.height(), needed.height())));
    if (whole.height() > label.height()) p.fillRect(whole.adjusted(-4, -2, 4, 0), QColor(0, 0, 0, 200));
    p.drawText(whole, flags, nameAt(index));
    return;
  }
  // Other titles stay on one line and are shortened at the end to the label's width.
  p.drawText(label, Qt::AlignCenter, p.fontMetrics().elidedText(nameAt(index), Qt::ElideRight, int(label.width())));
}

}  // namespace app::browse
