// The host window's requests and the playback screens of this client on the
// mounted home shell: keys through the window's focus, calls recorded on the
// host end.
#include <QLabel>

#include "bottom_sheet/sheet_texts.h"
#include "dialogs/track_selection_dialog.h"
#include "multiview/multiview_overlay.h"
#include "playback/video_control.h"
#include "ports/search_text_target.h"
#include "services/buffering_indicator_model.h"
#include "ui_support/shell_fixture.h"
#include "widgets/buffering_indicator.h"
#include "widgets/video_display_wrapper.h"

namespace app {
namespace {

using testing::ShellFixture;
using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

// Puts the host's end of the channel in front of the mounted shell: a test plays the host with
// send() and reads what this client asked of it from the host's recorded calls.
class HostShell : public ShellFixture {
 protected:
  // Settles after the call, so an expectation on the next line sees its immediate effect. Work on
  // a timer still waits: a menu request needs a further advance(100).
  void send(const std::string& method, const EncodableValue& arguments = {}) {
    host.send(method, arguments);
    settle();
  }
  // Holds one entry for each recorded call of that name, so the size is the number of calls and an
  // empty result means it was not made.
  std::vector<std::string> hostMethods(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& m : host.methods())
      if (m == name) out.push_back(m);
    return out;
  }
};

// Both toasts start at 0. The one without a "short" entry is gone at 2000 ms, the one with "short"
// set to "false" at 2000 + 3000 = 5000 ms.
TEST_F(HostShell, ToastsLastTwoOrFiveSeconds) {
  send("showToast", EncodableMap{{"message", "Recovered"}, {"short", "false"}});
  send("showToast", EncodableMap{{"message", "Video not ready yet"}});
  // Without a message there is nothing to show, so the list stays at two entries.
  send("showToast", EncodableMap{{"short", "true"}});
  EXPECT_EQ(context().toasts().texts(), (QStringList{"Recovered", "Video not ready yet"}));
  advance(2000);
  EXPECT_EQ(context().toasts().texts(), QStringList{"Recovered"});
  advance(3000);
  EXPECT_TRUE(context().toasts().texts().isEmpty());
}

TEST_F(HostShell, SearchTextOpensThenRefillsTheSearchSlot) {
  send("search_query_changed");  // no text: the list opens empty
  ASSERT_TRUE(shell->isEndDrawerOpen());
  ASSERT_TRUE(shell->endDrawerIsSearchList());
  QWidget* list = shell->endDrawerContent();
  // The same cast the shell's request code uses: a list that does not implement SearchTextTarget
  // would be skipped there without a word, so this is checked first.
  auto* target = dynamic_cast<SearchTextTarget*>(list);
  ASSERT_TRUE(target);
  EXPECT_EQ(list->findChild<QLabel*>("Title")->text(), "Search");

  send("search_query_changed", "news");
  // Goes past the 100 ms after which the refilled list is asked to focus its input.
  advance(150);
  EXPECT_EQ(shell->endDrawerContent(), list) << "the open list is refilled, not replaced";
  auto* title = list->findChild<QLabel*>("Title");
  EXPECT_EQ(title->text(), "Search: news");

  // Over the menu the text is left alone.
  key(Qt::Key_Escape);
  // The end drawer is now open with other content, the case in which handleSearchQuery logs a
  // warning and leaves the drawer as it is.
  shell->openEndDrawer();
  settle();
  send("search_query_changed", "sport");
  EXPECT_FALSE(shell->endDrawerIsSearchList());
}

// Each request is checked on both sides of its 100 ms delay: nothing has happened right after the
// call, and the screen is there once the time has passed.
TEST_F(HostShell, MenuRequestsWaitAndActOnTheHomeScreen) {
  send("settings_requested");
  EXPECT_FALSE(shell->isEndDrawerOpen());
  advance(100);
  EXPECT_TRUE(shell->isEndDrawerOpen());
  key(Qt::Key_Escape);

  send("about_requested");
  EXPECT_NE(navigator().current()->name(), "about");
  advance(100);
  EXPECT_EQ(navigator().current()->name(), "about");
  key(Qt::Key_Escape);
  EXPECT_NE(navigator().current()->name(), "about");
}

// With the shell deleted there is no mounted home page to act on. Both requests must pass without
// a crash and without pushing a route.
TEST_F(HostShell, MenuRequestsBeforeTheHomeScreenDoNothing) {
  delete shell.data();
  settle();
  send("settings_requested");
  send("search_query_changed", "news");
  // Twice the menu's 100 ms delay, so a request that was merely waiting would have shown itself by
  // now.
  advance(200);
  EXPECT_FALSE(navigator().canPop());
  // Mounts a shell again, so the test does not end with the window lacking one.
  mount();
}

// Here the host itself ends multiview, so the shell has to follow: both its mode flag and its
// overlay pointer are checked.
TEST_F(HostShell, TheHostLeavingMultiviewRemovesTheOverlay) {
  send("showMultiViewOverlay");
  ASSERT_TRUE(shell->multiViewOn());
  host.calls.clear();
  send("hideMultiViewOverlay");
  EXPECT_FALSE(shell->multiViewOn());
  EXPECT_FALSE(shell->multiViewOverlay());
  // Already gone: a second notice changes nothing.
  send("hideMultiViewOverlay");
  EXPECT_FALSE(shell->multiViewOn());
}

// The same shell with the real tile overlay, for tests that need its keys and its exit question.
class HostShellWithTiles : public HostShell {
 protected:
  void SetUp() override {
    // Set before the base SetUp, after which the shell is already mounted; the test can then cast
    // the shell's overlay to MultiViewOverlay.
    screens.multiView = [](toolkit::WindowContext& c) { return makeMultiViewOverlay(c); };
    HostShell::SetUp();
  }
};

TEST_F(HostShellWithTiles, TheTilesShowNoSpinnerStartNoRetryAndLeaveNoneBehindOnExit) {
  // A live channel whose stream failed just before multiview: its retry waits.
  Globals& state = globals(context());
  // The service's address and live flag and the global live flag are set together, so that the
  // error below is met as the failure of a live channel.
  state.playbackService().url = "http://127.0.0.1:9/live/1/2";
  state.playbackService().isLiveStream = true;
  state.setCurrentLiveStream(true);
  VideoControl& tiles = VideoControl::of(context());
  send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
  // The precondition of the whole test: with no retry waiting, the later check that none
  // relaunches the stream would prove nothing.
  ASSERT_TRUE(tiles.retryPending());
  send("showMultiViewOverlay");
  ASSERT_TRUE(shell->multiViewOn());
  auto* overlay = qobject_cast<MultiViewOverlay*>(shell->multiViewOverlay());
  ASSERT_TRUE(overlay);
  // Forgets the calls made on the way into multiview, so a setMedia found later can only come from
  // the time the tiles were up.
  host.calls.clear();

  BufferingIndicator* spinner = shell->bufferingIndicator();
  auto& model = context().service<BufferingIndicatorModel>();
  // The lent player and the tiles report as they start and stall.
  send("onBuffering", EncodableMap{{"level", 40.0}});
  send("onMediaChanged");
  EXPECT_FALSE(spinner->isVisible()) << "no spinner text over the tiles";
  send("onError", EncodableMap{{"message", "Playback issue detected. Please try again."}});
  EXPECT_NE(model.state(), IndicatorState::retrying) << "no retry look over the tiles";
  // Gives both the retry that was waiting and one started by the second error time to act;
  // afterwards no media has been set and no retry is pending.
  advance(5000);
  EXPECT_TRUE(host.callsOf("setMedia").empty()) << "no relaunch while the tiles hold the player";
  EXPECT_FALSE(tiles.retryPending());
  EXPECT_FALSE(shell->bsState().isOpen()) << "no sheet takes the keys from the tiles";

  // "Exit Multi-View?" answered by keys: the tiles go and no spinner stays.
  send("onBuffering", EncodableMap{{"level", 40.0}});
  // Stops as soon as the question shows. The first Escape may go to the panel and the second then
  // raises the question; a fixed two could send one Escape too many.
  for (int i = 0; i < 2 && !overlay->exitConfirmVisible(); ++i) key(Qt::Key_Escape);  // the panel first
  ASSERT_TRUE(overlay->exitConfirmVisible());
  key(Qt::Key_Left);
  key(Qt::Key_Return);
  EXPECT_FALSE(shell->multiViewOn());
  EXPECT_FALSE(host.callsOf("disableMultiView").empty());
  // Two different visibilities: the widget is shown again as a layer of the shell, while the model
  // has nothing to report, so the layer is there with an empty text.
  EXPECT_TRUE(spinner->isVisible()) << "the layer is back for the single player";
  EXPECT_FALSE(model.isVisible());
  EXPECT_EQ(spinner->shownText(), QString());
  send("onBuffering", EncodableMap{{"level", 60.0}});
  EXPECT_EQ(spinner->shownText(), "60%") << "and speaks for it again";
}

TEST_F(HostShell, TheSpinnerIsALayerOfTheScaffoldBelowTheSheet) {
  BufferingIndicator* spinner = shell->bufferingIndicator();
  ASSERT_TRUE(spinner);
  auto& model = context().service<BufferingIndicatorModel>();
  // The level is a percentage: 40.0 is shown as "40%", and 100.0 below means the buffer is full,
  // which hides the indicator and empties its text.
  send("onBuffering", EncodableMap{{"level", 40.0}});
  EXPECT_EQ(spinner->shownText(), "40%");
  // A common parent makes the spinner a sibling of the body, so it is not part of the body widget.
  EXPECT_EQ(spinner->parentWidget(), shell->bodyWidget()->parentWidget()) << "beside the body";
  send("onBuffering", EncodableMap{{"level", 100.0}});
  EXPECT_FALSE(model.isVisible());
  EXPECT_EQ(spinner->shownText(), QString());
}

TEST_F(HostShell, TheSpinnersColoursAreOnScreen) {
  // Pixels of the spinner layer as the window paints it: a blue ring while
  // loading, orange while seeking, nothing while hidden.
  auto& model = context().service<BufferingIndicatorModel>();
  // Samples every second pixel in both directions, about a quarter of the image. A pixel counts if
  // it is nearly opaque (alpha above 200) and each channel is less than 30 from the wanted colour,
  // which leaves room for blended edges.
  auto count = [&](QColor wanted) {
    const QImage image = shell->bufferingIndicator()->grab().toImage();
    int hits = 0;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() > 200 && std::abs(c.red() - wanted.red()) < 30 && std::abs(c.green() - wanted.green()) < 30 &&
            std::abs(c.blue() - wanted.blue()) < 30)
          ++hits;
      }
    return hits;
  };
  // The reds are 222 apart, far more than twice the tolerance, so no pixel can count for both
  // colours.
  const QColor blue(33, 150, 243), orange(255, 152, 0);
  EXPECT_EQ(count(blue), 0);
  model.showLoading("Loading...");
  settle();
  EXPECT_GT(count(blue), 20);
  EXPECT_EQ(count(orange), 0);
  model.showSeeking();
  settle();
  EXPECT_GT(count(orange), 20);
  EXPECT_EQ(count(blue), 0);
  model.forceHide("done");
  settle();
  // Counts are not negative, so a sum of 0 means that neither colour is left.
  EXPECT_EQ(count(orange) + count(blue), 0);
}

// The player's list holds its "Disable" entry: the badge counts the real
// tracks, the dialog opens on the track in use and marks it, not the row
// the focus is on.
TEST_F(HostShell, TheAudioDialogMarksTheTrackInUseAndOpensOnIt) {
  // Description and name are empty, which leaves the language as the only text to tell the rows
  // apart.
  auto track = [](int id, const char* language) {
    return EncodableValue(EncodableMap{
        {"id", int32_t{id}}, {"type", "audio"}, {"language", language}, {"description", ""}, {"name", ""}});
  };
  // Rows follow the list: 0 is "Disable" with id -1, 1 is "eng", 2 is "spa". Two of the three are
  // real tracks.
  send("audioTracks", EncodableList{track(-1, "Disable"), track(1, "eng"), track(2, "spa")});
  EXPECT_EQ(sheet::audioTrackCount(globals(context()).tracksInfo()), 2) << "one badge per real track";
  // Returns the content of the route now on top, or null if that is not a track dialog. Each call
  // opens a new dialog, so a pointer from an earlier call must not be used after that dialog was
  // answered.
  auto open = [&] {
    openAudioSelectionDialog(context());
    settle();
    return qobject_cast<TrackSelectionDialog*>(context().navigator().current()->content());
  };
  TrackSelectionDialog* audio = open();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->highlighted(), 1) << "not on Disable while sound plays";
  EXPECT_EQ(audio->chosen(), 1);
  key(Qt::Key_Down);
  EXPECT_EQ(audio->highlighted(), 2);
  EXPECT_EQ(audio->chosen(), 1) << "the focus is not the choice";
  host.calls.clear();
  key(Qt::Key_Return);
  ASSERT_EQ(host.callsOf("setAudioTrack").size(), 1u);
  audio = open();
  ASSERT_TRUE(audio);
  // No new track list arrived in between, so the mark has moved because of the choice itself.
  EXPECT_EQ(audio->chosen(), 2);
  EXPECT_EQ(audio->highlighted(), 2);
  key(Qt::Key_Escape);
}

TEST_F(HostShell, BothTrackDialogsByKey) {
  auto track = [](int id, const char* type, const char* language) {
    return EncodableValue(
        EncodableMap{{"id", int32_t{id}}, {"type", type}, {"language", language}, {"description", ""}, {"name", ""}});
  };
  send("audioTracks", EncodableList{track(1, "audio", "eng"), track(2, "audio", "spa")});
  send("spuTracks", EncodableList{track(3, "subtitle", "eng"), track(4, "subtitle", "fra")});
  host.calls.clear();

  openAudioSelectionDialog(context());
  settle();
  EXPECT_EQ(focused(), "AudioSelectionDialog");
  // findChild looks only at descendants. If the dialog is itself the route's content it finds
  // nothing, and the cast on the next line covers that case.
  auto* audio = context().navigator().current()->content()->findChild<TrackSelectionDialog*>();
  if (!audio) audio = qobject_cast<TrackSelectionDialog*>(context().navigator().current()->content());
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->rowCount(), 2);
  key(Qt::Key_Up);  // already on the first row
  key(Qt::Key_Down);
  key(Qt::Key_Down);  // already on the last
  EXPECT_EQ(audio->highlighted(), 1);
  key(Qt::Key_Return);
  ASSERT_EQ(host.callsOf("setAudioTrack").size(), 1u);
  // The "index" sent is the track's id and not its row: row 1 was chosen, and it holds id 2.
  EXPECT_EQ(host.callsOf("setAudioTrack")[0].arguments, EncodableValue(EncodableMap{{"index", int32_t{2}}}));
  EXPECT_FALSE(context().navigator().canPop() && context().navigator().current()->name() == "/audio_selection");

  // Subtitles: row 0 turns them off; the host's "subtitle" tracks are listed.
  openCCSelectionDialog(context());
  settle();
  auto* cc = qobject_cast<TrackSelectionDialog*>(context().navigator().current()->content());
  ASSERT_TRUE(cc);
  // Two subtitle tracks and the row that turns them off make three, so a track's row is one more
  // than its place in the host's list.
  EXPECT_EQ(cc->rowCount(), 3);
  EXPECT_EQ(cc->rowText(0), "Turn off subtitles");
  EXPECT_EQ(cc->rowText(2), "fra");
  key(Qt::Key_Return);
  ASSERT_EQ(host.callsOf("setSpu").size(), 1u);
  // Turning subtitles off is sent as index -1 through the same call that selects a track.
  EXPECT_EQ(host.callsOf("setSpu")[0].arguments, EncodableValue(EncodableMap{{"index", int32_t{-1}}}));
  openCCSelectionDialog(context());
  settle();
  // Two steps from row 0 reach row 2, the second subtitle track, whose id is 4.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(host.callsOf("setSpu").back().arguments, EncodableValue(EncodableMap{{"index", int32_t{4}}}));
  // Back closes without a choice.
  openCCSelectionDialog(context());
  settle();
  key(Qt::Key_Escape);
  // The two calls are the -1 and the 4 from above; closing with Escape has added none.
  EXPECT_EQ(host.callsOf("setSpu").size(), 2u);
  EXPECT_EQ(focused(), "MyHomePageScaffoldFocus");
}

TEST_F(HostShell, ATrackDialogScrollsToTheCentredRowOver200Milliseconds) {
  EncodableList tracks;
  for (int id = 1; id <= 14; ++id) {
    tracks.push_back(EncodableValue(EncodableMap{{"id", int32_t{id}}, {"type", "audio"},
                                                 {"language", "l" + std::to_string(id)}, {"description", ""},
                                                 {"name", ""}}));
  }
  send("audioTracks", tracks);
  // With animations on, the offset moves over time and can be read midway.
  context().animations().setEnabled(true);
  openAudioSelectionDialog(context());
  settle();
  auto* audio = qobject_cast<TrackSelectionDialog*>(context().navigator().current()->content());
  ASSERT_TRUE(audio);
  ASSERT_LT(audio->height(), 14 * TrackSelectionDialog::kRowHeight) << "the rows overflow the dialog";
  // Opens on row 0 of fourteen, so seven steps highlight row 7.
  for (int i = 0; i < 7; ++i) key(Qt::Key_Down);
  const int viewport = audio->height() - 96 - 44;
  // The middle of row 7 lies seven and a half rows down; taking off half the viewport puts that
  // middle in the viewport's centre.
  const int centred = 7 * TrackSelectionDialog::kRowHeight - viewport / 2 + TrackSelectionDialog::kRowHeight / 2;
  // A target of 0 or less would be clamped at the top, and there would be no movement to measure.
  ASSERT_GT(centred, 0);
  EXPECT_EQ(audio->scrollTarget(), centred);
  const int before = audio->scrollOffset();
  EXPECT_LT(before, centred) << "the list does not jump";
  advance(100);
  const int halfway = audio->scrollOffset();
  EXPECT_GT(halfway, before);
  EXPECT_LT(halfway, centred);
  EXPECT_GT(halfway - before, (centred - before) / 2) << "ease-out: more than half the way in the first half";
  advance(100);
  EXPECT_EQ(audio->scrollOffset(), centred);
  // Six steps reach the last row, 13; the others find no further row. Centring it would need an
  // offset beyond the content, so the list stops at content height less viewport.
  for (int i = 0; i < 10; ++i) key(Qt::Key_Down);
  advance(200);
  EXPECT_EQ(audio->scrollOffset(), 14 * TrackSelectionDialog::kRowHeight - viewport) << "clamped at the end";
  key(Qt::Key_Escape);
}

TEST_F(HostShell, TheVideoDisplayTakesTheLockASecondAfterPlayingStarts) {
  ASSERT_EQ(shell->bodyKind(), BodyKind::video);
  auto* wrapper = qobject_cast<VideoDisplayWrapper*>(shell->bodyWidget());
  ASSERT_TRUE(wrapper);
  int locks = 0;
  NativeAppCommunication::Ports ports = testing::RecordingHost::quietPorts();
  // Starts from the fixture's quiet ports and replaces just the lock, so that each attempt to take
  // it is counted.
  ports.acquireScreenLock = [&locks] {
    ++locks;
    return toolkit::Future<bool>::ready(true);
  };
  // The shell's client with counting ports, and a fresh wrapper on it.
  delete shell.data();
  settle();
  host.detach();
  host.bridge(context(), ports);
  // Mounted after the new bridge is in place, so that the new wrapper works with the client that
  // counts.
  mount();
  wrapper = qobject_cast<VideoDisplayWrapper*>(shell->bodyWidget());
  ASSERT_TRUE(wrapper);
  send("onPlaying");
  // 900 ms is still inside the first second; 150 more make 1050 and cross it, so one lock is
  // taken.
  advance(900);
  EXPECT_EQ(locks, 0);
  advance(150);
  EXPECT_EQ(locks, 1);
  EXPECT_TRUE(wrapper->wakelockEnabled());
  send("onPaused");
  EXPECT_FALSE(wrapper->wakelockEnabled());
  send("onPlaying");
  advance(1050);
  EXPECT_EQ(locks, 2) << "the next start takes it again";

  // Without a keep-awake service of its own, the host's lock stands in.
  send("onPaused");
  // This port counts the attempt and then fails, which sends the wrapper to the host's
  // enableNativeWakelock.
  ports.acquireScreenLock = [&locks] {
    ++locks;
    return toolkit::Future<bool>::failed({toolkit::FutureError::Kind::Failed, "no screen saver"});
  };
  delete shell.data();
  settle();
  host.detach();
  host.bridge(context(), ports);
  mount();
  wrapper = qobject_cast<VideoDisplayWrapper*>(shell->bodyWidget());
  host.calls.clear();
  send("onPlaying");
  advance(1100);
  EXPECT_EQ(host.callsOf("enableNativeWakelock").size(), 1u);
  EXPECT_TRUE(wrapper->wakelockEnabled());
  // The failing port counted its calls too, so the counter is put back to a known value; the last
  // check is that it has not moved from 2.
  locks = 2;

  // A wrapper gone within the first second takes nothing.
  send("onPaused");
  send("onPlaying");
  // Half of the second has passed when the shell is deleted. The 1000 ms after it go beyond the
  // moment at which the lock would have been taken.
  advance(500);
  shell->returnToMain();
  delete shell.data();
  settle();
  advance(1000);
  EXPECT_EQ(locks, 2);
}

}  // namespace
}  // namespace app
