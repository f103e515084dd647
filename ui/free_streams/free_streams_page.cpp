/*
 * Loads the free playlists and shows them as one scrolling list of section headers, tiles and
 * gaps. rebuildRows flattens the result into flat_ (the tiles) and rows_ (everything drawn), and
 * paintRow draws from those. One focus node takes the keys for the page; selected_,
 * header_focused_ and close_selected_ hold the selection, which keys and mouse both change before
 * asking the list to repaint. Choosing a tile pushes a preview page, and a save there repaints the
 * list so that its badge appears.
 */
#include "free_streams/free_streams_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "catalog/catalog_window.h"
#include "state/globals.h"
#include "focus/focus_node.h"
#include "free_streams/free_streams_preview_page.h"
#include "lists/positioned_list.h"
#include "lists/scroll_controller.h"
#include "navigator/navigator.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

// The factory keeps a pointer to the context, which must outlive the registration. Route arguments
// are ignored.
void registerFreeStreamsPages(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  context.navigator().registerPage(kFreeStreamsRoute, [window](const QVariant&) -> QWidget* {
    return new free_streams::FreeStreamsPage(*window);
  });
}

namespace free_streams {

namespace {
using toolkit::KeyEvent;
using toolkit::KeyResult;

// Used for the row height in rebuildRows and again for the hit area in eventFilter; the two must
// agree or clicks would miss the painted buttons.
constexpr double kHeaderHeight = 64;
constexpr double kTileHeight = 96;
constexpr double kGapHeight = 24;
const QColor kAccent(0, 170, 255);

const catalog::CatalogService* serviceOf(toolkit::WindowContext& context) {
  // The window's catalogue layer (the one the provider forms save through),
  // made on first use: the first-run path opens these pages before any
  // provider exists.
  catalog::CatalogWindow* layer = globals(context).catalog;
  return layer ? &layer->service() : &catalog::CatalogWindow::of(context).service();
}
}  // namespace

// Points next to the executable and does not check that the file exists.
QUrl copyrightNoticeUrl() {
  return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath("data/free_streams_notice.html"));
}

FreeStreamsPage::FreeStreamsPage(toolkit::WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("FreeStreamsPage");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#FreeStreamsPage { background: rgb(14, 17, 22); }");
  setFocusPolicy(Qt::StrongFocus);
  node_ = new toolkit::FocusNode(this, "FreeStreamsPage");
  node_->setAutofocus(true);
  node_->setOnKey([this](toolkit::FocusNode&, const KeyEvent& event) { return onKey(event); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  status_ = new QLabel("Loading...", this);
  status_->setObjectName("Status");
  status_->setAlignment(Qt::AlignCenter);
  status_->setFont(toolkit::textFont(18, QFont::DemiBold));
  status_->setStyleSheet("color: white;");
  detail_ = new QLabel(this);
  detail_->setObjectName("Detail");
  detail_->setAlignment(Qt::AlignCenter);
  detail_->setWordWrap(true);
  detail_->setStyleSheet("color: rgba(255, 255, 255, 150);");
  scroll_ = new toolkit::ScrollController(context.clock(), context.animations(), 0, this);
  list_ = new toolkit::PositionedList(scroll_, this);
  list_->setObjectName("FreeStreamsList");
  // Keys belong to the page's node; a list that took focus on a click would draw them away from
  // it.
  list_->setFocusPolicy(Qt::NoFocus);
  // The list's last argument is ignored, because paintRow reads the kind from rows_.
  list_->setRowPainter([this](QPainter& p, const QRect& r, int index, int) { paintRow(p, r, index); });
  // The header's two buttons are painted, not widgets, so their mouse handling has to be caught on
  // the list.
  list_->installEventFilter(this);
  list_->setMouseTracking(true);  // a pointer over a header control selects it
  list_->hide();
  // The two stretches centre the labels while the list is hidden; the list's factor of 100 gives
  // it the height once it is shown.
  column->addStretch();
  column->addWidget(status_);
  column->addWidget(detail_);
  column->addStretch();
  column->addWidget(list_, 100);
  connect(list_, &toolkit::PositionedList::rowClicked, this, [this](int row) {
    // Headers and gaps carry playlist -1, so clicks on them end here. For tiles the number is an
    // index into flat_, the same range selected_ uses.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].playlist < 0) return;
    header_focused_ = false;
    selected_ = rows_[row].playlist;
    list_->update();
    openPreview(selected_);
  });

  // The page may be closed while the load is still running, so both callbacks check this pointer
  // first.
  QPointer<FreeStreamsPage> self(this);
  FreeStreamsRepository(context).load(QLocale()).then(
      this,
      [self](const FreeStreamsResult& result) {
        if (!self) return;
        self->result_ = result;
        self->showResult();
      },
      [self](const toolkit::FutureError& error) {
        if (!self) return;
        logI("FreeStreamsPage error: " + QString::fromStdString(error.message));
        self->showError(QString::fromStdString(error.message));
      });
}

FreeStreamsPage::~FreeStreamsPage() = default;

QString FreeStreamsPage::errorText() const { return error_; }

// errorText() keeps the raw message in either case; just the labels differ. Offline is recognised
// by an exact match with kNoConnectionMessage, so any added text would turn it into the general
// failure headline.
void FreeStreamsPage::showError(const QString& detail) {
  error_ = detail;
  // A missing connection is the user's to mend: say so instead of a failure.
  const bool offline = detail == QLatin1String(kNoConnectionMessage);
  status_->setText(offline ? detail : QStringLiteral("Unable to load free streams."));
  detail_->setText(offline ? QString() : detail);
}

// result_ must be set before this call, since rebuildRows returns early without it and would leave
// an empty list on show.
void FreeStreamsPage::showResult() {
  status_->hide();
  detail_->hide();
  list_->show();
  rebuildRows();
}

// Keeps three lists in step: tile_rows_[i] is the row of flat_[i], and that row's playlist is i.
// Two recommended tiles and a section of three give header 0, tiles 1 and 2, gap 3, header 4,
// tiles 5 to 7 and gap 8, with tile_rows_ = 1, 2, 5, 6, 7.
void FreeStreamsPage::rebuildRows() {
  if (!result_) return;
  flat_.clear();
  rows_.clear();
  tile_rows_.clear();
  auto addTiles = [this](const QList<PlaylistView>& views) {
    for (const PlaylistView& view : views) {
      // The sizes are read before the appends, so they are the indexes the new row and tile are
      // about to get.
      tile_rows_.push_back(static_cast<int>(rows_.size()));
      rows_.push_back({1, {}, {}, false, static_cast<int>(flat_.size())});
      flat_.append(view);
    }
    rows_.push_back({2, {}, {}, false, -1});
  };
  if (!result_->recommended.isEmpty()) {
    const QString languages =
        result_->userLanguageNames.isEmpty() ? QStringLiteral("Unknown language") : result_->userLanguageNames.join(", ");
    const QString country = result_->userCountry ? result_->userCountry->displayName() : QStringLiteral("Unknown country");
    rows_.push_back({0, "Recommended for you", languages + QString::fromUtf8(" \u2022 ") + country, true, -1});
    // Nothing is merged: a playlist that is recommended and also listed in a section becomes two
    // tiles, each with its own index.
    addTiles(result_->recommended);
  }
  for (const LanguageSection& section : result_->sections) {
    // Without recommendations the controls go on the first header, so that
    // the header state the keys reach is always shown.
    rows_.push_back({0, section.languageName, "Language code: " + section.languageCode.toUpper(), rows_.empty(), -1});
    addTiles(section.playlists);
  }
  // A shorter result must not leave the selection past the end. With no tiles it becomes 0, which
  // is still no valid index, so users of selected_ check the bounds.
  if (selected_ >= flat_.size()) selected_ = flat_.isEmpty() ? 0 : static_cast<int>(flat_.size()) - 1;
  // One kind per row in the same order, because the list hands its row numbers back as indexes
  // into rows_.
  std::vector<int> kinds;
  for (const Row& row : rows_) kinds.push_back(row.kind);
  list_->setRows(kinds, {{0, kHeaderHeight}, {1, kTileHeight}, {2, kGapHeight}});
  list_->update();
}

// Shared by paintRow and eventFilter, so a button reacts exactly where it is drawn. In a row 1000
// wide starting at 0 the close button covers 959 to 998 and the notice button 751 to 950, with 8
// between them.
QRect FreeStreamsPage::closeRect(const QRect& row) const { return QRect(row.right() - 40, row.top() + 8, 40, 36); }
QRect FreeStreamsPage::noticeRect(const QRect& row) const {
  return QRect(row.right() - 40 - 8 - 200, row.top() + 8, 200, 36);
}

void FreeStreamsPage::paintRow(QPainter& p, const QRect& rect, int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  const Row& row = rows_[index];
  p.setRenderHint(QPainter::Antialiasing);
  if (row.kind == 0) {
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(20, QFont::Bold));
    // In a 64-high header the title gets the band from 4 to 36 and the subtitle the one from 36 to
    // 56, so they do not overlap.
    p.drawText(rect.adjusted(0, 4, 0, -28), Qt::AlignLeft | Qt::AlignVCenter, row.title);
    p.setPen(QColor(255, 255, 255, 140));
    p.setFont(toolkit::textFont(13));
    p.drawText(rect.adjusted(0, 36, 0, -8), Qt::AlignLeft | Qt::AlignVCenter, row.subtitle);
    if (row.controls) {
      const bool noticeOn = header_focused_ && !close_selected_;
      const bool closeOn = header_focused_ && close_selected_;
      const QRect n = noticeRect(rect), c = closeRect(rect);
      p.setPen(QPen(noticeOn ? kAccent : QColor(255, 255, 255, 60), noticeOn ? 2 : 1));
      p.setBrush(noticeOn ? QColor(0, 170, 255, 60) : QColor(255, 255, 255, 18));
      p.drawRoundedRect(n, 18, 18);
      p.setPen(Qt::white);
      p.setFont(toolkit::textFont(13, QFont::DemiBold));
      p.drawText(n, Qt::AlignCenter, "Copyrighted Stream?");
      p.setPen(QPen(closeOn ? kAccent : QColor(255, 255, 255, 60), closeOn ? 2 : 1));
      p.setBrush(closeOn ? QColor(0, 170, 255, 60) : QColor(255, 255, 255, 18));
      p.drawRoundedRect(c, 8, 8);
      p.setPen(Qt::white);
      p.drawText(c, Qt::AlignCenter, QString::fromUtf8("\u2715"));
    }
    return;
  }
  if (row.kind != 1) return;
  const PlaylistView& view = flat_[row.playlist];
  // While the header has the selection no tile is highlighted, though selected_ keeps its value.
  const bool selected = !header_focused_ && row.playlist == selected_;
  // The lowest 12 of the tile's 96 stay empty and form the space to the next tile.
  const QRect box = rect.adjusted(0, 0, 0, -12);
  p.setPen(QPen(selected ? kAccent : QColor(255, 255, 255, 30), selected ? 2 : 1));
  p.setBrush(selected ? QColor(0, 170, 255, 40) : QColor(255, 255, 255, 12));
  p.drawRoundedRect(box, 12, 12);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(16, QFont::Bold));
  // The right inset of 120 keeps long titles clear of the saved badge, which starts 100 from the
  // box's right edge.
  p.drawText(box.adjusted(16, 10, -120, -40), Qt::AlignLeft | Qt::AlignVCenter, view.playlist.displayTitle);
  p.setPen(QColor(255, 255, 255, 150));
  p.setFont(toolkit::textFont(13));
  const QString bullet = QString::fromUtf8(" \u2022 ");
  p.drawText(box.adjusted(16, 44, -120, -8), Qt::AlignLeft | Qt::AlignVCenter,
             view.languageName + bullet + view.playlist.countryCode + bullet + view.playlist.fileName);
  const auto* service = serviceOf(context_);
  // Looked up at each paint rather than stored, which is why a plain list update is enough to show
  // a new save.
  if (service && FreeStreamsRepository::isPlaylistSaved(*service, view.playlist.downloadUrl)) {
    const QRect badge(box.right() - 100, box.center().y() - 14, 88, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(76, 175, 80, 60));
    p.drawRoundedRect(badge, 14, 14);
    p.setPen(QColor(129, 199, 132));
    p.setFont(toolkit::textFont(12, QFont::DemiBold));
    p.drawText(badge, Qt::AlignCenter, QString::fromUtf8("\u2713 Saved"));
  }
}

// Describes the rows in list order without needing a paint; gaps are left out, so positions here
// are not row numbers.
QStringList FreeStreamsPage::rowTexts() const {
  QStringList texts;
  const auto* service = serviceOf(const_cast<toolkit::WindowContext&>(context_));
  for (const Row& row : rows_) {
    if (row.kind == 0) texts << row.title + " | " + row.subtitle + (row.controls ? " [controls]" : "");
    if (row.kind != 1) continue;
    const PlaylistView& v = flat_[row.playlist];
    const bool saved = service && FreeStreamsRepository::isPlaylistSaved(*service, v.playlist.downloadUrl);
    texts << v.playlist.displayTitle + (saved ? " [Saved]" : "");
  }
  return texts;
}

// The selection lives either in the header or among the tiles, and header_focused_ decides which
// of the two a key acts on.
KeyResult FreeStreamsPage::onKey(const KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  const auto changed = [this] { list_->update(); };
  if (toolkit::isBackKey(event.key)) {
    closePage();
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (header_focused_) {
      if (close_selected_) {
        closePage();
      } else {
        activateCopyrightButton();
      }
    } else if (selected_ >= 0 && selected_ < flat_.size()) {
      openPreview(selected_);
    }
    return KeyResult::Handled;
  }
  switch (event.key) {
    case Qt::Key_Down:
      if (header_focused_) {
        // Leaving the header lands on the first tile, even if the pointer had moved the selection
        // up from a later one. Without tiles the header keeps it.
        if (!flat_.isEmpty()) {
          header_focused_ = false;
          close_selected_ = false;
          selected_ = 0;
          changed();
          scrollToSelected();
        }
      } else if (selected_ < flat_.size() - 1) {
        ++selected_;
        changed();
        scrollToSelected();
      }
      return KeyResult::Handled;
    case Qt::Key_Up:
      if (!header_focused_) {
        // Up from the first tile enters the header with the notice button chosen, not the close
        // button. In the header, up does nothing but is still handled.
        if (selected_ == 0) {
          header_focused_ = true;
          close_selected_ = false;
          changed();
        } else {
          --selected_;
          changed();
          scrollToSelected();
        }
      }
      return KeyResult::Handled;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Among the tiles, left and right are passed on to other handlers. In the header both keys
      // do the same, since there are just two buttons to switch between.
      if (!header_focused_) return KeyResult::Ignored;
      close_selected_ = !close_selected_;
      changed();
      return KeyResult::Handled;
    default:
      return KeyResult::Ignored;
  }
}

// Moves the list as little as needed and leaves it alone when the tile is fully in view. Before
// the first layout the controller has no extents, and nothing is scrolled.
void FreeStreamsPage::scrollToSelected() {
  if (selected_ < 0 || selected_ >= static_cast<int>(tile_rows_.size()) || !scroll_->hasExtents()) return;
  // The tile's own place in the list, headers and gaps included.
  const int row = tile_rows_[static_cast<std::size_t>(selected_)];
  const double top = list_->rowTop(row);
  const double bottom = top + list_->rowHeight(row);
  const double offset = scroll_->offset();
  const double viewport = scroll_->viewportExtent();
  // The first tile of a section brings its header along.
  const double wantedTop = row > 0 && rows_[static_cast<std::size_t>(row - 1)].kind == 0 ? list_->rowTop(row - 1) : top;
  // Above the view, the top edge (or the section header) is aligned; below it, the bottom edge.
  // With one header, tile 6 spans 64 + 6 * 96 = 640 to 736, so a viewport of 600 at offset 0
  // scrolls to 136.
  if (wantedTop < offset) {
    scroll_->animateTo(wantedTop, toolkit::Millis(150), QEasingCurve::OutCubic);
  } else if (bottom > offset + viewport) {
    scroll_->animateTo(bottom - viewport, toolkit::Millis(150), QEasingCurve::OutCubic);
  }
}

void FreeStreamsPage::openPreview(int index) {
  if (index < 0 || index >= flat_.size()) return;
  toolkit::RouteOptions options{toolkit::RouteKind::Page, "/free_streams/preview"};
  toolkit::Route* route = context_.navigator().push(new FreeStreamsPreviewPage(context_, flat_[index]), options);
  QPointer<FreeStreamsPage> self(this);
  // The preview's route result tells whether something was saved. Any other result needs no
  // repaint, and the page may be gone by then.
  route->result().then(this, [self](const QVariant& saved) {
    if (self && saved.toBool()) self->list_->update();
  });
}

void FreeStreamsPage::activateCopyrightButton() {
  // A mouse click or a select key can lead here; setting the flag keeps the highlight on the
  // header in both cases.
  header_focused_ = true;
  list_->update();
  auto& links = context_.service<FreeStreamsLinks>();
  const QUrl url = copyrightNoticeUrl();
  try {
    // An opener registered in FreeStreamsLinks takes the place of the desktop's, which lets the
    // link be handled without starting a browser.
    const bool opened = links.open ? links.open(url) : QDesktopServices::openUrl(url);
    if (!opened) logW("FreeStreams: Unable to open copyright notice URL.");
  } catch (const std::exception& e) {
    logE(QStringLiteral("FreeStreams: Error launching copyright notice URL: ") + QString::fromUtf8(e.what()));
    context_.toasts().show("Unable to open copyright information.", toolkit::Millis(3000));
  }
}

void FreeStreamsPage::closePage() {
  // Does nothing when the page is not inside a route, as when it is embedded directly.
  if (toolkit::Route::of(this)) context_.navigator().maybePop();
}

// Handles the mouse for the painted header buttons. Returning false leaves the event to the list,
// so tile clicks keep working; returning true keeps it from the list.
bool FreeStreamsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
                           event->type() != QEvent::MouseMove)) {
    return QWidget::eventFilter(watched, event);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  const int row = list_->indexAt(at.y());
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].controls) return false;
  // rowTop counts from the start of the content, so the scroll offset is taken off to match the
  // mouse position: a first row scrolled by 20 starts at -20.
  const QRect rect(0, static_cast<int>(list_->rowTop(row) - scroll_->offset()), list_->width(),
                   static_cast<int>(kHeaderHeight));
  const bool onNotice = noticeRect(rect).contains(at), onClose = closeRect(rect).contains(at);
  if (!onNotice && !onClose) return false;
  // Pointing at a control selects it as the keys would.
  header_focused_ = true;
  close_selected_ = onClose;
  list_->update();
  // Moving and pressing just select a button; the action waits for the left button's release over
  // it.
  if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    if (onClose) {
      closePage();
    } else {
      activateCopyrightButton();
    }
  }
  return true;
}

}  // namespace free_streams
}  // namespace app
