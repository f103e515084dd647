// The live TV history dialog: the archive window, the cap and the time texts
// on values; on a test window, keys through the FocusManager over recording
// ports: the first row takes the focus, Up/Down stop at the ends, select
// sets the navigation and playback state, closes once and seeks once.
#include "dialogs/live_tv_history_dialog.h"

#include <gtest/gtest.h>

#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/clock_convention.h"

namespace app {
namespace {

using catalog::EpgEventDto;
using catalog::EpgProg;

// Times are given in seconds since the epoch so that the tests can write them as offsets from one
// `now`; the fields not set here keep their defaults.
EpgEventDto event(qint64 start, qint64 end, const QString& title) {
  EpgEventDto e;
  e.start = QDateTime::fromSecsSinceEpoch(start);
  e.end = QDateTime::fromSecsSinceEpoch(end);
  e.title = title;
  return e;
}

// Checks both edges of the window: a programme must end after the archive start and begin before
// now. The one ending exactly at the archive start and the one starting exactly now are dropped,
// while one that merely overlaps an edge is kept whole.
TEST(LiveTvHistoryRulesTest, ArchiveWindowNewestFirstAndCapped) {
  const qint64 now = 1'800'000'000;
  const qint64 archiveStart = now - 2 * 86400;
  QList<EpgEventDto> events = {
      event(archiveStart - 3600, archiveStart, "ends at the archive start"),
      event(now, now + 1800, "starts now"),
      event(now - 600, now + 1200, "on air"),
      event(archiveStart - 60, archiveStart + 60, "ends inside"),
  };
  const QList<EpgProg> kept = LiveTVHistoryDialog::availablePrograms(events, archiveStart, now);
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0].t, "on air");
  EXPECT_EQ(kept[1].t, "ends inside");

  // 70 half-hour programmes back to back reach 35 hours into the past, well inside the 48-hour
  // window, so it is the cap alone that drops 50 to 69, the oldest twenty.
  QList<EpgEventDto> many;
  for (int i = 0; i < 70; ++i) many << event(now - (i + 1) * 1800, now - i * 1800, QString::number(i));
  const QList<EpgProg> capped = LiveTVHistoryDialog::availablePrograms(many, archiveStart, now);
  ASSERT_EQ(capped.size(), 50);
  EXPECT_EQ(capped.first().t, "0");
  EXPECT_EQ(capped.last().t, "49");
}

TEST(LiveTvHistoryRulesTest, TimeTexts) {
  // Pins the 24-hour clock while the test runs, so the expected texts don't depend on the
  // machine's settings.
  const app::testing::ClockConventionScope twentyFourHours(ClockConvention::hours24);
  const QDateTime now(QDate(2026, 5, 6), QTime(23, 30));
  auto prog = [](const QDateTime& start, const QDateTime& end) {
    EpgProg p;
    p.s = start.toSecsSinceEpoch();
    p.e = end.toSecsSinceEpoch();
    return p;
  };
  // Ended at 21:30, two hours before 23:30. Counting from its start at 20:00 would give three
  // hours, so "2h ago" shows that the age is taken from the end.
  const EpgProg evening = prog(QDateTime(QDate(2026, 5, 6), QTime(20, 0)), QDateTime(QDate(2026, 5, 6), QTime(21, 30)));
  EXPECT_EQ(LiveTVHistoryDialog::formatProgramTime(evening, now), "20:00 - 21:30");
  EXPECT_EQ(LiveTVHistoryDialog::timeAgoString(evening, now), "2h ago");
  // Ends 30 hours before now, at 17:30 on 5 May. That is past the 24-hour limit, so month/day and
  // start replace the range, and 30 hours count as one whole day.
  const EpgProg old = prog(QDateTime(QDate(2026, 5, 5), QTime(16, 5)), now.addSecs(-30 * 3600));
  EXPECT_EQ(LiveTVHistoryDialog::formatProgramTime(old, now), "5/5 16:05");
  EXPECT_EQ(LiveTVHistoryDialog::timeAgoString(old, now), "1d ago");
  EXPECT_EQ(LiveTVHistoryDialog::timeAgoString(prog(now.addSecs(-600), now.addSecs(-300)), now), "5m ago");
  EXPECT_EQ(LiveTVHistoryDialog::timeAgoString(prog(now.addSecs(-600), now.addSecs(900)), now), "On now");
}

// Runs the real dialog, navigator and focus handling on a test window. The ports answer at once
// from the fixture's members and record what they were asked, so a test can change `channel` or
// `events` before it calls `show()`.
class LiveTvHistoryDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.isActive());
    // The page below the dialog. It stays after the dialog closes, which is why the tests expect
    // exactly one route at the end.
    auto* root = new QWidget;
    new toolkit::FocusScope(root, "TestRoot");
    context().navigator().push(root, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    channel.name = "Catch-up One";
    channel.streamId = 5;
    channel.epgChannelId = "ch5";
    channel.tvArchive = 1;
    // Two days of archive; the dialog must turn this into a request window of 2.0 days.
    channel.tvArchiveDuration = 2;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Four one-hour shows end to end, shifted by ten minutes. Show 0 runs from now - 3000 s to now
    // + 600 s and is on air; Show 3 starts at now - 13800 s. All start before now and lie within
    // the two days, so four rows are expected.
    for (int i = 0; i < 4; ++i) events << event(now - (i + 1) * 3600 + 600, now - i * 3600 + 600, QString("Show %1").arg(i));
    // Reads `events` when it is called, not when it is set up, so a list replaced later in a test
    // is the one answered.
    ports.epgWindow = [this](const QString& id, const QDateTime& from, const QDateTime& to) {
      asked << id;
      windowDays = from.secsTo(to) / 86400.0;
      return toolkit::Future<catalog::CatalogResult<QList<EpgEventDto>>>::ready(
          catalog::CatalogResult<QList<EpgEventDto>>::answered(events, events.isEmpty()));
    };
    // Category "12" and list index 3 are looked for again in the navigation and playback state
    // after the jump.
    ports.locate = [](const QString& provider, const catalog::XChannel&) {
      return toolkit::Future<std::optional<catalog::ChannelLocation>>::ready(catalog::ChannelLocation{provider, "12", 3});
    };
    ports.providerDetails = [](const QString& name) -> std::optional<catalog::ProviderDetails> {
      catalog::ProviderDetails d;
      d.name = name;
      return d;
    };
    // Records the seek instead of playing anything, with the values that show which programme,
    // channel and provider were handed over.
    ports.seekToTimeshiftTime = [this](const QDateTime& time, const catalog::XChannel& c, const catalog::ProviderDetails& p) {
      seeks << std::make_tuple(time, c.streamId, p.name);
      return toolkit::Future<toolkit::Done>::ready({});
    };
  }
  toolkit::WindowContext& context() { return window.context(); }
  // Several passes, because an event handled in one pass may post another that the checks depend
  // on.
  void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  void key(int code) {
    window.tap(code);
    settle();
  }
  QString focused() {
    toolkit::FocusNode* node = context().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }
  // The callback counts and pops nothing, so the route checks in the tests prove that the dialog
  // leaves the navigator without the caller's help.
  LiveTVHistoryDialog* show() {
    // As the live sheet's: it only puts the focus back on its history button.
    toolkit::Route* route = LiveTVHistoryDialog::show(context(), channel, "Panel", [this] { ++closes; }, ports);
    route_ = route;
    settle();
    return dynamic_cast<LiveTVHistoryDialog*>(route->content());
  }

  toolkit::testing::UiTestWindow window;
  catalog::XChannel channel;
  QList<EpgEventDto> events;
  LiveTvHistoryPorts ports;
  QStringList asked;
  double windowDays = 0;
  QList<std::tuple<QDateTime, qint64, QString>> seeks;
  int closes = 0;
  QPointer<toolkit::Route> route_;
};

TEST_F(LiveTvHistoryDialogTest, KeysMoveAndSelectJumpsOnce) {
  LiveTVHistoryDialog* dialog = show();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(asked, QStringList{"ch5"});
  EXPECT_DOUBLE_EQ(windowDays, 2.0);
  ASSERT_EQ(dialog->programmes().size(), 4);
  EXPECT_EQ(dialog->programmes()[0].t, "Show 0");
  EXPECT_EQ(focused(), "ProgramRow0");
  key(Qt::Key_Up);
  EXPECT_EQ(focused(), "ProgramRow0");
  // Three presses reach the last of the four rows; the other two must leave the focus there.
  for (int i = 0; i < 5; ++i) key(Qt::Key_Down);
  EXPECT_EQ(focused(), "ProgramRow3");
  key(Qt::Key_Up);
  EXPECT_EQ(dialog->selectedIndex(), 2);
  // Read before the select key, because that key closes the dialog and the pointer must not be
  // used afterwards.
  const qint64 start = dialog->programmes()[2].s;
  key(Qt::Key_Return);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(seeks.isEmpty());  // the seek waits until the dialog is gone
  // The delayed seek runs on the window's clock, which the test moves by hand, so no real time has
  // to pass.
  window.clock().advance(toolkit::Millis(100));
  settle();
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_EQ(std::get<0>(seeks[0]).toSecsSinceEpoch(), start);
  EXPECT_EQ(std::get<1>(seeks[0]), 5);
  EXPECT_EQ(std::get<2>(seeks[0]), "Panel");
  // The provider comes from the `show` call, "12" and 3 from the `locate` port, and 5 from the
  // channel itself.
  Globals& g = globals(context());
  EXPECT_EQ(g.navigationService().currentProviderName(), "Panel");
  EXPECT_EQ(g.navigationService().currentCategoryIndex(), "12");
  EXPECT_EQ(g.navigationService().lastListType(), "tv");
  EXPECT_EQ(g.playbackService().channelListIndex, 3);
  EXPECT_EQ(g.playbackService().streamId, 5);
  EXPECT_EQ(g.currentStreamId, 5);
  EXPECT_EQ(context().navigator().routes().size(), 1u);
}

TEST_F(LiveTvHistoryDialogTest, ErrorAndEmptyViewsAndBack) {
  // Without a guide id there is nothing to ask for: the dialog must show its error without calling
  // `epgWindow`.
  channel.epgChannelId.clear();
  LiveTVHistoryDialog* dialog = show();
  EXPECT_EQ(dialog->errorText(), "No program history available for Catch-up One");
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(focused().startsWith("ProgramRow")) << focused().toStdString();
  // Back has to work even though there is no programme row to hold the focus.
  key(Qt::Key_Escape);
  EXPECT_EQ(closes, 1);

  channel.epgChannelId = "ch5";
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // Starts ten minutes after now and so falls outside the window. An empty result is not an error:
  // the text stays empty and loading ends.
  events = {event(now + 600, now + 1200, "later")};  // events, none in the window
  dialog = show();
  EXPECT_TRUE(dialog->errorText().isEmpty());
  EXPECT_TRUE(dialog->programmes().isEmpty());
  EXPECT_FALSE(dialog->isLoading());
  key(Qt::Key_Escape);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(context().navigator().routes().size(), 1u) << "Back took the dialog away";
}

// Back on a programme row closes the dialog at once: the dialog goes, not
// only the focus behind it.
TEST_F(LiveTvHistoryDialogTest, BackOnARowClosesTheDialog) {
  show();
  ASSERT_EQ(focused(), "ProgramRow0");
  key(Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(context().navigator().routes().size(), 1u);
}

}  // namespace
}  // namespace app
