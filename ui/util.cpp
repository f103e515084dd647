/*
 * Shows toasts and dialogs, converts loosely typed values, builds image and header widgets, and
 * asks the host about its system. The dialogs share one pattern: their buttons are built before
 * the route exists, so they reach it through a RouteHolder filled in after pushDialog, and the
 * value given to closeRoute becomes the result of the returned future. The numeric converters turn
 * null and unreadable text into zero but throw ConversionError for values of an unfit type.
 * checkOs sends its question over a method channel, and hasUsableHamburgerButton judges the
 * answer.
 */
#include "util.h"

#include <cmath>
#include <random>

#include <QDateTime>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "focus/focus_node.h"
#include "messenger/method_channel.h"
#include "navigator/route.h"
#include "theme/fonts.h"
#include "utils/base64_util.h"
#include "utils/service_log.h"
#include "widgets/dialog_frame.h"
#include "widgets/network_image.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;

// ---- toasts ----

namespace {
// The future is complete on return, so waiting on it does not wait for the toast to disappear.
// Without a context the text goes to the debug output, and a std::exception from the overlay is
// logged and swallowed: a failed toast does not stop the caller's work.
Future<Done> showToast(toolkit::WindowContext* context, const QString& text, toolkit::Millis duration,
                       const char* caller) {
  logInfo(QString(caller) + ": " + text);
  if (!context) {
    qDebug().noquote() << "TOAST (FALLBACK): " + text;
    return Future<Done>::ready({});
  }
  try {
    context->toasts().show(text, duration);
  } catch (const std::exception& error) {
    logInfo(QString("%1 failed: %2").arg(caller, error.what()));
  }
  return Future<Done>::ready({});
}
}  // namespace

Future<Done> showToastLong(toolkit::WindowContext* context, const QString& text) {
  return showToast(context, text, toolkit::ToastOverlay::kLong, "showToastLong");
}

Future<Done> showToastShort(toolkit::WindowContext* context, const QString& text) {
  return showToast(context, text, toolkit::ToastOverlay::kShort, "showToastShort");
}

// ---- dialogs ----

namespace {
// Closes `route` with `value` unless it has left already.
void closeRoute(const QPointer<toolkit::Route>& route, const QVariant& value) {
  // Names the route to remove instead of popping whatever is on top. The two tests make a late or
  // repeated call, such as a second click on a button, do nothing.
  if (route && route->isActive()) route->navigator()->removeRoute(route, value);
}

// Routes that pop themselves from their buttons need the route after
// pushing; the buttons reach it through this holder.
struct RouteHolder {
  // Null until pushDialog has returned, and null again once the route is deleted; closeRoute tests
  // for both. The button callbacks share the holder, so they see the route although they were
  // created before it.
  QPointer<toolkit::Route> route;
};
}  // namespace

// The future gives the label of the pressed button, "OK" or "Cancel". A route that ends without a
// value gives an empty string, so test for "OK" rather than for the absence of "Cancel".
Future<QString> showAlertDialog(toolkit::WindowContext& context) {
  auto holder = std::make_shared<RouteHolder>();
  auto* frame = new DialogFrame("Are you sure?", dialogMessage("Are you sure you want to delete this item?", 0.7),
                                {{"Cancel", [holder] { closeRoute(holder->route, QString("Cancel")); }, true},
                                 {"OK", [holder] { closeRoute(holder->route, QString("OK")); }, false}});
  holder->route = pushDialog(context, frame, "alert");
  return holder->route->result().map([](const QVariant& result) { return result.toString(); });
}

Future<bool> onWillPopConfirm(toolkit::WindowContext& context, const QString& title, const QString& message) {
  auto holder = std::make_shared<RouteHolder>();
  auto* frame = new DialogFrame(title, dialogMessage(message, 0.7),
                                {{"No", [holder] { closeRoute(holder->route, false); }, true},
                                 {"Yes", [holder] { closeRoute(holder->route, true); }, false}});
  holder->route = pushDialog(context, frame, "confirm");
  return holder->route->result().map([](const QVariant& result) {
    // A dialog that ends without a value counts as "No".
    const bool confirmed = result.isValid() && result.toBool();
    if (confirmed) logInfo("onWillPopConfirm: true, exiting.");
    return confirmed;
  });
}

namespace {
// The text field of the text dialog; it takes the focus after its first
// frame, once.
class _TextInputDialogContent : public QLineEdit {
 public:
  _TextInputDialogContent(const QString& initial, const QString& hint, bool obscure,
                          std::function<void(const QString&)> submit) {
    setObjectName("TextInput");
    setText(initial);
    setPlaceholderText(hint);
    setFont(toolkit::textFont(16));
    setMinimumWidth(360);
    QPalette colors = palette();
    colors.setColor(QPalette::Text, Qt::white);
    colors.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 138));  // 54 %
    colors.setColor(QPalette::Base, QColor(255, 255, 255, 20));
    setPalette(colors);
    if (obscure) {
      setEchoMode(QLineEdit::Password);
      setStyleSheet("lineedit-password-character: 8226;");  // "•"
    }
    node_ = new toolkit::FocusNode(this, "TextInput");
    // Enter takes the same way out as the OK button: the submit callback closes the route with the
    // current text.
    connect(this, &QLineEdit::returnPressed, this, [this, submit = std::move(submit)] { submit(text()); });
    // The zero timer runs once control is back in the event loop, when the constructor has
    // finished and the caller has had its chance to push the dialog. With `this` as context, the
    // call is dropped if the field is deleted first.
    QTimer::singleShot(0, this, [this] {
      if (focus_requested_) return;
      focus_requested_ = true;
      node_->requestFocus();
    });
  }

 private:
  toolkit::FocusNode* node_ = nullptr;
  bool focus_requested_ = false;
};
}  // namespace

// OK and Enter give the field's text, while CANCEL and a confirmed discard give `initial`. A
// caller therefore cannot tell a cancelled dialog from one accepted unchanged. A route that ends
// without a value gives an empty string.
Future<QString> openTextDialog(toolkit::WindowContext& context, const QString& title, const QString& hint,
                               const QString& initial, bool obscure) {
  auto holder = std::make_shared<RouteHolder>();
  auto* input = new _TextInputDialogContent(initial, hint, obscure,
                                            [holder](const QString& text) { closeRoute(holder->route, text); });
  // The field can be destroyed with its dialog while callbacks still refer to it, so they hold a
  // QPointer and test it before reading the text.
  QPointer<QLineEdit> field(input);
  auto* frame =
      new DialogFrame(title, input,
                      {{"CANCEL", [holder, initial] { closeRoute(holder->route, initial); }, false},
                       {"OK", [holder, field] { closeRoute(holder->route, field ? field->text() : QString()); }, false}});
  holder->route = pushDialog(context, frame, "text_input");
  // Back keys, clicks outside and pop requests: close with the initial text,
  // asking first when the text was changed. The navigator asks only the top
  // route, so while the question is open this rule is not consulted again.
  toolkit::WindowContext* window = &context;
  QPointer<DialogFrame> guard(frame);
  // Both paths return false because the rule closes the route itself: closeRoute can hand over the
  // initial text as the result. In the changed case the answer comes later, through the confirm
  // dialog's future, and "No" leaves this dialog open with its text.
  holder->route->setWillPop([holder, field, initial, window, guard] {
    if (!field || field->text() == initial) {
      closeRoute(holder->route, initial);
      return false;
    }
    onWillPopConfirm(*window, "Discard changes?", "You have unsaved changes. Are you sure you want to exit?")
        .then(guard, [holder, initial](bool discard) {
          if (discard) closeRoute(holder->route, initial);
        });
    return false;
  });
  return holder->route->result().map([](const QVariant& result) { return result.isValid() ? result.toString() : QString(); });
}

// ---- converters ----

QString forceString(const QVariant& value) {
  // Strings are tested before null, so a null QString comes back as empty text and not as the word
  // "null".
  if (value.typeId() == QMetaType::QString) return value.toString();
  if (!value.isValid() || value.isNull()) return "null";
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? "true" : "false";
  if (value.typeId() == QMetaType::Double) {
    const double number = value.toDouble();
    // Whole numbers keep a mark of their type: 3.0 gives "3.0". The bound stays below 2^53, about
    // 9.007e15, up to which a double holds every whole number exactly. Other values get 17
    // significant digits, enough to read the same double back, so 0.1 gives "0.10000000000000001".
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
      return QString::number(static_cast<qint64>(number)) + ".0";
    }
    return QString::number(number, 'g', 17);
  }
  if (value.canConvert<QString>()) return value.toString();
  // A value with no text form is shown by its type's name.
  return QString::fromUtf8(value.typeName());
}

// Unlike the QVariant overload, whole numbers get no ".0" here, since JSON does not tell 3 from
// 3.0: both give "3". Booleans, arrays and objects are passed on to the other overload.
QString forceString(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isNull() || value.isUndefined()) return "null";
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == std::trunc(number) && std::fabs(number) < 9.0e15) return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', 17);
  }
  return forceString(value.toVariant());
}

// Lenient with text, strict with types: " 42 " gives 42, and "12.5" or "abc" gives 0, but a
// QVariant holding a double or a bool throws ConversionError.
std::int64_t forceInt(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return 0;
  switch (value.typeId()) {
    case QMetaType::QString: {
      const QString text = value.toString();
      if (text.isEmpty()) return 0;
      bool ok = false;
      const qlonglong parsed = text.trimmed().toLongLong(&ok);
      return ok ? parsed : 0;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return value.toLongLong();
    default:
      throw ConversionError(std::string("not an integer: ") + value.typeName());
  }
}

std::int64_t forceInt(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return 0;
  if (value.isString()) return forceInt(QVariant(value.toString()));
  if (value.isDouble()) {
    // 5.0 gives 5 and 5.5 throws. The limit 9.2e18 lies just under 2^63, about 9.22e18, so the
    // cast cannot overflow.
    const double number = value.toDouble();
    // JSON has one number type: a whole number counts as an integer.
    if (number == std::trunc(number) && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
    throw ConversionError("not an integer: " + std::to_string(number));
  }
  throw ConversionError("not an integer");
}

// Text that does not parse gives 0, as in forceInt; another type throws only when QVariant cannot
// convert it to a double.
double forceDouble(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return 0;
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (text.isEmpty()) return 0;
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    return ok ? parsed : 0;
  }
  bool ok = false;
  const double converted = value.toDouble(&ok);
  if (!ok) throw ConversionError(std::string("no floating-point form: ") + value.typeName());
  return converted;
}

// Booleans, arrays and objects throw here; strings follow the QVariant overload's rules, so bad
// text gives 0.
double forceDouble(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return 0;
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) return forceDouble(QVariant(value.toString()));
  throw ConversionError("no floating-point form");
}

// Accepts "true" in any letter case and nothing else: "1", "yes" and " true" with its blank are
// all false.
bool parseBool(const QString& text) { return text.toLower() == "true"; }

// Minutes and seconds are always shown, larger units only when needed: 65 seconds give "01:05",
// one hour "01:00:00". Fractions of a second are cut off, not rounded.
QString formatDuration(std::chrono::microseconds duration) {
  const std::int64_t total = duration.count();
  const std::int64_t days = total / 86'400'000'000LL;
  const std::int64_t seconds_left = (total % 86'400'000'000LL) / 1'000'000;
  const std::int64_t hours = seconds_left / 3600;
  const std::int64_t minutes = (seconds_left % 3600) / 60;
  const std::int64_t seconds = seconds_left % 60;
  auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, '0'); };
  QStringList parts;
  if (days != 0) parts << QString::number(days);
  // A day count forces the hours in even when they are zero: one day and five seconds give
  // "1:00:00:05", where leaving them out would make the 1 read as hours.
  if (days != 0 || hours != 0) parts << two(hours);
  parts << two(minutes) << two(seconds);
  return parts.join(':');
}

// ---- images ----

QString base64Payload(const QString& dataUrl) {
  // Without a comma lastIndexOf gives -1, so the cut starts at 0 and the whole text is the
  // payload. The loop then restores dropped padding: ten characters gain two "=".
  QString payload = dataUrl.mid(dataUrl.lastIndexOf(',') + 1);
  while (payload.size() % 4 != 0) payload.append('=');
  return payload;
}

QWidget* dataBase64Image(const QString& url, int width, int height, QWidget* parent) {
  const QSize box(width, height);
  QImage image = QImage::fromData(Base64Util::base64Decoder(base64Payload(url)));
  // Data that does not decode becomes one transparent pixel, so the caller still gets a widget
  // made for the requested box.
  if (image.isNull()) {
    image = QImage(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  } else if (width > 0 && height > 0) {
    // Fits the picture inside the box without distortion: 200x100 in a 100x100 box becomes 100x50.
    // If either side is zero or less, the image keeps its own size.
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  auto* widget = new StillImage(image, box, parent);
  widget->setObjectName("DataImage");
  return widget;
}

// The form of the address picks the widget: empty gives a zero-size placeholder, "data:" is
// decoded on the spot, a start of "http" in any letter case is loaded over the network, and
// anything else gets a film icon. `fallback` is used for the network case alone.
QWidget* getCachedImage(toolkit::WindowContext& context, const QString& url, int width, int height,
                        std::function<QWidget*()> fallback, QWidget* parent) {
  const QSize box(width, height);
  if (url.isEmpty()) {
    auto* empty = new QWidget(parent);
    empty->setObjectName("EmptyImage");
    empty->setFixedSize(0, 0);
    return empty;
  }
  if (url.startsWith("data:")) return dataBase64Image(url, width, height, parent);
  if (url.toLower().startsWith("http")) {
    auto* image = new NetworkImage(context.images(), url, box, box, std::move(fallback), parent);
    image->setObjectName("NetworkImage");
    return image;
  }
  // The icon is half the shorter side: a 120x180 box gets size 60.
  auto* icon = new IconBox(toolkit::icons::kMovie, std::min(width, height) / 2, Qt::gray, box, parent);
  icon->setObjectName("MovieIcon");
  return icon;
}

// ---- header ----

SmallAppBarMetrics smallAppBarMetrics(QSize screen, int topInset) {
  // Compact means landscape with a short side under 600: 960x540 qualifies, while 540x960 and
  // 1920x1080 do not. The compact bar also drops the top inset it was given.
  const bool compact = std::min(screen.width(), screen.height()) < 600 && screen.width() > screen.height();
  if (compact) return {44, 0, 22, 16};
  return {56, topInset, 24, 20};
}

namespace {
// Draws its own text so that it can shrink to any width: with a minimum of 0, a long title gives
// way to the header's other widgets. The ellipsis is worked out at every paint from the current
// width, so resizing needs no extra handling.
class ElidedTitle : public QWidget {
 public:
  ElidedTitle(const QString& text, const QColor& color, int size) : text_(text), color_(color) {
    setObjectName("HeaderTitle");
    setFont(toolkit::textFont(size, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
  }

 private:
  QString text_;
  QColor color_;
};

class HeaderBar : public QWidget {
 public:
  HeaderBar(QWidget* parent, const QColor& background, int height) : QWidget(parent), background_(background) {
    setObjectName("SmallAppBarHeader");
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background_); }

 private:
  QColor background_;
};
}  // namespace

QWidget* buildSmallAppBarHeader(QWidget* parent, const QColor& background, char32_t icon,
                                std::function<void()> onBack, const QString& title,
                                const SmallAppBarOptions& options) {
  // Full HD stands in when there is no parent or it has no screen, which selects the regular
  // metrics. The inset passed below is 0, so the bar is 44 or 56 high.
  QSize screen(1920, 1080);
  if (parent && parent->screen()) screen = parent->screen()->size();
  const SmallAppBarMetrics metrics = smallAppBarMetrics(screen, 0);
  auto* bar = new HeaderBar(parent, background, metrics.barHeight + metrics.topInset);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, metrics.topInset, 8, 0);
  row->setSpacing(0);

  auto* back = new QToolButton(bar);
  back->setObjectName("BackButton");
  back->setToolTip("Back");
  back->setAutoRaise(true);
  back->setFont(toolkit::iconFont(metrics.iconSize));
  back->setText(toolkit::iconText(toolkit::icons::kArrowBack));
  back->setStyleSheet(QString("QToolButton { color: %1; border: none; }").arg(options.backIconColor.name()));
  // With the button as context, the connection ends when the button is deleted. An empty callback
  // is allowed and makes the click do nothing.
  QObject::connect(back, &QToolButton::clicked, back, [onBack = std::move(onBack)] {
    if (onBack) onBack();
  });
  auto* back_node = new toolkit::FocusNode(back, "Back");
  // Hands the node out through the caller's pointer, which is written during this call and not
  // kept.
  if (options.backButtonFocusNode) *options.backButtonFocusNode = back_node;
  row->addWidget(back);
  row->addSpacing(8);
  row->addWidget(new IconBox(icon, metrics.iconSize, options.iconColor, QSize(metrics.iconSize, metrics.iconSize), bar));
  row->addSpacing(12);
  // The stretch of 1 gives the title all spare width and so pushes the actions to the right edge.
  row->addWidget(new ElidedTitle(title, options.titleColor, metrics.titleSize), 1);
  if (!options.actions.isEmpty()) {
    row->addSpacing(8);
    // Adding a widget to the layout makes it a child of the bar, which then owns the actions and
    // deletes them with itself.
    for (QWidget* action : options.actions) row->addWidget(action);
  }
  return bar;
}

// ---- host ----

int randomNumberRange() {
  // The result lies between 0 + 32769 = 32769 and 32765 + 32769 = 65534, both included. The clock
  // seeds a new generator on every call, so calls within the same millisecond return the same
  // number.
  std::mt19937 generator(static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch()));
  std::uniform_int_distribution<int> below(0, 32'765);
  return below(generator) + 32'769;
}

Future<QString> checkOs(toolkit::messaging::MethodChannel& mainChannel) {
  Promise<QString> promise;
  toolkit::codec::EncodableMap arguments{{"a", "b"}};
  // The reply may come after this function has returned, so the callback keeps its own copy of the
  // promise. Every branch completes it, so a reply of any kind settles the future.
  mainChannel.invoke_method("checkOS", arguments, [promise](const toolkit::codec::MethodReply& reply) {
    using Kind = toolkit::codec::MethodReply::Kind;
    if (reply.kind == Kind::success) {
      // A successful reply without a value is taken to mean "windows"; one that is not a string is
      // turned into descriptive text.
      if (reply.value.is_null()) {
        promise.complete("windows");
      } else if (const auto* text = reply.value.get_if<std::string>()) {
        promise.complete(QString::fromStdString(*text));
      } else {
        promise.complete(QString::fromStdString(toolkit::codec::describe(reply.value)));
      }
      return;
    }
    // Failures are logged and reported as an empty string, not as a failed future.
    const QString why = reply.kind == Kind::error ? QString::fromStdString(reply.error.code + ": " + reply.error.message)
                                                  : QString("checkOS is not implemented by the host");
    logInfo("exception: " + why);
    promise.complete(QString());
  });
  return promise.future();
}

Future<bool> hasUsableHamburgerButton(toolkit::messaging::MethodChannel& mainChannel) {
  return checkOs(mainChannel).map([](const QString& answer) {
    logInfo("Device running on: " + answer);
    // The match is case-sensitive. Both "windows" and the empty string of a failed query give
    // false.
    return answer.contains("Amazon") || answer.contains("AFTN");
  });
}

}  // namespace app
