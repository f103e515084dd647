/*
 * Answers the UI's method calls for one window by driving its player, view and window, and sends
 * the player's events back over the same channel. A call enters HandleMethodCall, which finds its
 * row in the Handlers table and runs the member function named there; that function reads its
 * arguments through ChannelArguments and answers through result. Player events go the other way
 * through OnPlayerEvent, which reshapes some of their texts into maps or lists for Invoke.
 * Construction opens the channel and Teardown closes it; without a channel, Invoke and
 * OnPlayerEvent do nothing.
 */
#include "channel/method_channel_handler.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "channel/channel_arguments.h"
#include "host_log.h"
#include "frame/credential_mask.h"
#include "platform/process_recovery.h"
#include "player/multiview_grid.h"

namespace orvel::channel {

using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodCall;
using toolkit::messaging::MethodResult;

namespace {

constexpr const char* kNotReady = "Video not ready yet";

// Gives the multiview handlers, which test the player link themselves, one common error code and
// text.
void player_unavailable(const MethodResult& result) {
  result.error("VLC_ERROR", "VLC player not available");
}

// from_chars does not depend on the locale, so the decimal point is read the same for every user
// language. The end check refuses trailing text: "42.5" gives 42.5, while "42.5%" and an empty
// text give nothing. "inf" and "nan" do parse, and are stopped by the isfinite test.
std::optional<double> parse_real(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// If the player or the messenger is missing, the constructor returns early and channel_ stays
// null; the object then exists but takes no calls and sends nothing.
MethodChannelHandler::MethodChannelHandler(HandlerLinks links, bool isMasterWindow)
    : links_(std::move(links)), isMasterWindow_(isMasterWindow) {
  if (!links_.player) {
    HOST_ERROR("MethodChannelHandler: Invalid engine or player");
    return;
  }
  if (!links_.messenger) {
    HOST_ERROR("MethodChannelHandler: Binary messenger not available");
    return;
  }
  channel_ = std::make_unique<toolkit::messaging::MethodChannel>(*links_.messenger, player_channel::kName);
  // Runs once the channel exists, because its notices go out through Invoke, and before calls are
  // accepted, so that no action recorded in this run comes ahead of reading the previous run's
  // last one.
  CheckCrashRecovery();
  channel_->set_method_call_handler(
      [this](const MethodCall& call, MethodResult result) { HandleMethodCall(call, result); });
  // This callback and the one above capture this, so neither may outlive the object; Teardown
  // clears both.
  links_.player->SetEventCallback(
      [this](const std::string& name, const std::string& text) { OnPlayerEvent(name, text); });
}

MethodChannelHandler::~MethodChannelHandler() { Teardown(); }

void MethodChannelHandler::CheckCrashRecovery() {
  if (!links_.recovery) return;
  // A value here is the last action of a run that was never closed; with no value there is nothing
  // to report and the check ends silently.
  if (std::optional<std::string> unclosed = links_.recovery->OpenWindow()) {
    const std::string& last = *unclosed;
    HOST_WARNING("MethodChannelHandler: previous run ended without teardown, last action %s", last.c_str());
    // A kill or a power cut ends a run unclosed too; only the crash handler's
    // report makes it a crash to recover from.
    if (!links_.recovery->PreviousRunCrashed()) return;
    ShowToast("Recovered from crash (last: " + last + ")", false);
    Invoke(player_channel::event::kAppEvent,
           EncodableMap{{"type", "nativeCrashRecovered"}, {"platform", "linux"}, {"lastAction", last}});
  }
}

// May run more than once: the destructor calls it again, and the null channel_ makes that second
// call return at once. The same test covers a constructor that returned early, which never opened
// the recovery record and so has none to close. The player is still called here, so it has to live
// until this has run.
void MethodChannelHandler::Teardown() {
  if (!channel_) return;
  if (links_.recovery) links_.recovery->CloseWindow();
  channel_->set_method_call_handler({});
  links_.player->SetEventCallback({});
  channel_.reset();
}

// Drops the message when there is no channel, so callers need not test for one.
// RequestProviderDataCall also uses it on another window's handler, to reach that window's UI.
void MethodChannelHandler::Invoke(const std::string& method, const EncodableValue& arguments) {
  if (channel_) channel_->invoke_method(method, arguments);
}

// The length flag travels as the text "true" or "false", not as a boolean, so both values in the
// map are strings.
void MethodChannelHandler::ShowToast(const std::string& message, bool shortToast) {
  Invoke(player_channel::event::kShowToast,
         EncodableMap{{"message", message}, {"short", shortToast ? "true" : "false"}});
}

// One row per method name: the member function that serves it, and whether the call is written to
// the recovery record. The table is built on first use and shared by all handler objects, which is
// why rows hold member pointers and not bound objects. Two names may share a function, as kSeek
// and kSeekTo do. A new method needs a row here, or it is answered as not implemented; if a name
// had two rows, the first would win.
const std::vector<MethodChannelHandler::Entry>& MethodChannelHandler::Handlers() {
  using H = MethodChannelHandler;
  namespace m = player_channel::method;
  constexpr bool kChangesPlayer = true, kLeavesPlayer = false;
  static const std::vector<Entry> handlers = {
      {m::kSetMedia, &H::SetMediaCall, kChangesPlayer},
      {m::kPlay, &H::PlayCall, kChangesPlayer},
      {m::kPause, &H::PauseCall, kChangesPlayer},
      {m::kPlayPause, &H::PlayPauseCall, kChangesPlayer},
      {m::kStop, &H::StopCall, kChangesPlayer},
      {m::kOnStopped, &H::StopCall, kChangesPlayer},
      {m::kGetPosition, &H::GetPositionCall, kLeavesPlayer},
      {m::kGetDuration, &H::GetDurationCall, kLeavesPlayer},
      {m::kIsPlaying, &H::IsPlayingCall, kLeavesPlayer},
      {m::kSeek, &H::SeekCall, kChangesPlayer},
      {m::kSeekTo, &H::SeekCall, kChangesPlayer},
      {m::kSeekToInitialPosition, &H::SeekToInitialPositionCall, kChangesPlayer},
      {m::kSetAlphaVexelView, &H::SetAlphaCall, kLeavesPlayer},
      {m::kShowVexelView, &H::ShowViewCall, kLeavesPlayer},
      {m::kHideVexelView, &H::HideViewCall, kLeavesPlayer},
      {m::kResizeVLC, &H::ResizeCall, kChangesPlayer},
      {m::kResizeVLCFull, &H::ResizeFullCall, kChangesPlayer},
      {m::kVlcViewFront, &H::ZOrderCall, kChangesPlayer},
      {m::kVlcViewBack, &H::ZOrderCall, kChangesPlayer},
      {m::kGetTracksInfo, &H::GetTracksInfoCall, kLeavesPlayer},
      {m::kShowAvailableSubtitles, &H::SubtitleTracksCall, kLeavesPlayer},
      {m::kGetSpuTracks, &H::SubtitleTracksCall, kLeavesPlayer},
      {m::kGetBuildTime, &H::GetBuildTimeCall, kLeavesPlayer},
      {m::kSetSpu, &H::SetSpuCall, kChangesPlayer},
      {m::kSetAudioTrack, &H::SetAudioTrackCall, kChangesPlayer},
      {m::kSetFontSize, &H::SetFontSizeCall, kLeavesPlayer},
      {m::kEnableNativeWakelock, &H::EnableWakelockCall, kLeavesPlayer},
      {m::kDisableNativeWakelock, &H::DisableWakelockCall, kLeavesPlayer},
      {m::kIsNativeWakelockEnabled, &H::IsWakelockEnabledCall, kLeavesPlayer},
      {m::kSetMediaTitle, &H::SetMediaTitleCall, kLeavesPlayer},
      {m::kSetUserAgent, &H::SetUserAgentCall, kLeavesPlayer},
      {m::kUpdateTimeshiftState, &H::UpdateTimeshiftStateCall, kLeavesPlayer},
      {m::kDebugInputLatency, &H::DebugInputLatencyCall, kLeavesPlayer},
      {m::kGetWindowInfo, &H::GetWindowInfoCall, kLeavesPlayer},
      {m::kRequestProviderData, &H::RequestProviderDataCall, kLeavesPlayer},
      {m::kSendProviderData, &H::SendProviderDataCall, kLeavesPlayer},
      {m::kEnableMultiView, &H::EnableMultiViewCall, kChangesPlayer},
      {m::kDisableMultiView, &H::DisableMultiViewCall, kChangesPlayer},
      {m::kMvAddStream, &H::MvAddStreamCall, kChangesPlayer},
      {m::kMvReplaceActive, &H::MvReplaceActiveCall, kChangesPlayer},
      {m::kMvSetActiveIndex, &H::MvSetActiveIndexCall, kChangesPlayer},
      {m::kMvRemoveActive, &H::MvRemoveActiveCall, kChangesPlayer},
      {m::kMvSwapTiles, &H::MvSwapTilesCall, kChangesPlayer},
      {m::kMvPromoteActiveAndExit, &H::MvPromoteActiveAndExitCall, kChangesPlayer},
      {m::kMvExitFullscreen, &H::MvExitFullscreenCall, kChangesPlayer},
      {m::kMvEnterFullscreen, &H::MvEnterFullscreenCall, kChangesPlayer},
      {m::kMvSetStreamVolume, &H::MvSetStreamVolumeCall, kChangesPlayer},
      {m::kGetDatabaseEncryptionKey, &H::GetDatabaseKeyCall, kLeavesPlayer},
      {m::kToggleFullscreen, &H::ToggleFullscreenCall, kChangesPlayer},
      {m::kSetVolume, &H::SetVolumeCall, kChangesPlayer},
      {m::kGetVolume, &H::GetVolumeCall, kLeavesPlayer},
  };
  return handlers;
}

// Searches the table in order and leaves the answer to the function it finds. The action is
// recorded before that function runs, so a crash inside it leaves the name of the very call that
// was under way.
void MethodChannelHandler::HandleMethodCall(const MethodCall& call, const MethodResult& result) {
  for (const Entry& entry : Handlers()) {
    if (entry.name != call.method) continue;
    // Queries come several times a second (position, length, tracks): the
    // recovery state names the last call that changed the player and is not
    // rewritten for every poll.
    if (entry.changesPlayer && links_.recovery) links_.recovery->RecordAction(call.method);
    (this->*entry.handler)(call.arguments, result);
    return;
  }
  result.not_implemented();
}

// Guards calls that make no sense without media. On false it has already shown the toast and
// answered the call with false, so the caller must return without touching result again. A null
// warning skips the log line but not the toast.
bool MethodChannelHandler::RequireMedia(const MethodResult& result, const char* warning) {
  if (links_.player->HasMedia()) return true;
  if (warning) HOST_WARNING("%s", warning);
  ShowToast(kNotReady, true);
  result.success(false);
  return false;
}

// Missing keys take defaults that describe a plain live stream: 5000 ms of network cache, no start
// position, no timeshift. Arguments that are not a map therefore yield an empty URL and end in the
// INVALID_ARGUMENT answer.
void MethodChannelHandler::SetMediaCall(const EncodableValue& arguments, const MethodResult& result) {
  namespace key = player_channel::media;
  ChannelArguments args(arguments);
  MediaRequest request;
  request.url = args.text(key::kUrl);
  request.title = args.text(key::kTitle);
  request.networkCacheMs = args.integer(key::kNetworkCacheMs, 5000);
  request.initialSeekPositionMs = args.integer(key::kInitialSeekPositionMs, 0);
  request.isLiveStream = args.boolean(key::kIsLiveStream, true);
  request.supportsTimeshift = args.boolean(key::kSupportsTimeshift, false);
  request.isInTimeshiftMode = args.boolean(key::kIsInTimeshiftMode, false);
  std::string profile = args.text(key::kPlayerProfile);
  // Stream URLs can carry a user name and password, so the log gets the masked form while the
  // player gets the full URL.
  HOST_DEBUG("[SetMedia] URL=%s isLive=%d supportsTimeshift=%d inTimeshiftMode=%d",
             catalog::log::mask_credentials(request.url).c_str(), request.isLiveStream, request.supportsTimeshift,
             request.isInTimeshiftMode);
  if (request.initialSeekPositionMs > 0)
    HOST_DEBUG("[SetMedia] Received initialSeekPositionMs=%d - will seek before play",
               request.initialSeekPositionMs);
  // The profile affects just the log: media with an unexpected profile is still handed to the
  // player.
  if (!profile.empty()) {
    if (profile == key::kFullscreenProfile)
      HOST_DEBUG("[SetMedia] Player profile matches (%s)", profile.c_str());
    else
      HOST_DEBUG("[SetMedia] Unexpected player profile '%s' (expected '%s')", profile.c_str(),
                 key::kFullscreenProfile);
  }
  if (args.boolean(key::kLocalVodProxyEnabled, false)) HOST_DEBUG("[SetMedia] Local proxy enabled flag set");
  // Tested before the reset below, so a call refused for its empty URL leaves a pending initial
  // seek of the current media untouched.
  if (request.url.empty()) return result.error("INVALID_ARGUMENT", "URL is required");
  // New media ends any wait for an initial seek of the media before.
  awaitingInitialSeek_ = false;
  bool accepted = links_.player->SetMedia(request);
  if (!accepted) HOST_ERROR("PLAYER_ERROR: Failed to set media");
  // Media the player turns down is answered with success(false); the error answer is kept for a
  // call without a URL.
  result.success(accepted);
}

void MethodChannelHandler::PlayCall(const EncodableValue&, const MethodResult& result) {
  if (!RequireMedia(result, "Play ignored: no media set")) return;
  links_.player->Play();
  result.success(true);
}

// Unlike PlayCall, this does not ask for media first: a pause with nothing loaded is answered with
// true and shows no toast.
void MethodChannelHandler::PauseCall(const EncodableValue&, const MethodResult& result) {
  links_.player->Pause();
  result.success(true);
}

// Pausing is tried first, so the media check, with its toast, applies just on the way to Play.
void MethodChannelHandler::PlayPauseCall(const EncodableValue&, const MethodResult& result) {
  if (links_.player->IsPlaying()) {
    links_.player->Pause();
    return result.success(true);
  }
  if (!RequireMedia(result, "PlayPause ignored: no media set")) return;
  links_.player->Play();
  result.success(true);
}

// Serves both kStop and kOnStopped, and needs no media to be set.
void MethodChannelHandler::StopCall(const EncodableValue&, const MethodResult& result) {
  links_.player->StopInternal();
  result.success(true);
}

void MethodChannelHandler::GetPositionCall(const EncodableValue&, const MethodResult& result) {
  // The braces fix the answer's kind as a 64-bit integer and would stop the build if the player's
  // time ever became a floating-point type.
  result.success(int64_t{links_.player->GetTime()});
}

void MethodChannelHandler::GetDurationCall(const EncodableValue&, const MethodResult& result) {
  result.success(int64_t{links_.player->GetLength()});
}

void MethodChannelHandler::IsPlayingCall(const EncodableValue&, const MethodResult& result) {
  result.success(links_.player->IsPlaying());
}

// The common body of both seek calls. The initial flag picks the messages and decides whether the
// outcome starts the wait that OnPlayerEvent ends by sending kInitialSeekComplete.
void MethodChannelHandler::Seek(const EncodableValue& arguments, const MethodResult& result, bool initial) {
  if (!RequireMedia(result, initial ? "SeekToInitialPosition ignored: no media set" : "Seek ignored: no media set"))
    return;
  // A missing position means 0, the start. In milliseconds, 32 bits reach 2147483647 / 86400000,
  // about 24.8 days.
  int32_t position = ChannelArguments(arguments).integer("positionMs", 0);
  bool done = links_.player->SeekTo(position);
  if (!done) {
    HOST_ERROR("%s", initial ? "PLAYER_ERROR: Failed to seek to initial position" : "PLAYER_ERROR: Failed to seek");
    ShowToast("Seek failed", false);
  }
  // Written on failure too, so a failed initial seek cancels the wait of an earlier one. An
  // ordinary seek leaves the flag as it is.
  if (initial) awaitingInitialSeek_ = done;
  result.success(done);
}

void MethodChannelHandler::SeekCall(const EncodableValue& arguments, const MethodResult& result) {
  Seek(arguments, result, false);
}

void MethodChannelHandler::SeekToInitialPositionCall(const EncodableValue& arguments, const MethodResult& result) {
  Seek(arguments, result, true);
}

void MethodChannelHandler::SetAlphaCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!links_.view) return result.error("ENGINE_ERROR", "Vexel engine not available");
  // A missing level means 1.0, fully opaque. An integer is taken as well, so 1 and 1.0 have the
  // same effect; the level is not limited here.
  links_.view->SetViewOpacity(ChannelArguments(arguments).real("level", 1.0));
  result.success(true);
}

void MethodChannelHandler::ShowViewCall(const EncodableValue&, const MethodResult& result) {
  SetViewVisible(true, result);
}

void MethodChannelHandler::HideViewCall(const EncodableValue&, const MethodResult& result) {
  SetViewVisible(false, result);
}

// Shared by the show and hide calls. A missing view is an error answer and not false, because it
// means the window was linked without one, not that the request was turned down.
void MethodChannelHandler::SetViewVisible(bool visible, const MethodResult& result) {
  if (!links_.view) return result.error("ENGINE_ERROR", "Vexel engine not available");
  links_.view->SetViewVisible(visible);
  result.success(true);
}

void MethodChannelHandler::ResizeCall(const EncodableValue& arguments, const MethodResult& result) {
  ChannelArguments args(arguments);
  // The UI gives the rectangle in its own layer's coordinates (its top is the
  // band's bottom edge); the player places the video in window coordinates.
  Rect layer = links_.window ? links_.window->VideoArea() : Rect{};
  // Only the corner is shifted. With the layer at (0, 32) and a request for x = 10, y = 20, the
  // video goes to (10, 52). Without a window the shift is zero, and a missing size is passed on as
  // 0.
  links_.player->Resize(layer.x + args.integer("x", 0), layer.y + args.integer("y", 0), args.integer("width", 0),
                        args.integer("height", 0));
  result.success(true);
}

void MethodChannelHandler::ResizeFullCall(const EncodableValue&, const MethodResult& result) {
  // The video always matches the UI layer, so that it does not stay below a
  // band that fullscreen has hidden.
  if (links_.window) {
    // Any rectangle sent with the call is ignored; the window's current area is read afresh each
    // time. Without a window the video stays where it is and the call still answers true.
    Rect area = links_.window->VideoArea();
    links_.player->Resize(area.x, area.y, area.width, area.height);
  }
  result.success(true);
}

// Both kVlcViewFront and kVlcViewBack end here, so the two requests have the same effect: the
// player restores its one layer order.
void MethodChannelHandler::ZOrderCall(const EncodableValue&, const MethodResult& result) {
  links_.player->EnsureZOrder();
  result.success(true);
}

// Sends the tracks as an event under the given method name, not as the answer to a call. An empty
// vector still sends an empty list, which lets the UI learn that no tracks are left.
void MethodChannelHandler::SendTrackList(const char* method, const std::vector<TrackDescription>& tracks,
                                         const char* type) {
  EncodableList list;
  for (const auto& track : tracks) {
    EncodableMap entry{{"id", int32_t{track.id}},
                       {"type", type},
                       {"language", track.language},
                       {"description", track.description},
                       {"name", track.name}};
    // The key is left out when the count is 0 or less, so a reader has to treat it as optional.
    if (track.channels > 0) entry.set("channelsNumber", int32_t{track.channels});
    list.push_back(std::move(entry));
  }
  Invoke(method, std::move(list));
}

// The two lists go out as separate events before the answer; the answer itself carries no tracks.
void MethodChannelHandler::GetTracksInfoCall(const EncodableValue&, const MethodResult& result) {
  SendTrackList(player_channel::event::kSpuTracks, links_.player->SubtitleTracks(), "subtitle");
  SendTrackList(player_channel::event::kAudioTracks, links_.player->AudioTracks(), "audio");
  result.success(true);
}

void MethodChannelHandler::SubtitleTracksCall(const EncodableValue&, const MethodResult& result) {
  SendTrackList(player_channel::event::kSpuTracks, links_.player->SubtitleTracks(), "subtitle");
  result.success(true);
}

void MethodChannelHandler::GetBuildTimeCall(const EncodableValue&, const MethodResult& result) {
  // The compiler fills in the date and time at which this source file was compiled, so an
  // incremental build that leaves the file alone keeps the earlier time.
  result.success(std::string(__DATE__) + " " + __TIME__);
}

void MethodChannelHandler::SetSpuCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!RequireMedia(result, nullptr)) return;
  ChannelArguments args(arguments);
  // "index" wins over "id", which is read as its fallback: index 2 with id 7 selects 2, id 7 alone
  // selects 7, and neither selects 0. The true below says that the request was handed to the
  // player, not that the track was found.
  links_.player->SetSpu(args.integer("index", args.integer("id", 0)));
  result.success(true);
}

void MethodChannelHandler::SetAudioTrackCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!RequireMedia(result, nullptr)) return;
  ChannelArguments args(arguments);
  // Chooses between "index" and "id" in the same way as SetSpuCall.
  links_.player->SetAudioTrack(args.integer("index", args.integer("id", 0)));
  result.success(true);
}

void MethodChannelHandler::SetFontSizeCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!RequireMedia(result, nullptr)) return;
  // A missing size counts as 16 and passes; 0 or a negative size gets the toast and the answer
  // false.
  if (ChannelArguments(arguments).integer("size", 16) > 0) return result.success(true);
  ShowToast("Invalid font size", true);
  result.success(false);
}

void MethodChannelHandler::EnableWakelockCall(const EncodableValue&, const MethodResult& result) {
  if (links_.keepAwake) links_.keepAwake(true);
  // Set even when no keepAwake function is linked, so IsWakelockEnabledCall reports what the UI
  // last asked for and not the state of the system.
  nativeWakelockEnabled_ = true;
  result.success(true);
}

void MethodChannelHandler::DisableWakelockCall(const EncodableValue&, const MethodResult& result) {
  if (links_.keepAwake) links_.keepAwake(false);
  nativeWakelockEnabled_ = false;
  result.success(true);
}

void MethodChannelHandler::IsWakelockEnabledCall(const EncodableValue&, const MethodResult& result) {
  result.success(nativeWakelockEnabled_);
}

void MethodChannelHandler::SetMediaTitleCall(const EncodableValue& arguments, const MethodResult& result) {
  // A call without a title stores an empty text, which clears the title kept before.
  mediaTitle_ = ChannelArguments(arguments).text("title");
  result.success(true);
}

void MethodChannelHandler::SetUserAgentCall(const EncodableValue& arguments, const MethodResult& result) {
  // As with the title, a missing value clears the stored one.
  userAgent_ = ChannelArguments(arguments).text("UA");
  result.success(true);
}

void MethodChannelHandler::UpdateTimeshiftStateCall(const EncodableValue& arguments, const MethodResult& result) {
  inTimeshift_ = ChannelArguments(arguments).boolean("inTimeshiftMode", false);
  HOST_DEBUG("[UpdateTimeshiftState] inTimeshift=%d", inTimeshift_ ? 1 : 0);
  result.success(true);
}

void MethodChannelHandler::DebugInputLatencyCall(const EncodableValue& arguments, const MethodResult& result) {
  (void)ChannelArguments(arguments).boolean("enable", false);
  result.success(true);
}

void MethodChannelHandler::GetWindowInfoCall(const EncodableValue&, const MethodResult& result) {
  HOST_DEBUG("GetWindowInfo: Returning window information");
  result.success(EncodableMap{{"isMasterWindow", isMasterWindow_}, {"windowId", WindowId()}});
}

// The first half of passing provider data between windows. The client's call becomes a
// kProviderDataRequested event in the master window's UI, which can then send the data through
// SendProviderDataCall on its own handler. The answer true means that the request was passed on;
// the data itself arrives later as events.
void MethodChannelHandler::RequestProviderDataCall(const EncodableValue&, const MethodResult& result) {
  HOST_INFO("RequestProviderData: Client window requesting provider data from master");
  MethodChannelHandler* master = links_.peers ? links_.peers->MasterHandler() : nullptr;
  if (!master) {
    HOST_ERROR("RequestProviderData: No master window found");
    // MasterHandler also gives null once the first window is no longer open, so clients must
    // expect this error during normal use.
    return result.error("NO_MASTER", "Master window not found", false);
  }
  HOST_INFO("RequestProviderData: Sending request to master window");
  master->Invoke(player_channel::event::kProviderDataRequested);
  result.success(true);
}

// The second half of that exchange. Just chunkType is checked here; the whole argument map is then
// broadcast unchanged, so further keys reach the client windows without this handler having to
// know them.
void MethodChannelHandler::SendProviderDataCall(const EncodableValue& arguments, const MethodResult& result) {
  HOST_INFO("SendProviderDataDirect: Master window sending raw data to clients");
  ChannelArguments args(arguments);
  // Tells arguments of the wrong kind from a map that lacks chunkType. Without this test both
  // would read as an empty text and get the INVALID_CHUNK answer.
  if (!args.is_map()) {
    HOST_ERROR("SendProviderDataDirect: Invalid arguments");
    return result.error("INVALID_ARGUMENTS", "Arguments must be a map", false);
  }
  std::string chunkType = args.text("chunkType");
  if (chunkType.empty()) {
    HOST_ERROR("SendProviderDataDirect: Missing chunk type");
    return result.error("INVALID_CHUNK", "Chunk type is missing", false);
  }
  HOST_INFO("SendProviderDataDirect: Broadcasting %s chunk directly", chunkType.c_str());
  // With no peers linked there is nobody to send to, and the call still answers true.
  if (links_.peers)
    links_.peers->BroadcastEncodableToClientWindows(player_channel::event::kProviderDataReceived, arguments);
  result.success(true);
}

void MethodChannelHandler::EnableMultiViewCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  bool enabled = links_.player->EnableMultiView();
  result.success(enabled);
  // Sent after the answer, and just when the player agreed, so that the overlay does not appear
  // over a mode that did not start.
  if (enabled) Invoke(player_channel::event::kShowMultiViewOverlay);
}

void MethodChannelHandler::DisableMultiViewCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  bool disabled = links_.player->DisableMultiView();
  result.success(disabled);
  // The counterpart of the event in EnableMultiViewCall: if the player answers false, the overlay
  // is left as it is.
  if (disabled) Invoke(player_channel::event::kHideMultiViewOverlay);
}

// The common body of adding and replacing a stream; the member pointer selects the player
// operation. The checks run in a fixed order, so the first that fails decides the answer: player,
// URL, then, for an added tile, multiview on and room left. addsTile is false for a replacement,
// which skips the last two.
void MethodChannelHandler::StreamCall(const EncodableValue& arguments, const MethodResult& result,
                                      bool (PlayerControl::*operation)(const std::string&, const std::string&),
                                      bool addsTile) {
  if (!links_.player) return player_unavailable(result);
  ChannelArguments args(arguments);
  std::string url = args.text("url");
  if (url.empty()) return result.error("INVALID_ARGUMENT", "URL is required");
  // The UI caps its tiles too, but a second window, the phone remote or a
  // stale overlay must not open a tile nobody sees.
  if (addsTile && !links_.player->IsMultiViewEnabled()) {
    HOST_WARNING("[MvAddStream] Refused: multiview is off");
    return result.error("MULTIVIEW_OFF", "Multiview is not enabled");
  }
  // The count is taken before the new tile exists, hence >= and not >: one tile below the limit
  // there is room for one more, at the limit there is none.
  if (addsTile && links_.player->MultiViewTileCount() >= player::kMaxMultiViewTiles) {
    HOST_WARNING("[MvAddStream] Refused: multiview already holds %zu tiles", links_.player->MultiViewTileCount());
    return result.error("MULTIVIEW_FULL",
                        "Multiview holds at most " + std::to_string(player::kMaxMultiViewTiles) + " tiles");
  }
  // Calling through the pointer still dispatches virtually, so the linked player's own override
  // runs. A missing name is passed on as an empty text.
  result.success((links_.player->*operation)(url, args.text("name")));
}

void MethodChannelHandler::MvAddStreamCall(const EncodableValue& arguments, const MethodResult& result) {
  StreamCall(arguments, result, &PlayerControl::MvAddStream, true);
}

void MethodChannelHandler::MvReplaceActiveCall(const EncodableValue& arguments, const MethodResult& result) {
  StreamCall(arguments, result, &PlayerControl::MvReplaceActive, false);
}

void MethodChannelHandler::MvSetActiveIndexCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  int32_t index = ChannelArguments(arguments).integer("index", -1);
  // A missing index reads as -1 and is refused together with negative ones. There is no upper
  // check here; a large index goes on to the player.
  if (index < 0) return result.error("INVALID_ARGUMENT", "Invalid index");
  // A valid index while multiview is off is no misuse by the caller, so it gets false and not an
  // error.
  if (!links_.player->IsMultiViewEnabled()) return result.success(false);
  HOST_DEBUG("[MvSetActiveIndex] Request to set active index to %d", index);
  // The index is set first, so that the audio update runs with the new active tile already in
  // place.
  links_.player->SetActiveIndexSafe(index);
  links_.player->UpdateActiveAudio();
  result.success(true);
}

void MethodChannelHandler::MvRemoveActiveCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  result.success(links_.player->MvRemoveActive());
}

void MethodChannelHandler::MvSwapTilesCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  ChannelArguments args(arguments);
  int32_t from = args.integer("from", -1), to = args.integer("to", -1);
  // One missing or negative index is enough to refuse the swap. Two equal indices are passed on to
  // the player.
  if (from < 0 || to < 0) return result.error("INVALID_ARGUMENT", "Invalid indices");
  result.success(links_.player->MvSwapTiles(from, to));
}

void MethodChannelHandler::MvPromoteActiveAndExitCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  result.success(links_.player->MvPromoteActiveAndExit());
}

void MethodChannelHandler::MvExitFullscreenCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  result.success(links_.player->MvExitFullscreen());
}

void MethodChannelHandler::MvEnterFullscreenCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  result.success(links_.player->MvEnterFullscreen());
}

void MethodChannelHandler::MvSetStreamVolumeCall(const EncodableValue& arguments, const MethodResult& result) {
  if (!links_.player) return player_unavailable(result);
  ChannelArguments args(arguments);
  int32_t index = args.integer("index", -1);
  if (index < 0) return result.error("INVALID_ARGUMENT", "Invalid index");
  // This volume is a real number that defaults to 1.0, unlike the integer from 0 to 100 in
  // SetVolumeCall, and it is passed on without a clamp.
  result.success(links_.player->MvSetStreamVolume(index, args.real("volume", 1.0)));
}

void MethodChannelHandler::GetDatabaseKeyCall(const EncodableValue&, const MethodResult& result) {
  std::optional<std::vector<uint8_t>> key;
  if (links_.databaseKey) key = links_.databaseKey();
  // No key function, a failed load and an empty key all get the same error, so a success answer
  // carries at least one byte.
  if (!key || key->empty()) return result.error("DB_KEY_ERROR", "Failed to load database encryption key", false);
  result.success(std::move(*key));
}

void MethodChannelHandler::ToggleFullscreenCall(const EncodableValue&, const MethodResult& result) {
  if (!links_.window) return result.error("WINDOW_ERROR", "Window reference not available");
  // Switches whatever state the window is in, so sending the call twice undoes it; the answer does
  // not tell the new state.
  links_.window->ToggleFullscreen();
  result.success(true);
}

void MethodChannelHandler::SetVolumeCall(const EncodableValue& arguments, const MethodResult& result) {
  int32_t level = ChannelArguments(arguments).integer("level", 100);
  // Levels outside the range are pulled to its nearest end and not refused: 150 sets 100 and -5
  // sets 0. A missing level means 100.
  links_.player->SetVolume(std::clamp(level, 0, 100));
  result.success(true);
}

void MethodChannelHandler::GetVolumeCall(const EncodableValue&, const MethodResult& result) {
  // Clamped on reading as well, so a -1 from the player reaches the UI as 0.
  result.success(int32_t{std::clamp(links_.player->GetVolume(), 0, 100)});
}

// The player's way to the UI. Buffering, position, error and track events are rebuilt in the shape
// the UI reads and return early; other events pass through under their own name.
void MethodChannelHandler::OnPlayerEvent(const std::string& name, const std::string& text) {
  if (!channel_) return;
  namespace event = player_channel::event;
  // The UI reads these events as maps and lists; the player reports texts.
  if (name == event::kOnBuffering) {
    // "37.5" is sent as a level of 37.5; a text that is not a finite number is dropped without an
    // event.
    if (auto level = parse_real(text)) Invoke(name, EncodableMap{{"level", *level}});
    return;
  }
  if (name == event::kOnPositionChanged) {
    // The event's text is not used: position and duration are asked from the player at this
    // moment, in the same 64-bit form as the answers to kGetPosition and kGetDuration.
    Invoke(name, EncodableMap{{"position", int64_t{links_.player->GetTime()}},
                              {"duration", int64_t{links_.player->GetLength()}}});
    return;
  }
  if (name == event::kOnError) {
    // httpCode and details are sent as null, so the map keeps the same three keys for each error.
    Invoke(name, EncodableMap{{"message", text}, {"httpCode", EncodableValue()}, {"details", EncodableValue()}});
    return;
  }
  // Here the event is just a signal that tracks changed. The list is read from the player and
  // built by SendTrackList, so it looks the same as after a GetTracksInfo call.
  if (name == event::kSpuTracks) return SendTrackList(event::kSpuTracks, links_.player->SubtitleTracks(), "subtitle");
  if (name == event::kAudioTracks) return SendTrackList(event::kAudioTracks, links_.player->AudioTracks(), "audio");
  // An event without text carries null, not an empty string.
  Invoke(name, text.empty() ? EncodableValue() : EncodableValue(text));
  // The first time event after a successful initial seek counts as proof that playback has moved
  // on from it. The UI gets the time event first and the completion second. The flag is cleared
  // before sending, so one seek is reported once, however many time events follow.
  if (name == event::kOnTimeChanged && awaitingInitialSeek_) {
    awaitingInitialSeek_ = false;
    Invoke(event::kInitialSeekComplete, int64_t{links_.player->GetTime()});
  }
}

}  // namespace orvel::channel
