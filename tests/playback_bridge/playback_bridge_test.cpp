// The UI's channel client on the real host end: the host's channel handler
// over the LibVLC player (headless, frames in memory), joined by the
// in-process messenger, on clips that ffmpeg makes for the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "app/player_event_hooks_fill.h"
#include "channel/method_channel_handler.h"
#include "channel/vlc_player_control.h"
#include "dialogs/track_selection_dialog.h"
#include "memory_video_host.h"
#include "messenger/in_process_messenger.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "host_support/player/media_fixtures.h"
#include "support/loopback_http_server.h"
#include "vlc/vlc.h"
#include "window_context/window_context.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using orvel::player::testing::WaitUntil;

// 100 s with two audio and two subtitle tracks, Spanish first.
std::string TracksClip() {
  namespace fs = std::filesystem;
  const fs::path path = fs::current_path() / "tracks.mkv";
  // An existing file is reused by name alone, so after a change to the command below an old
  // tracks.mkv in the same folder would still be served.
  if (fs::exists(path)) return path.string();
  // The names are relative, and ffmpeg finds the files because the shell started by std::system
  // inherits the current folder.
  auto write = [](const char* name, const char* text) {
    FILE* f = std::fopen(name, "w");
    std::fputs(text, f);
    std::fclose(f);
  };
  write("en.srt", "1\n00:00:00,000 --> 00:01:40,000\nHello\n");
  write("es.srt", "1\n00:00:00,000 --> 00:01:40,000\nHola\n");
  // Inputs count from 0: the picture, two tones, es.srt, en.srt. The order of the -map options
  // sets the output order, so the first audio and the first subtitle track are Spanish and picking
  // English takes more than picking the first. With 10 frames a second, -g 10 puts key frames at
  // most a second apart, which keeps the later seek close to its target.
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=160x120:rate=10:duration=100 "
      "-f lavfi -i sine=frequency=440:duration=100 -f lavfi -i sine=frequency=660:duration=100 -i es.srt -i en.srt "
      "-map 0:v -map 1:a -map 2:a -map 3 -map 4 -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac "
      "-b:a 48k -c:s srt -metadata:s:a:0 language=spa -metadata:s:a:1 language=eng -metadata:s:s:0 language=spa "
      "-metadata:s:s:1 language=eng '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
  return path.string();
}

// Keeps the real player within reach of the tests next to the client, so a test can compare what
// the UI believes with what LibVLC is doing.
class RealHost : public ::testing::Test {
 protected:
  // SetUp asks for these after construction has finished, so an override in a derived fixture
  // takes effect.
  virtual std::vector<std::string> vlcArgs() const { return orvel::player::testing::HeadlessVlcArgs(); }
  void SetUp() override {
    auto vlc = std::make_unique<orvel::player::VLCPlayer>();
    ASSERT_TRUE(vlc->Initialize(&video, vlcArgs()));
    // Taken before the move below hands ownership to control; valid until TearDown resets control.
    player = vlc.get();
    control = std::make_unique<orvel::channel::VlcPlayerControl>(std::move(vlc));
    orvel::channel::HandlerLinks links;
    links.messenger = &link.host_end();
    links.player = control.get();
    links.keepAwake = [this](bool on) { keepAwake.push_back(on); };
    handler = std::make_unique<orvel::channel::MethodChannelHandler>(std::move(links), true);
    root.resize(1280, 720);
    context = std::make_unique<toolkit::WindowContext>(
        &root, toolkit::WindowContext::Options{nullptr, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
    NativeAppCommunication::Ports ports;
    ports.acquireScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    ports.releaseScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    client = std::make_unique<NativeAppCommunication>(*context, link.app_end(), ports);
    client->setEventHooks(windowPlayerEventHooks(*context));
    setNaCommModel(*context, client.get());
    // Each notifier triggers its own snapshot of all three values, so one change of state can add
    // several entries, some of them half-way combinations.
    for (auto* n : {&client->isPlayingNotifier, &client->isStoppedNotifier, &client->isBufferingNotifier}) {
      n->addListener(nullptr, [this] { record(); });
    }
  }
  // Goes from the user to the used: the client needs the context, and the handler holds a plain
  // pointer to control.
  void TearDown() override {
    client.reset();
    context.reset();
    handler.reset();
    control.reset();
  }
  // (playing, stopped, buffering) after each change.
  void record() {
    states.push_back({client->isPlayingNotifier.value(), client->isStoppedNotifier.value(),
                      client->isBufferingNotifier.value()});
  }
  // The live flag and the address are put on the playback service before setMedia, so they are
  // already in place when the client starts the switch.
  void play(const std::string& path, bool live) {
    Globals& g = globals(*context);
    g.playbackService().isLiveStream = live;
    g.playbackService().url = QString::fromStdString(path);
    client->setMedia(QString::fromStdString(path));
  }
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) { return WaitUntil(done, limit); }

  // The defaulted comparison is what lets std::find look for an exact triple in states.
  struct State {
    bool playing, stopped, buffering;
    bool operator==(const State&) const = default;
  };
  toolkit::messaging::MessengerLink link;
  orvel::player::MemoryVideoHost video{QSize(320, 240)};
  orvel::player::VLCPlayer* player = nullptr;
  std::unique_ptr<orvel::channel::VlcPlayerControl> control;
  std::unique_ptr<orvel::channel::MethodChannelHandler> handler;
  QTemporaryDir images;
  QWidget root;
  std::unique_ptr<toolkit::WindowContext> context;
  std::unique_ptr<NativeAppCommunication> client;
  std::vector<State> states;
  std::vector<bool> keepAwake;
};

TEST_F(RealHost, OpeningPlayingPausedAndStoppedReachTheNotifiers) {
  play(orvel::player::testing::Mp4Fixture(), false);
  ASSERT_TRUE(wait([&] { return client->isPlayingNotifier.value(); }));
  // Opening came first: buffering, neither playing nor stopped.
  ASSERT_FALSE(states.empty());
  // The whole list is searched rather than its first entry, since a snapshot taken between two
  // notifier changes may come before the full opening state.
  EXPECT_TRUE(std::find(states.begin(), states.end(), State{false, false, true}) != states.end());
  EXPECT_FALSE(client->mediaSwitchInFlight());
  ASSERT_TRUE(wait([&] { return globals(*context).currentStreamTotalDurationMillis.value_or(0) > 5000; }))
      << "the duration comes with the positions";

  client->pause();
  ASSERT_TRUE(wait([&] { return !client->isPlayingNotifier.value(); }));
  EXPECT_FALSE(client->isStoppedNotifier.value()) << "paused is not stopped";
  ASSERT_TRUE(wait([&] { return !keepAwake.empty() && !keepAwake.back(); })) << "the pause lets the display sleep";

  client->play();
  ASSERT_TRUE(wait([&] { return client->isPlayingNotifier.value(); }));
  client->stop();
  // Read without a wait: the client marks itself stopped within the call, while the host's player
  // may take longer and is polled on the next line.
  EXPECT_TRUE(client->isStoppedNotifier.value());
  ASSERT_TRUE(wait([&] { return !control->IsPlaying(); }));
}

TEST_F(RealHost, TheEnglishTracksAreChosenAndFillBothDialogsAndAResumeCompletes) {
  Globals& g = globals(*context);
  g.setDefaultAudioLanguage("English");
  g.setDefaultSubtitleLanguage("English");
  play(TracksClip(), false);
  ASSERT_TRUE(wait([&] { return client->isPlayingNotifier.value(); }, 60s));
  // Four is the clip's two audio plus two subtitle tracks; the choice of language can't be judged
  // before they are reported.
  ASSERT_TRUE(wait([&] { return g.tracksInfo().size() >= 4; }));

  // The English audio track, read back from LibVLC itself.
  void* vlc = dlopen("libvlc.so.5", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so this is the copy
  // the player uses. The handle still counts as a reference, which dlclose gives back.
  ASSERT_TRUE(vlc);
  auto current = reinterpret_cast<int (*)(libvlc_media_player_t*)>(dlsym(vlc, "libvlc_audio_get_track"));
  auto currentSpu = reinterpret_cast<int (*)(libvlc_media_player_t*)>(dlsym(vlc, "libvlc_video_get_spu"));
  ASSERT_TRUE(current && currentSpu);
  // LibVLC reports -1 when no track is selected, so starting at -2 keeps an English track that was
  // never found from matching a disabled one.
  int englishAudio = -2, englishSpu = -2;
  // Leaving out the first letter matches both "English" and "english". If several tracks match,
  // the last one wins.
  for (const auto& t : control->AudioTracks())
    if (t.description.find("nglish") != std::string::npos || t.language == "eng" ||
        t.name.find("nglish") != std::string::npos)
      englishAudio = t.id;
  for (const auto& t : control->SubtitleTracks())
    if (t.description.find("nglish") != std::string::npos || t.language == "eng" ||
        t.name.find("nglish") != std::string::npos)
      englishSpu = t.id;
  ASSERT_GE(englishAudio, 0);
  // Polled, because the track list can be known before the selection has taken effect in the
  // player.
  EXPECT_TRUE(wait([&] { return current(player->mediaPlayer()) == englishAudio; }));
  EXPECT_TRUE(wait([&] { return currentSpu(player->mediaPlayer()) == englishSpu; }));
  dlclose(vlc);

  // Both dialogs list what the host reported.
  toolkit::Route* audio = openAudioSelectionDialog(*context);
  auto* audioDialog = qobject_cast<TrackSelectionDialog*>(audio->content());
  ASSERT_TRUE(audioDialog);
  EXPECT_GE(audioDialog->rowCount(), 2);
  context->navigator().removeRoute(audio);
  toolkit::Route* cc = openCCSelectionDialog(*context);
  auto* ccDialog = qobject_cast<TrackSelectionDialog*>(cc->content());
  ASSERT_TRUE(ccDialog);
  EXPECT_EQ(ccDialog->rowCount(), 3) << "off, then the two subtitle tracks";
  context->navigator().removeRoute(cc);

  // A resume at 90 s: the host confirms it.
  auto resumed = client->seekToInitialPosition(90000);
  ASSERT_TRUE(wait([&] { return resumed.isReady(); }, 10s));
  EXPECT_TRUE(resumed.value());
  // A seek may land on a key frame before the target, so up to two seconds short of 90000 is
  // accepted.
  EXPECT_GE(control->GetTime(), 88000);
}

// A machine without sound: the player's sound output cannot open any device.
class RealHostWithoutSound : public RealHost {
 protected:
  // Replaces the headless arguments completely rather than adding to them, so the ALSA output with
  // its missing device is the one LibVLC is told to use.
  std::vector<std::string> vlcArgs() const override {
    return {"--quiet", "--aout=alsa", "--alsa-audio-device=orvel-no-such-device"};
  }
};

// A live channel over HTTP: its streams are known only once the first data
// has come, after the player said it plays. Its AAC track reaches the Audio
// dialog all the same, whatever the sound output.
TEST_F(RealHostWithoutSound, ALiveChannelsAudioTrackReachesTheAudioDialog) {
  // The server's callback captures this string by reference. It is declared before the server and
  // is therefore destroyed after it.
  const std::string clip = orvel::player::testing::LongTsFixture();
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest& request) {
    auto answer = testing_support::serve_file(request, clip);
    answer.content_type = "video/mp2t";
    // Small pieces with pauses keep the stream from arriving at once: 8 KiB every 20 ms is at most
    // about 400 KiB a second.
    answer.trickle_bytes = 8 * 1024;
    answer.trickle_delay_ms = 20;
    return answer;
  });
  globals(*context).setDefaultAudioLanguage("English");
  play(server.url("/live/u/p/1.ts"), true);
  ASSERT_TRUE(wait([&] { return client->isPlayingNotifier.value(); }, 60s));
  auto audioTracks = [&] {
    int real = 0;
    // The entry for switching audio off has a negative id and is not counted. An entry without an
    // id would read as 0 and count as a track.
    for (const QVariant& t : globals(*context).audioTracks) real += t.toMap().value("id").toInt() >= 0;
    return real;
  };
  ASSERT_TRUE(wait([&] { return audioTracks() == 1; }, 30s)) << "the stream's AAC track was never listed";
  toolkit::Route* audio = openAudioSelectionDialog(*context);
  auto* dialog = qobject_cast<TrackSelectionDialog*>(audio->content());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->rowCount(), 2) << "\"Disable Audio\" and the AAC track, not \"No audio tracks found\"";
  context->navigator().removeRoute(audio);
  EXPECT_TRUE(client->isPlayingNotifier.value());
}

TEST_F(RealHost, TheStallGiveUpIsAnErrorAndTheNextMediaGoesOutAtOnce) {
  play(orvel::player::testing::FreezeTsFixture(), true);
  ASSERT_TRUE(wait([&] { return client->isPlayingNotifier.value(); }));
  // The long limit leaves the host time to go through its own stall handling before it gives up;
  // the toast is the sign that the error reached the UI.
  ASSERT_TRUE(wait([&] { return context->toasts().texts().contains("Playback issue detected. Please try again."); },
                   150s));
  EXPECT_TRUE(client->isStoppedNotifier.value());
  EXPECT_FALSE(client->isPlayingNotifier.value());
  EXPECT_FALSE(client->mediaSwitchInFlight());
  // Nothing waits behind the failed stream.
  play(orvel::player::testing::Mp4Fixture(), false);
  // The short limit is the point of this check. Waiting only for playback would also pass if the
  // new media had first been held back behind the failed one.
  EXPECT_TRUE(wait([&] { return client->mediaSwitchInFlight(); }, 2s)) << "sent, not queued";
  EXPECT_TRUE(wait([&] { return client->isPlayingNotifier.value(); }));
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No display is needed: the video goes to memory, the UI stays offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Has to exist before the tests run, because the fixtures hold a QWidget, and after the platform
  // variable is set, because Qt reads that during construction.
  QApplication app(argc, argv);
  // Lives until RUN_ALL_TESTS has returned, so it covers the clips made by every test.
  orvel::player::testing::ScratchFolder scratch;
  return RUN_ALL_TESTS();
}
