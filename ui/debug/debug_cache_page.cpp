/*
 * Shows the cache folders as a scrolling column of cards and fills it from a scan done off the GUI
 * thread. loadCacheInfo() resets the state, resolves the folder paths, hands copies to the worker
 * and stores the outcome through setState; rebuild() then turns loading_, error_ and reports_ into
 * widgets, in that order of precedence. The state is touched on the GUI thread alone, and the
 * scan's callbacks check the alive token before they use the page. The watchdog compares its own
 * tick count with the tick noted by the latest rebuild().
 */
#include "debug/debug_cache_page.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSysInfo>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "images/image_disk_cache.h"
#include "navigator/navigator.h"
#include "state/globals.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"
#include "zenthra/off_gui.h"

namespace app {

namespace {
constexpr int kArrowStep = 200;
constexpr double kPageShare = 0.85;

// The name becomes the object name, by which a label can be found later. Wrapping matters for
// cache paths and sample lines, which can be wider than the card.
QLabel* text(QWidget* parent, const QString& value, const QString& name, int size = 14, bool bold = false) {
  auto* label = new QLabel(value, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("color: white; font-size: %1px; %2").arg(size).arg(bold ? "font-weight: bold;" : ""));
  return label;
}

// The selector "#name" ties the background to this box, so the labels inside do not get a rounded
// panel of their own. The box leaves here with a QVBoxLayout, which row() depends on.
QWidget* card(QWidget* parent, const QString& name) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#%1 { background: rgb(38, 38, 38); border-radius: 8px; }").arg(name));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  return box;
}

// The stretch factors 2 and 3 give each row the same proportions, so values line up down the card.
// The box must come from card(): the cast of its layout is unchecked.
void row(QWidget* box, const QString& label, const QString& value) {
  auto* line = new QHBoxLayout();
  line->addWidget(text(box, label, QStringLiteral("RowLabel")), 2);
  line->addWidget(text(box, value, QStringLiteral("RowValue:") + label), 3);
  static_cast<QVBoxLayout*>(box->layout())->addLayout(line);
}
}  // namespace

DebugCachePage::DebugCachePage(toolkit::WindowContext& context, QWidget* parent)
    : toolkit::View(parent), context_(context) {
  setObjectName(QStringLiteral("DebugCachePage"));
  setAutoFillBackground(true);
  // The window's page layer lies over the video: without its own background
  // the playing picture shows between the cards.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#DebugCachePage { background: rgb(18, 18, 18); }"));
  scope_ = new toolkit::FocusScope(this, QStringLiteral("DebugCacheScope"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  toolkit::Navigator* navigator = &context_.navigator();
  column->addWidget(buildSmallAppBarHeader(this, QColor(0, 0, 0, 222), 0xe1db, [navigator] { navigator->maybePop(); },
                                           QStringLiteral("Cache Debug")));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("CacheScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  body_ = new QWidget(scroll_);
  cards_ = new QVBoxLayout(body_);
  cards_->setContentsMargins(16, 16, 16, 16);
  cards_->setSpacing(16);
  scroll_->setWidget(body_);
  column->addWidget(scroll_, 1);
  page_node_ = new toolkit::FocusNode(scroll_, QStringLiteral("DebugCachePage"));
  page_node_->setAutofocus(true);

  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (toolkit::isBackKey(event.key)) {
      context_.navigator().maybePop();
      return toolkit::KeyResult::Handled;
    }
    // A scroll key that cannot move the view comes back as Ignored, which leaves it to whatever
    // handles keys outside this scope.
    return handleScrollKey(event.key) ? toolkit::KeyResult::Handled : toolkit::KeyResult::Ignored;
  });
  logI(QStringLiteral("WATCHDOG: Starting UI thread watchdog"));
  watchdog_ = context_.clock().startPeriodic(toolkit::Millis(500), [this] { watchdogTick(); });
  // The first cards are built directly; the later builds follow from setState in loadCacheInfo()
  // and its callbacks. It has to come after body_ and cards_ are made.
  rebuild();
  addPostFrameCallback([this] {
    page_node_->requestFocus();
    loadCacheInfo();
  });
}

DebugCachePage::~DebugCachePage() {
  beginDispose();
  // The timer's callback holds a bare pointer to the page, so it must be cancelled before the
  // members are destroyed.
  watchdog_.cancel();
  logI(QStringLiteral("DEBUG CACHE: dispose called"));
}

// Resolves the paths anew at each call and does no scanning. The order returned here is the order
// of the reports and of the cards.
QList<DebugCachePage::CacheFolder> DebugCachePage::cacheFolders() const {
  std::shared_ptr<Preferences> prefs = globals(context_).prefs;
  // The lambda holds its own reference to the preferences, so they live as long as the lookup
  // does. Without preferences each key reads as not set.
  const PreferenceLookup lookup = [prefs](const QString& key) -> std::optional<QString> {
    return prefs ? prefs->getString(key) : std::nullopt;
  };
  const QString base = cacheBasePathFromPrefs(lookup);
  // A base path that is blank, or that yields no HTTP cache folder, becomes an empty string, which
  // scanCacheFolder() reports as "Not initialized". Trimming serves the test alone; the base is
  // passed on as stored.
  const QString http = base.trimmed().isEmpty() ? QString() : nativeHttpCacheDirFromBase(base).value_or(QString());
  // The image store keeps its files in a folder of its own, named by the store.
  std::shared_ptr<toolkit::ImageDiskCache> images = toolkit::WindowContext::sharedImageDisk();
  return {{QStringLiteral("Native HTTP Cache"), http},
          {QStringLiteral("Image Cache (CCacheImages)"), images ? images->directory() : QString()}};
}

// Joins the kernel type, a bullet, the product name and, in brackets, the kernel version. It needs
// no page, which is why it can be static.
QString DebugCachePage::platformText() {
  return QSysInfo::kernelType() + QStringLiteral(" \u2022 ") + QSysInfo::prettyProductName() +
         QStringLiteral(" (") + QSysInfo::kernelVersion() + QStringLiteral(")");
}

int DebugCachePage::scrollOffset() const { return scroll_->verticalScrollBar()->value(); }

QList<QPair<QString, QString>> DebugCachePage::summaryRows() const {
  // The number of directories scanned is the number of reports, and a folder that does not exist
  // has one too. The subfolders found inside are counted apart, as total directories.
  return {{QStringLiteral("Platform"), platformText()},
          {QStringLiteral("Directories Scanned"), QString::number(reports_.size())},
          {QStringLiteral("Total Files"), QString::number(total_files_)},
          {QStringLiteral("Total Directories"), QString::number(total_folders_)},
          {QStringLiteral("Total Size"), formatCacheBytes(total_bytes_)}};
}

// Starts one scan and returns at once; the result arrives later in one of the two callbacks below,
// and both of them end the loading state.
void DebugCachePage::loadCacheInfo() {
  if (!isMounted()) return;
  setState([this] {
    loading_ = true;
    error_.clear();
    reports_.clear();
    // The success callback adds to these totals with +=, so without the reset a second load would
    // count the folders twice.
    total_files_ = total_folders_ = total_bytes_ = 0;
  });
  // The paths are worked out here because the lookup goes through the window's context; the worker
  // receives plain strings and never touches the page.
  const QList<CacheFolder> folders = cacheFolders();
  for (const CacheFolder& folder : folders)
    logI(QStringLiteral(" DEBUG CACHE: Using cache directory for ") + folder.label + QStringLiteral(": ") + folder.path);
  // Both callbacks keep a copy of this token, so it can still be read after the page is gone.
  auto alive = aliveToken();
  zenthra::runOffGui([folders] {
    QList<CacheFolderReport> reports;
    for (const CacheFolder& folder : folders) reports << scanCacheFolder(folder.label, folder.path);
    return reports;
  })
      .then(
          this,
          [this, alive](const QList<CacheFolderReport>& reports) {
            // Nothing of the page may be touched before this test, since the folder walk can
            // outlast it.
            if (!*alive) return;
            setState([this, reports] {
              reports_ = reports;
              // Sums over the folders: 3 files in one and 5 in the other make a total of 8.
              for (const CacheFolderReport& r : reports) {
                total_files_ += r.files;
                total_folders_ += r.folders;
                total_bytes_ += r.bytes;
              }
              loading_ = false;
            });
          },
          [this, alive](const toolkit::FutureError& error) {
            // Logged ahead of the alive test, so a failed scan leaves a trace even when the page
            // has closed. The line reads the error and no member.
            logW(QStringLiteral(" DEBUG CACHE: Error loading cache info: ") + QString::fromStdString(error.message));
            if (!*alive) return;
            setState([this, error] {
              error_ = QString::fromStdString(error.message);
              loading_ = false;
            });
          });
}

void DebugCachePage::watchdogTick() {
  if (!isMounted()) return;
  ++ticks_;
  logI(QStringLiteral("WATCHDOG: Tick #%1 - UI thread is responsive").arg(ticks_));
  // With the last build at tick 2, the warning starts at tick 7, as 7 - 2 = 5 exceeds 4, and
  // repeats with each tick until the next build. A build before the first tick notes 0, which
  // keeps the warning off.
  if (last_build_tick_ > 0 && ticks_ - last_build_tick_ > 4) {
    logW(QStringLiteral("WATCHDOG: UI thread may be frozen! Last build was %1 ticks ago").arg(ticks_ - last_build_tick_));
    logW(QStringLiteral("WATCHDOG: Current state - _isLoading=%1, mounted=%2")
             .arg(loading_ ? "true" : "false")
             .arg(isMounted() ? "true" : "false"));
  }
}

// Returns true when the key moved the view, and the scope's handler turns that into Handled or
// Ignored.
bool DebugCachePage::handleScrollKey(int key) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The page step follows the current height of the view: 600 px gives 510, so some of the old
  // content stays in sight.
  const int page = static_cast<int>(kPageShare * scroll_->viewport()->height());
  int delta = 0;
  switch (key) {
    case Qt::Key_Down: delta = kArrowStep; break;
    case Qt::Key_Up: delta = -kArrowStep; break;
    case Qt::Key_PageDown: delta = page; break;
    case Qt::Key_PageUp: delta = -page; break;
    default: return false;
  }
  // With the bar at 900 of 1000, Down aims at 1100, is held to 1000 and counts as handled. The
  // next Down has nowhere to go and returns false.
  const int target = std::clamp(bar->value() + delta, bar->minimum(), bar->maximum());
  if (std::abs(target - bar->value()) < 1) return false;
  bar->setValue(target);
  return true;
}

// Throws the cards away and builds them again from the current state, so no label needs to be kept
// or updated on its own.
void DebugCachePage::rebuild() {
  last_build_tick_ = ticks_;
  // takeAt() hands over the layout item but not its widget, so both are released here. The widget
  // goes through deleteLater(), which lets an event it may still be handling finish first. The
  // stretch at the end has no widget, hence the test.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  if (loading_) {
    cards_->addWidget(text(body_, QStringLiteral("Scanning cache directories..."), QStringLiteral("CacheStatus")), 0,
                      Qt::AlignCenter);
  } else if (!error_.isEmpty()) {
    QWidget* box = card(body_, QStringLiteral("CacheScanError"));
    box->layout()->addWidget(text(box, QStringLiteral("Cache Scan Error"), QStringLiteral("CardTitle"), 16, true));
    box->layout()->addWidget(text(box, error_, QStringLiteral("CacheErrorText")));
    cards_->addWidget(box);
  } else if (reports_.isEmpty()) {
    cards_->addWidget(text(body_, QStringLiteral("No cache directories found."), QStringLiteral("CacheStatus")), 0,
                      Qt::AlignCenter);
  } else {
    QWidget* summary = card(body_, QStringLiteral("CacheSummary"));
    summary->layout()->addWidget(text(summary, QStringLiteral("Cache Summary"), QStringLiteral("CardTitle"), 16, true));
    for (const auto& [label, value] : summaryRows()) row(summary, label, value);
    cards_->addWidget(summary);
    for (int i = 0; i < reports_.size(); ++i) {
      const CacheFolderReport& r = reports_[i];
      // The index keeps the names apart, and card() also uses the name as its style selector.
      QWidget* box = card(body_, QStringLiteral("CacheReport%1").arg(i));
      box->layout()->addWidget(text(box, r.label, QStringLiteral("CardTitle"), 16, true));
      box->layout()->addWidget(text(box, r.path, QStringLiteral("CachePath"), 12));
      // This covers a cache without a location as well: the path label above then reads "Not
      // initialized".
      if (!r.exists) {
        box->layout()->addWidget(text(box, QStringLiteral("Directory not found"), QStringLiteral("CacheMissing")));
      } else {
        row(box, QStringLiteral("Files"), QString::number(r.files));
        row(box, QStringLiteral("Subdirectories"), QString::number(r.folders));
        row(box, QStringLiteral("Size"), formatCacheBytes(r.bytes));
        box->layout()->addWidget(text(box, QStringLiteral("Sample Files"), QStringLiteral("SampleHeading"), 14, true));
        if (r.samples.isEmpty()) {
          box->layout()->addWidget(
              text(box, QStringLiteral("No files discovered in this directory."), QStringLiteral("NoSamples"), 12));
        }
        for (const QString& sample : r.samples) box->layout()->addWidget(text(box, sample, QStringLiteral("Sample"), 12));
      }
      cards_->addWidget(box);
    }
  }
  // Takes up the spare height so the cards stay at the top. The loop above removes the stretch
  // with the other items, so each build adds it again.
  cards_->addStretch(1);
}

}  // namespace app
