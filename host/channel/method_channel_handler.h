#pragma once
// The host end of one window's main channel (player_channel::kName).
//
// It answers every call of the window's UI code (each exactly once: a value,
// an error of the channel's error table, or "not implemented") by acting on
// the window's player, engine view and window, and forwards the player's
// events to the UI in the forms the UI reads.
//
// Ownership: the handler owns its channel; it references the messenger,
// player, view, window and peers, which must outlive it. The window destroys
// the handler before its engine (whose messenger the channel uses) and before
// its player. Construction with no messenger or no player leaves the handler
// inert: no channel, no callbacks. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/handler_window.h"
#include "platform/process_recovery.h"
#include "channel/player_control.h"
#include "messenger/method_channel.h"
#include "player_channel/player_channel.h"

namespace orvel::channel {

// Gets or creates the 32-byte database key; empty when none can be had.
using DatabaseKeySource = std::function<std::optional<std::vector<uint8_t>>()>;

struct HandlerLinks {
  toolkit::messaging::BinaryMessenger* messenger = nullptr;  // the engine's; null: no channel
  PlayerControl* player = nullptr;
  EngineView* view = nullptr;      // null: the view methods answer ENGINE_ERROR
  HandlerWindow* window = nullptr; // null: toggleFullscreen answers WINDOW_ERROR
  ChannelPeers* peers = nullptr;   // null: no master, broadcasts go nowhere
  DatabaseKeySource databaseKey{};   // empty: getDatabaseEncryptionKey fails
  // The process's crash-recovery state; null: no state is read or written.
  std::shared_ptr<platform::ProcessRecovery> recovery{};
  // Keeps the display awake or lets it sleep; one state for the whole process.
  std::function<void(bool)> keepAwake{};
};

class MethodChannelHandler {
 public:
  MethodChannelHandler(HandlerLinks links, bool isMasterWindow);
  ~MethodChannelHandler();
  MethodChannelHandler(const MethodChannelHandler&) = delete;
  MethodChannelHandler& operator=(const MethodChannelHandler&) = delete;

  bool HasChannel() const { return channel_ != nullptr; }
  bool IsMasterWindow() const { return isMasterWindow_; }
  bool IsInTimeshift() const { return inTimeshift_; }
  // Unique among the live windows of the process.
  int64_t WindowId() const { return reinterpret_cast<intptr_t>(this); }

  // Removes the call handler and the player's event callback; the destructor
  // runs it too. Safe to call twice.
  void Teardown();

  // Calls the UI without asking for a reply; nothing happens without a channel.
  void Invoke(const std::string& method, const toolkit::codec::EncodableValue& arguments = {});
  void ShowToast(const std::string& message, bool shortToast);

  void HandleMethodCall(const toolkit::codec::MethodCall& call, const toolkit::messaging::MethodResult& result);

 private:
  using Handler = void (MethodChannelHandler::*)(const toolkit::codec::EncodableValue& arguments,
                                                 const toolkit::messaging::MethodResult& result);
  struct Entry {
    std::string name;
    Handler handler;
    bool changesPlayer;  // recorded as the last action before it runs
  };
  static const std::vector<Entry>& Handlers();

  // Reports an unclean end of the previous run once, then marks this one live.
  void CheckCrashRecovery();

  void OnPlayerEvent(const std::string& name, const std::string& text);
  void SendTrackList(const char* method, const std::vector<TrackDescription>& tracks, const char* type);
  bool RequireMedia(const toolkit::messaging::MethodResult& result, const char* warning);
  void Seek(const toolkit::codec::EncodableValue& arguments, const toolkit::messaging::MethodResult& result,
            bool initial);
  void StreamCall(const toolkit::codec::EncodableValue& arguments, const toolkit::messaging::MethodResult& result,
                  bool (PlayerControl::*operation)(const std::string&, const std::string&), bool addsTile);
  void SetViewVisible(bool visible, const toolkit::messaging::MethodResult& result);

#define ORVEL_CHANNEL_METHOD(name)                                \
  void name(const toolkit::codec::EncodableValue& arguments, \
            const toolkit::messaging::MethodResult& result)
  ORVEL_CHANNEL_METHOD(SetMediaCall);
  ORVEL_CHANNEL_METHOD(PlayCall);
  ORVEL_CHANNEL_METHOD(PauseCall);
  ORVEL_CHANNEL_METHOD(PlayPauseCall);
  ORVEL_CHANNEL_METHOD(StopCall);
  ORVEL_CHANNEL_METHOD(GetPositionCall);
  ORVEL_CHANNEL_METHOD(GetDurationCall);
  ORVEL_CHANNEL_METHOD(IsPlayingCall);
  ORVEL_CHANNEL_METHOD(SeekCall);
  ORVEL_CHANNEL_METHOD(SeekToInitialPositionCall);
  ORVEL_CHANNEL_METHOD(SetAlphaCall);
  ORVEL_CHANNEL_METHOD(ShowViewCall);
  ORVEL_CHANNEL_METHOD(HideViewCall);
  ORVEL_CHANNEL_METHOD(ResizeCall);
  ORVEL_CHANNEL_METHOD(ResizeFullCall);
  ORVEL_CHANNEL_METHOD(ZOrderCall);
  ORVEL_CHANNEL_METHOD(GetTracksInfoCall);
  ORVEL_CHANNEL_METHOD(SubtitleTracksCall);
  ORVEL_CHANNEL_METHOD(GetBuildTimeCall);
  ORVEL_CHANNEL_METHOD(SetSpuCall);
  ORVEL_CHANNEL_METHOD(SetAudioTrackCall);
  ORVEL_CHANNEL_METHOD(SetFontSizeCall);
  ORVEL_CHANNEL_METHOD(EnableWakelockCall);
  ORVEL_CHANNEL_METHOD(DisableWakelockCall);
  ORVEL_CHANNEL_METHOD(IsWakelockEnabledCall);
  ORVEL_CHANNEL_METHOD(SetMediaTitleCall);
  ORVEL_CHANNEL_METHOD(UpdateTimeshiftStateCall);
  ORVEL_CHANNEL_METHOD(SetUserAgentCall);
  ORVEL_CHANNEL_METHOD(DebugInputLatencyCall);
  ORVEL_CHANNEL_METHOD(GetWindowInfoCall);
  ORVEL_CHANNEL_METHOD(RequestProviderDataCall);
  ORVEL_CHANNEL_METHOD(SendProviderDataCall);
  ORVEL_CHANNEL_METHOD(EnableMultiViewCall);
  ORVEL_CHANNEL_METHOD(DisableMultiViewCall);
  ORVEL_CHANNEL_METHOD(MvAddStreamCall);
  ORVEL_CHANNEL_METHOD(MvReplaceActiveCall);
  ORVEL_CHANNEL_METHOD(MvSetActiveIndexCall);
  ORVEL_CHANNEL_METHOD(MvRemoveActiveCall);
  ORVEL_CHANNEL_METHOD(MvSwapTilesCall);
  ORVEL_CHANNEL_METHOD(MvPromoteActiveAndExitCall);
  ORVEL_CHANNEL_METHOD(MvExitFullscreenCall);
  ORVEL_CHANNEL_METHOD(MvEnterFullscreenCall);
  ORVEL_CHANNEL_METHOD(MvSetStreamVolumeCall);
  ORVEL_CHANNEL_METHOD(GetDatabaseKeyCall);
  ORVEL_CHANNEL_METHOD(ToggleFullscreenCall);
  ORVEL_CHANNEL_METHOD(SetVolumeCall);
  ORVEL_CHANNEL_METHOD(GetVolumeCall);
#undef ORVEL_CHANNEL_METHOD

  HandlerLinks links_;
  bool isMasterWindow_;
  std::unique_ptr<toolkit::messaging::MethodChannel> channel_;
  bool nativeWakelockEnabled_ = false;
  // The UI's timeshift flag, as last reported.
  bool inTimeshift_ = false;
  std::string mediaTitle_;
  std::string userAgent_;
  // Set by a successful seekToInitialPosition; the next time change completes it.
  bool awaitingInitialSeek_ = false;
};

}  // namespace orvel::channel
