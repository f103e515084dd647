/*
 * Draws and runs the scrolling page of field tiles and action buttons that the provider forms fill
 * with their own fields and callbacks. Tiles edit the shared field list directly, by toggling a
 * check box or through a text dialog, and nothing is saved until a button's action runs. A pressed
 * button stays busy until the future of its action ends. Back presses, from the key handler, the
 * header or the route, meet in one confirmation, and only a yes leaves the page.
 */
#include "providers/provider_form_base.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/catalog_window.h"
#include "dialogs/app_dialogs.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "ports/shell_screens.h"
#include "theme/fonts.h"
#include "widgets/focus_helpers.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"
#include "widgets/page_background.h"

namespace app {

namespace {
constexpr int kTileHeight = 64;
constexpr int kButtonHeight = 48;
constexpr int kListWidth = 560;
const QColor kSaveColor(0x43, 0xa0, 0x47);
const QColor kTestColor(0x1e, 0x88, 0xe5);
const QColor kDeleteColor(0xe5, 0x39, 0x35);

toolkit::WindowContext* windowOf(QWidget* widget) { return toolkit::WindowContext::of(widget); }
}  // namespace

// Changes only what is painted; `value` keeps the real text. URL masking is checked first and wins
// if both flags are set.
QString ProviderFormField::shownValue() const {
  if (maskUrlPassword) {
    QString shown = value;
    // The pattern runs to the end of the line, so "password=abc&type=x" is shown as
    // "password=****": whatever follows the password is hidden too.
    static const QRegularExpression kPassword(QStringLiteral("password=.*"));
    return shown.replace(kPassword, QStringLiteral("password=****"));
  }
  // Always eight stars, so the length of the secret does not show. An empty value stays empty,
  // which lets the tile paint its hint.
  if (obscure && !value.isEmpty()) return QStringLiteral("********");
  return value;
}

// One field on its card: a text tile (label, value or grey hint, edit icon)
// or a check box.
class BaseProviderPage::Tile : public QWidget {
 public:
  // Keeps the page pointer apart from the Qt parent, because the page's constructor moves the tile
  // into the list widget afterwards.
  Tile(BaseProviderPage* page, std::size_t index) : QWidget(page), page_(page), index_(index) {
    const ProviderFormField& f = field();
    setObjectName(QStringLiteral("field:") + f.key);
    setFixedHeight(kTileHeight);
    node_ = new toolkit::FocusNode(this, f.key);
    node_->setAutofocus(f.autofocus);
    node_->setOnActivate([this] { activate(); });
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool focused) {
      // Moving focus with the keys must bring the tile into view. `scroll_` is tested because it
      // may not be set.
      if (focused && page_->scroll_) page_->scroll_->ensureWidgetVisible(this);
      update();
    });
  }
  // Looked up by index at each use, so no reference into the vector is held across a dialog. The
  // list must not shrink or be reordered while the page exists.
  ProviderFormField& field() const { return (*page_->options_.fields)[index_]; }

  void activate() {
    ProviderFormField& f = field();
    if (f.type == ProviderFieldType::checkbox) {
      f.setBoolValue(!f.boolValue());
      update();
      return;
    }
    toolkit::WindowContext* window = windowOf(this);
    if (!window || dialog_open_) return;
    // Blocks a second dialog when the tile is activated again before the first has answered; the
    // answer clears it.
    dialog_open_ = true;
    // The page can close under the open dialog, and the answer must then not touch the tile.
    QPointer<Tile> self(this);
    openTextDialog(*window, f.label, f.hint, f.value, f.obscure).then(this, [self](const QString& text) {
      if (!self) return;
      self->dialog_open_ = false;
      self->field().value = text;
      self->update();
    });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Focus moves first, so the highlight follows the mouse and later key presses start from this
    // tile.
    node_->requestFocus();
    activate();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tile outside any window has no theme and paints with the fixed fallback colours.
    const toolkit::ThemeColors* colors = windowOf(this) ? &windowOf(this)->theme().colors() : nullptr;
    const QColor card = colors ? colors->cardColor : QColor(0x30, 0x30, 0x30);
    const QColor text = colors ? colors->textColor : QColor(Qt::white);
    const QColor accent = colors ? colors->primaryColor : QColor(0x21, 0x96, 0xf3);
    // The focus pen is 3 wide and reaches 1.5 beyond the outline, so the inset of 2 keeps it
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(node_->hasPrimaryFocus() ? QPen(accent, 3) : Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(box, 6, 6);
    const ProviderFormField& f = field();
    // A tile of 64 leaves a box of 60 and an inner height of 44, which gives label and value 22
    // each.
    const QRectF inner = box.adjusted(16, 8, -16, -8);
    if (f.type == ProviderFieldType::checkbox) {
      p.setPen(text);
      p.setFont(toolkit::textFont(16));
      // The label stops 40 short of the right edge: 24 for the check box and a gap of 16.
      p.drawText(inner.adjusted(0, 0, -40, 0), Qt::AlignVCenter | Qt::AlignLeft, f.label);
      const QRectF check(inner.right() - 24, inner.center().y() - 12, 24, 24);
      p.setPen(QPen(f.boolValue() ? accent : text, 2));
      p.setBrush(f.boolValue() ? accent : Qt::transparent);
      p.drawRoundedRect(check, 3, 3);
      if (f.boolValue()) toolkit::paintIcon(p, check, 0xe5ca, Qt::white, 20);  // check mark
      return;
    }
    p.setPen(text);
    p.setFont(toolkit::textFont(16, QFont::Medium));
    p.drawText(QRectF(inner.left(), inner.top(), inner.width() - 40, inner.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               f.label);
    const QString shown = f.shownValue();
    p.setPen(shown.isEmpty() ? QColor(0x9e, 0x9e, 0x9e) : text);
    p.setFont(toolkit::textFont(14));
    // Lower half of the tile, kept 40 clear of the edit icon. The text below is elided to this
    // same width.
    const QRectF second(inner.left(), inner.center().y(), inner.width() - 40, inner.height() / 2);
    p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(shown.isEmpty() ? f.hint : shown, Qt::ElideRight, int(second.width())));
    toolkit::paintIcon(p, QRectF(inner.right() - 28, inner.center().y() - 14, 28, 28), 0xe3c9, text, 22);  // edit
  }

 private:
  BaseProviderPage* page_;
  std::size_t index_;
  toolkit::FocusNode* node_ = nullptr;
  bool dialog_open_ = false;
};

// A full-width button in its own colour; greyed and deaf while busy.
class BaseProviderPage::Button : public QWidget {
 public:
  Button(BaseProviderPage* page, const QString& label, QColor color, bool bold, std::function<void()> onPress)
      : QWidget(page), label_(label), color_(color), bold_(bold) {
    setObjectName(label);
    setFixedHeight(kButtonHeight);
    node_ = new toolkit::FocusNode(this, label);
    node_->setOnActivate(std::move(onPress));
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this, page](bool focused) {
      if (focused && page->scroll_) page->scroll_->ensureWidgetVisible(this);
      update();
    });
  }
  // Set and cleared by the page's `press`, which also ignores presses meanwhile; the button itself
  // only changes its colours.
  bool busy = false;
  toolkit::FocusNode* node() const { return node_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    node_->requestFocus();
    // Goes through the focus node so that a click and a key press run the same action.
    node_->activate();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(node_->hasPrimaryFocus() ? QPen(Qt::white, 3) : Qt::NoPen);
    p.setBrush(busy ? QColor(0x75, 0x75, 0x75) : color_);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(busy ? QColor(0xbd, 0xbd, 0xbd) : QColor(Qt::white));
    p.setFont(toolkit::textFont(16, bold_ ? QFont::Bold : QFont::Normal));
    p.drawText(box, Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  QColor color_;
  bool bold_;
  toolkit::FocusNode* node_ = nullptr;
};

void BaseProviderPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPageBackground(painter, *this);
}

BaseProviderPage::BaseProviderPage(Options options, QWidget* parent)
    : toolkit::View(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("BaseProviderPage"));
  setAutoFillBackground(true);
  scope_ = new toolkit::FocusScope(this, QStringLiteral("ProviderForm"));
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    return FocusHelpers::handleStandardKeyEvents(event, this, [this] { handleBackNavigation(); });
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildSmallAppBarHeader(this, QColor(0x21, 0x21, 0x21), options_.icon,
                                           [this] { handleBackNavigation(); }, options_.title));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);
  // Lets the background painted by the page show behind the rows.
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* holder = new QWidget();
  auto* centre = new QHBoxLayout(holder);
  auto* list = new QWidget(holder);
  list->setMaximumWidth(kListWidth);
  auto* rows = new QVBoxLayout(list);
  rows->setSpacing(8);
  centre->addStretch(1);
  // Stretches of 1, 4 and 1 give the list about two thirds of the width until `kListWidth` caps
  // it; the side stretches then take the rest and keep it centred.
  centre->addWidget(list, 4);
  centre->addStretch(1);
  // The loop and the tiles dereference the list unchecked, so a missing one is replaced by an
  // empty one.
  if (!options_.fields) options_.fields = std::make_shared<std::vector<ProviderFormField>>();
  for (std::size_t i = 0; i < options_.fields->size(); ++i) {
    auto* tile = new Tile(this, i);
    tile->setParent(list);
    rows->addWidget(tile);
    items_.push_back(tile);
  }
  auto addButton = [&](const QString& label, QColor color, bool bold, ProviderFormAction action) {
    // Created without an action, since the action needs a pointer to the finished button; it is
    // set just below.
    auto* button = new Button(this, label, color, bold, {});
    QPointer<Button> guard(button);
    button->node()->setOnActivate([this, guard, action] {
      if (guard) press(guard, action);
    });
    button->setParent(list);
    rows->addWidget(button);
    items_.push_back(button);
  };
  addButton(QStringLiteral("Save"), kSaveColor, true, options_.onSave);
  // Test appears only when the form gave a callback, Delete only in edit mode. Save is always
  // there.
  if (options_.onTest) addButton(QStringLiteral("Test"), kTestColor, true, options_.onTest);
  if (!options_.existingName.isEmpty()) addButton(QStringLiteral("Delete"), kDeleteColor, false, options_.onDelete);
  rows->addStretch(1);
  scroll_->setWidget(holder);
  column->addWidget(scroll_, 1);
}

BaseProviderPage::~BaseProviderPage() {
  beginDispose();
  // The hook refuses every pop, so a route that outlived the page would stay stuck if it were not
  // cleared.
  if (route_) route_->setWillPop({});
}

// Tiles are in the same list, but their object names begin with "field:", so a button label such
// as "Save" does not match one.
QWidget* BaseProviderPage::button(const QString& label) const {
  for (QWidget* item : items_)
    if (item->objectName() == label) return item;
  return nullptr;
}

bool BaseProviderPage::isBusy(const QString& label) const {
  // The cast gives null both for an unknown label and for an item that is no button, and either
  // counts as not busy.
  auto* b = dynamic_cast<Button*>(button(label));
  return b && b->busy;
}

void BaseProviderPage::refreshFields() {
  for (QWidget* item : items_) item->update();
}

void BaseProviderPage::press(Button* button, const ProviderFormAction& action) {
  if (button->busy || !action) return;
  // Set before the action runs, because the action may return an already finished future; setting
  // it afterwards could leave the button busy for good.
  button->busy = true;
  button->update();
  QPointer<Button> guard(button);
  auto release = [guard] {
    if (!guard) return;
    guard->busy = false;
    guard->update();
  };
  // Success and error both free the button. The guard covers a page that the action itself closed,
  // as a successful Save does.
  action().then(this, [release](const toolkit::Done&) { release(); },
                [release](const toolkit::FutureError&) { release(); });
}

void BaseProviderPage::showEvent(QShowEvent* event) {
  toolkit::View::showEvent(event);
  // The route is looked up on showing and again on later shows until one is found; after that the
  // hook is installed once.
  if (route_) return;
  route_ = toolkit::Route::of(this);
  if (!route_) return;
  QPointer<BaseProviderPage> self(this);
  route_->setWillPop([self] {
    if (self) self->handleBackNavigation();
    // The pop is always refused, because the answer comes later; `leave` removes the route itself
    // after a yes.
    return false;
  });
}

void BaseProviderPage::handleBackNavigation() {
  toolkit::WindowContext* window = windowOf(this);
  // Several back presses lead to one dialog: `asking_` holds the others off until the answer
  // arrives.
  if (!window || asking_) return;
  asking_ = true;
  QPointer<BaseProviderPage> self(this);
  onWillPopConfirm(*window, QStringLiteral("Are you sure?"), QStringLiteral("Are you sure you want to exit without saving?"))
      .then(this, [self](bool yes) {
        if (!self) return;
        self->asking_ = false;
        if (yes && self->isMounted()) self->leave();
      });
}

void BaseProviderPage::leave() {
  toolkit::WindowContext* window = windowOf(this);
  if (!window) return;
  toolkit::Navigator& navigator = window->navigator();
  ShellScreens* home = window->hasService<ShellScreensRef>() ? window->service<ShellScreensRef>().get() : nullptr;
  // With home present and this page on top, the shell does the return to its main view. Otherwise
  // only this page's route is removed, and routes above it stay.
  if (home && route_ && navigator.current() == route_) {
    home->returnToMain();
    return;
  }
  if (route_) navigator.removeRoute(route_);
}

}  // namespace app
