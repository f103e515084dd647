/*
 * Builds the drawer's menu from the base entries, the provider status model and the Plex registry,
 * and shows it as rows in one scroll area. That area holds either the main list or a submenu, so
 * changing over deletes the rows of the other. Changes arrive through setState: with regenerate_
 * set, rebuild() makes the menu anew, otherwise it refreshes the status lines. Taps go to the
 * actions object, which closes the view through guarded steps. Opening a submenu swaps the list
 * and then slides it in; closing slides it out and swaps back on a later timer turn.
 */
#include "drawer/right_drawer_view.h"

#include <cmath>

#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "animation/tween.h"
#include "catalog/catalog_window.h"
#include "drawer/drawer_environment.h"
#include "drawer/drawer_menu_model.h"
#include "drawer/menu_row.h"
#include "drawer/plex_server_actions.h"
#include "drawer/provider_status.h"
#include "drawer/right_drawer_actions.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "ports/shell_screens.h"
#include "services/focus_service.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// The shell's end drawer is open; a missing shell counts as closed.
bool endDrawerOpen(toolkit::WindowContext& context) {
  if (!context.hasService<ShellScreensRef>()) return false;
  ShellScreens* shell = context.service<ShellScreensRef>().get();
  return shell && shell->isEndDrawerOpen();
}

// The rows of one list, inside a widget of their own.
class RowList : public QWidget {
 public:
  using QWidget::QWidget;
};

// The drawer's steps for a Plex server's flow, which may outlive the drawer.
PlexServerDrawerSteps plexServerSteps(QPointer<RightDrawerView> drawer) {
  // The guarded pointer is copied into both steps. Once the drawer is destroyed, closing does
  // nothing and the reload returns false, which tells the flow that no drawer took it.
  PlexServerDrawerSteps steps;
  steps.closeDrawer = [drawer] {
    if (drawer) drawer->closeDrawer();
  };
  steps.reloadPlexEntries = [drawer] {
    if (!drawer) return false;
    drawer->reloadPlexEntries();
    return true;
  };
  return steps;
}

}  // namespace

RightDrawerView::RightDrawerView(toolkit::WindowContext& context, std::function<void()> onResetApp,
                                 std::function<void()> onHandleCategories, QWidget* parent)
    : View(parent),
      context_(context),
      env_(context.service<DrawerEnvironment>()),
      onHandleCategories_(std::move(onHandleCategories)) {
  setObjectName("RightDrawerView");
  QPointer<RightDrawerView> self(this);
  RightDrawerActions::DrawerSteps steps;
  steps.closeDrawer = [self] {
    if (self) self->closeDrawer();
  };
  steps.closeSubmenu = [self] {
    if (self) self->_closeSubmenu();
  };
  actions_ = std::make_unique<RightDrawerActions>(context, env_, std::move(onResetApp), std::move(steps));
  // Qt no longer clears the background before painting, so paintEvent has to fill the whole
  // rectangle itself. Without that fill, old pixels could show through.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _submenuAnimationController = std::make_unique<toolkit::Tween>(context.clock(), context.animations());
  // No layout: the column is placed by hand so that a submenu can slide
  // in from the right edge.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The list takes the viewport's width, and with the horizontal bar off it scrolls up and down
  // only.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Keeps Qt's keyboard focus off the scroll area, so it stays with the rows and their focus
  // nodes.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  placeColumn();

  // 1. The endDrawer zone, on the drawer's own scope.
  _scopeNode = new toolkit::FocusScope(this, "RightDrawerScope");
  // Paired with unregisterZone in the destructor; the zone must not keep pointing to a scope that
  // dies with this view.
  context.service<FocusService>().registerZone(FocusZone::endDrawer, _scopeNode);
  // The signal reports focus changes of the whole window, so nodes without a widget or outside the
  // drawer are filtered out. A row reached by the keyboard is thereby scrolled into view.
  connect(&context.focus(), &toolkit::FocusManager::primaryFocusChanged, this, [this](toolkit::FocusNode* node) {
    if (node && node->widget() && isAncestorOf(node->widget())) ensureVisible(node->widget());
  });

  // 3. The menu after the first frame, then the focus.
  LV& lv = context.service<LV>();
  ProviderStatusSources sources;
  // The inner callbacks may be unset, so each is tested before it is called: no bootstrap source
  // gives null, no client source gives false. They are read anew on each query, so one set later
  // is picked up.
  sources.bootstrap = [&lv] { return lv.sources().bootstrap ? lv.sources().bootstrap() : nullptr; };
  sources.hasClient = [&lv] { return lv.sources().hasClient && lv.sources().hasClient(); };
  toolkit::WindowContext* window = &context;
  sources.drawerOpen = [window] { return endDrawerOpen(*window); };
  sources.hasProvider = [&lv](const QString& name) { return lv.hasProvider(name); };
  // Must exist before the menu is generated, because _generateMenuItems asks it which labels are
  // providers. Its callback passes an empty change to setState: regenerate_ stays as it is, so a
  // mere status change keeps the rows.
  status_ = std::make_unique<ProviderStatusModel>(context.clock(), sources, [this] { setState([] {}); });
  _menuItems = _generateMenuItems();
  showMain();
  // One callback is nested in the other, so the focus is asked for a frame after the first one,
  // when the rows have been laid out and shown.
  addPostFrameCallback([this] {
    addPostFrameCallback([this] {
      if (_scopeNode->canRequestFocus()) _scopeNode->requestFocus();
    });
  });

  // 4, 5. The Plex registry.
  if (std::shared_ptr<PlexPort> plex = env_.plex) {
    QPointer<RightDrawerView> self(this);
    // The continuation holds the shared pointer, which keeps the port alive until initialisation
    // has finished even if the environment drops it.
    plex->ensureInitialized().then(this, [self, plex](const toolkit::Done&) {
      if (!self) return;
      // The connection is kept so that the destructor can end it explicitly.
      self->plex_listener_ = QObject::connect(&plex->registry(), &toolkit::ChangeNotifier::changed, self,
                                              [self] { if (self) self->reloadPlexEntries(); });
      // The signal reports later changes only; this call fetches the servers that are already
      // registered.
      self->reloadPlexEntries();
    });
  }

  // A provider added, edited or removed anywhere (the phone's console,
  // another window) changes the provider rows while the drawer is open.
  if (catalog::CatalogWindow* catalogWindow = globals(context).catalog) {
    // Setting regenerate_ inside setState makes the coming rebuild create the rows again instead
    // of only updating their status lines.
    catalogWindow->service().addListener(this, [this] { setState([this] { regenerate_ = true; }); });
  }

  // 6. The status streams and the initial coverage load.
  status_->start();
}

void RightDrawerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), context_.theme().colors().cardColor);
}

RightDrawerView::~RightDrawerView() {
  beginDispose();
  // If Plex never finished initialising, this is a default connection object, and Qt's disconnect
  // then just returns false.
  disconnect(plex_listener_);
  if (context_.hasService<FocusService>()) context_.service<FocusService>().unregisterZone(FocusZone::endDrawer);
}

// Replaces the whole list of servers. Without a Plex port it becomes empty, and the next
// generation leaves out the Plex section with its header.
void RightDrawerView::reloadPlexEntries() {
  setState([this] {
    _plexEntries = env_.plex ? env_.plex->entries() : std::vector<DrawerPlexEntry>{};
    regenerate_ = true;
  });
}

// Works purely by label. The order is fixed: providers, Plex servers, "Web Provision", a divider,
// then what the base list holds after its first divider. Actions are put in here, so a base
// entry's own onTap is not used for the entries copied from it.
std::vector<MenuItemData> RightDrawerView::_generateMenuItems() {
  const std::vector<MenuItemData> base = context_.service<LV>().getRightMenuItems();
  std::vector<MenuItemData> items;
  // Returns a pointer into `base`, which stays valid because that local list is const and lives to
  // the end of the method.
  const auto findBase = [&base](const QString& label) -> const MenuItemData* {
    for (const MenuItemData& item : base)
      if (item.label == label) return &item;
    return nullptr;
  };
  if (findBase("Manage Providers")) items.push_back({.label = "Manage Providers", .isHeader = true});
  if (const MenuItemData* add = findBase("Add Provider")) {
    MenuItemData entry = *add;
    entry.onTap = actions_->actionFor(entry.label);
    items.push_back(entry);
  }
  static const QStringList kNotProviders = {"Manage Providers", "Add Provider", "Remote Provision", "-"};
  for (const MenuItemData& item : base) {
    // The fixed entries are ruled out by name before the status model is asked, so their text
    // cannot be taken for a provider's.
    if (kNotProviders.contains(item.label) || !status_->_isProviderItem(item.label)) continue;
    MenuItemData entry = item;
    const QString name = status_->_extractProviderName(item.label);
    QPointer<RightDrawerView> self(this);
    // Goes through the guarded view, since openProviderActions is a method of the object the view
    // owns. Once the drawer is gone, the tap does nothing.
    entry.onTap = [self, name] {
      if (self) self->actions_->openProviderActions(name);
    };
    items.push_back(entry);
  }
  if (!_plexEntries.empty()) {
    items.push_back({.label = "Plex Linked Servers", .isHeader = true});
    std::shared_ptr<Preferences> prefs = globals(context_).prefs;
    const QString user = prefs ? prefs->getString("plex.home.user.name").value_or(QString()) : QString();
    for (const DrawerPlexEntry& server : _plexEntries) {
      QString label = server.displayName;
      // The user goes on a second line: server "Attic" with user "guest" reads "Attic", then " ·
      // guest". row("Attic") still finds it, as it compares first lines.
      if (!user.isEmpty()) label += QString::fromUtf8("\n \u00b7 ") + user;
      toolkit::WindowContext* window = &context_;
      QPointer<RightDrawerView> self(this);
      items.push_back({.label = label, .icon = menu_icons::kCloud, .onTap = [window, self, server] {
                         showPlexServerActions(*window, server, plexServerSteps(self));
                       }});
    }
  }
  if (const MenuItemData* remote = findBase("Remote Provision")) {
    MenuItemData entry = *remote;
    // The rename must come before actionFor, which knows only the new label.
    entry.label = "Web Provision";
    entry.onTap = actions_->actionFor(entry.label);
    items.push_back(entry);
  }
  items.push_back({.label = "-"});
  static const QStringList kInSubmenu = {"Clear EPG Cache", "Clear Image Cache", "Clear All Caches",
                                         "Clear All Cache Files", "Refresh Cache (Force Redownload)"};
  // Everything up to and including the first divider was handled above. If "Refresh Guide Data
  // (EPG)", "Debug Log", "Clear EPG Cache", "About", a divider and "Exit App" follow it, the
  // result is "Refresh Guide Data (EPG)", "Cache Management", "About", a divider, "Developer
  // Tools" and "Exit App".
  bool afterDivider = false;
  bool cacheAdded = false;
  bool toolsAdded = false;
  for (const MenuItemData& item : base) {
    if (!afterDivider) {
      afterDivider = item.isDivider();
      continue;
    }
    if (item.label == "Remote Provision" || kInSubmenu.contains(item.label)) continue;
    if (item.isDivider()) continue;  // the one before "Exit App" is placed below
    // This entry marks the place where "Cache Management" goes. It is not shown itself, because
    // the developer tools submenu contains it.
    if (item.label == "Debug Log") {
      if (!cacheAdded) {
        QPointer<RightDrawerView> self(this);
        MenuItemData cache{.label = "Cache Management", .icon = menu_icons::kCleaningServices};
        cache.submenu = _buildCacheManagementSubmenu();
        // Builds the submenu's entries again at the tap rather than reading the copy stored in the
        // item.
        cache.onTap = [self] {
          if (self) self->_openSubmenu("Cache Management", self->_buildCacheManagementSubmenu());
        };
        items.push_back(cache);
        cacheAdded = true;
      }
      continue;
    }
    // The divider and "Developer Tools" hang on this label: a base list without "Exit App" after
    // its first divider gets neither.
    if (item.label == "Exit App" && !toolsAdded) {
      items.push_back({.label = "-"});
      QPointer<RightDrawerView> self(this);
      MenuItemData tools{.label = "Developer Tools", .icon = menu_icons::kConstruction};
      tools.submenu = _buildDeveloperToolsSubmenu();
      tools.onTap = [self] {
        if (self) self->_openSubmenu("Developer Tools", self->_buildDeveloperToolsSubmenu());
      };
      items.push_back(tools);
      toolsAdded = true;
    }
    MenuItemData entry = item;
    entry.onTap = actions_->actionFor(entry.label);
    items.push_back(entry);
  }
  return items;
}

void RightDrawerView::fillList(QVBoxLayout* layout, const std::vector<MenuItemData>& items, QList<MenuRow*>& rows) {
  for (const MenuItemData& item : items) {
    auto* row = new MenuRow(item);
    layout->addWidget(row);
    rows << row;
  }
  // Takes up the spare height, so that a short list stays at the top instead of spreading out.
  layout->addStretch(1);
}

void RightDrawerView::showMain() {
  // Both lists hold plain pointers to rows that setWidget is about to delete, so they are emptied
  // first.
  main_rows_.clear();
  submenu_rows_.clear();
  main_ = new RowList;
  main_->setObjectName("RightDrawerMain");
  auto* layout = new QVBoxLayout(main_);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(0);
  fillList(layout, _menuItems, main_rows_);
  // rows() and submenuSlideOffset() tell the two states apart by this pointer; null means the main
  // view, at offset 0.
  submenu_ = nullptr;
  scroll_->setWidget(main_);  // deletes the previous list
  // The drawer paints its card colour itself; a list filling its own
  // background would paint the window's default palette over it.
  main_->setAutoFillBackground(false);
  // The rows are new and have no status text yet, so it is put in before they are first painted.
  refreshStatusLines();
}

// Needs _submenuItems to be set, as it is dereferenced below; _openSubmenu sees to that.
void RightDrawerView::showSubmenu() {
  submenu_rows_.clear();
  main_rows_.clear();
  submenu_ = new RowList;
  submenu_->setObjectName("RightDrawerSubmenu");
  auto* layout = new QVBoxLayout(submenu_);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->setSpacing(0);
  auto* header = new QWidget(submenu_);
  header->setObjectName("SubmenuHeader");
  header->setStyleSheet("#SubmenuHeader { background: rgba(30, 36, 44, 204); border-bottom: 1px solid rgba(255,255,255,26); }");
  auto* headerRow = new QHBoxLayout(header);
  QPointer<RightDrawerView> self(this);
  MenuItemData back{.label = "Back", .icon = menu_icons::kArrowBack, .onTap = [self] {
                      if (self) self->_closeSubmenu();
                    }, .autofocus = true};
  auto* backRow = new MenuRow(back, header);
  backRow->setObjectName("SubmenuBack");
  backRow->setFixedWidth(120);
  headerRow->addWidget(backRow);
  headerRow->addSpacing(8);
  auto* title = new QLabel(_submenuTitle, header);
  title->setObjectName("SubmenuTitle");
  title->setFont(toolkit::textFont(18, QFont::Bold));
  title->setStyleSheet("color: white;");
  headerRow->addWidget(title, 1);
  layout->addWidget(header);
  // The back row is recorded first, so that rows() lists it above the entries, as on screen.
  submenu_rows_ << backRow;
  fillList(layout, *_submenuItems, submenu_rows_);
  main_ = nullptr;
  scroll_->setWidget(submenu_);
  submenu_->setAutoFillBackground(false);
  // The row that had the focus was deleted with the main list, so the focus is handed to "Back" at
  // once.
  if (backRow->node()) backRow->node()->requestFocus();
}

// The stored progress is linear and the easing is applied here. Progress 0.5 gives 1 - 0.875 =
// 0.125, which puts a 400 pixel wide column 50 pixels to the right.
double RightDrawerView::submenuSlideOffset() const {
  if (!submenu_) return 0;
  return 1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_submenuAnimation);
}

void RightDrawerView::placeColumn() {
  const int x = static_cast<int>(std::lround(submenuSlideOffset() * width()));
  scroll_->setGeometry(x, 0, width(), height());
}

void RightDrawerView::resizeEvent(QResizeEvent* event) {
  View::resizeEvent(event);
  // Recomputes the position from the progress, so a resize in the middle of a slide keeps its
  // proportion.
  placeColumn();
}

void RightDrawerView::_openSubmenu(const QString& title, std::vector<MenuItemData> items) {
  // A close that has just ended may have its final step waiting on this timer. Left alone, it
  // would put the main view over the new submenu.
  submenu_slide_.cancel();
  _submenuItems = std::move(items);
  _submenuTitle = title;
  showSubmenu();
  // Set before placing, so the column starts outside the right edge instead of showing at its
  // final place until the first tick.
  _submenuAnimation = 0;
  placeColumn();
  _submenuAnimationController->run(0, 1, toolkit::Millis(300), QEasingCurve::Linear, [this](double value) {
    _submenuAnimation = value;
    placeColumn();
  });
}

void RightDrawerView::_closeSubmenu() {
  // _submenuItems stays set until the slide out has ended, so submenuShown() remains true
  // meanwhile.
  if (!_submenuItems) return;
  // The submenu stays on screen while it slides out; the main view comes
  // back on a later turn, never inside the back row's own key handler.
  const auto duration = toolkit::Millis(static_cast<long>(std::lround(300 * _submenuAnimation)));
  // Starts from the present progress with a matching duration: closing at 0.4 takes 120 ms, so a
  // half-opened submenu neither jumps nor slows down.
  _submenuAnimationController->run(_submenuAnimation, 0, duration, QEasingCurve::Linear, [this](double value) {
    _submenuAnimation = value;
    placeColumn();
  }, [this] { submenu_slide_ = context_.clock().start(toolkit::Millis(0), [this] { finishCloseSubmenu(); }); });
}

void RightDrawerView::finishCloseSubmenu() {
  // This runs from a timer, by which time the view may have been unmounted.
  if (!isMounted()) return;
  // Cleared before showMain, so that later rebuilds treat the main view as the one shown.
  _submenuItems.reset();
  _submenuTitle.clear();
  _submenuAnimation = 0;
  showMain();
  placeColumn();
  if (_scopeNode->canRequestFocus()) {
    // The first row that asks for autofocus gets the focus; if there is none, the scope is asked
    // instead.
    for (MenuRow* row : main_rows_) {
      if (row->node() && row->item().autofocus) return row->node()->requestFocus();
    }
    _scopeNode->requestFocus();
  }
}

void RightDrawerView::rebuild() {
  if (regenerate_) {
    regenerate_ = false;
    _menuItems = _generateMenuItems();
    // While a submenu is shown only _menuItems is renewed. finishCloseSubmenu builds its rows from
    // that list, so the change appears when the submenu closes.
    if (!_submenuItems) {
      // Focus state and label are read before showMain deletes the rows. The label is what
      // identifies the same entry among the new ones; if it has vanished, the scope takes the
      // focus.
      const bool hadFocus = _scopeNode->hasFocus();
      QString focusedLabel;
      if (toolkit::FocusNode* node = context_.focus().primaryFocus()) focusedLabel = node->debugLabel();
      showMain();
      if (hadFocus) {
        for (MenuRow* row : main_rows_)
          if (row->node() && row->node()->debugLabel() == focusedLabel) return row->node()->requestFocus();
        _scopeNode->requestFocus();
      }
      return;
    }
  }
  // With a submenu shown main_rows_ is empty, so this call changes nothing.
  refreshStatusLines();
}

void RightDrawerView::refreshStatusLines() {
  for (MenuRow* row : main_rows_) {
    // A row with a subtitle of its own keeps it, and a row without a focus node is passed over.
    if (row->item().subtitle || !row->node()) continue;
    const QString label = row->item().label;
    if (label == "Add Provider" || label == "Web Provision" || !status_->_isProviderItem(label)) continue;
    row->setStatusLine(status_->_buildProviderStatus(status_->_extractProviderName(label)));
  }
}

void RightDrawerView::ensureVisible(QWidget* row) {
  // The ancestor test skips widgets that are not in the list now shown. The margins keep 8 pixels
  // free above and below the row.
  if (scroll_ && scroll_->widget() && scroll_->widget()->isAncestorOf(row)) scroll_->ensureWidgetVisible(row, 0, 8);
}

QList<MenuRow*> RightDrawerView::rows() const { return submenu_ ? submenu_rows_ : main_rows_; }

std::vector<MenuItemData> RightDrawerView::_buildDeveloperToolsSubmenu() {
  return actions_->developerToolsSubmenu();
}

std::vector<MenuItemData> RightDrawerView::_buildCacheManagementSubmenu() {
  return actions_->cacheManagementSubmenu();
}

// Looks through the visible rows only and returns the first match, or null when there is none.
MenuRow* RightDrawerView::row(const QString& firstLine) const {
  for (MenuRow* r : rows())
    if (r->item().label.section('\n', 0, 0) == firstLine) return r;
  return nullptr;
}

// Does nothing when the view is in no route or the route has already left its navigator, so a
// repeated close is harmless.
void RightDrawerView::closeDrawer() {
  if (toolkit::Route* route = toolkit::Route::of(this)) {
    if (toolkit::Navigator* navigator = route->navigator()) navigator->removeRoute(route);
  }
}

QWidget* makeRightDrawerView(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  // Looks the shell up at each call instead of once, so the callbacks hold no shell pointer that
  // could go stale; without a shell they do nothing.
  auto shell = [window]() -> ShellScreens* {
    return window->hasService<ShellScreensRef>() ? window->service<ShellScreensRef>().get() : nullptr;
  };
  return new RightDrawerView(
      context,
      [shell] {
        if (ShellScreens* s = shell()) s->resetApp();
      },
      [shell] {
        if (ShellScreens* s = shell()) s->handleCategories();
      });
}

}  // namespace app
