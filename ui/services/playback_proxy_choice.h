#pragma once
// Whether a media goes to the player through a local proxy, and through which:
// a live stream that is neither a file nor on this machine gets the live
// proxy's address for it; a movie or episode of the same kind is registered
// with the local VOD proxy, under the headers the playback sends; anything
// else, and a media whose descriptor the caller already has, plays as it is.
// A proxy that fails or declines is logged and the media plays as it is.
//
// Owned by the window's channel client; borrows its WindowContext's globals
// (the playing item, its headers and resume position). GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "future/future.h"
#include "services/local_proxy_media.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// Where the player takes a media from: `url`, registered as `descriptor`
// with the local proxy when it has one.
struct PlaybackRoute {
  QString url;
  std::optional<LocalProxyMediaDescriptor> descriptor;
};

class PlaybackProxyChoice {
 public:
  using PrepareLiveStream = std::function<toolkit::Future<std::optional<QString>>(
      int64_t streamId, const QString& provider, const QString& originalUrl)>;
  using PrepareForPlayback = std::function<toolkit::Future<std::optional<LocalProxyMediaDescriptor>>(
      const std::optional<MediaHeaders>& headers, MediaType type, const QString& url, int64_t initialSeekMs)>;
  using ReleaseMedia = std::function<void(const QString& mediaId)>;

  PlaybackProxyChoice(toolkit::WindowContext& context, PrepareLiveStream live, PrepareForPlayback vod,
                      ReleaseMedia release);
  ~PlaybackProxyChoice();

  // The route of a media that takes no proxy step: its descriptor's address,
  // else the address as it stands.
  static PlaybackRoute direct(const QString& url, const std::optional<LocalProxyMediaDescriptor>& given);
  // The proxy step `url` takes, completing with its route (never failing);
  // none when it plays as direct() says.
  std::optional<toolkit::Future<PlaybackRoute>> prepare(const QString& url,
                                                        const std::optional<LocalProxyMediaDescriptor>& given);
  // The proxy's media that `route` replaces is released (unless it is the same one).
  void releaseReplaced(const std::optional<QString>& previousMediaId, const PlaybackRoute& route);

 private:
  toolkit::Future<PlaybackRoute> prepareLive(const QString& url);
  toolkit::Future<PlaybackRoute> prepareVod(const QString& url);

  toolkit::WindowContext& context_;
  PrepareLiveStream live_;
  PrepareForPlayback vod_;
  ReleaseMedia release_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
