#pragma once
// The window's bridge to the host on the main channel
// ("org.orvel.player/communicate"): the calls the start-up, the root
// application and the exit make, and the inbound player events that end the
// loading screen when playback starts.
//
// One per window, made by the window's entry; it owns the channel, which
// must go before the engine's messenger (the entry deletes it in its stop).
// Replies arrive on the GUI thread; a future of a call whose reply never
// comes stays pending. GUI-thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "future/future.h"
#include "messenger/method_channel.h"
#include "notify/change_notifier.h"

namespace app {

class NativeAppCommunication {
 public:
  static constexpr const char* kChannelName = "org.orvel.player/communicate";

  explicit NativeAppCommunication(toolkit::messaging::BinaryMessenger& messenger);
  ~NativeAppCommunication();

  // The raw 32-byte database key, or the host's error text.
  toolkit::Future<std::vector<uint8_t>> getDatabaseEncryptionKey();
  // {"isMasterWindow", "windowId"} as the host answers them.
  toolkit::Future<toolkit::codec::EncodableValue> getWindowInfo();
  toolkit::Future<bool> isWindowsDesktop();
  toolkit::Future<toolkit::Done> setAllowPiP(bool allow);
  toolkit::Future<bool> disableNativeWakelock();
  toolkit::Future<toolkit::Done> pause();

  // Runs when the host reports that playback opened, plays or buffers.
  void setPlaybackStartedListener(std::function<void()> listener) { playback_started_ = std::move(listener); }

  // Runs when the title band's search box reports its text ("search_query_changed").
  void setSearchQueryListener(std::function<void(const QString&)> listener) {
    search_query_ = std::move(listener);
  }

  // The lifecycle text ("shutdown_requested", "shutdown", ...).
  QString appLifecycleEvent;
  toolkit::ValueNotifier<bool> isPlayingNotifier{false};

 private:
  toolkit::Future<toolkit::codec::EncodableValue> invoke(const char* method,
                                                         const toolkit::codec::EncodableValue& arguments = {});
  void handleInbound(const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result);

  toolkit::messaging::MethodChannel channel_;
  std::function<void()> playback_started_;
  std::function<void(const QString&)> search_query_;
  std::optional<bool> windows_desktop_;
};

}  // namespace app
