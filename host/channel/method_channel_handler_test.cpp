/*
 * Drives a window's channel handler through the same encoded bytes the UI would send and checks
 * three effects of each call: the decoded reply, the operations that reached the fake player, and
 * the messages sent back to the UI. A harness owns the fakes and the handler; a test adjusts the
 * fakes, calls `start` to build the handler, then makes calls or emits player events and reads the
 * recorded lists. One large table covers single calls on a fresh harness. The later tests cover
 * what needs more than one step or window: peers, event forwarding, the crash-recovery state file,
 * and construction with links absent.
 */
#include "channel/method_channel_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/recovery_state_file.h"
#include "support/test_files.h"

#include "host_support/channel/fake_player.h"
#include "host_support/channel/sync_messenger.h"

namespace orvel::channel {
namespace {

using testing::FakePlayer;
using testing::SyncMessenger;
using toolkit::codec::describe;
using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodReply;

// Both overrides append to one list, so a test can check their order as well as their values. The
// opacity goes through `describe`, which is why a level of 0.5 is expected as "opacity 0.5".
struct FakeView : EngineView {
  std::vector<std::string> calls;
  void SetViewVisible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
  void SetViewOpacity(double level) override { calls.push_back("opacity " + describe(level)); }
};

struct FakeWindow : HandlerWindow {
  int toggles = 0;
  // The second number is 30 and not 0 on purpose: resizeVLC with y 0.0 must reach the player as y
  // 30, which shows that the UI's coordinates are shifted by the video area's origin. With no
  // window the same kind of call keeps y at 0.
  Rect area{0, 30, 1280, 690};
  void ToggleFullscreen() override { ++toggles; }
  Rect VideoArea() const override { return area; }
};

// `master` stays null unless a test sets it, and that is the state in which requestProviderData
// must answer NO_MASTER. Broadcasts are stored as text, so the method and its whole payload are
// compared in one string.
struct FakePeers : ChannelPeers {
  MethodChannelHandler* master = nullptr;
  std::vector<std::string> broadcasts;
  MethodChannelHandler* MasterHandler() override { return master; }
  void BroadcastEncodableToClientWindows(const std::string& method, const EncodableValue& value) override {
    broadcasts.push_back(method + " " + describe(value));
  }
};

// One window's handler over a synchronous messenger, with every link present
// unless a test takes it away before `start`.
struct Harness {
  SyncMessenger messenger;
  FakePlayer player;
  FakeView view;
  FakeWindow window;
  FakePeers peers;
  // Read once, by `start`; changing a flag afterwards has no effect on a handler that already
  // exists.
  bool withView = true, withWindow = true, withPeers = true, withKey = true;
  // While this is empty and no `recovery` is set, the handler gets a null recovery link and no
  // state file is touched, which is how the table test runs.
  std::string statePath;
  std::string crashReportPath;
  // The process's recovery state; made over statePath by `start` unless a
  // test shares one between windows.
  std::shared_ptr<platform::ProcessRecovery> recovery;
  // Declared last so that it is destroyed first: the handler holds plain references to the
  // messenger, player, view, window and peers above, and its destructor still uses them. Moving it
  // up would leave it with dangling links during teardown.
  std::unique_ptr<MethodChannelHandler> handler;

  void start(bool master = true) {
    // The values are matched to the fields of `HandlerLinks` by position, so this list must follow
    // that struct's order. The closing `{}` is the empty key source; the recovery and keep-awake
    // links are filled in by name below.
    HandlerLinks links{&messenger, &player, withView ? &view : nullptr, withWindow ? &window : nullptr,
                       withPeers ? &peers : nullptr, {}};
    // The key is 32 bytes long, so a successful getDatabaseEncryptionKey reads "bytes(32)".
    // Without this link the same call must answer DB_KEY_ERROR.
    if (withKey) links.databaseKey = [] { return std::vector<uint8_t>(32, 0x5a); };
    // A recovery object set beforehand is kept, which lets several harnesses act as windows of one
    // process. Otherwise each harness gets its own and so acts as a separate run of the program
    // over the same file.
    if (!recovery && !statePath.empty()) {
      recovery = std::make_shared<platform::ProcessRecovery>(statePath, crashReportPath);
    }
    links.recovery = recovery;
    // Recorded with the player's calls, so a row lists every effect in one place.
    links.keepAwake = [this](bool on) { player.calls.push_back(on ? "keepAwake(on)" : "keepAwake(off)"); };
    handler = std::make_unique<MethodChannelHandler>(links, master);
  }

  // The reply to `method`, in a short text form: "true", "error CODE|message|details",
  // "not implemented".
  std::string call(const std::string& method, const EncodableValue& args = {}) {
    // The call goes through the codec in both directions, so a row also fails if a value doesn't
    // survive encoding. The reply is there when `deliver` returns, so effects can be checked
    // straight after the call.
    auto bytes = messenger.deliver(player_channel::kName, toolkit::codec::encode_method_call({method, args}));
    if (!bytes) return "answered twice";
    auto reply = toolkit::codec::decode_envelope(*bytes);
    if (!reply) return "undecodable reply";
    switch (reply->kind) {
      case MethodReply::Kind::success: return describe(reply->value);
      case MethodReply::Kind::error:
        return "error " + reply->error.code + "|" + reply->error.message + "|" + describe(reply->error.details);
      case MethodReply::Kind::not_implemented: return "not implemented";
    }
    // Reached only if `kind` holds none of the three listed values; it gives the function a return
    // value on that path too.
    return "";
  }

  // Reading also empties the messenger's list, so each check sees just what was sent since the
  // previous one. Call it once per check and keep the result if it is needed twice.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& s : messenger.sent) out.push_back(s.call.method + " " + describe(s.call.arguments));
    messenger.sent.clear();
    return out;
  }
};

using Strings = std::vector<std::string>;
// `short` is expected as the quoted text "true", not as a boolean, because the UI receives that
// field as a string.
const std::string kNotReadyToast = R"(showToast {"message":"Video not ready yet","short":"true"})";

// `setup` runs before the handler is built, so it may remove links as well as prepare the player.
// An empty `playerCalls` or `sentToUi` is a check in itself: the call must have had no such
// effect.
struct Row {
  const char* method;
  EncodableValue args;
  std::function<void(Harness&)> setup;
  std::string reply;
  Strings playerCalls;
  Strings sentToUi;
};

auto with_media = [](Harness& h) { h.player.hasMedia = true; };

TEST(MethodChannelHandler, AnswersEveryMethodWithItsDefaultsAndErrors) {
  // The expected texts fix the defaults and conversions. With no networkCacheMs the player gets
  // 5000. Fractions are cut, not rounded: 12000.9 becomes 12000 and 12345.9 becomes 12345. A seek
  // position of 2^32 + 5 arrives as 5, its low 32 bits. A volume of 150 is limited to 100. When
  // both `index` and `id` are given to setSpu, `index` wins, so 2 and 3 give SetSpu(2).
  const std::vector<Row> rows = {
      {"setMedia", EncodableMap{{"URL", "http://127.0.0.1:6969/live/a.ts"}}, {}, "true",
       {"SetMedia(http://127.0.0.1:6969/live/a.ts,,5000,0,live=1,ts=0,tsm=0)"}, {}},
      {"setMedia",
       EncodableMap{{"URL", "http://h/v.mp4"}, {"title", "T"}, {"networkCacheMs", int64_t{300}},
                    {"isLiveStream", "false"}, {"initialSeekPositionMs", 12000.9}, {"supportsTimeshift", true}},
       {}, "true", {"SetMedia(http://h/v.mp4,T,300,12000,live=1,ts=1,tsm=0)"}, {}},
      {"setMedia", EncodableMap{{"URL", ""}}, {}, "error INVALID_ARGUMENT|URL is required|null", {}, {}},
      // One spelling of each key: "url" and "Title" are not it.
      {"setMedia", EncodableMap{{"url", "http://h/v.mp4"}, {"Title", "T"}}, {},
       "error INVALID_ARGUMENT|URL is required|null", {}, {}},
      {"setMedia", "http://not-a-map", {}, "error INVALID_ARGUMENT|URL is required|null", {}, {}},
      {"setMedia", EncodableMap{{"URL", "http://h/x"}}, [](Harness& h) { h.player.accepts = false; }, "false",
       {"SetMedia(http://h/x,,5000,0,live=1,ts=0,tsm=0)"}, {}},
      {"play", {}, {}, "false", {}, {kNotReadyToast}},
      {"play", {}, with_media, "true", {"Play"}, {}},
      {"pause", {}, {}, "true", {"Pause"}, {}},
      {"playPause", {}, [](Harness& h) { h.player.playing = true; }, "true", {"Pause"}, {}},
      {"playPause", {}, with_media, "true", {"Play"}, {}},
      {"playPause", {}, {}, "false", {}, {kNotReadyToast}},
      {"stop", {}, {}, "true", {"StopInternal"}, {}},
      {"onStopped", {}, {}, "true", {"StopInternal"}, {}},
      {"getPosition", {}, [](Harness& h) { h.player.time = 125000; }, "125000L", {}, {}},
      {"getDuration", {}, {}, "0L", {}, {}},
      {"isPlaying", {}, [](Harness& h) { h.player.playing = true; }, "true", {}, {}},
      {"seekTo", EncodableMap{{"positionMs", 12345.9}}, with_media, "true", {"SeekTo(12345)"}, {}},
      {"seek", EncodableMap{{"positionMs", int64_t{(1LL << 32) + 5}}}, with_media, "true", {"SeekTo(5)"}, {}},
      {"seekTo", EncodableMap{{"positionMs", int32_t{10}}},
       [](Harness& h) { h.player.hasMedia = true, h.player.seekWorks = false; }, "false", {"SeekTo(10)"},
       {R"(showToast {"message":"Seek failed","short":"false"})"}},
      {"seekToInitialPosition", {}, {}, "false", {}, {kNotReadyToast}},
      {"setAlphaVexelView", EncodableMap{{"level", int32_t{1}}}, {}, "true", {}, {}},
      {"setAlphaVexelView", {}, [](Harness& h) { h.withView = false; },
       "error ENGINE_ERROR|Vexel engine not available|null", {}, {}},
      {"showVexelView", {}, {}, "true", {}, {}},
      {"hideVexelView", {}, [](Harness& h) { h.withView = false; },
       "error ENGINE_ERROR|Vexel engine not available|null", {}, {}},
      {"resizeVLC", EncodableMap{{"x", 12.7}, {"y", 0.0}, {"width", int32_t{800}}, {"height", int32_t{450}}}, {},
       "true", {"Resize(12,30,800,450)"}, {}},
      {"resizeVLC", EncodableMap{{"x", 5.0}, {"width", int32_t{10}}}, [](Harness& h) { h.withWindow = false; }, "true",
       {"Resize(5,0,10,0)"}, {}},
      {"resizeVLCFull", {}, [](Harness& h) { h.window.area = {0, 0, 1920, 1080}; }, "true",
       {"Resize(0,0,1920,1080)"}, {}},
      {"vlcViewFront", {}, {}, "true", {"EnsureZOrder"}, {}},
      {"vlcViewBack", {}, {}, "true", {"EnsureZOrder"}, {}},
      {"getTracksInfo", {},
       [](Harness& h) {
         // The last field is the channel count: 2 here becomes "channelsNumber":2 in the audio
         // entry, while the subtitle entry carries no such key. The subtitle list is expected
         // first, then the audio list.
         h.player.audio = {{1, "Track 1", "eng", "Stereo", 2}};
         h.player.subtitles = {{-1, "Disable", "", "", 0}};
       },
       "true", {},
       {R"(spuTracks [{"id":-1,"type":"subtitle","language":"","description":"","name":"Disable"}])",
        R"(audioTracks [{"id":1,"type":"audio","language":"eng","description":"Stereo","name":"Track 1",)"
        R"("channelsNumber":2}])"}},
      {"getSpuTracks", {}, {}, "true", {}, {"spuTracks []"}},
      {"showAvailableSubtitles", {}, {}, "true", {}, {"spuTracks []"}},
      {"setSpu", EncodableMap{{"id", int32_t{3}}}, with_media, "true", {"SetSpu(3)"}, {}},
      {"setSpu", EncodableMap{{"index", int32_t{2}}, {"id", int32_t{3}}}, with_media, "true", {"SetSpu(2)"}, {}},
      {"setSpu", EncodableMap{{"index", int32_t{-1}}}, {}, "false", {}, {kNotReadyToast}},
      {"setAudioTrack", EncodableMap{{"index", int32_t{1}}}, with_media, "true", {"SetAudioTrack(1)"}, {}},
      {"setFontSize", EncodableMap{{"size", int32_t{20}}}, with_media, "true", {}, {}},
      {"setFontSize", {}, with_media, "true", {}, {}},
      {"setFontSize", EncodableMap{{"size", int32_t{0}}}, with_media, "false", {},
       {R"(showToast {"message":"Invalid font size","short":"true"})"}},
      {"setFontSize", EncodableMap{{"size", int32_t{20}}}, {}, "false", {}, {kNotReadyToast}},
      {"enableNativeWakelock", {}, {}, "true", {"keepAwake(on)"}, {}},
      {"disableNativeWakelock", {}, {}, "true", {"keepAwake(off)"}, {}},
      {"isNativeWakelockEnabled", {}, {}, "false", {}, {}},
      {"setMediaTitle", EncodableMap{{"title", "News"}}, {}, "true", {}, {}},
      {"setUserAgent", EncodableMap{{"UA", "VLC/3"}}, {}, "true", {}, {}},
      {"updateTimeshiftState", EncodableMap{{"inTimeshiftMode", true}}, {}, "true", {}, {}},
      {"debugInputLatency", EncodableMap{{"enable", true}}, {}, "true", {}, {}},
      {"requestProviderData", {}, {}, "error NO_MASTER|Master window not found|false", {}, {}},
      {"sendProviderData", EncodableList{}, {}, "error INVALID_ARGUMENTS|Arguments must be a map|false", {}, {}},
      {"sendProviderData", EncodableMap{{"chunkType", ""}}, {}, "error INVALID_CHUNK|Chunk type is missing|false",
       {}, {}},
      {"sendProviderData", EncodableMap{{"chunkType", int32_t{1}}}, {},
       "error INVALID_CHUNK|Chunk type is missing|false", {}, {}},
      {"enableMultiView", {}, {}, "true", {"EnableMultiView"}, {"showMultiViewOverlay null"}},
      {"enableMultiView", {}, [](Harness& h) { h.player.mvResult = false; }, "false", {"EnableMultiView"}, {}},
      {"disableMultiView", {}, {}, "true", {"DisableMultiView"}, {"hideMultiViewOverlay null"}},
      {"mvAddStream", EncodableMap{{"name", "A"}}, {}, "error INVALID_ARGUMENT|URL is required|null", {}, {}},
      {"mvAddStream", EncodableMap{{"url", "http://h/1"}, {"name", "A"}}, {},
       "error MULTIVIEW_OFF|Multiview is not enabled|null", {}, {}},
      {"mvAddStream", EncodableMap{{"url", "http://h/1"}, {"name", "A"}}, [](Harness& h) { h.player.multiView = true; },
       "true", {"MvAddStream(http://h/1,A)"}, {}},
      {"mvAddStream", EncodableMap{{"url", "http://h/5"}, {"name", "E"}},
       [](Harness& h) { h.player.multiView = true, h.player.tiles = 4; },
       "error MULTIVIEW_FULL|Multiview holds at most 4 tiles|null", {}, {}},
      {"mvReplaceActive", EncodableMap{{"url", "http://h/2"}}, {}, "true", {"MvReplaceActive(http://h/2,)"}, {}},
      {"mvReplaceActive", {}, {}, "error INVALID_ARGUMENT|URL is required|null", {}, {}},
      {"mvSetActiveIndex", {}, {}, "error INVALID_ARGUMENT|Invalid index|null", {}, {}},
      {"mvSetActiveIndex", EncodableMap{{"index", int32_t{1}}}, {}, "false", {}, {}},
      {"mvSetActiveIndex", EncodableMap{{"index", int32_t{1}}}, [](Harness& h) { h.player.multiView = true; },
       "true", {"SetActiveIndexSafe(1)", "UpdateActiveAudio"}, {}},
      {"mvRemoveActive", {}, {}, "true", {"MvRemoveActive"}, {}},
      {"mvSwapTiles", EncodableMap{{"from", int32_t{0}}}, {}, "error INVALID_ARGUMENT|Invalid indices|null", {}, {}},
      {"mvSwapTiles", EncodableMap{{"from", int32_t{0}}, {"to", int32_t{2}}}, {}, "true", {"MvSwapTiles(0,2)"}, {}},
      {"mvPromoteActiveAndExit", {}, {}, "true", {"MvPromoteActiveAndExit"}, {}},
      {"mvExitFullscreen", {}, {}, "true", {"MvExitFullscreen"}, {}},
      {"mvEnterFullscreen", {}, {}, "true", {"MvEnterFullscreen"}, {}},
      {"mvSetStreamVolume", EncodableMap{{"index", int32_t{1}}, {"volume", 0.0}}, {}, "true",
       {"MvSetStreamVolume(1,0.000000)"}, {}},
      {"mvSetStreamVolume", EncodableMap{{"volume", 0.0}}, {}, "error INVALID_ARGUMENT|Invalid index|null", {}, {}},
      {"getDatabaseEncryptionKey", {}, {}, "bytes(32)", {}, {}},
      {"getDatabaseEncryptionKey", {}, [](Harness& h) { h.withKey = false; },
       "error DB_KEY_ERROR|Failed to load database encryption key|false", {}, {}},
      {"toggleFullscreen", {}, [](Harness& h) { h.withWindow = false; },
       "error WINDOW_ERROR|Window reference not available|null", {}, {}},
      {"setVolume", EncodableMap{{"level", int32_t{150}}}, {}, "true", {"SetVolume(100)"}, {}},
      {"setVolume", EncodableMap{{"level", int32_t{35}}}, {}, "true", {"SetVolume(35)"}, {}},
      {"getVolume", {}, [](Harness& h) { h.player.volume = 42; }, "42", {}, {}},
      {"SetMedia", EncodableMap{{"URL", "http://h/x"}}, {}, "not implemented", {}, {}},
      {"checkOS", EncodableMap{{"a", "b"}}, {}, "not implemented", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + describe(row.args));
    // A new harness for each row keeps the flags, the player state and the recorded calls of one
    // row out of the next.
    Harness h;
    if (row.setup) row.setup(h);
    h.start();
    // The call must come before the two checks below, since it produces what they read. Because
    // nothing is drained after `start`, the last check also proves that building the handler sends
    // the UI nothing when there is no recovery state.
    EXPECT_EQ(h.call(row.method, row.args), row.reply);
    EXPECT_EQ(h.player.calls, row.playerCalls);
    EXPECT_EQ(h.sent(), row.sentToUi);
  }
}

TEST(MethodChannelHandler, WindowStateAndPeers) {
  Harness master;
  master.start(true);
  Harness client;
  // The master's handler exists only after its `start`, so this line can't move up. It is a plain
  // pointer; `master` is declared before `client` and is therefore destroyed after it, which keeps
  // the pointer valid for the client's whole life.
  client.peers.master = master.handler.get();
  client.start(false);

  // Returns the decoded value itself rather than the text `call` gives, because the checks below
  // need the type of `windowId` and compare single map entries.
  auto info = [](Harness& h) {
    auto bytes = h.messenger.deliver(player_channel::kName, toolkit::codec::encode_method_call({"getWindowInfo", {}}));
    return toolkit::codec::decode_envelope(*bytes)->value;
  };
  EncodableValue masterInfo = info(master), clientInfo = info(client);
  ASSERT_TRUE(masterInfo.is<EncodableMap>());
  EXPECT_EQ(masterInfo.as<EncodableMap>().size(), 2u);
  EXPECT_EQ(*masterInfo.as<EncodableMap>().find("isMasterWindow"), EncodableValue(true));
  EXPECT_EQ(*clientInfo.as<EncodableMap>().find("isMasterWindow"), EncodableValue(false));
  // The id is the handler's own address, so two handlers alive at the same time can't share one.
  // Both must still exist here for the comparison to mean anything.
  EXPECT_NE(*masterInfo.as<EncodableMap>().find("windowId"), *clientInfo.as<EncodableMap>().find("windowId"));
  EXPECT_TRUE(masterInfo.as<EncodableMap>().find("windowId")->is<int64_t>());

  // A client asks, the master is told; the master's data goes to the clients.
  EXPECT_EQ(client.call("requestProviderData"), "true");
  // The request is made on the client's messenger but must show up on the master's, which proves
  // that it was passed on through the peers link.
  EXPECT_EQ(master.sent(), Strings{"providerDataRequested null"});
  EncodableMap chunk{{"chunkType", "providers"}, {"chunkData", std::vector<uint8_t>{1, 2}}, {"isMultiPart", false}};
  EXPECT_EQ(master.call("sendProviderData", chunk), "true");
  // The broadcast must carry the whole map as the master sent it, including the byte list and the
  // flag, not just the fields the handler checks.
  EXPECT_EQ(master.peers.broadcasts, Strings{"providerDataReceived " + describe(chunk)});

  // Each window keeps its own keep-awake flag, title and user agent.
  EXPECT_EQ(master.call("enableNativeWakelock"), "true");
  EXPECT_EQ(master.call("isNativeWakelockEnabled"), "true");
  EXPECT_EQ(client.call("isNativeWakelockEnabled"), "false");

  EXPECT_EQ(master.call("setAlphaVexelView", EncodableMap{{"level", 0.5}}), "true");
  EXPECT_EQ(master.call("hideVexelView"), "true");
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the comma inside the braces. A list with one element does without them.
  EXPECT_EQ(master.view.calls, (Strings{"opacity 0.5", "hide"}));
  EXPECT_EQ(master.call("toggleFullscreen"), "true");
  EXPECT_EQ(master.window.toggles, 1);

  std::string build = master.call("getBuildTime");
  // The quotes in the pattern are there because `describe` puts them around a string. The day may
  // start with a space, since `__DATE__` pads a one-digit day that way.
  EXPECT_TRUE(std::regex_match(build, std::regex(R"("[A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d")"))) << build;
}

TEST(MethodChannelHandler, ForwardsPlayerEventsInTheFormsTheUiReads) {
  Harness h;
  h.player.time = 30000;
  // Chosen to agree with the position event below: 0.25 of 120000 is 30000, the same as the
  // player's time, so the expected position holds whichever of the two it is taken from.
  h.player.length = 120000;
  h.player.subtitles = {{3, "English", "en", "", 0}};
  h.start();
  h.player.Emit("onOpening");
  h.player.Emit("onBuffering", "45.000000");
  // Text that isn't a number must be dropped without a message: eight events are emitted here and
  // seven messages are expected.
  h.player.Emit("onBuffering", "not a number");
  h.player.Emit("onPositionChanged", "0.250000");
  h.player.Emit("onTimeChanged", "30000");
  h.player.Emit("onError", "Media player encountered an error");
  // The event has no text of its own; the list sent to the UI comes from the player's current
  // subtitle tracks.
  h.player.Emit("spuTracks");
  h.player.Emit("onSeekableChanged", "true");
  EXPECT_EQ(h.sent(), (Strings{
                          "onOpening null",
                          R"(onBuffering {"level":45})",
                          R"(onPositionChanged {"position":30000L,"duration":120000L})",
                          R"(onTimeChanged "30000")",
                          R"(onError {"message":"Media player encountered an error","httpCode":null,"details":null})",
                          R"(spuTracks [{"id":3,"type":"subtitle","language":"en","description":"","name":"English"}])",
                          R"(onSeekableChanged "true")",
                      }));

  // The first time change after a successful initial seek completes it, once.
  h.player.hasMedia = true;
  // The seek must succeed for the completion to be armed, which is why media is set first; without
  // it the call answers false and shows the not-ready toast.
  EXPECT_EQ(h.call("seekToInitialPosition", EncodableMap{{"positionMs", int32_t{30000}}}), "true");
  h.player.Emit("onTimeChanged", "30000");
  h.player.Emit("onTimeChanged", "30250");
  // The order matters: the time change itself goes out first, then the completion with the
  // position as an integer. The second change, 30250, brings no completion because the first one
  // cleared the flag.
  EXPECT_EQ(h.sent(), (Strings{R"(onTimeChanged "30000")", "initialSeekComplete 30000L", R"(onTimeChanged "30250")"}));

  // After teardown the UI's calls find no handler and events go nowhere.
  h.handler->Teardown();
  // The handler object is still alive here, so this tests `Teardown` alone. Its destructor runs
  // the same steps again when the harness ends, which covers the second call too.
  EXPECT_FALSE(h.player.callback);
  EXPECT_EQ(h.call("play"), "not implemented");
}

TEST(MethodChannelHandler, RecordsACommandAndReportsACrashOnce) {
  // Declared before the harnesses so that it outlives them: a handler writes the state file once
  // more when it is destroyed.
  testing_support::ScopedTempDir temp{"handler-state"};
  Harness h;
  h.statePath = temp.file("state.txt");
  h.crashReportPath = temp.file("Orvel_Crash.dmp");
  // The crash handler's report, written after the run's last action.
  { std::ofstream(h.crashReportPath) << "Orvel crash report\nsignal: 11 (SIGSEGV)\n"; }
  { std::ofstream(h.statePath) << "running=1\nlastAction=seek\nlastActionTs=5\n"; }
  // The files must be in place by now, as the check runs during construction. The state says
  // running=1 with an action at time 5, and the report was written long after that, so the
  // previous run counts as crashed.
  h.start();
  EXPECT_EQ(h.sent(),
            (Strings{R"x(showToast {"message":"Recovered from crash (last: seek)","short":"false"})x",
                     R"(appEvent {"type":"nativeCrashRecovered","platform":"linux","lastAction":"seek"})"}));
  // The old action is replaced as soon as it has been reported, so a later run can't report the
  // same seek again.
  EXPECT_EQ(platform::ReadStateFile(h.statePath).lastAction, "startup");
  // No media is set, so this play is refused, yet it must still be recorded: the action is written
  // before the method runs, so that a crash inside it can be named.
  h.call("play");
  platform::RecoveryState state = platform::ReadStateFile(h.statePath);
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.lastAction, "play");
  EXPECT_GT(state.lastActionTs, 0);
  // The harness still holds the recovery object, so the clean end seen below is written by the
  // handler's destruction and not by the recovery object going away.
  h.handler.reset();
  state = platform::ReadStateFile(h.statePath);
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.lastAction, "shutdown");

  // A clean end is not reported; a bare "running" line names no action.
  Harness clean;
  clean.statePath = h.statePath;
  clean.start();
  EXPECT_TRUE(clean.sent().empty());
  clean.handler.reset();
  { std::ofstream(h.statePath) << "running=1\n"; }
  Harness bare;
  bare.statePath = h.statePath;
  bare.crashReportPath = h.crashReportPath;
  bare.start();
  EXPECT_EQ(bare.sent().front(), R"x(showToast {"message":"Recovered from crash (last: unknown)","short":"false"})x");
  bare.handler.reset();

  // A kill after the last action leaves the run unclosed and the old report
  // older than that action: no crash, nothing said.
  {
    // The time is set one minute ahead so that the report written at the top of the test is
    // certain to be older than the action. This is the reverse of the first case, where the
    // action's time was 5.
    std::ofstream(h.statePath) << "running=1\nlastAction=seekToInitialPosition\nlastActionTs="
                               << platform::NowMs() + 60000 << "\n";
  }
  Harness killed;
  killed.statePath = h.statePath;
  killed.crashReportPath = h.crashReportPath;
  killed.start();
  EXPECT_TRUE(killed.sent().empty()) << killed.sent().front();
  killed.handler.reset();
  // Without any report an unclosed run is no crash either.
  { std::ofstream(h.statePath) << "running=1\nlastAction=play\nlastActionTs=5\n"; }
  Harness unreported;
  unreported.statePath = h.statePath;
  // The state is one that would count as a crash next to a fresh report; only the absent report
  // file makes the difference.
  unreported.crashReportPath = temp.file("no-such-report.dmp");
  unreported.start();
  EXPECT_TRUE(unreported.sent().empty());
}

// The state file names the last call that changed the player; the queries
// that the UI sends several times a second leave it as it is.
TEST(MethodChannelHandler, RecordsCommandsThatChangeThePlayerAndNotQueries) {
  testing_support::ScopedTempDir temp{"handler-state-queries"};
  Harness h;
  h.statePath = temp.file("state.txt");
  h.player.hasMedia = true;
  // Starting writes the state file itself, so the loops below delete it before each call.
  h.start();
  // An unknown method is in the list as well: it must be refused without leaving a trace in the
  // file. Calls such as setMediaTitle change the handler's own fields but not the player, so they
  // count as queries here.
  const Strings queries = {"getPosition", "getDuration", "isPlaying", "getTracksInfo", "getSpuTracks",
                           "showAvailableSubtitles", "getVolume", "getWindowInfo", "getBuildTime",
                           "isNativeWakelockEnabled", "getDatabaseEncryptionKey", "setMediaTitle",
                           "updateTimeshiftState", "debugInputLatency", "noSuchMethod"};
  const Strings commands = {"setMedia", "play", "pause", "playPause", "stop", "onStopped", "seekTo", "seek",
                            "seekToInitialPosition", "setSpu", "setAudioTrack", "setVolume", "resizeVLC",
                            "resizeVLCFull", "enableMultiView", "mvAddStream", "mvSetActiveIndex", "mvSwapTiles",
                            "mvRemoveActive", "mvReplaceActive", "mvEnterFullscreen", "mvExitFullscreen",
                            "mvPromoteActiveAndExit", "disableMultiView", "toggleFullscreen"};
  // One map serves all the calls. Both spellings are needed because setMedia reads "URL" while the
  // multi-view calls read "url".
  const EncodableMap args{{"url", "http://h/1"}, {"URL", "http://h/1"}, {"positionMs", int32_t{5}},
                          {"from", int32_t{0}}, {"to", int32_t{1}}, {"index", int32_t{1}}};
  for (const auto& query : queries) {
    SCOPED_TRACE(query);
    // With the file gone, its mere existence after the call proves a write. Comparing contents
    // would miss a query that wrote the same values again.
    std::filesystem::remove(h.statePath);
    h.call(query, args);
    EXPECT_FALSE(std::filesystem::exists(h.statePath)) << "a query rewrote the state file";
  }
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    // The multi-view commands need the mode to be on, for example mvAddStream, which otherwise
    // answers MULTIVIEW_OFF; enableMultiView starts with it off.
    h.player.multiView = command != "enableMultiView";
    std::filesystem::remove(h.statePath);
    h.call(command, args);
    platform::RecoveryState state = platform::ReadStateFile(h.statePath);
    // The file was deleted just before the call, so `running` must come from the state held in
    // memory: each record writes the full state and doesn't patch what is on disk.
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.lastAction, command);
  }
  h.handler.reset();
  EXPECT_EQ(platform::ReadStateFile(h.statePath).lastAction, "shutdown");
}

// The state belongs to the process: a second window neither reports the
// first one's "running" as a crash nor clears it while the first still lives.
TEST(MethodChannelHandler, SecondWindowReportsNothingAndARealCrashIsReportedOnce) {
  testing_support::ScopedTempDir temp{"handler-state-windows"};
  const std::string path = temp.file("state.txt");
  const std::string report = temp.file("Orvel_Crash.dmp");
  { std::ofstream(report) << "Orvel crash report\n"; }
  // The crash report exists in both passes. In the clean pass the state says running=0, so the
  // report alone must not be taken for a crash.
  for (bool crashed : {false, true}) {
    SCOPED_TRACE(crashed ? "after a crash" : "after a clean end");
    { std::ofstream(path) << (crashed ? "running=1\nlastAction=play\n" : "running=0\nlastAction=shutdown\n"); }
    // One object shared by three harnesses stands for one process with three windows; each pass
    // makes a new one and so begins a new process.
    auto recovery = std::make_shared<platform::ProcessRecovery>(path, report);
    Harness first;
    first.recovery = recovery;
    first.start(true);
    Harness second;
    second.recovery = recovery;
    second.start(false);
    // Two messages after a crash, the toast and the appEvent. The second window's list must stay
    // empty even though the file already says running=1 because of the first window.
    EXPECT_EQ(first.sent().size(), crashed ? 2u : 0u);
    EXPECT_TRUE(second.sent().empty());
    second.call("pause");
    EXPECT_EQ(platform::ReadStateFile(path).lastAction, "pause");
    // The windows are closed in the order they were opened, to show that the process counts as
    // running until its last window goes: still running after this one, ended after the second.
    first.handler.reset();
    EXPECT_TRUE(platform::ReadStateFile(path).running);
    second.handler.reset();
    EXPECT_FALSE(platform::ReadStateFile(path).running);
    // A third window of the same process reads nothing again.
    Harness third;
    third.recovery = recovery;
    { std::ofstream(path) << "running=1\nlastAction=seek\n"; }
    // The hand-written running=1 would look like a crash to a new process, and the report is still
    // there. Silence proves that the check is done once per recovery object, even after all its
    // windows have closed.
    third.start(false);
    EXPECT_TRUE(third.sent().empty());
  }
}

TEST(MethodChannelHandler, WithoutMessengerOrPlayerStaysInert) {
  FakePlayer player;
  // Every other link keeps its null or empty default, so building and destroying the handler must
  // work without a view, window, peers or recovery state as well.
  HandlerLinks withoutMessenger;
  withoutMessenger.player = &player;
  MethodChannelHandler noMessenger(withoutMessenger, true);
  EXPECT_FALSE(noMessenger.HasChannel());
  // Having a player isn't enough: without a channel to forward to, the handler must not register
  // for its events.
  EXPECT_FALSE(player.callback);
  SyncMessenger messenger;
  HandlerLinks withoutPlayer;
  withoutPlayer.messenger = &messenger;
  MethodChannelHandler noPlayer(withoutPlayer, true);
  EXPECT_FALSE(noPlayer.HasChannel());
  // The opposite case: a messenger is present, but no call handler may be registered on it, since
  // there would be no player to act on.
  EXPECT_TRUE(messenger.handlers.empty());
}

}  // namespace
}  // namespace orvel::channel
