// The diagnostics pages on a test window (offscreen, fake clock), keys
// through the window's FocusManager: the cache walk and page, the log
// viewer's trim, clipboard, memory and send outcomes, the coverage model's
// rule and figures and the coverage page's formats and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "debug/cache_folder_scan.h"
#include "debug/debug_cache_page.h"
#include "debug/debug_log_viewer.h"
#include "debug/epg_coverage_debug_page.h"
#include "debug/epg_coverage_model.h"
#include "debug/performance_log.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "history/history_pages.h"
#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "utils/error_hooks.h"

namespace app {
namespace {

// The ASSERT returns from this helper only, so a failed open marks the test as failed while the
// caller runs on. The file is closed when `f` goes out of scope, which puts the bytes on disk
// before a scan reads the size.
void writeFile(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(size, 'x'));
}

TEST(CacheFolderScanTest, BytesAndTrees) {
  // The unit changes at each power of 1024: 1023 stays in bytes, 1024 becomes 1.0 KB, and 1536 /
  // 1024 gives 1.5 KB.
  const std::pair<qint64, const char*> sizes[] = {
      {1023, "1023 B"}, {1024, "1.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {1536, "1.5 KB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatCacheBytes(bytes), text) << bytes;

  QTemporaryDir flat;
  // One file of 1024 bytes and 249 of 1023 make 255,751 bytes, a sum that comes out wrong if a
  // file is skipped or sizes are rounded to whole KB.
  for (int i = 0; i < 250; ++i) writeFile(flat.filePath(QString("f%1").arg(i)), i == 0 ? 1024 : 1023);
  const CacheFolderReport a = scanCacheFolder("Flat", flat.path());
  EXPECT_TRUE(a.exists);
  EXPECT_EQ(a.files, 250);
  EXPECT_EQ(a.folders, 0);
  EXPECT_EQ(a.bytes, 249 * 1023 + 1024);
  // The samples stop at 10 although 250 files were counted. This is an ASSERT because the next
  // lines index into the list.
  ASSERT_EQ(a.samples.size(), 10);
  EXPECT_TRUE(a.samples[0].startsWith(flat.path() + "/f")) << a.samples[0].toStdString();
  // Either size is accepted, so the check does not depend on which file the scan lists first.
  EXPECT_TRUE(QRegularExpression(R"( \((1023 B|1\.0 KB), modified: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\)$)")
                  .match(a.samples[0])
                  .hasMatch())
      << a.samples[0].toStdString();

  QTemporaryDir folders;
  // This creates both `a` and `a/b`; together with `c` that makes the 3 folders expected below.
  QDir(folders.path()).mkpath("a/b");
  QDir(folders.path()).mkpath("c");
  writeFile(folders.filePath("a/b/deep"), 10);
  const CacheFolderReport b = scanCacheFolder("Folders", folders.path());
  EXPECT_EQ(b.files, 1);
  EXPECT_EQ(b.folders, 3);
  EXPECT_EQ(b.bytes, 10);
  EXPECT_TRUE(b.samples.isEmpty());  // only the folder's own files are samples

  // An empty path is reported as not initialized, which is a different case from the path below
  // that is set but has no folder behind it.
  const CacheFolderReport none = scanCacheFolder("None", "");
  EXPECT_EQ(none.path, "Not initialized");
  EXPECT_FALSE(none.exists);
  EXPECT_FALSE(scanCacheFolder("Gone", flat.filePath("missing")).exists);
}

class DebugPagesTest : public ::testing::Test {
 protected:
  // An inactive window fails here, before a test can fail on its key and focus checks. The root
  // page pushed here is the one route that remains after a page closes, hence the `routes().size()
  // == 1` checks.
  void SetUp() override {
    ASSERT_TRUE(window.isActive());
    auto* root = new QWidget;
    new toolkit::FocusScope(root, "TestRoot");
    navigator().push(root, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    registerHistoryPages(context());
    settle();
  }
  // Pages are popped and their deferred deletes run while the window still exists. Error reporting
  // is switched by a free function, not through the window, so it is turned off again for the
  // tests that follow.
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    setErrorReportingEnabled(false);
  }
  toolkit::WindowContext& context() { return window.context(); }
  toolkit::Navigator& navigator() { return context().navigator(); }
  // `processEvents()` called from outside an event loop does not deliver deferred deletes, so they
  // are sent explicitly. Handling one event can post another, hence several rounds; the fixed
  // count ends the loop even if something keeps posting.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Settles after the tap, so an expectation on the next line sees the focus, scroll and route
  // changes the key caused.
  void key(int code) {
    window.tap(code);
    settle();
  }
  // Gives an empty string when no node has the focus, so a comparison with a label fails instead
  // of dereferencing null.
  QString focused() {
    toolkit::FocusNode* node = context().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }
  // Null means either that the push gave no route or that the route's content is another type, so
  // callers assert on the result before using it.
  template <typename Page>
  Page* open(const QString& route) {
    toolkit::Route* r = navigator().pushNamed(route);
    settle();
    return r ? dynamic_cast<Page*>(r->content()) : nullptr;
  }
  // GoogleTest builds a new fixture for each test, so no routes, focus or messages carry over
  // through the window.
  toolkit::testing::UiTestWindow window;
};

TEST_F(DebugPagesTest, CachePageScansOffTheGuiThreadAndBackCloses) {
  DebugCachePage* page = open<DebugCachePage>(kDebugCacheRoute);
  ASSERT_NE(page, nullptr);
  // Waits for both conditions, up to 20 s: the reports are indexed just below, so the loading flag
  // alone would not be enough.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !page->isLoading() && !page->reports().isEmpty(); }, 20000));
  ASSERT_EQ(page->reports().size(), 2);
  EXPECT_EQ(page->reports()[0].label, "Native HTTP Cache");
  EXPECT_EQ(page->reports()[0].path, "Not initialized");  // no cache base path in this window
  EXPECT_EQ(page->reports()[1].label, "Image Cache (CCacheImages)");
  // The page shows the cleaned form of the directory, so the expected path is cleaned in the same
  // way before comparing.
  EXPECT_EQ(page->reports()[1].path, QDir::cleanPath(toolkit::WindowContext::sharedImageDisk()->directory()));
  const auto rows = page->summaryRows();
  EXPECT_EQ(rows[0].first, "Platform");
  EXPECT_FALSE(rows[0].second.startsWith("windows"));
  // The expected prefix is taken from the running kernel instead of being fixed to one system.
  EXPECT_TRUE(rows[0].second.startsWith(QSysInfo::kernelType())) << rows[0].second.toStdString();
  EXPECT_EQ(rows[1].second, "2");
  EXPECT_EQ(focused(), "DebugCachePage");
  key(Qt::Key_Up);  // at the top: nothing to scroll, not handled, still here
  EXPECT_EQ(page->scrollOffset(), 0);
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().routes().size(), 1u);
}

TEST_F(DebugPagesTest, LogViewerTrimsCopiesClearsAndSaysWhatSendDid) {
  // The log is one instance shared by the whole process, so lines left by earlier tests are
  // cleared first.
  PerformanceLog& log = PerformanceLog::instance();
  log.clear();
  for (int i = 0; i < PerformanceLog::kMaxLines + 1; ++i) log.append(QString("line %1").arg(i));
  DebugLogViewer* page = open<DebugLogViewer>(kDebugLogRoute);
  ASSERT_NE(page, nullptr);
  // Lines the window logged since opening may follow; the oldest went.
  EXPECT_EQ(page->shownLines().first(), "line 1");
  EXPECT_LE(page->shownLines().size(), PerformanceLog::kMaxLines);
  EXPECT_TRUE(QRegularExpression(R"(^(\d+\.\d MB|N/A)$)").match(DebugLogViewer::memoryText()).hasMatch());
  // The pattern above also accepts "N/A"; this line insists on a real figure, so the test needs a
  // readable /proc/self/statm.
  EXPECT_NE(DebugLogViewer::memoryText(), "N/A");
  EXPECT_EQ(focused(), "SendLogsButton");

  key(Qt::Key_Left);  // before the first button: nothing
  EXPECT_EQ(page->currentButton(), 0);
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "CopyLogsButton");
  key(Qt::Key_Return);
  // Compared with the page's own list and not with fixed text, because the window may have logged
  // further lines after the 5,000.
  EXPECT_EQ(QApplication::clipboard()->text(), page->shownLines().join('\n'));
  EXPECT_EQ(context().messageBar().text(), "Logs copied to clipboard");

  EXPECT_TRUE(page->autoScroll());
  key(Qt::Key_Up);  // scrolling up from the end stops following the log
  EXPECT_FALSE(page->autoScroll());
  // A step down undoes the step up but does not switch following back on.
  key(Qt::Key_Down);
  EXPECT_FALSE(page->autoScroll());

  // Moves from Copy back to Send, so the next Return runs the send action.
  key(Qt::Key_Left);
  setErrorReportingEnabled(false);
  key(Qt::Key_Return);
  EXPECT_EQ(context().messageBar().text(), "Error reporting is off: nothing was sent");
  setErrorReportingEnabled(true);
  // Called directly and not by key, because only the call returns the outcome; the message bar is
  // then checked as for the key.
  EXPECT_EQ(page->sendLogsToServer(), LogSendOutcome::handedOn);
  EXPECT_EQ(context().messageBar().text(), "Logs sent to server");

  key(Qt::Key_Right);
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "ClearLogsButton");
  key(Qt::Key_Right);  // after the last button: nothing
  EXPECT_EQ(focused(), "ClearLogsButton");
  key(Qt::Key_Return);
  // List, title and status already show the cleared log after the key press alone; the test
  // advances no clock for a refresh.
  EXPECT_TRUE(page->shownLines().isEmpty());
  EXPECT_TRUE(page->titleText().contains("(0 total)"));
  EXPECT_TRUE(page->statusText().startsWith("Showing 0 log entries"));
  // Reporting is still on from above, so the outcome here is decided by the empty log.
  EXPECT_EQ(page->sendLogsToServer(), LogSendOutcome::empty);
  EXPECT_EQ(context().messageBar().text(), "The log is empty: nothing was sent");
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().routes().size(), 1u);
}

TEST(DebugLogTextTest, ReportCapKeepsTheNewestWholeLinesAndColours) {
  QStringList lines;
  // Each line is 5 digits, a space and 20 letters: 26 bytes, or 27 with its line feed. 2,427 of
  // them make 65,528 bytes; one more would pass the cap of 65,536. That is why the lower bound
  // below can be as tight as 30 bytes.
  for (int i = 0; i < 10000; ++i) lines << QString("%1 %2").arg(i, 5, 10, QChar('0')).arg(QString(20, 'x'));
  const QString text = DebugLogViewer::newestText(lines);
  EXPECT_LE(text.toUtf8().size(), DebugLogViewer::kMaxReportBytes);
  EXPECT_GT(text.toUtf8().size(), DebugLogViewer::kMaxReportBytes - 30);
  EXPECT_TRUE(text.endsWith(lines.last()));
  EXPECT_TRUE(lines.contains(text.section('\n', 0, 0)));  // starts on a whole line
  // The character takes two bytes in UTF-8, so the line has 140,000 bytes, and the tail that is
  // kept is 32,768 characters, exactly the cap.
  EXPECT_EQ(DebugLogViewer::newestText({QString(70000, QChar(0xe9))}).toUtf8().size(), 65536);
  EXPECT_EQ(DebugLogViewer::newestText({}), "");

  // The first text holds both "Warning" and "error" and gets the error colour, so the order of the
  // rules matters as well as the words.
  const std::pair<const char*, QColor> colours[] = {
      {"Warning: an error", QColor(0xf4, 0x43, 0x36)}, {"a warning", QColor(0xff, 0xeb, 0x3b)},
      {"EPG loaded", QColor(0x81, 0xd4, 0xfa)},        {"load took 12 ms", QColor(0x4c, 0xaf, 0x50)},
      {"plain", QColor(Qt::white)}};
  for (const auto& [line, colour] : colours) EXPECT_EQ(DebugLogViewer::lineColor(line), colour) << line;
}

TEST(EpgCoverageModelTest, UpdateRuleBaselinesAndFigures) {
  EpgCoverageModel model(EpgCoverageModel::CoverageSource{});
  // A drop of 25 points triggers (80 to 55) and one of 24 does not (80 to 56). A provider with a
  // baseline but no current figure counts as 0, so 30 to nothing triggers; without a baseline
  // there is no drop to measure.
  struct Case {
    QMap<QString, double> baselines;
    QMap<QString, double> current;
    bool recommend;
  } cases[] = {
      {{{"P", 80}}, {{"P", 55}}, true}, {{{"P", 80}}, {{"P", 56}}, false}, {{{"P", 0}}, {{"P", 0}}, false},
      {{{"P", 30}}, {}, true},          {{}, {{"P", 10}}, false},
  };
  for (const Case& c : cases) {
    model.setFiguresForTesting(c.baselines, c.current);
    EXPECT_EQ(model.shouldTriggerEpgUpdate(), c.recommend) << c.baselines.value("P") << " vs " << c.current.value("P");
  }

  // Discards the figures the last case left behind, so the next call sets the baselines afresh.
  model.resetCoverageBaseline();
  model.applyCoverage({{"A", 200, 150}, {"B", 3, 0}});
  EXPECT_DOUBLE_EQ(model.providerCurrentCoverage().value("A"), 75.0);
  EXPECT_EQ(model.providerCoverageBaselines().keys(), QStringList{"A"});  // only a positive coverage is a baseline
  EXPECT_EQ(model.totalChannels(), 203);
  EXPECT_EQ(model.channelsWithEpg(), 150);
  // The overall figure is counted over channels, 150 of 203 or about 73.9%, and is not the mean of
  // 75% and 0%.
  EXPECT_DOUBLE_EQ(model.currentCoverage(), EpgCoverageModel::percentOf(150, 203));
  EXPECT_DOUBLE_EQ(model.overallBaseline(), model.currentCoverage());
  const QMap<QString, double> before = model.providerCoverageBaselines();

  model.applyCoverage({{"A", 200, 100}, {"B", 3, 3}});  // A drops 25 points below its baseline
  // A's baseline stays at 75 when its coverage falls to 50; a baseline that followed it down would
  // hide the drop. B gets its first baseline now that its coverage is positive.
  EXPECT_DOUBLE_EQ(model.providerCoverageBaselines().value("A"), 75.0);
  EXPECT_DOUBLE_EQ(model.providerCoverageBaselines().value("B"), 100.0);
  EXPECT_TRUE(model.shouldTriggerEpgUpdate());
  EXPECT_EQ(model.coverageStatus(), "EPG Coverage Dropped");

  model.resetCoverageBaseline();
  EXPECT_FALSE(model.shouldTriggerEpgUpdate());
  EXPECT_EQ(before.value("A"), 75.0);  // a copy handed out before keeps its values
  // Compares the keys as a list, so their order is checked too; the coverage page prints its
  // report lines in this order.
  QStringList keys;
  for (const auto& [k, v] : model.getCoverageReport()) keys << k;
  EXPECT_EQ(keys, (QStringList{"overallBaseline", "currentCoverage", "coverageDrop", "totalChannels", "channelsWithEpg",
                               "activeProviders", "providerBaselines", "providerCurrentCoverage",
                               "providerTotalChannels", "providerChannelsWithEpg", "providerEpgCacheAge", "lastCheck",
                               "needsUpdate", "isChecking", "isUpdating", "status"}));
  EXPECT_EQ(model.getCoverageReport()[0].second.toDouble(), 0.0);
}

// The cache time of a provider is the guide store's last write, for providers
// with guide data only; a check that finds no write time clears them again.
TEST(EpgCoverageModelTest, GuideCacheTimesFollowTheGuideStoresWrite) {
  using Dto = catalog::EpgCoverageSummaryDto;
  using Answer = catalog::CatalogResult<QList<Dto>>;
  const QDateTime written = QDateTime::fromSecsSinceEpoch(1700000000);
  // The second source captures this variable by reference, so the reset further down changes what
  // the next check is told.
  std::optional<QDateTime> guideTime = written;
  EpgCoverageModel model([] { return toolkit::Future<Answer>::ready(Answer::of({{"A", 10, 4}, {"B", 5, 0}})); },
                         [&] { return toolkit::Future<std::optional<QDateTime>>::ready(guideTime); });
  auto check = model.checkCoverage();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return check.isReady(); }, 5000));
  EXPECT_TRUE(check.value());
  EXPECT_EQ(model.providerEpgCacheAge(), (QMap<QString, QDateTime>{{"A", written}}));
  EXPECT_EQ(model.providerTotalChannels().value("B"), 5);

  guideTime.reset();
  check = model.checkCoverage();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return check.isReady(); }, 5000));
  EXPECT_TRUE(model.providerEpgCacheAge().isEmpty());

  // A source that fails still completes the check, with false as its value, and the checking flag
  // is down afterwards.
  EpgCoverageModel failing([] { return toolkit::Future<Answer>::ready(Answer::failure("HTTP 500")); },
                           [&] { return toolkit::Future<std::optional<QDateTime>>::ready(written); });
  check = failing.checkCoverage();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return check.isReady(); }, 5000));
  EXPECT_FALSE(check.value());
  EXPECT_TRUE(failing.providerEpgCacheAge().isEmpty());
  EXPECT_FALSE(failing.isChecking());
}

TEST(EpgCoverageFormatTest, ValuesTimesAndDurations) {
  const QDateTime now(QDate(2026, 3, 10), QTime(12, 0, 0));
  using P = EpgCoverageDebugPage;
  // From 10 upwards one decimal is shown, below that two.
  EXPECT_EQ(P::formatReportValue(12.345, now), "12.3");
  EXPECT_EQ(P::formatReportValue(9.876, now), "9.88");
  EXPECT_EQ(P::formatReportValue(std::numeric_limits<double>::infinity(), now), "Infinity");
  EXPECT_EQ(P::formatReportValue(-std::numeric_limits<double>::infinity(), now), "-Infinity");
  EXPECT_EQ(P::formatReportValue(std::nan(""), now), "NaN");
  EXPECT_EQ(P::formatReportValue(qint64{42}, now), "42");
  EXPECT_EQ(P::formatReportValue(true, now), "true");
  EXPECT_EQ(P::formatReportValue(QVariant(), now), "\u2014");
  EXPECT_EQ(P::formatReportValue(QString("ok"), now), "ok");
  EXPECT_EQ(P::formatReportValue(QVariantMap{{"a", 1}}, now), "{a: 1}");
  // The cases sit on the limits between units: 59 minutes is the last value in minutes and 3,600 s
  // the first in hours. 400 days give 400 / 365 = 1 year, and a negative age lies in the future.
  struct Case {
    qint64 secondsAgo;
    const char* text;
  } times[] = {{30, "Just now"},        {60, "1 minute ago"},     {59 * 60, "59 minutes ago"},
               {3600, "1 hour ago"},    {86400 * 2, "2 days ago"}, {86400 * 7, "1 week ago"},
               {86400 * 30, "1 month ago"}, {86400 * 400, "1 year ago"}, {-7200, "in 2 hours"}};
  for (const Case& c : times) {
    const QDateTime t = now.addSecs(-c.secondsAgo);
    // The absolute part is built with the page's own function, so the case holds in any time zone;
    // its format is checked on its own below.
    EXPECT_EQ(P::formatRelativeTime(t, now), QString(c.text) + " (" + P::formatAbsoluteTimestamp(t) + ")") << c.secondsAgo;
  }
  EXPECT_EQ(P::formatAbsoluteTimestamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6))), "2026-03-04 05:06");
  EXPECT_EQ(P::formatUnit(0, "day", false), "1 day ago");
  EXPECT_EQ(P::formatDuration(45000), "45s");
  EXPECT_EQ(P::formatDuration(5 * 60000), "5m");
  EXPECT_EQ(P::formatDuration(2 * 3600000), "2h");
  EXPECT_EQ(P::formatDuration(2 * 3600000 + 15 * 60000), "2h 15m");
}

TEST_F(DebugPagesTest, CoveragePageKeysAndActions) {
  int syncs = 0;
  // The injected sync only counts its calls and answers at once, so the page does not fall back to
  // the catalog refresh.
  auto* page = new EpgCoverageDebugPage(context(), [&] {
    ++syncs;
    return toolkit::Future<bool>::ready(true);
  });
  navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kEpgCoverageDebugRoute});
  settle();
  // The page is not touched directly: the model's change has to reach it through its listener. 1
  // of 4 channels gives 25.0.
  context().service<EpgCoverageModel>().applyCoverage({{"A", 4, 1}});
  settle();
  EXPECT_TRUE(page->reportLines().contains("currentCoverage: 25.0"));
  EXPECT_TRUE(page->reportLines().contains("totalChannels: 4"));
  EXPECT_EQ(page->focusedButton(), -1);
  // Down scrolls until the end, then reaches the buttons.
  for (int i = 0; i < 40 && page->focusedButton() < 0; ++i) key(Qt::Key_Down);
  EXPECT_EQ(focused(), "ForceUpdateButton");
  key(Qt::Key_Left);
  EXPECT_EQ(page->focusedButton(), 0);
  // Three presses for two possible steps: the last one must leave the focus on the third button.
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "RefreshCoverageButton");
  key(Qt::Key_Left);
  key(Qt::Key_Return);  // reset baselines
  EXPECT_TRUE(context().service<EpgCoverageModel>().providerCoverageBaselines().isEmpty());
  key(Qt::Key_Up);
  EXPECT_EQ(page->focusedButton(), -1);
  EXPECT_EQ(focused(), "EpgCoverageDebugPage");
  // The limit of 40 presses makes a page that never reaches its buttons fail at a later check
  // instead of looping forever.
  for (int i = 0; i < 40 && page->focusedButton() < 0; ++i) key(Qt::Key_Down);
  key(Qt::Key_Escape);  // back leaves the buttons first
  EXPECT_EQ(page->focusedButton(), -1);
  // Coming down from the page enters the row at its first button, so Return runs the forced
  // update.
  for (int i = 0; i < 40 && page->focusedButton() < 0; ++i) key(Qt::Key_Down);
  key(Qt::Key_Return);  // force update: starts a sync and closes the page
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(navigator().routes().size(), 1u);
}

}  // namespace
}  // namespace app
