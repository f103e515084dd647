/*
 * Shows modal lists of choices, for themes and for plain texts, and reports through a future when
 * the list has closed. Each list is a panel of rows pushed as a dialog route; picking a row
 * removes that route, and the route's result completes the future. The rows are built before the
 * route exists, so their callbacks share a pointer that is filled in after the push. The theme
 * list applies the choice itself, while the text list hands it back as the route's result and
 * allows one open dialog per `SelectionDialogs` object.
 */
#include "dialogs/selection_dialogs.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "state/theme_state.h"
#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// One entry: a swatch (themes only), the text and a check for the current one.
class ChoiceRow : public QWidget {
 public:
  // `pick` is run by the select key and by the left mouse button; it must both apply the choice
  // and close the dialog, as the row does neither.
  ChoiceRow(const QString& text, const toolkit::ThemeColors& colors, bool current, bool swatch,
            std::function<void()> pick)
      : text_(text), colors_(colors), current_(current), swatch_(swatch), pick_(std::move(pick)) {
    setObjectName(text);
    setMinimumHeight(48);
    node_ = new toolkit::FocusNode(this, "Choice:" + text);
    // The row of the current value asks for the first focus, so the list opens on it.
    node_->setAutofocus(current);
    // The highlight is painted by hand, so a focus change needs a repaint to become visible.
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
    node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
      // Other keys are passed on as ignored, which leaves the arrows to the focus handling and
      // back to the route.
      if (event.phase != toolkit::KeyPhase::Down || !toolkit::isSelectKeyEvent(event)) return toolkit::KeyResult::Ignored;
      // This may take the dialog away, so no member of the row is touched after it.
      pick_();
      return toolkit::KeyResult::Handled;
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = node_->hasPrimaryFocus();
    // In the theme list each row carries the colours of the theme it names, so its swatch and
    // highlight preview that theme.
    const QColor accent = colors_.primaryColor;
    // Focus is tested first: a row that is both focused and current gets the stronger look, not
    // both fills.
    if (focused) {
      p.setPen(QPen(accent, 2));
      p.setBrush(toolkit::withOpacity(accent, 0.3));
      // The border is 2 wide and centred on the outline, so the inset of 1 keeps its outer half
      // inside the widget.
      p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    } else if (current_) {
      p.setPen(Qt::NoPen);
      p.setBrush(toolkit::withOpacity(accent, 0.15));
      p.drawRoundedRect(rect(), 8, 8);
    }
    // Left edge of the text: 12 without a swatch, 12 + 24 + 12 = 48 with one.
    int x = 12;
    if (swatch_) {
      p.setPen(QPen(Qt::white, 2));
      p.setBrush(accent);
      p.drawEllipse(QRect(x, height() / 2 - 12, 24, 24));
      x += 24 + 12;
    }
    const bool strong = focused || current_;
    p.setPen(strong ? colors_.textColor : colors_.secondaryTextColor);
    p.setFont(toolkit::textFont(16, strong ? QFont::Bold : QFont::Normal));
    // The 40 pixels kept free on the right hold the check, whose box begins 36 from the edge.
    p.drawText(QRect(x, 0, width() - x - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    if (current_ && swatch_) {
      p.setPen(accent);
      p.setFont(toolkit::iconFont(20));
      p.drawText(QRect(width() - 36, 0, 24, height()), Qt::AlignCenter, toolkit::iconText(0xe5ca));
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pick_();
  }

 private:
  QString text_;
  toolkit::ThemeColors colors_;
  bool current_;
  bool swatch_;
  std::function<void()> pick_;
  toolkit::FocusNode* node_;
};

// Title and rows in one column on a rounded background that the panel paints itself.
class ListPanel : public QWidget {
 public:
  ListPanel(const QString& title, const QColor& background, const QColor& titleColor) : background_(background) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    auto* heading = new QLabel(title, this);
    heading->setObjectName("DialogTitle");
    heading->setFont(toolkit::textFont(20, QFont::Bold));
    // `name()` gives the colour as #rrggbb, so any transparency of the title colour is dropped.
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(titleColor.name()));
    column->addWidget(heading);
    setMinimumWidth(360);
  }
  // The cast holds because the constructor installs a `QVBoxLayout` and nothing here replaces it.
  void add(QWidget* row) { static_cast<QVBoxLayout*>(layout())->addWidget(row); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(rect(), 12, 12);
  }

 private:
  QColor background_;
};

// Call it after the last row is added: `adjustSize` fits the panel to the rows it has at that
// moment.
toolkit::Route* pushList(toolkit::WindowContext& context, ListPanel* panel, const QString& name) {
  panel->adjustSize();
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = name;
  options.barrierDismissible = true;
  options.barrierColor = QColor(0, 0, 0, 138);
  return context.navigator().push(panel, options);
}

}  // namespace

// `theme` is held by reference in the row callbacks and must outlive the dialog. The future
// completes the same way after a choice and after a dismissal.
toolkit::Future<toolkit::Done> showThemeSelectionDialog(toolkit::WindowContext& context, ThemeState& theme) {
  const AppTheme current = theme.currentTheme();
  auto* panel = new ListPanel("Select Theme", current.dialogBackgroundColor, current.textColor);
  panel->setObjectName("ThemeSelectionDialog");
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  for (const AppTheme& listed : AppTheme::allThemes()) {
    panel->add(new ChoiceRow(listed.name, listed, listed.name == current.name, true, [route, &theme, listed] {
      // The theme is set before the route goes, so whoever waits for the future already finds the
      // new theme in place.
      theme.setTheme(listed);
      if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route);
    }));
  }
  *route = pushList(context, panel, "ThemeSelectionDialog");
  return (*route)->result().map([](const QVariant&) { return toolkit::Done{}; });
}

// Puts up the list and maps the route's result to the chosen text. `open_` is set here and cleared
// when the route's result arrives, whether or not something was chosen.
toolkit::Future<std::optional<QString>> SelectionDialogs::_showSelectionDialog(toolkit::WindowContext& context,
                                                                               const QString& current,
                                                                               const QStringList& options,
                                                                               const QString& title) {
  using Result = std::optional<QString>;
  if (open_) return toolkit::Future<Result>::ready(std::nullopt);
  open_ = true;
  const toolkit::ThemeColors colors = context.theme().colors();
  auto* panel = new ListPanel(title, colors.dialogBackgroundColor, colors.textColor);
  panel->setObjectName("SelectionDialog");
  if (!options.contains(current)) {
    // No entry equals the value: the dialog itself holds the focus until an
    // arrow moves it to an entry.
    auto* own = new toolkit::FocusNode(panel, "SelectionDialog");
    own->setAutofocus(true);
  }
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  for (const QString& option : options) {
    panel->add(new ChoiceRow(option, colors, option == current, false, [route, option] {
      // The option travels as the route's result; this is what tells a choice from a dismissal
      // further down.
      if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route, option);
    }));
  }
  *route = pushList(context, panel, "SelectionDialog");
  // The dialog can outlive this object. Destroying the object releases `alive_`, the weak pointer
  // expires, and the callback then leaves `open_` alone but still delivers the choice.
  std::weak_ptr<bool> alive = alive_;
  return (*route)->result().map([this, alive](const QVariant& chosen) -> Result {
    if (!alive.expired()) open_ = false;
    // Back or a click outside closes the route without a value, which arrives as an invalid
    // variant.
    if (!chosen.isValid()) return std::nullopt;
    return chosen.toString();
  });
}

}  // namespace app
