// The single player against the real LibVLC, headless, on media that ffmpeg
// made for the test.
#include "vlc_player.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "memory_video_host.h"
#include "host_support/player/function_spy.h"
#include "support/loopback_http_server.h"
#include "host_support/player/media_fixtures.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::FunctionSpy;
using testing::WaitUntil;

struct Rig {
  explicit Rig(std::optional<LibVlcFunctions> table = std::nullopt)
      : host(QSize(640, 390)), player(table ? std::make_unique<VLCPlayer>(*table) : std::make_unique<VLCPlayer>()) {
    EXPECT_TRUE(player->Initialize(&host, testing::HeadlessVlcArgs()));
    player->SetEventCallback(events.Callback());
  }
  std::shared_ptr<VideoFrameBuffer> frames() const { return player->videoSurface()->frameBuffer(); }
  MemoryVideoHost host;
  EventLog events;
  std::unique_ptr<VLCPlayer> player;
};

TEST(VLCPlayerTest, PlaysToTheEndWithEventsInOrderAndFramesInMemory) {
  Rig rig;
  ASSERT_EQ(rig.host.surfaces().size(), 1u);
  EXPECT_EQ(rig.host.surfaces()[0]->geometry(), QRect(0, 0, 640, 390));
  ASSERT_TRUE(rig.player->SetMedia(testing::Mp4Fixture(), "Clip", 5000, 0, false, false, false));
  // A picture while it plays: the end drops it.
  QImage frame;
  ASSERT_TRUE(WaitUntil([&] { return !(frame = rig.frames()->LatestFrame()).isNull(); }, 30s));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onEndReached") > 0; }, 60s));

  const auto names = rig.events.FoldedNames();
  auto at = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(at("onMediaChanged"), at("onOpening"));
  EXPECT_LT(at("onOpening"), at("onPlaying"));
  EXPECT_LT(at("onPlaying"), at("onEndReached"));
  // The first picture in the window is told once, after the media opened.
  EXPECT_EQ(rig.events.FirstPictures(), 1u);
  EXPECT_LT(at("onOpening"), at("mediaPlayerEvent"));
  // Its two streams are told as they are added, for the UI to ask for the
  // track lists again.
  size_t added = 0;
  for (const auto& e : rig.events.entries) added += e.argument == R"({"type":276})";
  EXPECT_EQ(added, 2u);
  // SetMedia's own stop is not reported; LibVLC 3.0 may report a Stopped
  // of its own after the end, which is the UI's to see.
  EXPECT_GT(at("onStopped"), at("onEndReached"));
  EXPECT_EQ(rig.events.Count("onPaused"), 0u);

  std::regex real(R"(^\d+\.\d{6}$)"), integer(R"(^\d+$)");
  std::string lastBuffering;
  int64_t lastTime = -1;
  for (const auto& e : rig.events.entries) {
    if (e.name == "onBuffering") {
      EXPECT_TRUE(std::regex_match(e.argument, real)) << e.argument;
      lastBuffering = e.argument;
    } else if (e.name == "onTimeChanged") {
      ASSERT_TRUE(std::regex_match(e.argument, integer)) << e.argument;
      lastTime = std::stoll(e.argument);
    } else if (e.name == "onPositionChanged") {
      ASSERT_TRUE(std::regex_match(e.argument, real)) << e.argument;
      EXPECT_LE(std::stod(e.argument), 1.0);
    } else if (e.name == "onSeekableChanged") {
      EXPECT_EQ(e.argument, "true");
    } else if (e.name == "mediaPlayerEvent") {
      EXPECT_TRUE(e.argument == R"({"type":274,"voutCount":1})" || e.argument == R"({"type":276})" ||
                  e.argument == R"({"type":277})")
          << e.argument;
    } else {
      EXPECT_EQ(e.argument, "") << e.name;
    }
  }
  EXPECT_EQ(lastBuffering, "100.000000");
  EXPECT_GT(lastTime, 4000);
  EXPECT_FALSE(rig.player->watchdogActive()) << "end of media stops the watchdog";
  rig.player->SendSubtitleTracks();
  ASSERT_EQ(rig.events.Count("spuTracks"), 1u);
  EXPECT_EQ(rig.events.First("spuTracks")->argument.front(), '[');

  // The picture reached memory at the video's own size, not black.
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), QSize(160, 120));
  int lit = 0;
  for (int y = 0; y < frame.height(); y += 8)
    for (int x = 0; x < frame.width(); x += 8) lit += qGray(frame.pixel(x, y)) > 40;
  EXPECT_GT(lit, 20);
}

// A media that fails before its first picture leaves a black surface, not
// the previous media's last picture under its error.
TEST(VLCPlayerTest, AMediaThatFailsBeforeItsFirstPictureDropsThePreviousPicture) {
  Rig rig;
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return !rig.frames()->LatestFrame().isNull(); }, 30s));
  const std::string missing = (std::filesystem::temp_directory_path() / "orvel-no-such-media.ts").string();
  std::filesystem::remove(missing);
  ASSERT_TRUE(rig.player->SetMedia(missing, "Missing", 5000, 0, false, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onError") + rig.events.Count("onEndReached") > 0; }, 30s));
  EXPECT_TRUE(WaitUntil([&] { return rig.frames()->LatestFrame().isNull(); }, 5s))
      << "the previous media's picture stayed";
}

// A stop asked for by the UI, and a media played to its end, leave a black
// surface, not a frozen picture; the next media shows its own.
TEST(VLCPlayerTest, AStopAndTheEndDropThePictureUntilTheNextMedia) {
  for (const bool byStop : {true, false}) {
    SCOPED_TRACE(byStop ? "stop" : "end");
    Rig rig;
    ASSERT_TRUE(rig.player->SetMedia(byStop ? testing::TsFixture() : testing::Mp4Fixture(), "Clip", 5000, 0, true,
                                     false, false));
    ASSERT_TRUE(WaitUntil([&] { return !rig.frames()->LatestFrame().isNull(); }, 30s));
    if (byStop)
      rig.player->StopInternal(false);
    else
      ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onEndReached") > 0; }, 60s));
    EXPECT_TRUE(WaitUntil([&] { return rig.frames()->LatestFrame().isNull(); }, 10s)) << "the last picture stayed";
    ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
    EXPECT_TRUE(WaitUntil([&] { return !rig.frames()->LatestFrame().isNull(); }, 30s)) << "no picture after it";
  }
}

TEST(VLCPlayerTest, StopsAreReportedUnlessThePlayerMadeThem) {
  Rig rig;
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onPlaying") > 0; }, 30s));
  rig.player->StopInternal(false);  // as the channel's "stop"
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onStopped") == 1; }, 10s));
  EXPECT_FALSE(rig.player->watchdogActive());

  // New media on a stopped player: LibVLC reports no Stopped for it, so
  // nothing may stay armed to swallow the next real stop.
  rig.events.entries.clear();
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onPlaying") > 0; }, 30s));
  EXPECT_TRUE(rig.player->watchdogActive());
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 1; }, 30s));
  // New media on a playing player: its stop stays silent, and its own first
  // picture is told again.
  ASSERT_TRUE(rig.player->SetMedia(testing::Mp4Fixture(), "MP4", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onPlaying") > 1; }, 30s));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 2; }, 30s));
  EXPECT_EQ(rig.events.Count("onStopped"), 0u);
  rig.player->StopInternal(false);
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onStopped") == 1; }, 10s));
}

TEST(VLCPlayerTest, SetMediaStepsOptionsAndSeekBeforePlay) {
  FunctionSpy::Clear();
  Rig rig(FunctionSpy::Table());
  FunctionSpy::Clear();
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  rig.player->WaitForCommands();
  EXPECT_EQ(FunctionSpy::Calls(), (std::vector<std::string>{"add_option :no-video-title-show",
                                                            "add_option :network-caching=5000", "stop",
                                                            "set_media", "play"}));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onPlaying") > 0; }, 30s));

  FunctionSpy::Clear();
  rig.events.entries.clear();
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 1500, 4000, false, false, false));
  rig.player->WaitForCommands();
  EXPECT_EQ(FunctionSpy::Calls(),
            (std::vector<std::string>{"add_option :no-video-title-show", "add_option :network-caching=1500",
                                      "add_option :start-time=4.000", "stop", "set_media", "play"}));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onTimeChanged") > 0; }, 30s));
  // Playback begins at the position: the first time reported is there, not 0.
  EXPECT_GE(std::stoll(rig.events.First("onTimeChanged")->argument), 3500);
}

// The previous media's stop waits for its input to end. The GUI thread does
// not wait with it, and what the user does meanwhile comes after the change.
struct HeldStop {
  static inline std::mutex mutex;
  static inline std::condition_variable opened;
  static inline bool held = false;
  static inline std::atomic<bool> entered{false};
  static inline std::thread::id thread;
  static void Stop(libvlc_media_player_t* player) {
    std::unique_lock lock(mutex);
    thread = std::this_thread::get_id();
    entered = true;
    opened.wait(lock, [] { return !held; });
    FunctionSpy::Calls().push_back("stop");
    lock.unlock();
    GetLibVlcFunctions().libvlc_media_player_stop(player);
  }
  // The real table, with this stop.
  static LibVlcFunctions Table() {
    FunctionSpy::Clear();
    LibVlcFunctions table = FunctionSpy::Table();
    table.libvlc_media_player_stop = &Stop;
    return table;
  }
  static void Hold(bool on) {
    {
      std::lock_guard lock(mutex);
      held = on;
      entered = false;
    }
    opened.notify_all();
  }
};

TEST(VLCPlayerTest, NewMediaStopsThePreviousOffTheGuiThreadAndKeepsTheOrder) {
  Rig rig(HeldStop::Table());
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 1; }, 30s));

  HeldStop::Hold(true);
  FunctionSpy::Clear();
  ASSERT_TRUE(rig.player->SetMedia(testing::Mp4Fixture(), "MP4", 5000, 0, false, false, false));
  ASSERT_TRUE(WaitUntil([&] { return HeldStop::entered.load(); }, 10s));
  EXPECT_NE(HeldStop::thread, std::this_thread::get_id()) << "the stop ran on the GUI thread";
  EXPECT_TRUE(rig.player->mediaChanging());
  EXPECT_TRUE(rig.player->SeekTo(2000));  // the user's seek while the stop is held
  rig.player->SetVolume(40);
  {
    std::lock_guard lock(HeldStop::mutex);
    EXPECT_EQ(FunctionSpy::Calls(), (std::vector<std::string>{"add_option :no-video-title-show",
                                                              "add_option :network-caching=5000"}));
  }
  HeldStop::Hold(false);
  rig.player->WaitForCommands();
  EXPECT_FALSE(rig.player->mediaChanging());
  EXPECT_EQ(FunctionSpy::Calls(),
            (std::vector<std::string>{"add_option :no-video-title-show", "add_option :network-caching=5000",
                                      "stop", "set_media", "play", "set_time 2000"}));
  EXPECT_EQ(FunctionSpy::SoundOf()[rig.player->mediaPlayer()].volume, 40);
  // The new media plays, its own first picture is told, and the player's
  // own stop is not reported.
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 2; }, 30s))
      << rig.events.FirstPictures() << " first pictures told";
  EXPECT_EQ(rig.events.Count("onStopped"), 0u);
}

// The channel's own stop and the clean-up stop the player on the command
// queue too, however idle it is: the GUI thread goes on while they wait.
TEST(VLCPlayerTest, AnIdleStopAndTheCleanUpStopOffTheGuiThread) {
  Rig rig(HeldStop::Table());
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 1; }, 30s));
  rig.player->WaitForCommands();
  // Were a stop made on this thread, it would wait for the hold; this
  // releases it after a while so the test reports instead of hanging.
  std::atomic<bool> done{false};
  std::thread rescue([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(50ms);
    HeldStop::Hold(false);
  });
  const auto gui = std::this_thread::get_id();

  HeldStop::Hold(true);
  rig.player->StopInternal(false);
  ASSERT_TRUE(WaitUntil([&] { return HeldStop::entered.load(); }, 10s));
  EXPECT_NE(HeldStop::thread, gui) << "the idle stop ran on the GUI thread";
  EXPECT_FALSE(rig.player->mediaChanging()) << "a stop is no media change";
  rig.player->SetVolume(40);  // goes behind the held stop
  HeldStop::Hold(false);
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onStopped") == 1; }, 10s));
  rig.player->WaitForCommands();
  EXPECT_EQ(FunctionSpy::SoundOf()[rig.player->mediaPlayer()].volume, 40);

  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 2; }, 30s));
  rig.player->WaitForCommands();
  HeldStop::Hold(true);
  rig.player->Cleanup();
  ASSERT_TRUE(WaitUntil([&] { return HeldStop::entered.load(); }, 10s));
  EXPECT_NE(HeldStop::thread, gui) << "the clean-up's stop ran on the GUI thread";
  EXPECT_EQ(rig.player->mediaPlayer(), nullptr);
  HeldStop::Hold(false);
  rig.player->WaitForCommands();
  done = true;
  rescue.join();
}

// A tile's new stream, a removed tile and a tile promoted to the single
// player stop their players on the command queue as well: each call returns
// while its stop is held, and the calls after it go behind it.
TEST(VLCPlayerTest, TheTilesStopsRunOffTheGuiThread) {
  Rig rig(HeldStop::Table());
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.FirstPictures() == 1; }, 30s));
  rig.player->WaitForCommands();
  libvlc_media_player_t* single = rig.player->mediaPlayer();
  const auto gui = std::this_thread::get_id();
  std::atomic<bool> done{false};
  // A stop made on this thread would wait for the hold for good: this lets
  // it go at once, so the test reports it instead of hanging.
  std::thread rescue([&] {
    while (!done) {
      std::this_thread::sleep_for(50ms);
      bool onGui = false;
      {
        std::lock_guard lock(HeldStop::mutex);
        onGui = HeldStop::entered && HeldStop::thread == gui;
      }
      if (onGui) HeldStop::Hold(false);
    }
  });
  const auto& tiles = rig.player->tiles();
  auto showsPictures = [&](size_t index) {
    const uint64_t before = tiles[index].frames->displayedFrames();
    return WaitUntil([&] { return tiles[index].frames->displayedFrames() > before + 2; }, 30s);
  };
  auto heldOffTheGuiThread = [&](const char* what) {
    EXPECT_TRUE(WaitUntil([&] { return HeldStop::entered.load(); }, 10s)) << what;
    EXPECT_NE(HeldStop::thread, gui) << what << "'s stop ran on the GUI thread";
  };

  ASSERT_TRUE(rig.player->EnableMultiView());
  ASSERT_TRUE(rig.player->MvAddStream(testing::TsFixture(), "Two"));
  ASSERT_TRUE(rig.player->MvAddStream(testing::TsFixture(), "Three"));
  ASSERT_TRUE(showsPictures(1));

  rig.player->SetActiveIndexSafe(1);
  HeldStop::Hold(true);
  ASSERT_TRUE(rig.player->MvReplaceActive(testing::ColourTsFixture("red"), "Red"));
  heldOffTheGuiThread("the replace");
  EXPECT_EQ(tiles[1].url, testing::ColourTsFixture("red"));
  HeldStop::Hold(false);
  rig.player->WaitForCommands();
  EXPECT_TRUE(showsPictures(1)) << "the replaced tile plays its new stream";

  rig.player->SetActiveIndexSafe(2);
  HeldStop::Hold(true);
  ASSERT_TRUE(rig.player->MvRemoveActive());
  heldOffTheGuiThread("the removal");
  EXPECT_EQ(tiles.size(), 2u);
  EXPECT_EQ(rig.host.surfaces().size(), 2u) << "the removed tile's surface is gone at once";
  HeldStop::Hold(false);
  rig.player->WaitForCommands();

  rig.player->SetActiveIndexSafe(1);
  HeldStop::Hold(true);
  ASSERT_TRUE(rig.player->MvPromoteActiveAndExit());
  heldOffTheGuiThread("the promotion");
  EXPECT_FALSE(rig.player->isMultiViewMode());
  EXPECT_EQ(rig.player->mediaPlayer(), single);
  EXPECT_EQ(rig.player->currentUrl(), testing::ColourTsFixture("red"));
  rig.player->SetVolume(40);  // goes behind the held stops
  HeldStop::Hold(false);
  rig.player->WaitForCommands();
  EXPECT_EQ(FunctionSpy::SoundOf()[single].volume, 40);
  // The single player plays the promoted stream: its own pictures, red.
  ASSERT_TRUE(WaitUntil([&] {
    const QImage frame = rig.frames()->LatestFrame();
    return !frame.isNull() && qRed(frame.pixel(frame.width() / 2, frame.height() / 2)) > 200 &&
           qGreen(frame.pixel(frame.width() / 2, frame.height() / 2)) < 60;
  }, 30s)) << "the promoted stream does not play in the single player";
  EXPECT_TRUE(rig.player->hasMedia());
  done = true;
  rescue.join();
}

// A channel whose server accepts and never answers: its area is black
// while it opens, not the previous channel's last picture.
TEST(VLCPlayerTest, ASilentNewMediaShowsNoPictureOfThePreviousOne) {
  testing::SilentServer server;
  const std::string& silent = server.url();
  ASSERT_FALSE(silent.empty());

  {
    Rig rig;
    ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
    ASSERT_TRUE(WaitUntil([&] { return !rig.frames()->LatestFrame().isNull(); }, 30s));
    ASSERT_TRUE(rig.player->SetMedia(silent, "Silent", 1000, 0, true, false, false));
    EXPECT_TRUE(WaitUntil([&] { return rig.frames()->LatestFrame().isNull(); }, 10s))
        << "the previous channel's picture stands in for the silent one";
    EXPECT_EQ(rig.events.Count("onError"), 0u);  // still opening: no error to drop it by
  }
}

TEST(VLCPlayerTest, RefusedMediaLeavesThePlayerAsItWas) {
  Rig rig;
  EXPECT_FALSE(rig.player->SetMedia("", "none", 5000, 0, true, false, false));
  EXPECT_FALSE(rig.player->hasMedia());
  EXPECT_EQ(rig.player->currentUrl(), "");
  rig.player->Play();  // no media: ignored
  EXPECT_FALSE(rig.player->IsPlaying());
  EXPECT_FALSE(rig.player->watchdogActive());

  // A missing file is accepted and fails later, as LibVLC's error.
  ASSERT_TRUE(rig.player->SetMedia("/nonexistent/clip.ts", "gone", 5000, 0, false, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.events.Count("onError") > 0; }, 30s));
  EXPECT_EQ(rig.events.First("onError")->argument, "Media player encountered an error");
  EXPECT_FALSE(rig.player->watchdogActive());
}

// LibVLC's own messages name the address it failed to open; a panel's
// stream URLs carry the account's password, so none of it reaches stderr.
TEST(VLCPlayerTest, LibVlcMessagesLeaveNoStreamAddressOnStderr) {
  MemoryVideoHost host(QSize(320, 180));
  EventLog events;
  VLCPlayer player;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(player.Initialize(&host, {"--aout=adummy"}));  // no --quiet: LibVLC would print
  player.SetEventCallback(events.Callback());
  ASSERT_TRUE(player.SetMedia("http://127.0.0.1:9/live/viewer/secret-pass-7/11.ts", "Refused", 5000, 0, true, false,
                              false));
  const bool failed = WaitUntil([&] { return events.Count("onError") > 0; }, 30s);
  player.Cleanup();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failed);
  EXPECT_EQ(printed.find("secret-pass-7"), std::string::npos) << printed;
}

TEST(VLCPlayerTest, UnloadedFunctionTableFailsEveryOperationQuietly) {
  MemoryVideoHost host(QSize(100, 100));
  VLCPlayer player{LibVlcFunctions{}};
  EXPECT_FALSE(player.Initialize(&host));
  EXPECT_FALSE(player.SetMedia("/tmp/a.ts", "", 5000, 0, true, false, false));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_FALSE(player.SeekTo(1000));
  EXPECT_EQ(player.CreateMedia("/tmp/a.ts"), nullptr);
  player.SetVolume(30);
  EXPECT_EQ(player.volume(), 30);
  EXPECT_FALSE(player.MvAddStream("/tmp/a.ts", "x"));
}

TEST(VLCPlayerTest, SchemesOfAnyCaseBecomeLocationsAndPathsBecomeFiles) {
  Rig rig;
  LibVlcFunctions f = GetLibVlcFunctions();
  auto get_mrl = reinterpret_cast<char* (*)(libvlc_media_t*)>(dlsym(GetLibVlcModule(), "libvlc_media_get_mrl"));
  ASSERT_NE(get_mrl, nullptr);
  struct Case {
    std::string input, mrl;
  } cases[] = {
      {"HTTP://127.0.0.1:9/live.ts", "HTTP://127.0.0.1:9/live.ts"},
      {"rtp://@239.1.1.1:5000", "rtp://@239.1.1.1:5000"},
      {"udp://@:1234", "udp://@:1234"},
      {"/tmp/some clip.ts", "file:///tmp/some%20clip.ts"},
  };
  for (const auto& c : cases) {
    libvlc_media_t* media = rig.player->CreateMedia(c.input);
    ASSERT_NE(media, nullptr) << c.input;
    char* mrl = get_mrl(media);
    EXPECT_EQ(std::string(mrl), c.mrl);
    free(mrl);
    f.libvlc_media_release(media);
  }
}

TEST(VLCPlayerTest, HlsOverLoopbackHttpPlays) {
  std::filesystem::path folder = testing::HlsFixtureFolder();
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest& request) {
    testing_support::CannedResponse response;
    std::filesystem::path file = folder / std::filesystem::path(request.target).filename();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      response.status = 404;
      return response;
    }
    std::stringstream body;
    body << in.rdbuf();
    response.body = body.str();
    response.content_type = file.extension() == ".m3u8" ? "application/vnd.apple.mpegurl" : "video/mp2t";
    return response;
  });
  Rig rig;
  ASSERT_TRUE(rig.player->SetMedia(server.url("/index.m3u8"), "HLS", 1000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return rig.frames()->displayedFrames() > 5; }, 60s));
  EXPECT_GE(rig.events.Count("onPlaying"), 1u);
  EXPECT_GE(server.requests().size(), 2u);  // the playlist and at least one segment
}

TEST(VLCPlayerTest, PlayAndLeavingMultiviewKeepTheUsersVolume) {
  FunctionSpy::Clear();
  Rig rig(FunctionSpy::Table());
  rig.player->SetVolume(30);
  ASSERT_TRUE(rig.player->SetMedia(testing::TsFixture(), "TS", 5000, 0, true, false, false));
  rig.player->WaitForCommands();
  libvlc_media_player_t* single = rig.player->mediaPlayer();
  EXPECT_EQ(FunctionSpy::SoundOf()[single].volume, 30);

  rig.player->EnableMultiView();
  ASSERT_TRUE(rig.player->MvAddStream(testing::Mp4Fixture(), "second"));
  rig.player->SetActiveIndexSafe(1);
  rig.player->UpdateActiveAudio();
  EXPECT_EQ(FunctionSpy::SoundOf()[single].mute, 1);
  EXPECT_EQ(FunctionSpy::SoundOf()[single].volume, 0);
  rig.player->SetVolume(45);  // the user's volume while multiview is on is kept
  ASSERT_TRUE(rig.player->DisableMultiView());
  EXPECT_EQ(rig.player->mediaPlayer(), single);
  rig.player->WaitForCommands();  // the volume goes behind the tiles' stops
  EXPECT_EQ(FunctionSpy::SoundOf()[single].mute, 0);
  EXPECT_EQ(FunctionSpy::SoundOf()[single].volume, 45);
  EXPECT_EQ(rig.player->volume(), 45);
}

}  // namespace
}  // namespace orvel::player
