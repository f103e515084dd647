#pragma once
// Small shared functions of every screen: the select and back key sets,
// toasts, the confirmation and text input dialogs, lenient converters for
// JSON values, duration formatting, image widgets for URLs and inline
// base64 images, the compact page header and two host queries. None keeps
// state between calls.
//
// Toasts go to the window's toast overlay and never fail for the caller.
// Dialogs are modal routes on the window's navigator; their futures complete
// when the dialog leaves. The text dialog never writes the entered text to
// any log. GUI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "focus/key_event.h"
#include "future/future.h"

namespace toolkit {
class WindowContext;
class FocusNode;
namespace messaging {
class MethodChannel;
}
}  // namespace toolkit

namespace app {

// ---- keys ----
// Select: Select, Enter, keypad Enter, Space (by logical key or by the
// physical key); back: Escape and Back. Backspace is neither.
// The toolkit's sets, which the focus manager and the navigator use too.
using toolkit::isBackKey;
using toolkit::isSelectKeyEvent;

// ---- toasts ----
// Bottom centre, 5 s (long) or 3 s (short); logged at info level first.
toolkit::Future<toolkit::Done> showToastLong(toolkit::WindowContext* context, const QString& text);
toolkit::Future<toolkit::Done> showToastShort(toolkit::WindowContext* context, const QString& text);

// ---- dialogs ----
// "Are you sure?": "OK", "Cancel" or an empty text when dismissed.
toolkit::Future<QString> showAlertDialog(toolkit::WindowContext& context);
// "No" (focused first) or "Yes"; a dismissal counts as false.
toolkit::Future<bool> onWillPopConfirm(toolkit::WindowContext& context, const QString& title, const QString& message);
// The entered text on OK or submit; every other way out gives `initial`, and
// leaving with a changed text asks "Discard changes?" first.
toolkit::Future<QString> openTextDialog(toolkit::WindowContext& context, const QString& title, const QString& hint,
                                        const QString& initial, bool obscure);

// ---- converters ----
class ConversionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The text itself, else its text form (none gives "null").
QString forceString(const QVariant& value);
QString forceString(const QJsonValue& value);
// None, empty or unparsable text → 0; an integer as it is; anything else
// (a fractional number, a list, ...) raises ConversionError.
std::int64_t forceInt(const QVariant& value);
std::int64_t forceInt(const QJsonValue& value);
// None, empty or unparsable text → 0; numbers and flags by their own
// conversion; anything without one raises ConversionError.
double forceDouble(const QVariant& value);
double forceDouble(const QJsonValue& value);
// True exactly for "true" in any letter case.
bool parseBool(const QString& text);

// 65 s → "01:05", 1 h 2 min 3 s → "01:02:03", 1 day 5 s → "1:00:00:05".
QString formatDuration(std::chrono::microseconds duration);

// ---- images ----
// Empty URL: an empty box; "data:": `dataBase64Image`; http(s) in any case:
// the window's image cache (with `fallback` shown while loading and on
// error, when given); anything else: a grey movie icon half the smaller side.
QWidget* getCachedImage(toolkit::WindowContext& context, const QString& url, int width, int height,
                        std::function<QWidget*()> fallback = {}, QWidget* parent = nullptr);
QWidget* dataBase64Image(const QString& url, int width, int height, QWidget* parent = nullptr);
// The payload after the last ",", padded with "=" to a multiple of four.
QString base64Payload(const QString& dataUrl);

// ---- header ----
struct SmallAppBarOptions {
  QList<QWidget*> actions;
  // Receives the back button's focus node (made with the button), so the
  // caller can move the focus to it.
  toolkit::FocusNode** backButtonFocusNode = nullptr;
  QColor backIconColor = Qt::white;
  QColor iconColor = QColor(0x21, 0x96, 0xf3);
  QColor titleColor = Qt::white;
};
struct SmallAppBarMetrics {
  int barHeight;
  int topInset;
  int iconSize;
  int titleSize;
};
// Compact (44 px, icons 22, title 16, no inset) on landscape screens whose
// shorter side is under 600; otherwise 56 + the top inset, 24 and 20.
SmallAppBarMetrics smallAppBarMetrics(QSize screen, int topInset);
QWidget* buildSmallAppBarHeader(QWidget* parent, const QColor& background, char32_t icon,
                                std::function<void()> onBack, const QString& title,
                                const SmallAppBarOptions& options = {});

// ---- host ----
// 32,769 … 65,534 inclusive.
int randomNumberRange();
// "checkOS" on the main channel; no answer → "windows", failure → "".
toolkit::Future<QString> checkOs(toolkit::messaging::MethodChannel& mainChannel);
toolkit::Future<bool> hasUsableHamburgerButton(toolkit::messaging::MethodChannel& mainChannel);

}  // namespace app
