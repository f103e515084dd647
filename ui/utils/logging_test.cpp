// The UI log path, friendly error texts, breadcrumbs and the error hooks'
// filters.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "clock/clock.h"
#include "future/future.h"
#include "log/toolkit_log.h"
#include "support/ui_test_window.h"
#include "utils/window_toasts.h"

#include "utils/crash_breadcrumbs.h"
#include "utils/error_handler.h"
#include "utils/error_hooks.h"
#include "utils/logger.h"
#include "view/view.h"
#include "zenthra/native_catalog_parser.h"

namespace app {
namespace {

// Collects console lines and toasts for one test. Both hooks belong to the process and their
// lambdas hold `this`, so the destructor has to remove them before the lists go. Use one at a
// time, since a second instance would take over the hooks of the first.
struct Captured {
  QStringList console;
  QStringList toasts;
  Captured() {
    setLoggerConsoleForTesting([this](const QString& line) { console << line; });
    ErrorHandler::setToastPresenter([this](const QString& text) { toasts << text; });
  }
  ~Captured() {
    setLoggerConsoleForTesting(nullptr);
    ErrorHandler::setToastPresenter(nullptr);
  }
};

// The part after the dot is the remainder of the division by 1000, padded with zeros to three
// digits: 5 ms gives 0 and "005", 61,000 ms gives 61 and "000".
TEST(Logger, ElapsedTimeIsSecondsAndThreeDigitMilliseconds) {
  struct Case {
    long long ms;
    const char* text;
  } cases[] = {{5, "+0.005s"}, {61000, "+61.000s"}, {65432, "+65.432s"}, {0, "+0.000s"}, {999, "+0.999s"}};
  for (const Case& c : cases)
    EXPECT_EQ(formatLogDuration(std::chrono::milliseconds(c.ms)), QString::fromLatin1(c.text)) << c.ms;
}

TEST(Logger, ConsoleOnlyUntilTheCoreIsAvailableErrorsAlwaysWithAToast) {
  Captured captured;
  // The first half needs a core that is not yet initialized in this process. Nothing here undoes
  // the `initialize` below, so a test placed earlier that starts the core would make this
  // assertion fail.
  ASSERT_FALSE(zenthra::NativeCatalogParser::instance().available());
  logNav("moved down");
  logI("plain info");
  ASSERT_EQ(captured.console.size(), 2);
  EXPECT_TRUE(captured.console[0].startsWith("[DEBUG][NAV] [+")) << captured.console[0].toStdString();
  EXPECT_TRUE(captured.console[0].endsWith("] moved down"));
  EXPECT_TRUE(captured.console[1].startsWith("[INFO][App] [+")) << captured.console[1].toStdString();

  ASSERT_TRUE(zenthra::NativeCatalogParser::instance().initialize());
  // Drops the two lines from before the core was available, so that the empty check below covers
  // just the debug and warning lines that follow.
  captured.console.clear();
  logNav("moved up");
  logW("a warning", "UI");
  EXPECT_TRUE(captured.console.isEmpty()) << "the core's sink prints forwarded lines itself";

  // An error takes the other branch of `logAt`, through the error handler, which prints whether or
  // not the core is available. The toast loses the stamp and both prefixes, "Exception: " and
  // "Error: ".
  logE("Exception: Error: disk full");
  ASSERT_EQ(captured.console.size(), 1);
  EXPECT_TRUE(captured.console[0].startsWith("[ERROR][App] [+")) << captured.console[0].toStdString();
  ASSERT_EQ(captured.toasts.size(), 1);
  // The stamp is the log's: the toast reads the message alone.
  EXPECT_EQ(captured.toasts[0], "disk full");
}

TEST(Logger, CredentialsAreMaskedOnTheConsoleAndInTheToast) {
  Captured captured;
  QStringList observed;
  setLoggerObserverForTesting([&](char, const QString&, const QString& line) { observed << line; });
  // The two lines carry credentials in different shapes: here as query parameters, in the next
  // line as path segments of a stream URL. Each has to be masked.
  logE("CatalogClient: HTTP GET timed out after 8s: http://127.0.0.1:9/get.php?username=alice&password=s3cret");
  logI("playing http://panel.test/live/alice/s3cret/12.ts");
  // The observer holds `observed` by reference. It is removed before the first ASSERT because a
  // failing ASSERT returns from the test at once and would leave the observer pointing at a dead
  // list.
  setLoggerObserverForTesting(nullptr);
  ASSERT_EQ(captured.toasts.size(), 1);
  // Checked for being non-empty rather than for a count: the error is printed in any case, but the
  // info line reaches the console only while the core is unavailable, which depends on the tests
  // that ran before.
  ASSERT_FALSE(captured.console.isEmpty());
  ASSERT_EQ(observed.size(), 2);
  for (const QStringList* lines : {&captured.toasts, &captured.console, &observed}) {
    for (const QString& line : *lines) {
      EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
      EXPECT_FALSE(line.contains("alice")) << line.toStdString();
    }
  }
  // The parameter's name survives with its value replaced, which shows that the URL was masked and
  // not simply dropped from the text.
  EXPECT_TRUE(captured.toasts[0].contains("password=***")) << captured.toasts[0].toStdString();
}

// A provider named by a megabyte (an old preference took one) in an error:
// the console line, the observed line and the toast each keep 2048 of it.
TEST(Logger, AHugeMessageIsCutOnTheConsoleInTheLogAndInTheToast) {
  Captured captured;
  QStringList observed;
  setLoggerObserverForTesting([&](char, const QString&, const QString& line) { observed << line; });
  // 1 << 20 is 1,048,576 characters, far above the 2048 that `capped` keeps.
  const QString name(1 << 20, QChar('Q'));
  logE("CatalogClient: Error adding provider " + name + ": HTTP 400");
  logI("syncing " + name);
  setLoggerObserverForTesting(nullptr);
  ASSERT_EQ(captured.toasts.size(), 1);
  ASSERT_FALSE(captured.console.isEmpty());
  ASSERT_EQ(observed.size(), 2);
  for (const QStringList* lines : {&captured.toasts, &captured.console, &observed}) {
    for (const QString& line : *lines) {
      // 2048 kept characters plus the 33 of "... (1046575 characters left out)" make 2081 for the
      // error; the stamp, level and tag add a couple of dozen more, so 2200 leaves a small margin.
      EXPECT_LT(line.size(), 2200) << line.left(80).toStdString();
      EXPECT_TRUE(line.contains("characters left out")) << line.left(80).toStdString();
    }
  }
  // "syncing " takes 8 of the 2048 characters, which leaves 2040 of the name: the start of the
  // message is kept, not replaced by the note.
  EXPECT_TRUE(observed[1].contains(QString(1000, QChar('Q'))));
}

TEST(Logger, AToolkitLineFromAnotherThreadReachesTheObserversOnTheGuiThread) {
  // The game-pad reader logs from its own thread; the log's observers (the
  // diagnostics page, a test's watcher) are the GUI thread's.
  QThread* seenOn = nullptr;
  // A plain int is enough although another thread logs: the line is queued to the GUI thread, so
  // the observer and the checks run on the same thread.
  int seen = 0;
  const std::uint64_t id = addLogObserver([&](zenthra::VykLogLevel, const QString&, const QString& message,
                                              const QString&) {
    // The observer sees every line logged in the process while it is registered, so others are
    // skipped to keep the count exact.
    if (message != QLatin1String("a line from a reader thread")) return;
    seenOn = QThread::currentThread();
    ++seen;
  });
  // Joining first means the line has already been queued when the wait begins. It is delivered
  // only once `qWaitFor` runs the event loop, as the log writer posts it with a queued connection.
  std::thread([] { toolkit::log(toolkit::LogLevel::info, "Toolkit", "a line from a reader thread"); }).join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen > 0; }, 5000));
  removeLogObserver(id);
  // Exactly one call: the line must not be observed on the reader's thread and then again on the
  // GUI thread.
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());
}

TEST(ErrorTexts, FriendlyAndProviderTexts) {
  EXPECT_EQ(ErrorHandler::formatErrorMessage("Exception: NetworkError: connection reset"),
            "Network connection error - check your internet connection.");
  EXPECT_EQ(ErrorHandler::formatErrorMessage("Error: word"), "word");
  // A log line's stamp and context are the log's: the toast reads what happened.
  const std::pair<const char*, const char*> lines[] = {
      {"[+27.345s] GuideState: Error fetching more channels during prefetch: gone",
       "Error fetching more channels during prefetch: gone"},
      {"[+1.002s] [CatalogEpg] Error fetching EPG for epgId=a.b", "Error fetching EPG for epgId=a.b"},
      {"[+0.120s] STARTUP: 3 - (T+120ms, D+4ms) - loadSharedPreferences() failed", "loadSharedPreferences() failed"},
      {"[+5.000s] CatalogClient: Error adding provider Panel: Error: refused", "Error adding provider Panel: refused"},
      {"kept [+1.000s] GuideState: inside", "kept [+1.000s] GuideState: inside"},
      {"[+2.000s] Tropoja: no picture", "Tropoja: no picture"},
  };
  // The last two rows set the limits of the stripping. A stamp that is not at the start stays,
  // together with the context behind it, and "Tropoja:" stays although its stamp goes, so a word
  // before a colon is not by itself taken for a context.
  for (const auto& [line, toast] : lines) EXPECT_EQ(ErrorHandler::formatErrorMessage(line), toast) << line;
  EXPECT_EQ(ErrorHandler::formatErrorMessage("FormatError: not UTF-8"), "Invalid data format received.");
  EXPECT_EQ(ErrorHandler::formatErrorMessage("TypeError: expected an object"),
            "Unexpected data format - please try again.");
  struct Case {
    const char* text;
    const char* answer;
  } cases[] = {
      {"Invalid statusCode: 404 and Connection refused", "Invalid URL - Not Found 404 error, check your URL."},
      {"Invalid statusCode: 511", "Invalid username or password, authentication failed."},
      {"Invalid statusCode: 403", "Access forbidden - check your credentials."},
      {"Invalid statusCode: 500", "Server error - try again later."},
      {"Connection failed: no route", "Connection failed - check your network and URL."},
      {"Request Timeout", "Request timed out - check your connection."},
      {"index 5003 out of range", "index 5003 out of range"},
  };
  // The first row holds two causes, and the 404 status wins over "Connection refused". In the last
  // row "5003" contains the digits 500 yet is no status, so the text comes back unchanged.
  for (const Case& c : cases) EXPECT_EQ(ErrorHandler::formatProviderError(c.text), c.answer) << c.text;
}

TEST(CrashBreadcrumbs, KeepTwelveStackLinesAndTheLastFiftyRecords) {
  // The records are shared by the whole process; without this, entry 0 could come from an earlier
  // test.
  CrashBreadcrumbs::clearForTesting();
  QStringList stack;
  for (int i = 1; i <= 30; ++i) stack << QStringLiteral("#%1 frame").arg(i);
  // The spaces before the stack and the line break after it must not survive: the check below
  // expects "#1 frame" directly after the message's line break.
  CrashBreadcrumbs::recordError("frameworkErrorHook", "boom", "  " + stack.join('\n') + "\n");
  QString first = CrashBreadcrumbs::entries().at(0);
  EXPECT_TRUE(first.contains("][ERROR] frameworkErrorHook: boom\n#1 frame\n"));
  EXPECT_TRUE(first.endsWith("#12 frame"));
  // One line break after the message and 11 between the 12 kept frames.
  EXPECT_EQ(first.count('\n'), 12);
  // Adds 50 records to the one above, 51 in all, so exactly the oldest falls out and "error 2"
  // becomes the front.
  for (int i = 2; i <= 51; ++i) CrashBreadcrumbs::recordError("hook", QStringLiteral("error %1").arg(i));
  const QStringList entries = CrashBreadcrumbs::entries();
  ASSERT_EQ(entries.size(), 50);
  EXPECT_TRUE(entries.front().endsWith("hook: error 2"));
  EXPECT_TRUE(entries.back().endsWith("hook: error 51"));
}

TEST(ErrorFilter, DropsByKindAndStatusNeverByText) {
  struct Case {
    AppError error;
    bool ignored;
  } cases[] = {
      {AppError::other("index 5003 is out of range"), false},
      {AppError::other("Request timed out while parsing row 404"), false},
      {AppError::http(404, "Not Found"), true},
      {AppError::http(403, "Forbidden"), true},
      {AppError::http(500, "x"), true},
      {AppError::http(502, "x"), true},
      {AppError::http(503, "x"), true},
      {AppError::http(401, "Unauthorized"), false},
      {AppError::fromFutureError({toolkit::FutureError::Kind::Network, "connection refused"}), true},
      {AppError::fromFutureError({toolkit::FutureError::Kind::TimedOut, "request"}), true},
      {AppError::fromFutureError({toolkit::FutureError::Kind::Failed, "HTTP request failed"}), false},
      {AppError::fromException(std::make_exception_ptr(HttpStatusError(503, "busy"))), true},
      {AppError::fromException(std::make_exception_ptr(ImageLoadError("poster.jpg"))), true},
      {AppError::fromException(std::make_exception_ptr(std::runtime_error("404"))), false},
  };
  // The rows come in contrasting pairs: a status of 404 is dropped, while the text "404" in a
  // runtime_error is reported; a network failure or a timeout is dropped by its kind, while a
  // timeout merely mentioned in a text is not. 401 is the one status here that is still reported.
  for (const Case& c : cases) EXPECT_EQ(shouldIgnoreError(c.error), c.ignored) << c.error.text.toStdString();
}

TEST(ErrorFilter, SameTextReportedOncePerFiveSecondsFromItsLastReport) {
  DuplicateErrorFilter filter;
  // Fixes the start of the window at 1000. At 5999 only 4999 ms have passed, and at 6000 the full
  // 5000. The refused call at 3000 must not restart the window, or 6000 would be refused as well.
  EXPECT_TRUE(filter.shouldReport("e", 1000));
  EXPECT_FALSE(filter.shouldReport("e", 3000));
  EXPECT_FALSE(filter.shouldReport("e", 5999));
  EXPECT_TRUE(filter.shouldReport("e", 6000));
  EXPECT_TRUE(filter.shouldReport("other", 6001));
  // The filter remembers a single text, so "other" replaced "e" and the 2 ms since the last report
  // of "e" no longer count.
  EXPECT_TRUE(filter.shouldReport("e", 6002)) << "another text came in between";
}

TEST(ErrorHooks, ReportLogBreadcrumbsAndSwallowStartupVideoErrors) {
  Captured captured;
  QStringList lines;
  setLoggerObserverForTesting([&lines](char, const QString&, const QString& line) { lines << line; });
  // A clock moved by hand makes the 5-second window exact and spares the test a real wait. The
  // hook holds `now` by reference, so the reset at the end has to come before `now` goes out of
  // scope.
  std::int64_t now = 10'000;
  setErrorHooksClockForTesting([&now] { return now; });
  CrashBreadcrumbs::clearForTesting();

  EXPECT_TRUE(reportUncaughtAsyncError(AppError::other("index 5003 missing")));
  // Same text at the same time: the filter drops the report, but the error still counts as handled
  // and the answer stays true.
  EXPECT_TRUE(reportUncaughtAsyncError(AppError::other("index 5003 missing")));
  reportFrameworkError(AppError::http(404, "poster gone"));
  reportStartupZoneError(AppError::other("Video player had error s0.q"));
  // Exactly one window after the first report, so the third call with this text is logged again,
  // which makes two lines out of three calls.
  now += 5000;
  EXPECT_TRUE(reportUncaughtAsyncError(AppError::other("index 5003 missing")));

  EXPECT_EQ(lines.filter("Uncaught async error: index 5003 missing").size(), 2);
  EXPECT_TRUE(lines.filter("Vexel Error").isEmpty());
  EXPECT_EQ(lines.filter("Swallowing video player errors during startup").size(), 1);
  // Three asynchronous errors, one framework error and one start-up error: the breadcrumb is
  // recorded even for the duplicate, the ignored 404 and the swallowed video error.
  EXPECT_EQ(CrashBreadcrumbs::entries().size(), 5) << "every hook call leaves a breadcrumb";
  setLoggerObserverForTesting(nullptr);
  resetErrorHooksForTesting();
}

// A continuation that throws, on the real event loop of a window: before the
// hook was installed the exception unwound through Qt's loop and ended the
// process with every window in it.
TEST(ErrorHooks, AContinuationThatThrowsIsLoggedToastedAndTheWindowLivesOn) {
  toolkit::testing::UiTestWindow window;
  // The toast checked below is read from this window's own toasts, so the window is registered
  // before anything throws and unregistered before it is destroyed.
  WindowToasts::registerWindow(window.context());
  QStringList lines;
  setLoggerObserverForTesting([&lines](char, const QString&, const QString& line) { lines << line; });
  installErrorHooks();

  bool laterRan = false;
  toolkit::Future<int>::ready(7).then(nullptr, [](const int&) -> void { throw std::out_of_range("row 7 is gone"); });
  toolkit::Future<int>::ready(8).then(nullptr, [&laterRan](const int&) { laterRan = true; });
  // An error the hooks drop: no line, no toast.
  toolkit::Future<int>::ready(9).then(nullptr, [](const int&) -> void { throw NetworkError("Connection refused"); });
  // Several turns instead of one, so that work posted by a continuation or by the hook also gets
  // its turn before the checks.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  EXPECT_EQ(lines.filter(" Uncaught async error: row 7 is gone").size(), 1);
  EXPECT_TRUE(lines.filter("Connection refused").isEmpty());
  EXPECT_TRUE(laterRan) << "the loop went on after the throw";
  // Comparing the whole list checks two things: the thrown error was toasted once, and the dropped
  // network error raised no toast.
  EXPECT_EQ(window.context().toasts().texts(), QStringList{"row 7 is gone"});
  EXPECT_TRUE(window.root()->isVisible());

  setLoggerObserverForTesting(nullptr);
  WindowToasts::unregisterWindow(window.context());
  resetErrorHooksForTesting();
}

// A throw from a clock's timer, a post-frame callback or a Qt signal's handler
// on a real window's loop: before, the clock's and the view's callbacks ran
// bare and the signal's unwound out of the event loop, ending the process.
TEST(ErrorHooks, AThrowFromATimerAPostFrameCallbackOrASignalIsLoggedToastedAndTheWindowLivesOn) {
  toolkit::testing::UiTestWindow window;
  WindowToasts::registerWindow(window.context());
  QStringList lines;
  setLoggerObserverForTesting([&lines](char, const QString&, const QString& line) { lines << line; });
  installErrorHooks();

  // Pairs a way of throwing from the event loop with a text of its own, so the counts below can
  // tell the sources apart.
  struct Source {
    const char* text;
    std::function<void(const char*)> arm;
  };
  toolkit::RealClock realClock;
  toolkit::View view(window.root());
  // The button is a child of the window's root but lives on the stack. It is declared after
  // `window` so that it is destroyed first and takes itself off its parent; in the other order the
  // parent would delete a stack object.
  QPushButton button(window.root());
  const Source sources[] = {
      {"the real clock's timer threw",
       [&](const char* text) { realClock.singleShot(toolkit::Millis(1), nullptr, [text] { throw std::runtime_error(text); }); }},
      {"the window clock's timer threw",
       [&](const char* text) {
         window.clock().singleShot(toolkit::Millis(5), nullptr, [text] { throw std::runtime_error(text); });
         // 10 ms takes the window's clock past the timer's 5 ms.
         window.clock().advance(toolkit::Millis(10));
       }},
      {"a post-frame callback threw",
       [&](const char* text) { view.addPostFrameCallback([text] { throw std::runtime_error(text); }); }},
      {"a click's handler threw",
       [&](const char* text) {
         QObject::connect(&button, &QPushButton::clicked, &button, [text] { throw std::runtime_error(text); });
         // The click is made from a timer, so the handler throws while the event loop is running
         // and not directly under the test's own call.
         QTimer::singleShot(0, &button, [&button] { QTest::mouseClick(&button, Qt::LeftButton); });
       }},
  };
  for (const auto& source : sources) {
    // Lines are cleared for each source, but toasts are not, so the toast check counts this
    // source's text instead of comparing the whole list.
    lines.clear();
    source.arm(source.text);
    bool laterRan = false;
    // Serves two ends: it shows that the loop still delivers events after the throw, and it ends
    // the wait below.
    QTimer::singleShot(20, window.root(), [&laterRan] { laterRan = true; });
    // The bound keeps a loop that stopped delivering from hanging the test. With at least 1 ms of
    // sleep per turn, 200 turns last well beyond the 20 ms timer.
    for (int i = 0; i < 200 && !laterRan; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(lines.filter(QString(" Uncaught async error: ") + source.text).size(), 1) << source.text;
    EXPECT_EQ(window.context().toasts().texts().count(source.text), 1) << source.text;
    EXPECT_TRUE(laterRan) << "the loop went on after: " << source.text;
    EXPECT_TRUE(window.root()->isVisible());
  }

  // The observer writes into `lines`, a local, and must be gone before the test returns.
  setLoggerObserverForTesting(nullptr);
  WindowToasts::unregisterWindow(window.context());
  resetErrorHooksForTesting();
}

}  // namespace
}  // namespace app
