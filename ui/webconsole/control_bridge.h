#pragma once
// The web console's control bridge: the UI half of remote control. The core
// queues what the console asks (player commands, remote keys, playing a
// channel, movie or episode); the bridge fetches one command per poll from
// "/api/internal/control/next" every 350 ms on the window's clock, never two
// polls at once, carries it out in this window (player calls on the host's
// main channel, keys into the window's FocusManager as a real press would
// arrive, playback through the local proxy) and, at most once a second and
// only after a poll that was answered, posts the player's state to
// "/api/internal/control/status". Requests go through the window's REST
// client, so the polls share one keep-alive connection.
//
// The status record's "is_playing" is the host's own playing flag: a paused
// film and a stopped channel report false.
//
// Owned by the window's LocalVodProxyManager, which starts it on the proxy's
// port and stops it on dispose. The window context must outlive it; the
// player port may be absent (then player commands do nothing). GUI thread.
#include <cstdint>
#include <functional>
#include <memory>

#include <QJsonObject>
#include <QString>

#include "clock/clock.h"
#include "future/future.h"
#include "webconsole/console_launch_record.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class ControlPlayer;

struct ChannelLaunch;

class ControlBridge {
 public:
  static constexpr toolkit::Millis kPollInterval{350};
  static constexpr toolkit::Millis kStatusInterval{1000};
  static constexpr toolkit::Millis kRequestTimeout{3000};
  static constexpr int64_t kMaxSeconds = int64_t{1} << 30;

  struct Hooks {
    // The player; null: the window's ControlPlayerLink, else one over the host channel.
    std::function<ControlPlayer*()> player;
    // Turns a playable item into a loopback URL (defaults: the window's proxy manager).
    // `upstream` is the channel's own URL when the window can build it (a
    // panel's channel), else empty: the core then looks the channel up.
    std::function<toolkit::Future<std::optional<QString>>(int64_t channelId, const QString& provider,
                                                          const QString& upstream)>
        prepareLive;
    std::function<toolkit::Future<std::optional<QString>>(const QString& provider, const QString& id,
                                                          const QString& kind)>
        prepareVod;
    std::function<toolkit::Future<int64_t>(const QString& provider)> resolveProviderId;
  };

  ControlBridge(toolkit::WindowContext& context, Hooks hooks = {});
  ~ControlBridge();

  void start(int port);
  void stop();
  int port() const { return port_; }
  bool isMuted() const { return web_muted_; }

  // One poll (also run by the timer); exposed for tests of single steps.
  void poll();
  toolkit::Future<QJsonObject> statusSnapshot();
  toolkit::Future<toolkit::Done> execute(const QJsonObject& command);
  QString normalizeProviderToken(const QString& token) const;

 private:
  ControlPlayer* player();
  void pushStatus();
  toolkit::Future<toolkit::Done> playbackControl(const QJsonObject& command);
  void remoteAction(const QString& action);
  toolkit::Future<toolkit::Done> playContent(const QJsonObject& command);
  toolkit::Future<toolkit::Done> playEpisode(const QJsonObject& command);
  void recordConsoleItem(const QString& rawProvider, const QString& provider, const QString& kind, const QString& id,
                         const QString& seriesId, const QString& url,
                         const ConsoleEpisodeFacts& facts = {});
  toolkit::Future<int64_t> resolveProviderIdForCommand(const QString& token);
  // The channel as the window's history knows it, else as the command names it.
  ChannelLaunch consoleChannel(const QString& provider, int64_t providerId, int64_t channelId,
                               const QString& name, const QString& categoryId) const;
  void simulateKeyPress(int key);
  void uncoverVideo();
  void tellFailedStart(const QString& what, const QString& reason);
  static QString providerUnknown(const QString& provider);
  void stepVolume(double delta);
  void toggleMute();
  void seekRelativeSeconds(int64_t seconds);

  toolkit::WindowContext& context_;
  Hooks hooks_;
  std::unique_ptr<ControlPlayer> own_player_;
  int port_ = 0;
  toolkit::Timer timer_;
  bool in_flight_ = false;
  toolkit::Millis last_push_{-(int64_t{1} << 40)};
  bool web_muted_ = false;
  double volume_before_mute_ = 1.0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
