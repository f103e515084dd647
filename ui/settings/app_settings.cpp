/*
 * Builds the settings page and carries a change from a key, click or edit to the stored settings.
 * loadValues copies the configuration into values_, and the painted targets read that copy through
 * closures. Sliders, switches and text fields change values_ first, then hand their own field to
 * AppState, then call _saveSettings, which writes the whole copy and requests a save. The order of
 * targets_ is the order in which the up and down keys walk, and a target's label is the string by
 * which resets, dialogs and focus find it.
 */
#include "settings/app_settings.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "clock/clock.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "settings/app_theme_link.h"
#include "state/app_config_service.h"
#include "state/app_state.h"
#include "state/globals.h"
#include "state/theme_state.h"
#include "theme/fonts.h"
#include "utils/focus_debouncer.h"
#include "utils/logger.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"
#include "widgets/page_background.h"

namespace app {

namespace {

constexpr char32_t kIconSettings = 0xe8b8;
constexpr char32_t kIconRestore = 0xe8b3;
// The step is the range divided by its number of steps: 9.7 / 97 gives 0.1 second here, and 167 /
// 167 gives one hour below. dragTo rounds with the same 97 and 167, so a changed range or step
// count must be changed there too.
constexpr double kCacheLow = 0.3, kCacheHigh = 10.0, kCacheStep = (10.0 - 0.3) / 97;
constexpr double kGuideLow = 1, kGuideHigh = 168, kGuideStep = (168.0 - 1) / 167;

// Falls back to a fixed blue when the theme has no valid accent, so the painting code can use the
// result unchecked.
QColor accentOf(toolkit::WindowContext& context) {
  const QColor accent = context.theme().colors().primaryColor;
  return accent.isValid() ? accent : QColor(0x21, 0x96, 0xf3);
}

}  // namespace

// One focus target of the page in its frame: a slider, a switch, a value
// line, a Reset button or a text field (whose editor carries the node).
class AppSettingsTarget : public QWidget {
 public:
  // The kind decides the painting and the height, whether the mouse drags or clicks, and how the
  // page's key handler walks over the target or acts on it.
  enum class Kind { slider, toggle, line, reset, field };

  // The label becomes the object name and is the target's identity. resetCard, openDialogFor,
  // targetNode and the focus log tables compare against it, so a renamed label has to be renamed
  // there as well.
  AppSettingsTarget(Kind kind, const QString& label, toolkit::WindowContext& context, QWidget* card)
      : kind_(kind), context_(context), card_(card) {
    setObjectName(label);
    if (kind == Kind::field) {
      auto* column = new QVBoxLayout(this);
      column->setContentsMargins(12, 6, 12, 6);
      caption = new QLabel(this);
      caption->setStyleSheet("color: rgba(255, 255, 255, 180);");
      editor = new QLineEdit(this);
      editor->setObjectName(label + "Editor");
      editor->setStyleSheet(
          "QLineEdit { color: white; background: rgba(255, 255, 255, 20); border: 1px solid rgba(255, 255, 255, 60);"
          " border-radius: 6px; padding: 6px; }");
      column->addWidget(caption);
      column->addWidget(editor);
      // The node sits on the editor and not on the frame, so focusing this target focuses the text
      // input.
      node = new toolkit::FocusNode(editor, label);
    } else {
      node = new toolkit::FocusNode(this, label);
    }
    setMinimumHeight(kind == Kind::field ? 76 : (kind == Kind::toggle ? 64 : 52));
    // A fixed width lets the control beside it take the rest of the row.
    if (kind == Kind::reset) setFixedWidth(120);
  }

  Kind kind() const { return kind_; }
  QWidget* card() const { return card_; }
  QString label() const { return objectName(); }
  bool focused() const { return node->hasFocus(); }

  // What the frame shows; read at each paint.
  std::function<QString()> text;      // line, slider value label, switch title
  std::function<QString()> subtitle;  // switch
  std::function<bool()> on;           // switch
  std::function<double()> fraction;   // slider, 0..1
  // Gets the pointer's place along the bar; the closure turns it into a value and stores it.
  std::function<void(double)> dragTo; // slider, 0..1
  // Runs when the left button is released over a switch, a value line or a Reset. Sliders and
  // fields do not use it.
  std::function<void()> clicked;

  // Set in both branches of the constructor, so it is not null afterwards. The editor and caption
  // below stay null for kinds other than field.
  toolkit::FocusNode* node = nullptr;
  QLineEdit* editor = nullptr;
  QLabel* caption = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentOf(context_);
    const bool has = focused();
    const int radius = kind_ == Kind::reset ? 8 : 12;
    // The inset of 3 makes room for the glow: its widest stroke is 6 units and reaches 3 units
    // beyond the frame line.
    const QRectF frame = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (has) {
      // A glow of the accent at 30 % around a 15 % fill and a 2-unit border.
      for (int i = 3; i >= 1; --i) {
        p.setPen(QPen(toolkit::withOpacity(accent, 0.1), i * 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, radius, radius);
      }
      p.setPen(QPen(accent, 2));
      p.setBrush(toolkit::withOpacity(accent, 0.15));
      p.drawRoundedRect(frame, radius, radius);
    } else if (kind_ == Kind::reset) {
      const QColor card = context_.theme().colors().cardColor.isValid() ? context_.theme().colors().cardColor
                                                                        : QColor(40, 46, 56);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 60));
      p.drawRoundedRect(frame.translated(0, 1.5), radius, radius);
      p.setBrush(card.lighter(120));
      p.drawRoundedRect(frame, radius, radius);
    }
    const QRectF inner = frame.adjusted(12, 4, -12, -4);
    const QColor primary = Qt::white;
    const QColor secondary(255, 255, 255, 170);
    switch (kind_) {
      case Kind::reset: {
        p.setPen(has ? primary : secondary);
        p.setFont(toolkit::iconFont(has ? 22 : 20));
        QRectF icon(inner.left(), inner.top(), 26, inner.height());
        p.drawText(icon, Qt::AlignCenter, toolkit::iconText(kIconRestore));
        p.setFont(toolkit::textFont(has ? 15 : 14, has ? QFont::Bold : QFont::Normal));
        p.drawText(inner.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "Reset");
        break;
      }
      case Kind::line:
        p.setPen(primary);
        p.setFont(toolkit::textFont(16));
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text ? text() : QString());
        break;
      case Kind::toggle: {
        const bool value = on && on();
        // The switch is 44 wide with a gap of 12 before it, hence the 56 taken off the text width.
        // The knob has radius 10 and its centre is 12 from an end, which leaves a rim of 2 units
        // in either position.
        const QRectF track(inner.right() - 44, inner.center().y() - 12, 44, 24);
        p.setPen(primary);
        p.setFont(toolkit::textFont(16, QFont::Medium));
        p.drawText(QRectF(inner.left(), inner.top(), inner.width() - 56, inner.height() / 2 + 2),
                   Qt::AlignBottom | Qt::AlignLeft, text ? text() : QString());
        p.setPen(secondary);
        p.setFont(toolkit::textFont(13));
        p.drawText(QRectF(inner.left(), inner.center().y() + 2, inner.width() - 56, inner.height() / 2 - 2),
                   Qt::AlignTop | Qt::AlignLeft, subtitle ? subtitle() : QString());
        p.setPen(Qt::NoPen);
        p.setBrush(value ? toolkit::withOpacity(accent, 0.6) : QColor(255, 255, 255, 50));
        p.drawRoundedRect(track, 12, 12);
        p.setBrush(value ? accent : QColor(200, 200, 200));
        p.drawEllipse(QPointF(value ? track.right() - 12 : track.left() + 12, track.center().y()), 10, 10);
        break;
      }
      case Kind::slider: {
        const QColor color = has ? accent : toolkit::withOpacity(accent, 0.7);
        const QRectF bar = sliderBar();
        // The clamp keeps the knob on the bar when a stored value lies outside the range. A guide
        // interval of 200 hours gives (200 - 1) / 167, about 1.19, and is drawn as 1.
        const double f = fraction ? std::clamp(fraction(), 0.0, 1.0) : 0;
        p.setPen(Qt::NoPen);
        // The empty part of the bar takes 30 % of the filled part's own alpha, so an unfocused
        // slider dims as a whole: 0.7 * 0.3 = 0.21.
        p.setBrush(toolkit::withOpacity(color, color.alphaF() * 0.3));
        p.drawRoundedRect(bar, 2, 2);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * f, bar.height()), 2, 2);
        p.drawEllipse(QPointF(bar.left() + bar.width() * f, bar.center().y()), 9, 9);
        p.setPen(primary);
        p.setFont(toolkit::textFont(13));
        p.drawText(QRectF(bar.right() + 8, inner.top(), inner.right() - bar.right() - 8, inner.height()),
                   Qt::AlignVCenter | Qt::AlignRight, text ? text() : QString());
        break;
      }
      case Kind::field: break;
    }
  }
  // A press moves the knob to the pointer at once, and moves with the button held carry on from
  // there.
  void mousePressEvent(QMouseEvent* event) override {
    if (kind_ == Kind::slider && event->button() == Qt::LeftButton) drag(event->position().x());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (kind_ == Kind::slider && (event->buttons() & Qt::LeftButton)) drag(event->position().x());
  }
  // Acting on release, and just while the pointer is still inside, lets the user call off a press
  // by moving away. A slider has already acted during the drag, and a field's editor takes its own
  // mouse input.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (kind_ != Kind::slider && kind_ != Kind::field && clicked) clicked();
  }

 private:
  // Painting and dragging share this geometry, so the value under the pointer is the one drawn
  // there. The insets 15 and 7 are the frame's 3 plus the 12 and 4 that paintEvent adds. The
  // minimum width of 10 keeps drag from dividing by zero or by a negative width when the widget is
  // very narrow.
  QRectF sliderBar() const {
    const QRectF inner = QRectF(rect()).adjusted(15, 7, -15, -7);
    return {inner.left() + 4, inner.center().y() - 2, std::max(10.0, inner.width() - 130), 4};
  }
  void drag(double x) {
    const QRectF bar = sliderBar();
    // In a target 400 wide the bar starts at 19 and is 240 long, so x = 139 gives (139 - 19) / 240
    // = 0.5. Positions past an end count as that end.
    if (dragTo) dragTo(std::clamp((x - bar.left()) / bar.width(), 0.0, 1.0));
  }

  Kind kind_;
  toolkit::WindowContext& context_;
  QWidget* card_;
};

namespace {

using Kind = AppSettingsTarget::Kind;

QLabel* cardText(const QString& text, int size, const QColor& color, QWidget* parent, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setFont(toolkit::textFont(size, bold ? QFont::Bold : QFont::Normal));
  label->setWordWrap(true);
  // HexArgb keeps the colour's alpha in the style sheet; the default name format would drop it and
  // make translucent text opaque.
  label->setStyleSheet(QString("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

// The result can be null, so callers test it before use.
ThemeState* themeStateOf(toolkit::WindowContext& context) { return context.service<AppThemeLink>().state; }

}  // namespace

AppSettings::AppSettings(toolkit::WindowContext& context, QWidget* parent)
    : toolkit::View(parent), context_(context) {
  setObjectName("AppSettings");
  // The listeners are built on the debouncer, so it comes first. Both must exist before buildPage,
  // whose last steps register focus listeners with them.
  debouncer_ = std::make_unique<FocusDebouncer>(context.clock());
  debounced_ = std::make_unique<FocusDebounceListeners>(*debouncer_);
  // Has to run before buildPage: the text lines call their sources while the cards are being
  // built, and the two editors are filled from values_.
  loadValues();
  buildPage();
  // After the first frame the network cache slider takes the keys; until
  // then the enclosing node holds them.
  QPointer<AppSettings> self(this);
  addPostFrameCallback([self] {
    if (self && !self->targets_.empty()) self->targets_.front()->node->requestFocus();
  });
}

// The debounced listeners are disposed here, while the child widgets still exist; Qt deletes those
// later, in the base class destructor.
AppSettings::~AppSettings() {
  beginDispose();
  debounced_->dispose();
  for (const auto& connection : connections_) QObject::disconnect(connection);
}

// The page goes to the navigator as the content of a new route, and closePage later finds the
// route by that content.
void AppSettings::open(toolkit::WindowContext& context) {
  context.navigator().push(new AppSettings(context), toolkit::RouteOptions{toolkit::RouteKind::Page, kAppSettingsRoute});
}

void AppSettings::loadValues() {
  AppConfigService& config = globals(context_).appConfigService();
  // Stored milliseconds become the units of the sliders: 5000 gives 5.0 seconds and 14,400,000
  // gives 4.0 hours. Dividing by a double keeps fractions, and _saveSettings makes the reverse
  // conversion.
  values_.networkCacheSeconds = config.networkCacheDurationMs() / 1000.0;
  values_.guideIntervalHours = config.guideUpdateIntervalMs() / 3'600'000.0;
  values_.updateChannel = AppSettingsValues::channelFromStored(config.updateChannel());
  values_.experimental = config.experimental();
  values_.errorReporting = config.errorReportingEnabled();
  values_.audioLanguage = config.defaultAudioLanguage();
  values_.subtitleLanguage = AppSettingsValues::subtitleFromStored(config.defaultSubtitleLanguage());
  values_.preferHighQuality = config.preferHighQualityStreams();
  // Without a catalog window the two sort flags keep the values they already have.
  if (catalog::CatalogWindow* window = globals(context_).catalog) {
    values_.sortCategories = window->service().sortCategories();
    values_.sortChannels = window->service().sortChannels();
  }
  values_.webServerPort = config.webServerPort();
  values_.webServerPassword = config.webServerPassword();
  // No control on the page changes these two. They are loaded because _saveSettings writes them
  // back with the rest, and would otherwise replace the stored values with defaults.
  values_.forceLandscape = config.forceLandscapeMode();
  values_.allowPiP = config.allowPiP();
}

QStringList AppSettings::targetLabels() const {
  QStringList labels;
  for (const AppSettingsTarget* target : targets_) labels << target->label();
  return labels;
}

// Returns null for an unknown label, which returnFocus relies on.
toolkit::FocusNode* AppSettings::targetNode(const QString& label) const {
  for (AppSettingsTarget* target : targets_) {
    if (target->label() == label) return target->node;
  }
  return nullptr;
}

// Searches the text lines before the targets and calls the closure found, so the result is current
// even if the widget has not been repainted. Unknown labels, and targets without a text closure
// such as a Reset, give an empty string.
QString AppSettings::lineText(const QString& label) const {
  for (const auto& [text, source] : texts_) {
    if (text->objectName() == label) return source();
  }
  for (AppSettingsTarget* target : targets_) {
    if (target->label() == label && target->text) return target->text();
  }
  return {};
}

// isHidden reports the hint's own state. isVisible would also be false whenever the page itself is
// not on screen.
bool AppSettings::sliderHintShown() const { return hint_ && !hint_->isHidden(); }

// The page's cards, built one after the other into the scrolled list: a
// card, its rows (a control and its Reset), its texts and notes.
class AppSettings::CardBuilder {
 public:
  CardBuilder(AppSettings& page, QWidget* list, QVBoxLayout* cards);

  void startCard(const QString& title);
  void textLine(const QString& name, std::function<QString()> source);
  void note(const QString& text) { rows_->addWidget(cardText(text, 12, secondary_, card_)); }
  AppSettingsTarget* target(Kind kind, const QString& label);
  // A control and its Reset on one row.
  void row(AppSettingsTarget* control, const QString& resetLabel);
  AppSettingsTarget* toggle(const QString& label, const QString& title, const QString& subtitle,
                            bool AppSettingsValues::*field, bool sorting);
  AppSettingsTarget* slider(const QString& label, bool network);
  AppSettingsTarget* valueLine(const QString& label, std::function<QString()> source);
  // The stretch takes up spare height below the last card, so the cards are not pulled apart on a
  // tall window.
  void finish() { cards_->addStretch(1); }

 private:
  AppSettings& page_;
  QWidget* list_;
  QVBoxLayout* cards_;
  QColor secondary_;
  QColor card_color_;
  // The card being filled and its layout. Both are null until startCard is called, so it must come
  // before a text line, a note or a row.
  QWidget* card_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

AppSettings::CardBuilder::CardBuilder(AppSettings& page, QWidget* list, QVBoxLayout* cards)
    : page_(page), list_(list), cards_(cards) {
  const toolkit::ThemeColors& colors = page.context_.theme().colors();
  secondary_ = colors.secondaryTextColor.isValid() ? colors.secondaryTextColor : QColor(180, 180, 180);
  card_color_ = colors.cardColor.isValid() ? colors.cardColor : QColor(30, 36, 44);
}

void AppSettings::CardBuilder::startCard(const QString& title) {
  card_ = new QFrame(list_);
  card_->setObjectName("Card:" + title);
  card_->setStyleSheet(QString("#%1 { background: %2; border-radius: 12px; }")
                           .arg(QString(card_->objectName()).replace(':', "\\:").replace(' ', "\\ "),
                                card_color_.name(QColor::HexArgb)));
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(16, 12, 16, 12);
  rows_->setSpacing(6);
  rows_->addWidget(cardText(title, 18, Qt::white, card_, true));
  cards_->addWidget(card_);
}

void AppSettings::CardBuilder::textLine(const QString& name, std::function<QString()> source) {
  // The source gives the first text here, before it is moved into texts_, from where rebuild calls
  // it again.
  QLabel* label = cardText(source(), 15, Qt::white, card_);
  label->setObjectName(name);
  rows_->addWidget(label);
  page_.texts_.emplace_back(label, std::move(source));
}

AppSettingsTarget* AppSettings::CardBuilder::target(Kind kind, const QString& label) {
  auto* t = new AppSettingsTarget(kind, label, page_.context_, card_);
  // The order of creation is the order of key navigation, so targets must be created in the order
  // they stand on the page.
  page_.targets_.push_back(t);
  // A focus change repaints this target alone. With the target as context, the connection ends
  // when it is deleted.
  connect(t->node, &toolkit::FocusNode::focusChanged, t, [t](bool) { t->update(); });
  return t;
}

void AppSettings::CardBuilder::row(AppSettingsTarget* control, const QString& resetLabel) {
  auto* line = new QHBoxLayout();
  line->setSpacing(12);
  line->addWidget(control, 1);
  // The Reset is created after its control and so stands directly behind it in targets_.
  // _handleKeyEvent looks at that neighbour to decide whether up and down may stop at the Reset.
  AppSettingsTarget* reset = target(Kind::reset, resetLabel);
  reset->clicked = [page = &page_, resetLabel] { page->resetCard(resetLabel); };
  line->addWidget(reset, 0, Qt::AlignVCenter);
  rows_->addLayout(line);
}

// The member pointer ties the switch to one flag of values_: painting reads through it and flip
// inverts through it. The sorting argument picks which of the two AppState calls receives the
// change.
AppSettingsTarget* AppSettings::CardBuilder::toggle(const QString& label, const QString& title,
                                                    const QString& subtitle, bool AppSettingsValues::*field,
                                                    bool sorting) {
  AppSettingsTarget* t = target(Kind::toggle, label);
  AppSettings* page = &page_;
  t->text = [title] { return title; };
  t->subtitle = [subtitle] { return subtitle; };
  t->on = [page, field] { return page->values_.*field; };
  auto flip = [page, field, sorting] {
    AppSettingsValues& values = page->values_;
    values.*field = !(values.*field);
    AppState& state = page->context_.service<AppState>();
    if (sorting) {
      state.updateSortingSettings(values.sortCategories, values.sortChannels);
    } else {
      AppState::AppSettingsUpdate update;
      // The member pointer cannot name the matching field of the update, so it is compared flag by
      // flag. A new switch needs a line here and one in _saveSettings.
      if (field == &AppSettingsValues::experimental) update.experimental = values.experimental;
      if (field == &AppSettingsValues::errorReporting) update.errorReportingEnabled = values.errorReporting;
      if (field == &AppSettingsValues::preferHighQuality) update.preferHighQualityStreams = values.preferHighQuality;
      state.updateAppSettings(update);
    }
    page->_saveSettings();
  };
  // Mouse and keyboard share one closure. _handleKeyEvent leaves switches alone, so it does not
  // flip the value a second time.
  t->clicked = flip;
  t->node->setOnActivate(flip);
  return t;
}

// The network argument selects the field, range and unit: seconds for the cache, hours for the
// guide. Each closure branches on it when called, so the two sliders share the rest of the code.
AppSettingsTarget* AppSettings::CardBuilder::slider(const QString& label, bool network) {
  AppSettingsTarget* t = target(Kind::slider, label);
  AppSettings* page = &page_;
  t->text = [page, network] {
    return network ? _formatDuration(page->values_.networkCacheSeconds, false)
                   : _formatDuration(page->values_.guideIntervalHours, true);
  };
  t->fraction = [page, network] {
    // The distance from the low end over the whole range: 5 seconds gives 4.7 / 9.7, about 0.48,
    // and 4 hours gives 3 / 167, about 0.02.
    return network ? (page->values_.networkCacheSeconds - kCacheLow) / (kCacheHigh - kCacheLow)
                   : (page->values_.guideIntervalHours - kGuideLow) / (kGuideHigh - kGuideLow);
  };
  t->dragTo = [page, network](double f) {
    AppSettingsValues& values = page->values_;
    AppState::AppSettingsUpdate update;
    if (network) {
      // Snaps the pointer to the nearest step. At f = 0.5 the cache takes round(48.5) = 49 steps,
      // which is 0.3 + 4.9 = 5.2 seconds; the guide takes round(83.5) = 84 steps, which is 85
      // hours.
      const double value = twoDecimals(kCacheLow + std::round(f * 97) * kCacheStep);
      // Many mouse moves fall on the same step, and leaving here spares a save for each of them.
      if (value == values.networkCacheSeconds) return;
      values.networkCacheSeconds = value;
      update.networkCacheDurationMs = std::llround(value * 1000);
    } else {
      const double value = twoDecimals(kGuideLow + std::round(f * 167) * kGuideStep);
      if (value == values.guideIntervalHours) return;
      values.guideIntervalHours = value;
      update.guideUpdateIntervalMs = std::llround(value * 3'600'000);
    }
    page->context_.service<AppState>().updateAppSettings(update);
    page->_saveSettings();
  };
  t->node->setOnKey(
      [page, network](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return page->sliderKey(network, event); });
  return t;
}

AppSettingsTarget* AppSettings::CardBuilder::valueLine(const QString& label, std::function<QString()> source) {
  AppSettingsTarget* t = target(Kind::line, label);
  t->text = std::move(source);
  // Serves the mouse. The select key reaches openDialogFor through _handleKeyEvent, by the same
  // label.
  t->clicked = [page = &page_, label] { page->openDialogFor(label); };
  return t;
}

// The order of these calls fixes the order of the cards and with it the path of the up and down
// keys. logFocusChanges goes through targets_ and so follows the last card. The listeners are
// added at the end, when there is a complete page to refresh.
void AppSettings::buildPage() {
  CardBuilder cards = buildFrame();
  addCacheListAndGuideCards(cards);
  addUpdateAndDiagnosticsCards(cards);
  addLanguageAndAppearanceCards(cards);
  addWebServerCard(cards);
  addStreamingQualityCard(cards);
  cards.finish();
  logFocusChanges();
  buildSliderHint();
  // The page follows the app state and the theme.
  context_.service<AppState>().addListener(this, [this] { setState([] {}); });
  if (ThemeState* theme = themeStateOf(context_)) theme->addListener(this, [this] { setState([] {}); });
}

// The bar, and below it the scrolled list the cards go into.
AppSettings::CardBuilder AppSettings::buildFrame() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildSmallAppBarHeader(this, QColor(0, 0, 0, 120), kIconSettings, [this] { closePage(); },
                                           "App Settings"));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("AppSettingsList");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  // Created without a parent because setWidget hands it to the scroll area. Its layout is
  // installed before that call, as Qt requires for the content to show.
  auto* list = new QWidget;
  list->setObjectName("AppSettingsMain");
  main_ = new toolkit::FocusScope(list, "AppSettingsMain");
  // The page-wide keys are handled on the scope around the cards: walking between targets, select
  // and back. Slider arrows have a handler on the slider's own node.
  main_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return _handleKeyEvent(event); });
  auto* cards = new QVBoxLayout(list);
  cards->setContentsMargins(24, 16, 24, 24);
  cards->setSpacing(14);
  scroll_->setWidget(list);
  column->addWidget(scroll_, 1);
  return CardBuilder(*this, list, cards);
}

void AppSettings::addCacheListAndGuideCards(CardBuilder& cards) {
  cards.startCard("Network Cache");
  cards.textLine("CacheDurationLine",
                 [this] { return "Cache Duration: " + _formatDuration(values_.networkCacheSeconds, false); });
  // The slider is an argument and is therefore created before row runs and adds the Reset. The
  // other rows depend on the same order.
  cards.row(cards.slider("NetworkCacheSlider", true), "ResetNetworkCacheButton");
  cards.note("Lower values may improve real-time updates but increase network usage");

  cards.startCard("List Ordering");
  cards.row(cards.toggle("SortCategoriesSwitch", "Sort categories alphabetically", "Otherwise, keep the provider order",
                         &AppSettingsValues::sortCategories, true),
            "ResetSortCategoriesButton");
  cards.row(cards.toggle("SortChannelsSwitch", "Sort channels alphabetically", "Otherwise, keep the provider order",
                         &AppSettingsValues::sortChannels, true),
            "ResetSortChannelsButton");

  cards.startCard("Guide Updates");
  cards.textLine("UpdateIntervalLine",
                 [this] { return "Update Interval: " + _formatDuration(values_.guideIntervalHours, true); });
  cards.row(cards.slider("GuideUpdateSlider", false), "ResetGuideUpdateButton");
  cards.note("How often to refresh the program guide data");
}

void AppSettings::addUpdateAndDiagnosticsCards(CardBuilder& cards) {
  cards.startCard("Update Channel");
  cards.row(cards.valueLine("UpdateChannelControl", [this] { return "Channel: " + values_.updateChannel; }),
            "ResetUpdateChannelButton");
  cards.note("Choose between stable releases or beta versions for new features.");

  cards.startCard("Advanced");
  cards.row(cards.toggle("ExperimentalSwitch", "Enable Experimental Features",
                         "Access upcoming features (may be unstable)", &AppSettingsValues::experimental, false),
            "ResetExperimentalButton");

  cards.startCard("Diagnostics");
  cards.row(cards.toggle("ErrorReportingSwitch", "Enable Error Reporting",
                         "Send crash reports to help improve stability", &AppSettingsValues::errorReporting, false),
            "ResetErrorReportingButton");
  cards.note("Disable to keep diagnostic errors on-device only.");
}

void AppSettings::addLanguageAndAppearanceCards(CardBuilder& cards) {
  const QString languageNote =
      "When available, the player will automatically switch to this language. \"No preference\" leaves the current "
      "track unchanged.";
  cards.startCard("Preferred Audio Language");
  cards.row(cards.valueLine("DefaultLangDropdown", [this] { return "Language: " + values_.audioLanguage; }),
            "ResetDefaultLangButton");
  cards.note(languageNote);

  cards.startCard("Preferred Subtitle Language");
  cards.row(cards.valueLine("DefaultSubtitleLangDropdown", [this] { return "Language: " + values_.subtitleLanguage; }),
            "ResetDefaultSubtitleLangButton");
  cards.note(languageNote);

  cards.startCard("Appearance");
  cards.row(cards.valueLine("ThemeSelectionControl",
                            [this] {
                              // The theme is not part of values_, so its name is read from the
                              // theme state at each paint. Without a theme state the configured
                              // name is shown.
                              ThemeState* theme = themeStateOf(context_);
                              return "Theme: " + (theme ? theme->currentTheme().name
                                                        : globals(context_).appConfigService().currentThemeName());
                            }),
            "ResetThemeButton");
  cards.note("Customize the look and feel of the application.");
}

void AppSettings::addWebServerCard(CardBuilder& cards) {
  cards.startCard("Web Server");
  AppSettingsTarget* port = cards.target(Kind::field, "WebServerPort");
  port->caption->setText("Port");
  port_editor_ = port->editor;
  port_editor_->setPlaceholderText("6969");
  port_editor_->setInputMethodHints(Qt::ImhDigitsOnly);
  port_editor_->setText(QString::number(values_.webServerPort));
  // textEdited is raised by the user's edits and not by setText, so filling the field here or in
  // resetCard does not run this handler.
  connect(port_editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const std::optional<std::int64_t> port = parseSettingsPort(text);
    if (!port) return;  // other text stays in the field and changes nothing
    values_.webServerPort = *port;
    AppState::AppSettingsUpdate update;
    update.webServerPort = *port;
    context_.service<AppState>().updateAppSettings(update);
    _saveSettings();
  });
  cards.row(port, "ResetWebServerPortButton");
  AppSettingsTarget* password = cards.target(Kind::field, "WebServerPassword");
  password->caption->setText("Password (4 letters)");
  password_editor_ = password->editor;
  password_editor_->setPlaceholderText("auto-generate");
  password_editor_->setMaxLength(4);
  password_editor_->setText(values_.webServerPassword);
  connect(password_editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (text != text.toLower()) {
      // setText moves the caret to the end, so its place is saved and restored; otherwise a
      // capital typed in the middle would send the caret away from it. The call does not raise
      // textEdited, so the handler is not entered again.
      const int caret = password_editor_->cursorPosition();
      password_editor_->setText(text.toLower());
      password_editor_->setCursorPosition(caret);
    }
    const std::optional<QString> code = acceptedPasscode(text);
    // Nothing is stored while the text gives no passcode, or when the passcode is the one already
    // held.
    if (!code || *code == values_.webServerPassword) return;
    values_.webServerPassword = *code;
    AppState::AppSettingsUpdate update;
    update.webServerPassword = *code;
    context_.service<AppState>().updateAppSettings(update);
    _saveSettings();
  });
  cards.row(password, "ResetWebServerPasswordButton");
  cards.note("Settings take effect when the server restarts.");
}

void AppSettings::addStreamingQualityCard(CardBuilder& cards) {
  cards.startCard("Streaming Quality");
  cards.row(cards.toggle("PreferHighQualitySwitch", "Prefer Highest Quality",
                         "Start playback using the highest bandwidth stream when available",
                         &AppSettingsValues::preferHighQuality, false),
            "ResetPreferHighQualityButton");
}

// Focus logs: every change, or debounced per key.
void AppSettings::logFocusChanges() {
  // Switches in this table log through the debouncer, each under its own key, and the labels in
  // the set below log at once. A label in neither, such as DefaultLangDropdown, is not logged.
  static const QHash<QString, QString> debouncedKeys = {{"SortCategoriesSwitch", "sort_categories_switch"},
                                                        {"SortChannelsSwitch", "sort_channels_switch"},
                                                        {"ErrorReportingSwitch", "error_reporting_switch"},
                                                        {"PreferHighQualitySwitch", "prefer_high_quality_switch"}};
  static const QSet<QString> logged = {"NetworkCacheSlider",       "ResetNetworkCacheButton",  "GuideUpdateSlider",
                                       "ResetGuideUpdateButton",   "UpdateChannelControl",     "ResetUpdateChannelButton",
                                       "ExperimentalSwitch",       "ResetExperimentalButton",  "ResetErrorReportingButton",
                                       "ResetPreferHighQualityButton"};
  for (AppSettingsTarget* t : targets_) {
    const QString label = t->label();
    toolkit::FocusNode* node = t->node;
    if (debouncedKeys.contains(label)) {
      // The debounced callback can run after the node is gone, hence the guard. It logs the focus
      // at the time it runs and not at the change that started it; a deleted node counts as
      // unfocused.
      QPointer<toolkit::FocusNode> guard(node);
      debounced_->addDebouncedFocusListener(
          node,
          [guard, label] {
            logI("Focus: " + label + " hasFocus: " + (guard && guard->hasFocus() ? "true" : "false"));
          },
          debouncedKeys.value(label));
    } else if (logged.contains(label)) {
      connect(node, &toolkit::FocusNode::focusChanged, this,
              [label](bool has) { logI("Focus: " + label + " hasFocus: " + (has ? "true" : "false")); });
    }
  }
}

void AppSettings::buildSliderHint() {
  // The hint belongs to no layout. It floats over the page, and _showSliderHint gives it its place
  // each time.
  hint_ = new QLabel("Use left/right arrows to adjust value", this);
  hint_->setObjectName("SliderHint");
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setStyleSheet("color: white; background: rgba(30, 30, 30, 230); border-radius: 8px; padding: 10px 16px;");
  hint_->hide();
}

// Refreshes the existing widgets from their closures and does not build the cards again, so focus
// and scroll position stay. The two editors are left out, so a refresh does not disturb text being
// typed.
void AppSettings::rebuild() {
  for (const auto& [label, source] : texts_) label->setText(source());
  for (AppSettingsTarget* t : targets_) t->update();
}

void AppSettings::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPageBackground(painter, *this);
}

toolkit::KeyResult AppSettings::_handleKeyEvent(const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
  logI("DEBUG: KeyEvent: " + QKeySequence(event.key).toString());
  if (toolkit::isBackKey(event.key)) {
    logI("DEBUG: Back/Escape key detected, handling save/discard logic.");
    // With a selection dialog open the page stays, yet the key still counts as handled.
    if (!dialogs_.dialogOpen()) closePage();
    return toolkit::KeyResult::Handled;
  }
  // Stays -1 when no target has focus. Walking then starts from an end of the list, and select is
  // ignored.
  int current = -1;
  for (int i = 0; i < static_cast<int>(targets_.size()); ++i) {
    if (targets_[i]->node->hasFocus()) {
      current = i;
      break;
    }
  }
  const int n = static_cast<int>(targets_.size());
  if (event.key == Qt::Key_Down || event.key == Qt::Key_Up) {
    const bool down = event.key == Qt::Key_Down;
    logI(QString(down ? "DEBUG: ArrowDown. Current index: %1" : "DEBUG: ArrowUp. Current index: %1").arg(current));
    // Up and down walk the rows; a Reset is beside its control (left and
    // right), except a slider's, whose arrows step the slider: it is next.
    auto walked = [this](int i) {
      return targets_[i]->kind() != Kind::reset || (i > 0 && targets_[i - 1]->kind() == Kind::slider);
    };
    // Without a focused target the start is chosen so that the first step wraps to an end: down
    // goes from n - 1 to 0, and up goes from 0 to n - 1.
    int next = current < 0 ? (down ? n - 1 : 0) : current;
    for (int step = 0; step < n; ++step) {
      // In C++ the remainder of -1 is negative, so n is added before the second modulo. With the
      // page's 26 targets, up from 0 gives 25; that is the Reset beside a switch and is passed
      // over, so focus lands on 24. The loop ends after n steps even if no target qualifies.
      next = ((next + (down ? 1 : -1)) % n + n) % n;
      if (walked(next)) break;
    }
    focusTarget(next);
    return toolkit::KeyResult::Handled;
  }
  if (!toolkit::isSelectKeyEvent(event) || current < 0) return toolkit::KeyResult::Ignored;
  AppSettingsTarget* focused = targets_[current];
  const QString label = focused->label();
  // Select does not change a slider; it tells the user which keys do.
  if (focused->kind() == Kind::slider) {
    _showSliderHint();
    return toolkit::KeyResult::Handled;
  }
  if (focused->kind() == Kind::reset) {
    resetCard(label);
    return toolkit::KeyResult::Handled;
  }
  // These value lines open a dialog. Switches and text fields match none of the branches and fall
  // through to Ignored, which leaves the key to their own handling.
  if (label == "ThemeSelectionControl" || ((label == "UpdateChannelControl" || label == "DefaultLangDropdown" ||
                                            label == "DefaultSubtitleLangDropdown") &&
                                           !dialogs_.dialogOpen())) {
    openDialogFor(label);
    return toolkit::KeyResult::Handled;
  }
  return toolkit::KeyResult::Ignored;
}

// One arrow press moves the value by one step, 0.1 second or one hour. Only the release is turned
// away, so a phase other than Up also steps.
toolkit::KeyResult AppSettings::sliderKey(bool network, const toolkit::KeyEvent& event) {
  if (event.phase == toolkit::KeyPhase::Up) return toolkit::KeyResult::Ignored;
  if (event.key != Qt::Key_Left && event.key != Qt::Key_Right) return toolkit::KeyResult::Ignored;
  const double sign = event.key == Qt::Key_Right ? 1 : -1;
  AppState::AppSettingsUpdate update;
  if (network) {
    const double value = sliderStep(values_.networkCacheSeconds, sign * kCacheStep, kCacheLow, kCacheHigh);
    // An unchanged value is not saved again, but the arrow still counts as handled.
    if (value == values_.networkCacheSeconds) return toolkit::KeyResult::Handled;
    values_.networkCacheSeconds = value;
    update.networkCacheDurationMs = std::llround(value * 1000);
  } else {
    const double value = sliderStep(values_.guideIntervalHours, sign * kGuideStep, kGuideLow, kGuideHigh);
    if (value == values_.guideIntervalHours) return toolkit::KeyResult::Handled;
    values_.guideIntervalHours = value;
    update.guideUpdateIntervalMs = std::llround(value * 3'600'000);
  }
  context_.service<AppState>().updateAppSettings(update);
  _saveSettings();
  return toolkit::KeyResult::Handled;
}

// The index must lie within targets_, as it is not checked here. The request is queued and so runs
// after the current key event has returned; by then the page or the target may be gone, hence the
// two guarded pointers.
void AppSettings::focusTarget(int index) {
  QPointer<AppSettings> self(this);
  QPointer<AppSettingsTarget> target(targets_[index]);
  logI("DEBUG: Requesting focus on " + target->label());
  QMetaObject::invokeMethod(
      this,
      [self, target] {
        if (!self || !target) return;
        target->node->requestFocus();
        self->scrollToCard(target->card());
        logI("DEBUG: Focus requested on " + target->label());
      },
      Qt::QueuedConnection);
}

void AppSettings::scrollToCard(QWidget* card) {
  if (!card || !scroll_) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int viewport = scroll_->viewport()->height();
  // The card is a direct child of the scrolled list, so its y is already in scroll coordinates. A
  // card at 900 with height 120 has its centre at 960; in a viewport of 600 the bar goes to 660,
  // which puts the card in the middle. The clamp holds the first and last cards at the ends of the
  // range.
  const int centre = card->y() + card->height() / 2;
  bar->setValue(std::clamp(centre - viewport / 2, bar->minimum(), bar->maximum()));
}

void AppSettings::_showSliderHint() {
  if (!isMounted()) return;
  // The size must be settled first, because the position is worked out from it: centred, with 32
  // units below. Doing this at each showing follows a resized page.
  hint_->adjustSize();
  hint_->move((width() - hint_->width()) / 2, height() - hint_->height() - 32);
  hint_->show();
  hint_->raise();
  // Each showing takes a new number, and a timer hides the hint only if its own number is still
  // the latest. After a second press at 1.5 seconds, the first timer does nothing at 2 seconds and
  // the hint stays until 3.5.
  const int generation = ++hint_generation_;
  QPointer<AppSettings> self(this);
  context_.clock().singleShot(toolkit::Millis(2000), this, [self, generation] {
    if (self && self->hint_generation_ == generation) self->hint_->hide();
  });
}

// Puts one setting back to its default, chosen by the label of its Reset. The default goes into
// values_ for the page and into the update for AppState, and both must agree, because
// _saveSettings writes from values_ afterwards.
void AppSettings::resetCard(const QString& resetLabel) {
  AppState& state = context_.service<AppState>();
  AppState::AppSettingsUpdate update;
  if (resetLabel == "ResetThemeButton") {
    // The theme lives in its own state and not in values_, so this branch returns without the
    // common save.
    if (ThemeState* theme = themeStateOf(context_)) theme->setTheme(AppTheme::orvelBlue());
    return;
  }
  if (resetLabel == "ResetNetworkCacheButton") {
    // The same default in two units: 5.0 seconds is 5000 milliseconds, as the guide's 4.0 hours
    // below are 14,400,000.
    values_.networkCacheSeconds = 5.0;
    update.networkCacheDurationMs = 5000;
  } else if (resetLabel == "ResetGuideUpdateButton") {
    values_.guideIntervalHours = 4.0;
    update.guideUpdateIntervalMs = 14'400'000;
  } else if (resetLabel == "ResetSortCategoriesButton") {
    values_.sortCategories = false;
    state.updateSortingSettings(false, std::nullopt);
  } else if (resetLabel == "ResetSortChannelsButton") {
    values_.sortChannels = false;
    state.updateSortingSettings(std::nullopt, false);
  } else if (resetLabel == "ResetUpdateChannelButton") {
    values_.updateChannel = "Stable";
    update.updateChannel = QString();
  } else if (resetLabel == "ResetExperimentalButton") {
    values_.experimental = false;
    update.experimental = false;
  } else if (resetLabel == "ResetErrorReportingButton") {
    values_.errorReporting = false;
    update.errorReportingEnabled = false;
  } else if (resetLabel == "ResetDefaultLangButton") {
    values_.audioLanguage = "English";
    update.defaultAudioLanguage = values_.audioLanguage;
  } else if (resetLabel == "ResetDefaultSubtitleLangButton") {
    values_.subtitleLanguage = kNoSubtitles;
    update.defaultSubtitleLanguage = QString();
  } else if (resetLabel == "ResetWebServerPortButton") {
    values_.webServerPort = 6969;
    // rebuild does not touch the editors, so the visible text has to be set here. The password
    // branch clears its editor for the same reason.
    port_editor_->setText("6969");
    update.webServerPort = 6969;
  } else if (resetLabel == "ResetWebServerPasswordButton") {
    values_.webServerPassword.clear();
    password_editor_->clear();
    update.webServerPassword = QString();
  } else if (resetLabel == "ResetPreferHighQualityButton") {
    values_.preferHighQuality = true;
    update.preferHighQualityStreams = true;
  } else {
    // An unknown label changes nothing and saves nothing.
    return;
  }
  state.updateAppSettings(update);
  _saveSettings();
}

void AppSettings::openDialogFor(const QString& label) {
  QPointer<AppSettings> self(this);
  // The theme dialog works on the theme state directly, so there is no answer to store here and
  // just the focus is given back.
  if (label == "ThemeSelectionControl") {
    ThemeState* theme = themeStateOf(context_);
    if (!theme) return;
    showThemeSelectionDialog(context_, *theme).then(this, [self, label](const toolkit::Done&) {
      if (self) self->returnFocus(label);
    });
    return;
  }
  // One selection dialog at a time: a second click on a value line while one is open does nothing.
  if (dialogs_.dialogOpen()) return;
  QString current;
  QStringList options;
  QString title;
  if (label == "UpdateChannelControl") {
    current = values_.updateChannel;
    options = {"Stable", "Beta"};
    title = "Select Update Channel";
  } else if (label == "DefaultLangDropdown") {
    current = values_.audioLanguage;
    options = settingsLanguages();
    title = "Select Preferred Language";
  } else if (label == "DefaultSubtitleLangDropdown") {
    current = values_.subtitleLanguage;
    // The subtitle list is the audio list with the entry for no subtitles put in front.
    options = QStringList{kNoSubtitles} + settingsLanguages();
    title = "Select Preferred Subtitle Language";
  } else {
    return;
  }
  dialogs_._showSelectionDialog(context_, current, options, title)
      .then(this, [self, label](const std::optional<QString>& chosen) {
        if (!self) return;
        // An empty answer keeps the old value and skips the save. The focus goes back to the
        // control in both cases.
        if (chosen) {
          if (label == "UpdateChannelControl") self->values_.updateChannel = *chosen;
          if (label == "DefaultLangDropdown") self->values_.audioLanguage = *chosen;
          if (label == "DefaultSubtitleLangDropdown") self->values_.subtitleLanguage = *chosen;
          self->_saveSettings();
        }
        self->returnFocus(label);
      });
}

void AppSettings::returnFocus(const QString& label) {
  QPointer<AppSettings> self(this);
  // Waits for the next frame before asking for focus, and looks the node up by label at that time,
  // so a page or target that has gone is passed over.
  addPostFrameCallback([self, label] {
    if (!self) return;
    if (toolkit::FocusNode* node = self->targetNode(label)) node->requestFocus();
  });
}

// Sends the whole of values_ and not a single field, so the same call can follow a change from
// whichever control. A new setting has to be added both here and in loadValues, or saving would
// not carry it.
void AppSettings::_saveSettings() {
  AppState& state = context_.service<AppState>();
  AppState::AppSettingsUpdate all;
  // llround and not a cast, because a product that falls a hair below a whole number would lose a
  // millisecond by truncation.
  all.networkCacheDurationMs = std::llround(values_.networkCacheSeconds * 1000);
  all.guideUpdateIntervalMs = std::llround(values_.guideIntervalHours * 3'600'000);
  all.updateChannel = AppSettingsValues::channelToStored(values_.updateChannel);
  all.defaultAudioLanguage = values_.audioLanguage;
  all.defaultSubtitleLanguage = AppSettingsValues::subtitleToStored(values_.subtitleLanguage);
  all.webServerPort = values_.webServerPort;
  all.webServerPassword = values_.webServerPassword;
  all.experimental = values_.experimental;
  all.errorReportingEnabled = values_.errorReporting;
  all.preferHighQualityStreams = values_.preferHighQuality;
  all.forceLandscapeMode = values_.forceLandscape;
  all.allowPiP = values_.allowPiP;
  state.updateAppSettings(all);
  state.updateSortingSettings(values_.sortCategories, values_.sortChannels);
  QPointer<AppSettings> self(this);
  // The save finishes later, and the page may be closed by then. If it is still there, it is
  // refreshed from the current values.
  globals(context_).saveAppSettings().then(this, [self](const toolkit::Done&) {
    if (self) self->setState([] {});
  });
}

void AppSettings::closePage() {
  toolkit::Navigator& navigator = context_.navigator();
  for (toolkit::Route* route : navigator.routes()) {
    // The page can be the route's content itself or sit somewhere inside it, so both are tested.
    // The function returns right after the removal and touches neither the route list nor the page
    // again. A page that is in no route is left as it is.
    if (route->content() == this || (route->content() && route->content()->isAncestorOf(this))) {
      navigator.removeRoute(route);
      return;
    }
  }
}

}  // namespace app
