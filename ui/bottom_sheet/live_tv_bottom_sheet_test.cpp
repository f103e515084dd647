// The live sheet in the real home shell on a fake clock, driven by keys
// through the window's FocusManager, with the playback ports recorded.
#include "bottom_sheet/live_tv_bottom_sheet.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "bottom_sheet/bottom_sheet_factory.h"
#include "bottom_sheet/favorite_channels.h"
#include "bottom_sheet/sheet_control.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "catalog/catalog_window.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "overlay/toast_overlay.h"
#include "services/buffering_indicator_model.h"
#include "support/event_loop_wait.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

// The archive flag follows the day count, so 0 days gives a channel without catch-up and 7 days
// one with a week of it. Name and guide id are both built from the stream id, which lets a test
// tell from a text which channel it came from.
catalog::XChannel makeChannel(int64_t id, int64_t archiveDays) {
  catalog::XChannel c;
  c.streamId = id;
  c.name = QString("Channel %1").arg(id);
  c.epgChannelId = QString("ch%1.epg").arg(id);
  c.tvArchive = archiveDays > 0 ? 1 : 0;
  c.tvArchiveDuration = archiveDays;
  return c;
}

// The port lambdas capture the fixture and read its members when called, so a test sets the scene
// by changing `history` or `behind` and then opening the sheet; `launched` and `seeks` collect
// what the sheet asked for in return.
class LiveSheet : public testing::ShellFixture {
 protected:
  void SetUp() override {
    screens.bottomSheet = BottomSheetFactory::create;
    screens.bottomSheetKey = BottomSheetFactory::keyFor;
    ShellFixture::SetUp();
    // The preferences live in the fixture's own temporary directory, so nothing saved by one test
    // is found by the next.
    globals(context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    globals(context()).setCurrentProviderName("Provider A");
    SheetPlaybackPorts& p = ports();
    // Returns a copy of the member as it is at the call, so a test that replaces `history` must do
    // so before it opens the sheet.
    p.channelHistory = [this] { return history; };
    p.launchChannel = [this](const ChannelLaunch& c) {
      launched << c.channel.streamId;
      return toolkit::Future<toolkit::Done>::ready({});
    };
    // Zero counts as timeshift here, at a distance of zero seconds; -1 alone stands for live. The
    // position port below clamps that -1 to 0, so the sheet gets no negative distance.
    p.isInTimeshiftMode = [this] { return behind >= 0; };
    p.timeshiftPositionSeconds = [this] { return std::max<int64_t>(behind, 0); };
    // Mirrors the 30 second threshold that the card tests probe: 29 gives "LIVE", 30 gives "-30s".
    // Toasts that name the place reached get their text from here too.
    p.timeshiftPositionString = [this] {
      return behind < 30 ? QStringLiteral("LIVE") : QString("-%1s").arg(behind);
    };
    // Records the target and completes at once, but leaves `behind` alone. After a seek the sheet
    // therefore still sees the same timeshift state as before it.
    p.seekToTimeshiftTime = [this](int64_t target, const catalog::XChannel&) {
      seeks.push_back(target);
      return toolkit::Future<toolkit::Done>::ready({});
    };
    // The programme spans 60 s on both sides of the time asked for, so that time lies inside it
    // whatever the fake clock says. The channel's name in the title shows which channel the sheet
    // asked about.
    p.programAt = [](const catalog::XChannel& c, int64_t at) {
      catalog::EpgProg prog;
      prog.t = c.name + " News";
      prog.s = at - 60;
      prog.e = at + 60;
      return toolkit::Future<std::optional<catalog::EpgProg>>::ready(prog);
    };
    // Two channels with a week of archive, the second of them playing. The strip then holds one
    // card, Channel 1, which is why many tests start with the focus on HistoryItem_0.
    history = {{"Provider A", "1", 1, makeChannel(1, 7)}, {"Provider A", "1", 2, makeChannel(2, 7)}};
    play(2);
  }

  SheetPlaybackPorts& ports() { return sheetPlaybackPorts(context()); }

  // A live channel playing, as the launch leaves the globals.
  void play(int64_t id) {
    // The stream record carries no archive fields. Catch-up has to come from the history entry
    // with the same id, so a test that wants an archive sets it there.
    catalog::XStream stream;
    stream.streamId = QString::number(id);
    stream.streamType = "live";
    stream.name = QString("Channel %1").arg(id);
    globals(context()).currentStream = stream;
    globals(context()).playbackService().url = "http://127.0.0.1/live/1/" + stream.streamId;
    globals(context()).playbackService().isLiveStream = true;
    playback.play(globals(context()).playbackService().url, true);
  }

  // Null when no sheet is open or when the open one is of another type, so tests assert on it
  // before they go on to use it.
  LiveTVBottomSheet* sheet() { return qobject_cast<LiveTVBottomSheet*>(shell->sheetWidget()); }
  void open(bool full) {
    shell->openBottomSheet(full);
    settle();
    // This millisecond counts towards the sheet's closing time, which matters to the tests that
    // measure it.
    advance(1);
  }
  void close() {
    shell->closeBottomSheet();
    settle();
  }
  void press(int code) {
    // Sends the press to the focused widget, or to the window's root when nothing has the focus.
    // Without a matching release the key stays held, and the repeat then runs as the test advances
    // the clock.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window->root();
    QTest::keyPress(target, static_cast<Qt::Key>(code));
    settle();
  }
  void release(int code) {
    // The target is looked up anew instead of being kept from the press, because a held arrow
    // moves the focus and the card that took the press may be gone by now.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window->root();
    QTest::keyRelease(target, static_cast<Qt::Key>(code));
    settle();
  }
  QStringList toasts() { return context().toasts().texts(); }

  QTemporaryDir dir;
  QList<catalog::XChannelHistory> history;
  QList<int64_t> launched;
  std::vector<int64_t> seeks;
  int64_t behind = -1;  // seconds behind live; -1: not in timeshift
};

TEST_F(LiveSheet, DownOpensTheFullSheetOverThePlayingChannelAndItsRowsTakeTheArrows) {
  // Marks playback as running, which brings the stop button into the row; the list of seven
  // controls expected below depends on it.
  host.client()->isStoppedNotifier.setValue(false);
  key(Qt::Key_Down);
  advance(1);
  ASSERT_TRUE(shell->bsState().isOpen());
  ASSERT_TRUE(shell->bsState().fullSize());
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(shell->sheetWidget()->property("shellSheetKey").toString(), "live_tv_bs_2");
  // The channel of the current record, with the history's archive fields.
  ASSERT_TRUE(sheet()->channel().has_value());
  EXPECT_EQ(sheet()->channel()->name, "Channel 2");
  EXPECT_TRUE(sheet()->channel()->hasCatchUp());
  EXPECT_EQ(sheet()->programmeText(), "Channel 2 News");
  EXPECT_EQ(sheet()->transportControls(),
            QStringList({"LiveTV_MenuButton", "LiveTV_RewindButton", "LiveTV_PlayPauseButton", "LiveTV_StopButton",
                         "LiveTV_FastForwardButton", "LiveTV_LiveIcon", "LiveTV_HistoryIcon"}));
  EXPECT_EQ(sheet()->historyLabels(), QStringList({"Channel 1"}));
  // The sheet takes its own height: top, strip and action row.
  EXPECT_EQ(shell->sheetWidget()->geometry().bottom(), shell->rect().bottom());
  // The bound is 45% of the shell's height plus 100 pixels: for a shell 1000 high the sheet must
  // stay under 550.
  EXPECT_LT(shell->sheetWidget()->height(), shell->height() * 45 / 100 + 100);

  EXPECT_EQ(focused(), "HistoryItem_0");
  EXPECT_EQ(shell->focusArea(), "history");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "ActionItem_0");
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "ActionItem_1");
  // The shell keeps its own copy of the selection and of the focus area, so both are checked next
  // to the real focus to show that they move together.
  EXPECT_EQ(shell->actionsIndex(), 1);
  // Card 1 is not below the strip's one node: up goes to card 0.
  key(Qt::Key_Up);
  EXPECT_EQ(focused(), "HistoryItem_0");
  key(Qt::Key_Up);
  EXPECT_EQ(focused(), "LiveTV_MenuButton");
  // The transport row is no area of its own to the shell: leaving the strip upwards reports
  // "none", not a name for the buttons.
  EXPECT_EQ(shell->focusArea(), "none");
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "LiveTV_RewindButton");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "HistoryItem_0");
  // While playback is retried a banner says so, and the sheet stays on screen.
  context().service<BufferingIndicatorModel>().showReconnecting("Reconnecting to Channel 2");
  settle();
  EXPECT_EQ(sheet()->reconnectText(), "Reconnecting to Channel 2");
  EXPECT_EQ(shell->sheetWidget()->geometry().bottom(), shell->rect().bottom());
  // Select on the older channel closes the sheet and starts it.
  key(Qt::Key_Return);
  EXPECT_FALSE(shell->bsState().isOpen());
  // The id arrives through the launch port, so this shows that the card started its own channel
  // and not the one playing.
  EXPECT_EQ(launched, QList<int64_t>({1}));
}

TEST_F(LiveSheet, CardsAndTransportFollowTheChannelAndTheTimeshiftState) {
  struct Case {
    const char* name;
    int64_t archive;  // days; -1: no channel at all
    int64_t behind;
    QStringList cards;
    int transport;
  };
  // The cards that end the row whatever the channel or the timeshift state. Search stands first in
  // all six cases, and the cards between the two vary.
  const QStringList tail = {"Audio", "CC", "Multi-View", "Clear History", "Settings"};
  // 29, 30 and 31 seconds stand around the threshold. At 29 there is no position card; at 30
  // "-30s" appears but not yet "Go Live"; at 31 both are there. "Start of Show" and "Previous
  // Show" belong to live, and the forward and jump cards take their place in timeshift.
  const Case cases[] = {
      {"no archive", 0, -1, QStringList{"Search", "Favorite"} + tail, 2},
      {"archive, live", 7, -1,
       QStringList{"Search", "Rewind 30s", "Rewind 2m", "Start of Show", "Previous Show", "Favorite"} + tail, 6},
      {"29 s behind", 7, 29, QStringList{"Search", "Rewind 30s", "Rewind 2m", "Forward 30s", "Jump -25%", "Jump -75%",
                                         "Favorite"} + tail, 6},
      {"30 s behind", 7, 30, QStringList{"Search", "Rewind 30s", "Rewind 2m", "Forward 30s", "Jump -25%", "Jump -75%",
                                         "-30s", "Favorite"} + tail, 6},
      {"31 s behind", 7, 31, QStringList{"Search", "Rewind 30s", "Rewind 2m", "Forward 30s", "Jump -25%", "Jump -75%",
                                         "Go Live", "-31s", "Favorite"} + tail, 6},
      {"no channel", -1, -1, QStringList{"Search"} + tail, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    behind = c.behind;
    // Takes away both the history and the current stream, so that no channel is left to find. This
    // case must stay last, since nothing in the loop sets the stream again for a case after it.
    if (c.archive < 0) {
      history.clear();
      globals(context()).currentStream.reset();
    } else {
      // A single entry for channel 2, the one playing, with the case's archive days. The cards
      // thus depend on that channel's catch-up and on `behind`, not on other entries.
      history = {{"Provider A", "1", 1, makeChannel(2, c.archive)}};
    }
    open(false);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->actionLabels(), c.cards);
    // Stopped: no stop button.
    EXPECT_EQ(sheet()->transportControls().size(), c.transport);
    // The next case changes what the ports answer, so the sheet is closed here and built again
    // from the new state.
    close();
  }
}

TEST_F(LiveSheet, TimeshiftNamesTheProgrammePlayedBackOnceTheGuideAnswers) {
  // The port's lambda shares ownership of the promises, so they outlive this function's locals for
  // as long as the port is set. `asked` is just a shorter name for the same vector.
  auto asked_ = std::make_shared<std::vector<toolkit::Promise<QString>>>();
  auto& asked = *asked_;
  ports().timeshiftTime = [this]() -> std::optional<int64_t> {
    if (behind < 0) return std::nullopt;
    // Wall-clock seconds on the fake clock less the distance: with `behind` at 600 the time played
    // back is ten minutes ago.
    return context().clock().epochMillis() / 1000 - behind;
  };
  // Leaves the future open, so the test can look at the sheet between the question and the answer.
  ports().currentProgramInfo = [asked_](const catalog::XChannel&) {
    asked_->emplace_back();
    return asked_->back().future();
  };
  behind = 600;
  open(true);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(sheet()->playbackProgrammeText(), "");
  // Completes the latest request. Should the sheet have asked more than once while opening, an
  // earlier promise could belong to a question it has since replaced.
  asked.back().complete("Evening News (40%)");
  settle();
  EXPECT_EQ(sheet()->playbackProgrammeText(), "Evening News (40%)");
  close();

  // At live nothing is asked and the line is gone.
  behind = -1;
  // Drops the promises of the first opening, so that an empty vector afterwards speaks for the
  // second opening alone.
  asked.clear();
  open(true);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(sheet()->playbackProgrammeText(), "");
}

TEST_F(LiveSheet, AStepToACardScrollsInTwoHundredMillisecondsAndAHeldArrowJumps) {
  // Thirty more entries go in front, with Channel 1 and the playing Channel 2 staying at the end.
  // That makes the strip long enough for cards 18 and 19 to be centred without reaching its end.
  for (int i = 3; i <= 32; ++i) history.prepend({"Provider A", "1", i, makeChannel(i, 0)});
  // Scrolls take time just for this test; the others expect the final offset straight after a key.
  // It is switched off again at the end.
  context().animations().setEnabled(true);
  open(true);
  ASSERT_EQ(focused(), "HistoryItem_0");
  // The offset that centres a card: cards start 91 pixels apart, 45.5 is half of that, and the
  // result is rounded to a whole pixel. In a sheet 800 wide, card 19 gives 1729 - 400 + 45.5 =
  // 1374.5, so 1375. Nothing is clamped here, so the formula does not hold for cards near the
  // strip's ends.
  auto offset = [this](int card) { return double(std::lround(card * 91 - sheet()->width() / 2.0 + 45.5)); };
  press(Qt::Key_Right);
  // The press moves to card 1. Of the 17 ticks that follow the 300 ms delay, 16 move by one, to
  // card 17, and the last by two, to card 19.
  advance(300 + 8 * 17);  // held: the repeat reaches card 19, each step jumping
  ASSERT_EQ(sheet()->selectedHistoryIndex(), 19);
  EXPECT_DOUBLE_EQ(sheet()->historyScrollOffset(), offset(19));
  release(Qt::Key_Right);
  // A short press and release, with no time for the repeat to begin, is a plain step and so takes
  // the animated scroll.
  press(Qt::Key_Left);
  release(Qt::Key_Left);
  ASSERT_EQ(sheet()->selectedHistoryIndex(), 18);
  // Halfway through the 200 ms the offset must lie strictly between the two cards' positions, 91
  // pixels apart. The next 110 ms bring the total to 210, just past the end.
  advance(100);
  EXPECT_LT(sheet()->historyScrollOffset(), offset(19));
  EXPECT_GT(sheet()->historyScrollOffset(), offset(18));
  advance(110);
  EXPECT_DOUBLE_EQ(sheet()->historyScrollOffset(), offset(18));
  context().animations().setEnabled(false);
}

TEST_F(LiveSheet, HeldArrowsRepeatOnTheWindowsClockAndOnlyInTheFullSheet) {
  for (int i = 3; i <= 52; ++i) history.prepend({"Provider A", "1", i, makeChannel(i, 0)});
  open(true);
  // The history has 52 entries by now but the strip stops at 50 cards, so the last index is 49.
  ASSERT_EQ(sheet()->historyLabels().size(), 50);
  ASSERT_EQ(focused(), "HistoryItem_0");
  press(Qt::Key_Right);
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 1);
  advance(300);
  // The delay's end brings no step of its own: at 300 ms the selection is still where the press
  // put it, and the first repeat comes one 8 ms tick later.
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 1);
  advance(8);
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 2);
  advance(8 * 15);  // counts 1..15: steps of 1
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 17);
  advance(8);  // count 16: a step of 2
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 19);
  advance(8 * 14);  // counts 17..30: steps of 2
  // Fourteen ticks of two cards are 28, which leads from 19 to 47.
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 19 + 28);
  advance(8);  // count 31: a step of 3, stopped at the last card
  // From 47 a step of three would land on 50, one past the end, so it is cut to 49.
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 49);
  release(Qt::Key_Right);
  advance(100);
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 49);  // stopped at the last card
  EXPECT_EQ(focused(), "HistoryItem_49");
  EXPECT_GT(sheet()->historyScrollOffset(), 0);
  close();

  // The compact sheet moves one card only.
  open(false);
  // The card is focused directly through its node, found by debug label, because the compact sheet
  // has no history strip to walk down from.
  for (auto* node : sheet()->findChildren<toolkit::FocusNode*>()) {
    if (node->debugLabel() == "ActionItem_0") node->requestFocus();
  }
  settle();
  ASSERT_EQ(focused(), "ActionItem_0");
  press(Qt::Key_Right);
  // In the full sheet a second would hold some 87 repeats; here the index must stay at 1. The hold
  // also has to remain below the compact sheet's two second closing time, or `sheet()` would be
  // null in the check after it.
  advance(1000);
  release(Qt::Key_Right);
  EXPECT_EQ(sheet()->selectedActionIndex(), 1);
}

TEST_F(LiveSheet, TheStripBuildsOnlyTheCardsInViewAndAMarginAsItScrolls) {
  for (int i = 3; i <= 52; ++i) history.prepend({"Provider A", "1", i, makeChannel(i, 0)});
  open(true);
  ASSERT_EQ(sheet()->historyLabels().size(), 50);
  ASSERT_EQ(focused(), "HistoryItem_0");
  const auto expectBuiltAroundView = [this](const char* where) {
    SCOPED_TRACE(where);
    // Widgets released with deleteLater stay children of the sheet until their delete event runs.
    // Running those events here keeps cards already given up out of the count below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int left = int(sheet()->historyScrollOffset());
    const int first = left / 91;
    // The strip is 24 pixels narrower than the sheet, and the 1 gives its last visible pixel. At
    // offset 0 in a sheet 800 wide that is 775 / 91 = 8, so cards 0 to 8 are in view and up to
    // card 10 may be built.
    const int last = std::min(49, (left + sheet()->width() - 24 - 1) / 91);
    const QList<int> built = sheet()->builtHistoryCards();
    // Checked in both directions: no card in view may be missing, and no built card may lie more
    // than two outside it, unless it is the selected one, which is kept so the focus has a widget
    // to stay on.
    for (int i = first; i <= last; ++i) EXPECT_TRUE(built.contains(i)) << "card " << i << " is in view";
    for (int i : built) {
      EXPECT_TRUE((i >= first - 2 && i <= last + 2) || i == sheet()->selectedHistoryIndex())
          << "card " << i << " is built outside the view " << first << ".." << last;
    }
    // The widgets are the built cards, no more.
    int widgets = 0;
    for (auto* card : sheet()->findChildren<sheet::SheetControl*>()) {
      // Asks whether the card is hidden relative to the sheet, so a card that was put away but
      // still exists does not count as built.
      if (card->objectName().startsWith("HistoryItem_") && card->isVisibleTo(sheet())) ++widgets;
    }
    EXPECT_EQ(widgets, built.size());
    EXPECT_LT(built.size(), 20);
  };
  expectBuiltAroundView("opened");
  EXPECT_TRUE(sheet()->builtHistoryCards().contains(0));

  press(Qt::Key_Right);
  // 32 ticks are enough for the last card: 16 single steps reach 17, 15 double steps reach 47, and
  // the next is cut to 49. The other eight press against the end and must change nothing.
  advance(300 + 8 * 40);
  release(Qt::Key_Right);
  ASSERT_EQ(sheet()->selectedHistoryIndex(), 49);
  ASSERT_EQ(focused(), "HistoryItem_49");
  expectBuiltAroundView("held to the last card");
  EXPECT_FALSE(sheet()->builtHistoryCards().contains(0));

  // Down to the actions and up again: the strip's first card, scrolled out
  // and released, is built again to take the focus.
  key(Qt::Key_Down);
  ASSERT_EQ(focused(), "ActionItem_0");
  key(Qt::Key_Up);
  EXPECT_EQ(focused(), "HistoryItem_0");
  EXPECT_EQ(sheet()->selectedHistoryIndex(), 0);
  EXPECT_DOUBLE_EQ(sheet()->historyScrollOffset(), 0);
  expectBuiltAroundView("back at the first card");

  // A rebuilt card starts its own channel.
  press(Qt::Key_Right);
  release(Qt::Key_Right);
  ASSERT_EQ(focused(), "HistoryItem_1");
  key(Qt::Key_Return);
  // The expected id comes from the same history through `shownHistory`, so the test does not lay
  // down the order in which the strip lists channels.
  EXPECT_EQ(launched, QList<int64_t>({sheet::shownHistory(history)[1].channel.streamId}));
}

TEST_F(LiveSheet, TheChannelNameTakesTheWidthItHas) {
  struct Case {
    QString name;
    bool whole;
  };
  // One name that must fit whole and one of 200 wide letters that cannot fit, so both the plain
  // and the elided outcome are seen.
  const Case cases[] = {{"A Channel With Quite A Long Name HD", true}, {QString(200, QChar('W')), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    catalog::XChannel channel = makeChannel(2, 7);
    channel.name = c.name;
    history = {{"Provider A", "1", 1, channel}};
    open(false);
    ASSERT_NE(sheet(), nullptr);
    // Beside seven transport buttons and the logo, the rest of the row.
    EXPECT_GT(sheet()->channelNameWidth(), sheet()->width() - 7 * 50 - 70 - 60);
    const QString shown = sheet()->shownChannelName();
    if (c.whole) {
      EXPECT_EQ(shown, c.name);
    } else {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      // Over 20 characters must survive, so a name shrunk to a stub with an ellipsis does not pass
      // as elided.
      EXPECT_GT(shown.size(), 20);
    }
    close();
  }
}

TEST_F(LiveSheet, TransportArrowsWalkTheShownButtonsAndSelectActs) {
  QList<int> rewinds;
  int forwards = 0;
  ports().rewindTimeshift = [&](int seconds, const catalog::XChannel&) {
    rewinds << seconds;
    return toolkit::Future<toolkit::Done>::ready({});
  };
  ports().fastForwardTimeshift = [&](const catalog::XChannel&) {
    ++forwards;
    return toolkit::Future<toolkit::Done>::ready({});
  };
  // Reduces the host's recorded calls to their method names, so a check does not depend on
  // arguments.
  const auto hostCalls = [this] {
    QStringList out;
    for (const auto& call : host.calls) out << QString::fromStdString(call.method);
    return out;
  };
  struct Case {
    const char* name;
    int64_t archive;
    bool stopped;
    QStringList walk;  // Right from the menu button, to where it stops
  };
  const Case cases[] = {
      {"archive, playing", 7, false,
       {"LiveTV_MenuButton", "LiveTV_RewindButton", "LiveTV_PlayPauseButton", "LiveTV_StopButton",
        "LiveTV_FastForwardButton", "LiveTV_LiveIcon", "LiveTV_HistoryIcon"}},
      {"archive, stopped", 7, true,
       {"LiveTV_MenuButton", "LiveTV_RewindButton", "LiveTV_PlayPauseButton", "LiveTV_FastForwardButton",
        "LiveTV_LiveIcon", "LiveTV_HistoryIcon"}},
      {"no archive, playing", 0, false, {"LiveTV_MenuButton", "LiveTV_PlayPauseButton", "LiveTV_StopButton"}},
      {"no archive, stopped", 0, true, {"LiveTV_MenuButton", "LiveTV_PlayPauseButton"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history = {{"Provider A", "1", 1, makeChannel(1, c.archive)}, {"Provider A", "1", 2, makeChannel(2, c.archive)}};
    // Set before the sheet opens, because the stop button's place in the walk depends on it.
    host.client()->isStoppedNotifier.setValue(c.stopped);
    open(true);
    ASSERT_EQ(focused(), "HistoryItem_0");
    key(Qt::Key_Up);
    ASSERT_EQ(focused(), "LiveTV_MenuButton");
    QStringList right{focused()};
    // Seven buttons take six moves, so eight presses go past the end of the longest row. A press
    // that leaves the focus alone adds nothing, while a row that wrapped round would add the menu
    // button again and fail.
    for (int i = 0; i < 8; ++i) {
      key(Qt::Key_Right);
      if (focused() != right.last()) right << focused();
    }
    EXPECT_EQ(right, c.walk);
    QStringList left{focused()};
    for (int i = 0; i < 8; ++i) {
      key(Qt::Key_Left);
      if (focused() != left.last()) left << focused();
    }
    // The way back is recorded from the right end, so it is reversed before it is compared with
    // the same list.
    std::reverse(left.begin(), left.end());
    EXPECT_EQ(left, c.walk) << "left walks the same buttons back";
    close();
  }

  // Select on the archive's steps and on stop reaches the ports and the host.
  history = {{"Provider A", "1", 1, makeChannel(1, 7)}, {"Provider A", "1", 2, makeChannel(2, 7)}};
  // The last case left playback stopped and the channels without an archive; both are put back so
  // that the whole row is there for the key counts below.
  host.client()->isStoppedNotifier.setValue(false);
  open(true);
  key(Qt::Key_Up);
  key(Qt::Key_Right);
  ASSERT_EQ(focused(), "LiveTV_RewindButton");
  key(Qt::Key_Return);
  EXPECT_EQ(rewinds, QList<int>({30}));
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  ASSERT_EQ(focused(), "LiveTV_StopButton");
  // Cleared just before Select, so a "stop" found afterwards can come from this press alone.
  host.calls.clear();
  key(Qt::Key_Return);
  EXPECT_TRUE(hostCalls().contains("stop")) << hostCalls().join(",").toStdString();
  close();
  // Playback is marked as running again after the stop. The four Right presses to fast forward
  // count the stop button as one of the places passed.
  host.client()->isStoppedNotifier.setValue(false);
  open(true);
  key(Qt::Key_Up);
  for (int i = 0; i < 4; ++i) key(Qt::Key_Right);
  ASSERT_EQ(focused(), "LiveTV_FastForwardButton");
  key(Qt::Key_Return);
  EXPECT_EQ(forwards, 1);
  close();

  // Opened by a pause, the sheet starts on play/pause, not on the strip.
  shell->openBottomSheet(false, false, true);
  settle();
  advance(1);
  EXPECT_EQ(focused(), "LiveTV_PlayPauseButton");
}

// Rewinds pressed faster than their toasts' turn come: each names the place
// its own step reached, the last one the sum of all four.
TEST_F(LiveSheet, QuickRewindsEachToastThePlaceTheirStepReached) {
  // Unlike the fixture's ports, this one moves the position: from live, -1 is first raised to 0,
  // so four steps reach 30, 60, 90 and 120.
  ports().rewindTimeshift = [this](int seconds, const catalog::XChannel&) {
    behind = std::max<int64_t>(behind, 0) + seconds;
    return toolkit::Future<toolkit::Done>::ready({});
  };
  host.client()->isStoppedNotifier.setValue(false);
  open(true);
  key(Qt::Key_Up);
  key(Qt::Key_Right);
  ASSERT_EQ(focused(), "LiveTV_RewindButton");
  // Four presses queued at once, as a busy program finds them: each is
  // handled before the toast of the one before it has had its turn.
  QWidget* button = QApplication::focusWidget();
  // Posted instead of sent, since `press` would deliver a key and settle before the next. The
  // queue takes ownership of the events, hence the `new`. Presses lie 100 ms apart with the
  // release 40 ms after: 1000, 1040, 1100, 1140 and so on.
  for (int i = 0; i < 4; ++i) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      auto* event = new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier);
      event->setTimestamp(1000 + 100 * i + (type == QEvent::KeyRelease ? 40 : 0));
      QCoreApplication::postEvent(button, event);
    }
  }
  settle();
  QStringList rewound;
  // Picks the rewind toasts out of the fixture's log in the order they were shown and cuts the
  // prefix off, leaving the text to compare.
  for (const QString& line : lines) {
    if (line.startsWith("showToastShort: Rewound")) rewound << line.mid(int(strlen("showToastShort: ")));
  }
  EXPECT_EQ(rewound, (QStringList{"Rewound 30s (-30s)", "Rewound 30s (-60s)", "Rewound 30s (-90s)",
                                  "Rewound 30s (-120s)"}));
}

TEST_F(LiveSheet, ClosesAfterTwoOrFifteenSecondsWithoutInput) {
  open(false);
  // With the millisecond spent in `open` this makes 1999 ms, one short of the two seconds; the
  // next two carry it over.
  advance(1998);
  EXPECT_TRUE(shell->bsState().isOpen());
  advance(2);
  EXPECT_FALSE(shell->bsState().isOpen());

  open(true);
  advance(14000);
  key(Qt::Key_Down);  // a user action restarts the timer
  // 28 seconds have gone by since the sheet opened, well over its 15, so it can still be open only
  // because the key started the count again. The 1001 ms that follow complete 15 seconds from that
  // key.
  advance(14000);
  EXPECT_TRUE(shell->bsState().isOpen());
  advance(1001);
  EXPECT_FALSE(shell->bsState().isOpen());
}

TEST_F(LiveSheet, AHeldArrowOnTheScrubberMovesTheTargetAndSendsOneSeek) {
  open(true);
  key(Qt::Key_Up);  // the menu button
  for (auto* node : sheet()->findChildren<toolkit::FocusNode*>()) {
    if (node->debugLabel() == "LiveTV_TimeshiftScrubber") node->requestFocus();
  }
  settle();
  ASSERT_EQ(focused(), "LiveTV_TimeshiftScrubber");
  // The left end of the scrubber: the seven days of archive are 604800 seconds back from now.
  const int64_t start = context().clock().epochMillis() / 1000 - 7 * 86400;
  press(Qt::Key_Left);
  advance(400);  // a step at once, the repeat after 300 ms, then 12 ticks of 8 ms
  release(Qt::Key_Left);
  // One step at the press and 12 repeats make 13 steps of 1% each, down from live at 1.0. The hold
  // is too short for the larger steps to begin.
  EXPECT_NEAR(sheet()->scrubberFraction(), 0.87, 1e-9);
  // While the target is moving neither a seek nor a toast may go out; both wait until the keys
  // have been quiet for a while.
  EXPECT_TRUE(seeks.empty());
  EXPECT_TRUE(toasts().isEmpty());
  advance(400);
  ASSERT_EQ(seeks.size(), 1u);
  // 0.87 of 604800 is 526176. The second of tolerance covers the time the fake clock moves between
  // reading `start` and the seek.
  EXPECT_NEAR(double(seeks[0]), double(start + 526176), 1.0);
  ASSERT_EQ(toasts().size(), 1);
  EXPECT_EQ(toasts()[0], "Scrubbed to " + sheet::offsetText(context().clock().epochMillis() / 1000 - seeks[0]));

  // One step back from live is 6048 s: a seek and its true offset, not live.
  seeks.clear();
  advance(3000);
  key(Qt::Key_Left);
  advance(400);
  ASSERT_EQ(seeks.size(), 1u);
  // 1% of the week, 6048 s, is 1 h 40 min 48 s, and the text drops the seconds. The earlier seek
  // left `behind` at -1, so the scrubber starts from live again.
  EXPECT_TRUE(toasts().contains("Scrubbed to -1h 40m")) << toasts().join("|").toStdString();
  EXPECT_TRUE(launched.isEmpty());

  // Select goes to live: timeshift is left and the channel starts once.
  advance(3000);
  // Both the port's distance and the global flag are set, so there is a timeshift to leave and the
  // flag has something to be cleared from.
  behind = 120;
  globals(context()).setCurrentIsTimeshifting(true);
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(launched, QList<int64_t>({2}));
  EXPECT_FALSE(globals(context()).currentIsTimeshifting());
  EXPECT_TRUE(toasts().contains("Jumped to live TV"));
}

TEST_F(LiveSheet, GoLiveStartsTheChannelOnce) {
  behind = 31;
  open(true);
  // Looked up by label because the card's place in the row shifts with the timeshift state; 31
  // seconds is the smallest distance in the card table that shows it.
  const int index = int(sheet()->actionLabels().indexOf("Go Live"));
  ASSERT_GE(index, 0);
  for (auto* node : sheet()->findChildren<toolkit::FocusNode*>()) {
    if (node->debugLabel() == QString("ActionItem_%1").arg(index)) node->requestFocus();
  }
  settle();
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(launched, QList<int64_t>({2}));
  EXPECT_TRUE(toasts().contains("Returned to live TV"));
}

TEST_F(LiveSheet, FavouritesAreOneProvidersChannelInTheCoresStore) {
  auto owned = std::make_unique<catalog::testing::FakeCatalogStore>();
  // The layer takes ownership of the store below, and this reference stays good for as long as the
  // layer lives. It is therefore not read after the reset at the end.
  catalog::testing::FakeCatalogStore& store = *owned;
  store.ids = {{"Provider A", 1}, {"Provider B", 2}};
  catalog::CatalogWindow::Options options;
  options.store = std::move(owned);
  auto layer = std::make_unique<catalog::CatalogWindow>(context(), std::move(options));
  int listChanges = 0;
  layer->service().addListener(&layer->service(), [&] { ++listChanges; });
  // Another provider's channel with the same id is not this favourite.
  catalog::XChannelHistory other{"Provider B", "", 5, makeChannel(2, 0)};
  ASSERT_TRUE(addFavoriteChannel(context(), other).isValid());
  settle();
  open(true);
  ASSERT_TRUE(sheet()->actionLabels().contains("Favorite"));
  // A failed ASSERT in here leaves the lambda and not the test, so the checks after a call still
  // run.
  auto runCard = [&](const QString& label) {
    const int index = int(sheet()->actionLabels().indexOf(label));
    ASSERT_GE(index, 0);
    for (auto* node : sheet()->findChildren<toolkit::FocusNode*>()) {
      if (node->debugLabel() == QString("ActionItem_%1").arg(index)) node->requestFocus();
    }
    settle();
    key(Qt::Key_Return);
    advance(100);
  };
  const int before = listChanges;
  runCard("Favorite");
  EXPECT_FALSE(shell->bsState().isOpen());
  // Waits on the real event loop instead of just advancing the clock, since the answer to the
  // change need not be there when the card's action returns.
  EXPECT_TRUE(toolkit::testing::run_until([&] { return toasts().contains("Added Channel 2 to favorites."); }));
  // The lists' source holds it, read back from the core's store.
  EXPECT_GT(listChanges, before);
  ASSERT_EQ(store.favourites->size(), 2);
  // The new favourite stands in front of the older one, and provider id 1 is the one the store
  // gave Provider A above.
  EXPECT_EQ(store.favourites->front().toMap().value("provider_id").toLongLong(), 1);
  EXPECT_EQ(store.favourites->front().toMap().value("name").toString(), "Channel 2");
  EXPECT_TRUE(layer->service().isFavorite("Provider A", 2));
  EXPECT_FALSE(globals(context()).prefs->getString("favorites").has_value()) << "no second store";

  open(true);
  runCard("Unfavorite");
  // Removing must match provider and stream id together: both entries have stream id 2, and the
  // one left has to be Provider B's.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return store.favourites->size() == 1; }));
  const auto& favourites = favoriteChannels(context());
  ASSERT_EQ(favourites.size(), 1);
  EXPECT_EQ(favourites[0].providerName, "Provider B");
  EXPECT_EQ(favourites[0].channel.streamId, 2);
  // The sheet is closed while the catalogue layer that served its favourites still exists; the
  // layer goes after it.
  close();
  layer.reset();
}

TEST_F(LiveSheet, TrackBadgesAndAPlexChannelsChipAndFailedResume) {
  QVariantList tracks = {QVariantMap{{"id", 1}, {"type", "audio"}}, QVariantMap{{"id", 2}, {"type", "subtitle"}},
                         QVariantMap{{"id", 3}, {"type", "text"}}};
  globals(context()).setTracksInfo(tracks);
  auto plex = makeChannel(9, 0);
  plex.categoryId = "plex_live_home";
  // The Plex channel's provider name, "Living Room", is what the chip shows after the bullet.
  history = {{"Living Room", "1", 1, plex}, {"Provider A", "1", 2, makeChannel(2, 0)}};
  play(9);
  open(true);
  EXPECT_EQ(sheet()->plexChipText(), QString::fromUtf8("Plex • Living Room"));
  auto badgeOf = [&](const QString& label) {
    // An unknown label gives index -1, which matches no card, so the result is -1. That keeps a
    // missing card apart from a card whose badge is 0.
    const int index = int(sheet()->actionLabels().indexOf(label));
    auto* card = sheet()->findChild<sheet::SheetControl*>(QString("ActionItem_%1").arg(index));
    return card ? card->badge() : -1;
  };
  EXPECT_EQ(badgeOf("Audio"), 1);
  EXPECT_EQ(badgeOf("CC"), 2);  // the host's "subtitle" type counts, as the dialog lists it
  close();
  // With Channel 2 playing, the Plex channel becomes a card of the strip and can be started from
  // there.
  play(2);
  open(true);
  ASSERT_EQ(focused(), "HistoryItem_0");
  key(Qt::Key_Return);  // the Plex card: no resume hook, so it fails
  advance(10);
  EXPECT_TRUE(toasts().contains(QString::fromUtf8("Loading Channel 9…")));
  EXPECT_TRUE(toasts().contains("Failed to start Channel 9"));
  // The launch port must stay untouched: a Plex card that cannot be resumed ends in the failure
  // toast and does not fall back to an ordinary launch.
  EXPECT_TRUE(launched.isEmpty());
}

}  // namespace
}  // namespace app
