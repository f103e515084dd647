/*
 * Builds the first-run screen once, in the constructor: a header, an explanation, a hint and one
 * card per kCards entry. After that relayout places them again from scale() on each resize, show
 * or text-scale change. Arrow keys, which the cards ignore, reach the root scope and end in
 * moveFocus, while select keys and mouse taps end in runCard with the card's position in kCards.
 * Back goes to _handleBackKey, whose answer depends on whether the screen has a route of its own.
 * cards_ is typed as plain QWidget pointers but filled with FirstTimeCard objects, which the
 * static casts rely on.
 */
#include "firsttime/first_time.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "appmenu/app_menu_actions.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "player_channel/player_channel.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_server_dialogs.h"
#include "ports/shell_ports.h"
#include "ports/shell_screens.h"
#include "providers/provider_pages.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "webconsole/web_server_dialog.h"
#include "window_context/window_context.h"
#include "widgets/page_background.h"

namespace app {

namespace {

constexpr char32_t kIconTv = 0xe333;
constexpr char32_t kIconPlaylist = 0xe05f;
constexpr char32_t kIconCloud = 0xe2bd;
constexpr char32_t kIconLanguage = 0xe894;
constexpr char32_t kIconPublic = 0xe80b;
constexpr char32_t kIconMovie = 0xe02c;

// Holds pointers to string literals, so copies stay valid. Both texts are read with fromLatin1 and
// must keep to Latin-1 characters.
struct CardSpec {
  const char* title;
  const char* description;
  char32_t icon;
};

// The order is a contract: runCard switches on the position in this array, so moving or inserting
// an entry means changing its cases too. The title also becomes the card's object name and part of
// its focus node's name.
const CardSpec kCards[] = {
    {"M3U Playlist", "Add a provider using an M3U playlist URL", kIconPlaylist},
    {"XStream API", "Add a provider using XStream Codes API", kIconCloud},
    {"Provision via Local Web", "Use a browser on this network to configure providers", kIconLanguage},
    {"Free Streams", "Browse community playlists by language and region", kIconPublic},
    {"Plex", "Access your Plex movies, TV shows, and live TV", kIconMovie},
};

// Plain linear blend without clamping; callers keep t within 0..1.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

struct CardMetrics {
  int icon, title, description, margin, gapIconTitle, gapTitleDescription;
  // Each metric is blended and then rounded by itself. With t = 0.818 (a 540-high window at text
  // scale 1) the icon is 48 + 16 * 0.818 = 61, the title 19 and the margin 23.
  static CardMetrics of(double t) {
    return {static_cast<int>(std::lround(lerp(48, 64, t))), static_cast<int>(std::lround(lerp(14, 20, t))),
            static_cast<int>(std::lround(lerp(11, 14, t))), static_cast<int>(std::lround(lerp(16, 24, t))),
            static_cast<int>(std::lround(lerp(12, 16, t))), static_cast<int>(std::lround(lerp(6, 8, t)))};
  }
};

// One provider card. Its widget leaves room around the card for the 5 %
// growth of the focused look, so nothing is clipped.
class FirstTimeCard : public QWidget {
 public:
  // The object name is set first because the focus node's name is put together from it. The
  // repaint on a focus change is needed since paintEvent picks the raised or the flat look from
  // the node.
  FirstTimeCard(const CardSpec& spec, toolkit::WindowContext& context, QWidget* parent)
      : QWidget(parent), spec_(spec), context_(context) {
    setObjectName(QString::fromLatin1(spec.title));
    node = new toolkit::FocusNode(this, "FirstTimeCard:" + objectName());
    QObject::connect(node, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
  }

  // Changes the metrics and repaints but leaves the geometry alone; relayout calls it before
  // naturalHeight, which measures with these values.
  void setMetrics(double t) {
    metrics_ = CardMetrics::of(t);
    update();
  }
  // The card's natural height at `width` (the card, not the widget).
  int naturalHeight(int width) const {
    // At least 1, so a very narrow card still gives the word wrap a real width. The 1000 below is
    // just ample height for the measured text.
    const int inner = std::max(1, width - 2 * metrics_.margin);
    QFontMetrics title(toolkit::textFont(metrics_.title, QFont::Bold));
    QFontMetrics text(toolkit::textFont(metrics_.description));
    const int titleHeight =
        title.boundingRect(QRect(0, 0, inner, 1000), Qt::AlignHCenter | Qt::TextWordWrap, objectName()).height();
    const int textHeight = text.boundingRect(QRect(0, 0, inner, 1000), Qt::AlignHCenter | Qt::TextWordWrap,
                                             QString::fromLatin1(spec_.description))
                               .height();
    // Mirrors the vertical steps of paintEvent at zoom 1, so a new element there has to be added
    // here as well. At t = 1 the fixed part is 2 * 24 + 64 + 16 + 8 = 136, plus the two wrapped
    // texts.
    return 2 * metrics_.margin + metrics_.icon + metrics_.gapIconTitle + titleHeight + metrics_.gapTitleDescription +
           textHeight;
  }
  // Extra room on one side: 2.5 % of the extent, rounded up, so both sides together give at least
  // 5 %. For 300 it is ceil(7.5) = 8.
  static int growth(int extent) { return static_cast<int>(std::ceil(extent * 0.025)); }

  std::function<void()> onTap;
  toolkit::FocusNode* node = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = node->hasPrimaryFocus();
    const toolkit::ThemeColors& colors = context_.theme().colors();
    const QColor accent = colors.primaryColor.isValid() ? colors.primaryColor : QColor(0x21, 0x96, 0xf3);
    const QColor card = colors.cardColor.isValid() ? colors.cardColor : QColor(30, 36, 44);
    // The unfocused card sits inset so that the focused one is 5 % larger.
    const int gx = growth(width() / 1.05);
    // The widget's size already includes the growth, so dividing by 1.05 gets back to roughly the
    // card's own size. A 316-wide widget gives 300 and again 8, the margin relayout added.
    const int gy = growth(height() / 1.05);
    // The focused box keeps one pixel free because half of its 2-wide outline falls outside the
    // box.
    QRectF box = focused ? QRectF(rect()).adjusted(1, 1, -1, -1) : QRectF(rect()).adjusted(gx, gy, -gx, -gy);
    // Elevation: a soft shadow, deeper when raised.
    const int lift = focused ? 12 : 4;
    // Stacks faint layers, each drawn half of i lower: six layers shifted 6 down to 1 when
    // focused, two shifted 2 and 1 otherwise. Where they overlap the shadow gets darker.
    for (int i = lift; i > 0; i -= 2) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, 10));
      painter.drawRoundedRect(box.translated(0, i / 2.0), 16, 16);
    }
    painter.setBrush(focused ? card.lighter(130) : card);
    painter.setPen(focused ? QPen(accent.lighter(130), 2) : Qt::NoPen);
    painter.drawRoundedRect(box, 16, 16);

    // Text, icon and gaps grow by the same 5 % as the box, so the focused card looks like an
    // enlarged copy.
    const double zoom = focused ? 1.05 : 1.0;
    const int margin = static_cast<int>(metrics_.margin * zoom);
    QRectF inner = box.adjusted(margin, margin, -margin, -margin);
    double y = inner.top();
    const int iconSize = static_cast<int>(metrics_.icon * zoom);
    painter.setPen(focused ? QColor(Qt::white) : accent);
    painter.setFont(toolkit::iconFont(iconSize));
    painter.drawText(QRectF(inner.left(), y, inner.width(), iconSize), Qt::AlignCenter, toolkit::iconText(spec_.icon));
    y += iconSize + metrics_.gapIconTitle * zoom;
    QFont titleFont = toolkit::textFont(static_cast<int>(std::lround(metrics_.title * zoom)),
                                        focused ? QFont::Bold : QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    // The title may wrap, so its height is measured first and the description starts below the
    // last title line.
    QRectF titleBox = painter.boundingRect(QRectF(inner.left(), y, inner.width(), 1000),
                                           Qt::AlignHCenter | Qt::TextWordWrap, objectName());
    painter.drawText(QRectF(inner.left(), y, inner.width(), titleBox.height()), Qt::AlignHCenter | Qt::TextWordWrap,
                     objectName());
    y += titleBox.height() + metrics_.gapTitleDescription * zoom;
    painter.setFont(toolkit::textFont(static_cast<int>(std::lround(metrics_.description * zoom))));
    painter.setPen(QColor(255, 255, 255, focused ? 230 : 160));
    // The description may run through the bottom margin to the card's edge. The floor at zero
    // covers a card that relayout cut so short that the title used up the height.
    painter.drawText(QRectF(inner.left(), y, inner.width(), std::max(0.0, inner.bottom() - y + margin)),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromLatin1(spec_.description));
  }
  // Acts on release and within the widget, so a press can be dropped by dragging off the card. The
  // growth margin around an unfocused card counts as part of it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  }

 private:
  CardSpec spec_;
  toolkit::WindowContext& context_;
  CardMetrics metrics_ = CardMetrics::of(1.0);
};

// The route that holds `widget`, or null.
toolkit::Route* routeOf(toolkit::Navigator& navigator, const QWidget* widget) {
  for (toolkit::Route* route : navigator.routes()) {
    QWidget* content = route->content();
    // isAncestorOf is false for the widget itself, hence the separate comparison for a screen that
    // is the route's own content.
    if (content && (content == widget || content->isAncestorOf(widget))) return route;
  }
  return nullptr;
}

// The shell when it is the navigator's root page.
ShellScreens* homePageOf(toolkit::Navigator& navigator) {
  // front() on an empty list is undefined, so an empty navigator is answered before it is used.
  if (navigator.routes().empty()) return nullptr;
  // The cast also yields null when the root page is some other widget, and callers treat that as
  // having no shell.
  return dynamic_cast<ShellScreens*>(navigator.routes().front()->content());
}

}  // namespace

// For 1280x540 at text scale 1: a = 540 / 600 = 0.9, s = 0.9, t = 0.45 / 0.55 = 0.818, compact. A
// zero or negative text scale counts as 1. Compact depends on the window alone, so large text does
// not remove the box.
FirstTimeScale FirstTimeScale::of(QSize window, double textScale) {
  const int shorter = std::min(window.width(), window.height());
  const double a = std::clamp(shorter / 600.0, 0.5, 1.0);
  // The text scale as applied to a 14-unit font, relative to 14.
  const double applied = textScale > 0 ? (14.0 * textScale) / 14.0 : 1.0;
  // The lower limit is the 0.45 that the next line subtracts, and 0.55 is what remains up to 1,
  // which keeps t within 0..1 for the metrics.
  const double s = std::clamp(a / applied, 0.45, 1.0);
  return {s, (s - 0.45) / 0.55, shorter < 600};
}

// build() comes last because it ends in a relayout, which already reads the context and the text
// scale.
FirstTime::FirstTime(toolkit::WindowContext& context, double textScale, QWidget* parent)
    : QWidget(parent), context_(context), text_scale_(textScale) {
  setObjectName("FirstTime");
  root_ = new toolkit::FocusScope(this, "FirstTimeRootFocus");
  root_->setAutofocus(true);
  root_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    switch (event.key) {
      // The cards form a single row, so down means the same as right and up the same as left.
      case Qt::Key_Right:
      case Qt::Key_Down: moveFocus(1); return toolkit::KeyResult::Handled;
      case Qt::Key_Left:
      case Qt::Key_Up: moveFocus(-1); return toolkit::KeyResult::Handled;
      default: break;
    }
    if (toolkit::isBackKey(event.key)) {
      _handleBackKey();
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  });
  build();
}

// Runs once. relayout uses header_, box_ and hint_ without null checks, so they must exist before
// its call at the end.
void FirstTime::build() {
  header_ = new QLabel(this);
  header_->setObjectName("FirstTimeHeader");
  auto* header = static_cast<QLabel*>(header_);
  header->setAlignment(Qt::AlignCenter);
  header->setTextFormat(Qt::RichText);
  // The icon is a character of the icon font, so it needs a span with that family, and therefore
  // rich text.
  header->setText(QStringLiteral("<span style=\"font-family:'%1'; font-size:24px;\">%2</span>&nbsp;&nbsp;"
                                 "<span style=\"font-size:20px; font-weight:600;\">Welcome to Orvel</span>")
                      .arg(toolkit::iconFont(24).family(), toolkit::iconText(kIconTv)));
  header->setStyleSheet("color: white; background: rgba(0, 0, 0, 90);");

  auto* box = new QLabel(
      "We attempted to autoconfigure the app, but no compatible local devices were found.\n"
      "Choose one of the options below to add your IPTV provider.",
      this);
  box->setObjectName("FirstTimeExplanation");
  box->setAlignment(Qt::AlignCenter);
  // With wrapping on, the height depends on the width, which relayout asks for through
  // heightForWidth.
  box->setWordWrap(true);
  box->setStyleSheet(
      "QLabel { color: rgba(255, 255, 255, 220); border: 1px solid rgba(255, 255, 255, 60);"
      " border-radius: 12px; background: rgba(255, 255, 255, 18); padding: 12px; }");
  box_ = box;

  auto* hint = new QLabel("Use arrow keys to navigate \u2022 Press Enter/Select to choose", this);
  hint->setObjectName("FirstTimeHint");
  hint->setAlignment(Qt::AlignCenter);
  hint->setStyleSheet("color: rgba(255, 255, 255, 120);");
  hint_ = hint;

  int index = 0;
  for (const CardSpec& spec : kCards) {
    auto* card = new FirstTimeCard(spec, context_, this);
    // A separate constant for the lambdas to copy, since index moves on with each card.
    const int at = index++;
    card->onTap = [this, at] { runCard(at); };
    card->node->setAutofocus(at == 0);
    // Takes select and back and ignores the arrows, leaving them to the root scope's handler.
    card->node->setOnKey([this, at](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
      if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
      if (toolkit::isBackKey(event.key)) {
        _handleBackKey();
        return toolkit::KeyResult::Handled;
      }
      if (toolkit::isSelectKeyEvent(event)) {
        runCard(at);
        return toolkit::KeyResult::Handled;
      }
      return toolkit::KeyResult::Ignored;
    });
    cards_.push_back(card);
  }
  relayout();
}

FirstTimeScale FirstTime::scale() const {
  const QWidget* top = context_.root();
  // Prefers the whole window's size, so the scale does not depend on how much of it this widget
  // fills. Without a usable root size the widget's own size serves.
  const QSize window = top && top->size().isValid() && !top->size().isEmpty() ? top->size() : size();
  return FirstTimeScale::of(window, text_scale_);
}

void FirstTime::setTextScale(double textScale) {
  text_scale_ = textScale;
  relayout();
}

// isHidden reflects the setVisible call in relayout, so the answer holds even while the screen
// itself is not on display; isVisible would say false then.
bool FirstTime::explanationShown() const { return box_ && !box_->isHidden(); }

// Works downwards with y as the next free line, pins the hint near the bottom and gives the cards
// what is left between. In a 1920x1080 widget at scale 1 the content is 1200 wide starting at 360,
// the gap is 24 and a card is (1200 - 4 * 24) / 5 = 220 wide.
void FirstTime::relayout() {
  const FirstTimeScale sc = scale();
  const int w = width();
  const int h = height();
  const int headerHeight = sc.compact ? 44 : 56;
  header_->setGeometry(0, 0, w, headerHeight);
  const int contentWidth = std::max(0, std::min(1200, w - 64));
  const int left = (w - contentWidth) / 2;
  int y = headerHeight + 32;
  box_->setVisible(!sc.compact);
  if (!sc.compact) {
    box_->setFont(toolkit::textFont(16));
    const int boxHeight = box_->heightForWidth(contentWidth);
    box_->setGeometry(left, y, contentWidth, boxHeight > 0 ? boxHeight : 72);
    y += box_->height() + static_cast<int>(48 * sc.s);
  } else {
    y += static_cast<int>(24 * sc.s);
  }
  hint_->setFont(toolkit::textFont(std::max(10, static_cast<int>(std::lround(14 * sc.s)))));
  const int hintHeight = hint_->sizeHint().height();
  const int bottom = h - 32;
  // In a very low window the hint stays below y instead of climbing over the header; the row
  // height then comes out as 0, not negative.
  const int hintTop = std::max(y, bottom - hintHeight);
  hint_->setGeometry(left, hintTop, contentWidth, hintHeight);
  const int rowHeight = std::max(0, hintTop - static_cast<int>(32 * sc.s) - y);
  const int n = static_cast<int>(cards_.size());
  const int gap = static_cast<int>(std::lround(12 + 12 * sc.t));
  const int cardWidth = n > 0 ? std::max(0, (contentWidth - gap * (n - 1)) / n) : 0;
  for (int i = 0; i < n; ++i) {
    auto* card = static_cast<FirstTimeCard*>(cards_[i]);
    card->setMetrics(sc.t);
    // A card keeps its natural height when the row allows it and is cut to the row otherwise.
    // Heights are worked out per card and may differ; the top edges line up.
    const int cardHeight = std::min(rowHeight, card->naturalHeight(cardWidth));
    const int gx = FirstTimeCard::growth(cardWidth);
    const int gy = FirstTimeCard::growth(cardHeight);
    // Widened by the growth on each side, so the card proper stays in its slot. In the tightest
    // case, t = 0, the gap is 12 and a card is at most 230 wide with a growth of 6, so
    // neighbouring widgets touch but do not overlap.
    card->setGeometry(left + i * (cardWidth + gap) - gx, y - gy, cardWidth + 2 * gx, cardHeight + 2 * gy);
  }
}

void FirstTime::resizeEvent(QResizeEvent*) { relayout(); }

void FirstTime::showEvent(QShowEvent*) {
  relayout();
  // Layout is repeated at each show, but the host call and the focus request below happen for the
  // first show alone.
  if (shown_once_) return;
  shown_once_ = true;
  QPointer<FirstTime> self(this);
  // After the first frame: the host shows the UI over the video window, and
  // the first card takes the keys (the shell settles its own focus first).
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        if (ShellScreens* home = homePageOf(self->context_.navigator())) {
          if (ShellHost* host = home->shellHost()) host->invoke(player_channel::method::kShowVexelView);
        }
        // Queued again from inside the first queued call, so it runs after events already waiting
        // by then.
        QMetaObject::invokeMethod(
            self,
            [self] {
              if (!self || self->cards_.empty()) return;
              // Skipped when focus is already inside the scope, so a card the user has reached is
              // not taken away from them.
              if (!self->root_->hasFocus()) static_cast<FirstTimeCard*>(self->cards_.front())->node->requestFocus();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void FirstTime::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPageBackground(painter, *this);
}

void FirstTime::moveFocus(int step) {
  const int n = static_cast<int>(cards_.size());
  if (n == 0) return;
  int current = -1;
  for (int i = 0; i < n; ++i) {
    if (static_cast<FirstTimeCard*>(cards_[i])->node->hasFocus()) current = i;
  }
  // Wraps at both ends. With five cards, 4 + 1 gives 0; 0 - 1 gives -1, and adding n before the
  // second modulo makes it 4. Without a focused card, forward starts at the first and backward at
  // the last.
  const int next = current < 0 ? (step > 0 ? 0 : n - 1) : ((current + step) % n + n) % n;
  static_cast<FirstTimeCard*>(cards_[next])->node->requestFocus();
}

// The index must be a valid position in cards_: the log line uses it before the switch can reject
// anything.
void FirstTime::runCard(int index) {
  toolkit::WindowContext& window = context_;
  logI("FirstTime: selected " + cards_[index]->objectName());
  switch (index) {
    case 0: window.navigator().pushNamed(kAddM3uRoute); break;
    case 1: window.navigator().pushNamed(kAddXstreamRoute); break;
    case 2: showWebServerDialog(window); break;
    case 3: AppMenuActions::openFreeStreamsPage(window); break;
    case 4: {
      QPointer<FirstTime> self(this);
      // Captured by itself because the continuation looks up the Plex environment before it checks
      // whether the screen still exists.
      toolkit::WindowContext* context = &window;
      showPlexPreviewDialog(window).then(this, [self, context](const toolkit::Done&) {
        // A linked server is something to watch: the first-run screen gives
        // way to the video and the browse lists with the server's sections.
        const PlexEnvironment env = plexEnvironmentOf(*context);
        // The dialog's own result carries no answer, so success is read from the registry: with no
        // registry or no entries the screen stays as it is.
        if (!self || !env.registry || env.registry->entries().empty()) return;
        if (ShellScreens* shell = context->service<ShellScreensRef>().get()) {
          shell->refreshShell(true);
          shell->openDrawer();
        }
      });
      break;
    }
    default: break;
  }
}

void FirstTime::_handleBackKey() {
  toolkit::Navigator& navigator = context_.navigator();
  toolkit::Route* route = routeOf(navigator, this);
  // As the home body the screen lies inside the root route's content, so routeOf finds the front
  // route, which must not be removed. A different route means it was pushed as a page, and that
  // one goes, whatever the provider count.
  if (route && route != navigator.routes().front()) {
    navigator.removeRoute(route);
    return;
  }
  ShellScreens* home = homePageOf(navigator);
  if (home && home->shellHasProviders()) {
    home->refreshShell(true);
    return;
  }
  showToastShort(&context_, "Add a provider first, then press Back to continue.");
}

}  // namespace app
