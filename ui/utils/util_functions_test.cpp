/*
 * Exercises the UI helpers at two levels. Plain tests feed tables of inputs to pure functions such
 * as the converters, the duration text and the app bar metrics, while the UiFunctionsTest fixture
 * opens real dialogs, toasts and images in a test window. Dialog helpers return futures, so a test
 * opens one, acts on it by key or click, and only then waits for the value. ServiceLogCapture is
 * created before the action whose log lines a test reads. The host queries run over an in-process
 * link whose two ends stand for the host and the app.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/app_dialogs.h"
#include "focus/key_event.h"
#include "messenger/in_process_messenger.h"
#include "messenger/method_channel.h"
#include "navigator/route.h"
#include "support/ui_test_window.h"
#include "theme/fonts.h"
#include "ui_support/future_wait.h"
#include "ui_support/service_log_capture.h"
#include "utils/host_queries.h"
#include "utils/toasts.h"
#include "utils/value_conversions.h"
#include "widgets/cached_image.h"
#include "widgets/dialog_frame.h"
#include "widgets/network_image.h"
#include "widgets/small_app_bar.h"

namespace app {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::awaitValue;
using toolkit::isBackKey;
using toolkit::isSelectKeyEvent;
using toolkit::KeyEvent;
using toolkit::KeyPhase;

// A key counts as select by its key code or, failing that, by its scan code: the two rows with 104
// and 65 carry key codes that are not select keys and still must pass. The rows for A and Escape
// show that an ordinary scan code does not turn a key into select.
TEST(KeySetTest, SelectAndBackKeys) {
  struct Case {
    const char* name;
    int key;
    quint32 scanCode;
    bool select;
  };
  const Case cases[] = {
      {"Select", Qt::Key_Select, 0, true},
      {"Enter", Qt::Key_Return, 0, true},
      {"Numpad Enter", Qt::Key_Enter, 0, true},
      {"Space", Qt::Key_Space, 0, true},
      {"another key on the Numpad Enter key", Qt::Key_unknown, 104, true},
      {"another key on the Space key", Qt::Key_Aring, 65, true},
      {"A", Qt::Key_A, 38, false},
      {"Escape", Qt::Key_Escape, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSelectKeyEvent(KeyEvent{KeyPhase::Down, c.key, Qt::NoModifier, c.scanCode, {}}), c.select) << c.name;
  }
  // Back is decided by the key code alone. Backspace must stay out of it, since it edits text in
  // the dialogs' fields.
  EXPECT_TRUE(isBackKey(Qt::Key_Escape));
  EXPECT_TRUE(isBackKey(Qt::Key_Back));
  EXPECT_FALSE(isBackKey(Qt::Key_Backspace));
  EXPECT_FALSE(isBackKey(Qt::Key_Return));
}

TEST(ConverterTest, LenientConversions) {
  struct IntCase {
    QVariant value;
    std::int64_t expected;
  };
  // 1 << 40 is 1,099,511,627,776, beyond 32 bits, so this row fails if the value is ever narrowed
  // to an int on the way.
  const IntCase ints[] = {{QVariant(), 0}, {QString(""), 0}, {QString("abc"), 0}, {QString("42"), 42},
                          {QString(" 7 "), 7}, {QVariant(5), 5}, {QVariant(qint64(1) << 40), qint64(1) << 40}};
  for (const IntCase& c : ints) EXPECT_EQ(forceInt(c.value), c.expected) << c.value.toString().toStdString();
  // Text that does not parse gives 0, but a value of the wrong kind raises: 1.5 is not silently
  // cut to 1.
  EXPECT_THROW(forceInt(QVariant(1.5)), ConversionError);
  EXPECT_THROW(forceInt(QVariant(QVariantList{1})), ConversionError);
  EXPECT_EQ(forceInt(QJsonValue(12)), 12);  // JSON has one number type
  EXPECT_EQ(forceInt(QJsonValue("13")), 13);
  EXPECT_THROW(forceInt(QJsonValue(2.5)), ConversionError);

  struct DoubleCase {
    QVariant value;
    double expected;
  };
  // A flag has a numeric form here, so true gives 1; a map has none and raises below.
  const DoubleCase doubles[] = {{QVariant(), 0}, {QString(""), 0}, {QString("x"), 0}, {QString("2.5"), 2.5},
                                {QVariant(3), 3}, {QVariant(true), 1}};
  for (const DoubleCase& c : doubles) EXPECT_EQ(forceDouble(c.value), c.expected) << c.value.toString().toStdString();
  EXPECT_THROW(forceDouble(QVariant(QVariantMap{})), ConversionError);
  EXPECT_EQ(forceDouble(QJsonValue(0.25)), 0.25);

  // No value gives the word "null", not an empty text, so callers can't test the result with
  // isEmpty() to find a missing value.
  EXPECT_EQ(forceString(QVariant()), "null");
  EXPECT_EQ(forceString(QVariant(QString("t"))), "t");
  EXPECT_EQ(forceString(QVariant(7)), "7");
  EXPECT_EQ(forceString(QJsonValue(7)), "7");
  EXPECT_EQ(forceString(QJsonValue(true)), "true");

  // Only the word "true" counts, whatever its case. Other affirmative words and the empty text are
  // false rather than errors.
  EXPECT_TRUE(parseBool("TRUE"));
  EXPECT_TRUE(parseBool("true"));
  EXPECT_FALSE(parseBool("yes"));
  EXPECT_FALSE(parseBool(""));
}

TEST(FormatDurationTest, PartsAndPadding) {
  struct Case {
    microseconds duration;
    const char* text;
  };
  // Hours appear once there is an hour or a day, and days are the one part without padding. In the
  // last row the 999,999 microseconds are less than a second and are dropped, not rounded up, so
  // the text ends in 00.
  const Case cases[] = {
      {microseconds(0), "00:00"},
      {seconds(65), "01:05"},
      {hours(1), "01:00:00"},
      {hours(1) + minutes(2) + seconds(3), "01:02:03"},
      {hours(24), "1:00:00:00"},
      {hours(24) + seconds(5), "1:00:00:05"},
      {hours(24 * 12) + hours(3) + microseconds(999'999), "12:03:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDuration(c.duration), c.text) << c.text;
}

// Gives each test a fresh window with a page named "home" at the bottom of the navigator, so a
// dialog is the top route exactly while one is open.
class UiFunctionsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Focus checks and key taps mean something only in an active window, so a test stops here
    // instead of failing later in a confusing place.
    ASSERT_TRUE(window.isActive());
    auto* home = new QLabel("home");
    new toolkit::FocusNode(home, "home");
    window.context().navigator().push(home, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
  }
  toolkit::Navigator& navigator() { return window.context().navigator(); }
  // Null when the top route is a page, or when the dialog's content is not a DialogFrame. Tests
  // use that null to see that the dialogs have closed.
  DialogFrame* topDialog() {
    toolkit::Route* top = navigator().current();
    return top && top->kind() == toolkit::RouteKind::Dialog ? qobject_cast<DialogFrame*>(top->content()) : nullptr;
  }
  // Clicks the widget found near the navigator's top-left corner. This counts as outside only
  // while the dialogs under test do not reach that corner.
  void clickOutside() { QTest::mouseClick(navigator().childAt(3, 3), Qt::LeftButton); }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on to
  // its next line with a failure recorded.
  void click(const QString& label) {
    ASSERT_TRUE(topDialog());
    ASSERT_TRUE(topDialog()->button(label)) << label.toStdString();
    topDialog()->button(label)->click();
  }

  toolkit::testing::UiTestWindow window;
};

TEST_F(UiFunctionsTest, AlertDialogAnswers) {
  auto cancelled = showAlertDialog(window.context());
  ASSERT_TRUE(topDialog());
  EXPECT_TRUE(topDialog()->button("Cancel")->hasFocus());  // focused first
  // Return acts on the focused button, so this answers "Cancel" without a click and proves the
  // initial focus matters.
  window.tap(Qt::Key_Return);
  EXPECT_EQ(awaitValue(cancelled), "Cancel");

  auto confirmed = showAlertDialog(window.context());
  click("OK");
  EXPECT_EQ(awaitValue(confirmed), "OK");

  auto dismissed = showAlertDialog(window.context());
  clickOutside();
  // Dismissal is told apart from both buttons by an empty text, so callers must not treat every
  // answer other than "Cancel" as consent.
  EXPECT_EQ(awaitValue(dismissed), "");
}

// The three ways to refuse are a click outside, Back and the focused "No". All give false and
// leave no log line; only "Yes" gives true and logs the exit.
TEST_F(UiFunctionsTest, WillPopConfirmCountsEveryDismissalAsNo) {
  testing::ServiceLogCapture log;
  auto outside = onWillPopConfirm(window.context(), "Exit?", "Leave the player?");
  clickOutside();
  EXPECT_FALSE(awaitValue(outside));
  auto back = onWillPopConfirm(window.context(), "Exit?", "Leave the player?");
  window.tap(Qt::Key_Escape);
  EXPECT_FALSE(awaitValue(back));
  auto no = onWillPopConfirm(window.context(), "Exit?", "Leave the player?");
  EXPECT_TRUE(topDialog()->button("No")->hasFocus());
  window.tap(Qt::Key_Return);
  EXPECT_FALSE(awaitValue(no));
  // Checked before "Yes" is clicked, because the capture keeps collecting and the next answer does
  // log.
  EXPECT_TRUE(log.containing("onWillPopConfirm").empty());
  auto yes = onWillPopConfirm(window.context(), "Exit?", "Leave the player?");
  click("Yes");
  EXPECT_TRUE(awaitValue(yes));
  EXPECT_EQ(log.containing("onWillPopConfirm"), std::vector<QString>{"onWillPopConfirm: true, exiting."});
}

// Edits "abc" to "abd" and then tries to leave twice. The first question is answered "No", which
// must bring back the same dialog with its result still open; the second is answered "Yes", which
// gives up the edit and returns the initial "abc".
TEST_F(UiFunctionsTest, TextDialogNeverLosesAChangeWithoutAsking) {
  testing::ServiceLogCapture log;
  auto result = openTextDialog(window.context(), "Name", "Provider name", "abc", false);
  DialogFrame* textDialog = topDialog();
  ASSERT_TRUE(textDialog);
  auto* field = textDialog->findChild<QLineEdit*>("TextInput");
  // The field may get its focus in a later turn of the event loop, and the keys below are meant
  // for a focused field.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return field->hasFocus(); }));
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, "d");
  ASSERT_EQ(field->text(), "abd");

  window.tap(Qt::Key_Escape);  // changed: ask first
  // The question is a second dialog on top of the first, so a different pointer, not just a
  // non-null one, shows that it was asked.
  ASSERT_TRUE(topDialog() && topDialog() != textDialog);
  click("No");
  ASSERT_TRUE(toolkit::testing::run_until([&] { return topDialog() == textDialog; }));
  EXPECT_FALSE(result.isReady());

  clickOutside();  // the same rule for a click outside
  ASSERT_TRUE(topDialog() && topDialog() != textDialog);
  click("Yes");
  EXPECT_EQ(awaitValue(result), "abc");
  // The typed text must not reach the log, since the same dialog is also used for passcodes.
  for (const auto& line : log.lines()) EXPECT_FALSE(line.message.contains("abd"));
}

// Each row leaves the dialog its own way after the same edit: the field starts with "secret", "2"
// is typed at its end, and the row names whether "secret2" or "secret" must come back.
TEST_F(UiFunctionsTest, TextDialogWaysOut) {
  struct Case {
    const char* name;
    std::function<void(UiFunctionsTest&, QLineEdit&)> leave;
    const char* expected;
  };
  const Case cases[] = {
      {"OK gives the edited text", [](UiFunctionsTest& t, QLineEdit&) { t.click("OK"); }, "secret2"},
      {"submit gives the edited text", [](UiFunctionsTest& t, QLineEdit&) { t.window.tap(Qt::Key_Return); }, "secret2"},
      {"CANCEL gives the initial text", [](UiFunctionsTest& t, QLineEdit&) { t.click("CANCEL"); }, "secret"},
      {"back with the text restored leaves at once",
       [](UiFunctionsTest& t, QLineEdit& field) {
         // With the initial text back in place there is no change to lose, so Back leaves without
         // the question. What counts is the text itself, not whether a key was pressed.
         field.setText("secret");
         t.window.tap(Qt::Key_Escape);
       },
       "secret"},
  };
  for (const Case& c : cases) {
    auto result = openTextDialog(window.context(), "Passcode", "", "secret", true);
    auto* field = topDialog()->findChild<QLineEdit*>("TextInput");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password) << c.name;
    ASSERT_TRUE(toolkit::testing::run_until([&] { return field->hasFocus(); })) << c.name;
    QTest::keyClicks(field, "2");
    c.leave(*this, *field);
    EXPECT_EQ(awaitValue(result), c.expected) << c.name;
    // The next row needs the home page on top again, otherwise its topDialog() could find a dialog
    // that is still closing.
    ASSERT_TRUE(toolkit::testing::run_until([&] { return topDialog() == nullptr; })) << c.name;
  }
}

// Both toasts start together. After 3000 ms only the long one is left, and after 5000 ms in all
// neither is, so the long time lies between these two. Without a window nothing is shown, but the
// future still completes and the text is logged, which makes three log lines.
TEST_F(UiFunctionsTest, ToastsShowForTheirTimeAndFallBackWithoutAWindow) {
  testing::ServiceLogCapture log;
  showToastLong(&window.context(), "Saved");
  showToastShort(&window.context(), "Copied");
  EXPECT_EQ(window.context().toasts().texts(), (QStringList{"Saved", "Copied"}));
  window.clock().advance(toolkit::Millis(3000));
  EXPECT_EQ(window.context().toasts().texts(), QStringList{"Saved"});
  window.clock().advance(toolkit::Millis(2000));
  EXPECT_TRUE(window.context().toasts().texts().isEmpty());
  EXPECT_TRUE(awaitValue(showToastLong(nullptr, "No window yet")) == toolkit::Done{});
  EXPECT_EQ(log.containing("showToast").size(), 3u);
}

// Builds a real PNG in memory, so the image tests need no files. The buffer has to be open for
// writing before the image is saved into it.
QString pngDataUrl(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// The widget kind follows from the address alone: empty, data, http or https in any case, and an
// icon for anything else, including a relative path.
TEST_F(UiFunctionsTest, CachedImageChoosesByAddress) {
  struct Case {
    QString url;
    const char* kind;
  };
  const Case cases[] = {
      {"", "EmptyImage"},
      {pngDataUrl(QSize(8, 4)), "DataImage"},
      {"HTTP://127.0.0.1:9/poster.png", "NetworkImage"},
      {"https://127.0.0.1:9/poster.png", "NetworkImage"},
      {"ftp://127.0.0.1/poster.png", "MovieIcon"},
      {"poster.png", "MovieIcon"},
  };
  for (const Case& c : cases) {
    // The widget comes back without an owner here, so the test holds it and deletes it at the end
    // of each round.
    std::unique_ptr<QWidget> image(getCachedImage(window.context(), c.url, 120, 80));
    EXPECT_EQ(image->objectName(), c.kind) << c.url.left(40).toStdString();
  }
  std::unique_ptr<QWidget> icon(getCachedImage(window.context(), "ftp://127.0.0.1/p.png", 120, 80));
  EXPECT_EQ(static_cast<IconBox*>(icon.get())->iconSize(), 40);
  std::unique_ptr<QWidget> empty(getCachedImage(window.context(), "", 120, 80));
  EXPECT_EQ(empty->size(), QSize(0, 0));

  // A failing address shows the fallback while loading and keeps it after.
  std::unique_ptr<QWidget> withFallback(getCachedImage(window.context(), "http://127.0.0.1:9/none.png", 120, 80,
                                                       [] { return new QLabel("fallback"); }));
  // The cast is unchecked. It holds because an http address gives a NetworkImage, as the table
  // above has tested.
  auto* network = static_cast<NetworkImage*>(withFallback.get());
  EXPECT_TRUE(network->findChild<QLabel*>());
  // How soon a refused address fails depends on the system, hence the long limit of 30,000 ms; the
  // wait ends as soon as the failure is seen.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return network->failed(); }, 30000));
  EXPECT_TRUE(network->findChild<QLabel*>());
}

TEST(DataImageTest, PaddingAndDecodeFailure) {
  // Ten characters are not a multiple of four, so two "=" are added to reach twelve.
  EXPECT_EQ(base64Payload("data:image/png;base64,AAAAAAAAAA"), "AAAAAAAAAA==");
  // The payload starts after the base64 marker, not after the first comma, which here belongs to
  // the media type part.
  EXPECT_EQ(base64Payload("data:a,b;base64,QUJD"), "QUJD");
  std::unique_ptr<QWidget> red(dataBase64Image(pngDataUrl(QSize(8, 4)), 16, 16));
  // An 8 by 4 image in a 16 by 16 box can grow by 2 in width and 4 in height; the smaller factor
  // is used, giving 16 by 8.
  EXPECT_EQ(static_cast<StillImage*>(red.get())->image().size(), QSize(16, 8));  // fitted, aspect kept
  std::unique_ptr<QWidget> broken(dataBase64Image("data:image/png;base64,AAAAAAAAAA", 16, 16));
  const QImage& transparent = static_cast<StillImage*>(broken.get())->image();
  // Undecodable data gives one fully transparent pixel instead of a null image, so the widget
  // always has something to paint.
  EXPECT_EQ(transparent.size(), QSize(1, 1));
  EXPECT_EQ(qAlpha(transparent.pixel(0, 0)), 0);
}

// The small landscape screen gets the compact bar and loses its top inset of 24. The large one
// keeps the inset: its 80 in all fits the portrait bar's 56 plus 24.
TEST(SmallAppBarTest, CompactOnSmallLandscapeScreens) {
  const SmallAppBarMetrics phone = smallAppBarMetrics(QSize(800, 480), 24);
  EXPECT_EQ(phone.barHeight, 44);
  EXPECT_EQ(phone.topInset, 0);
  EXPECT_EQ(phone.iconSize, 22);
  EXPECT_EQ(phone.titleSize, 16);
  const SmallAppBarMetrics tv = smallAppBarMetrics(QSize(1920, 1080), 24);
  EXPECT_EQ(tv.barHeight + tv.topInset, 80);
  EXPECT_EQ(tv.titleSize, 20);
  const SmallAppBarMetrics portrait = smallAppBarMetrics(QSize(480, 800), 0);
  EXPECT_EQ(portrait.barHeight, 56);

  bool backPressed = false;
  toolkit::FocusNode* backNode = nullptr;
  SmallAppBarOptions options;
  // The builder hands its back button's node out through this pointer, so it has to be set before
  // the header is built and is read only after.
  options.backButtonFocusNode = &backNode;
  std::unique_ptr<QWidget> header(
      buildSmallAppBarHeader(nullptr, Qt::black, toolkit::icons::kSettings, [&] { backPressed = true; }, "Settings", options));
  ASSERT_TRUE(backNode);
  EXPECT_TRUE(backNode->activate());
  EXPECT_TRUE(backPressed);
}

// Goes through three states of the host in order: no handler at all, a handler that answers with
// nothing, and one that names a device. The first gives an empty text and the second "windows", so
// the two kinds of silence are not the same.
TEST(HostQueryTest, CheckOsAnswers) {
  toolkit::messaging::MessengerLink link;
  toolkit::messaging::MethodChannel host(link.host_end(), "org.orvel.player/communicate");
  toolkit::messaging::MethodChannel app(link.app_end(), "org.orvel.player/communicate");
  testing::ServiceLogCapture log;

  // No handler on the host (the desktop): "" and no hamburger button.
  EXPECT_EQ(awaitValue(checkOs(app)), "");
  EXPECT_FALSE(awaitValue(hasUsableHamburgerButton(app)));
  EXPECT_FALSE(log.containing("exception: ").empty());

  // The handler captures this by reference, so changing it between calls changes the host's answer
  // without a new handler.
  toolkit::codec::EncodableValue answer;
  host.set_method_call_handler([&](const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result) {
    EXPECT_EQ(call.method, "checkOS");
    EXPECT_EQ(call.arguments, toolkit::codec::EncodableValue(toolkit::codec::EncodableMap{{"a", "b"}}));
    result.success(answer);
  });
  EXPECT_EQ(awaitValue(checkOs(app)), "windows");  // a missing answer
  answer = "Amazon AFTN";
  EXPECT_TRUE(awaitValue(hasUsableHamburgerButton(app)));
  EXPECT_FALSE(log.containing("Device running on: Amazon AFTN").empty());

  // The number is random, so many draws are checked against both inclusive bounds; one draw would
  // seldom touch a wrong edge.
  for (int i = 0; i < 200; ++i) {
    const int port = randomNumberRange();
    ASSERT_GE(port, 32'769);
    ASSERT_LE(port, 65'534);
  }
}

}  // namespace
}  // namespace app
