#pragma once
// The window's launch functions: what the user picked (a live channel, a
// channel known only by its record, a movie or an episode, or a finished
// URL) becomes a playable URL, is recorded in the window's playback and
// navigation state, goes through the core's local proxy where it can, and
// reaches the host's player as "setMedia".
//
// One instance per window (`VideoControl::of`), living as long as the
// window's context. Every screen starts playback through it; none builds a
// launch path of its own. All calls are made on the GUI thread; each
// returned future completes when the launch's last step has been handed on
// (a failed launch ends in a log line or a toast and still completes).
#include <cstdint>
#include <optional>

#include <QString>

#include "catalog/provider_details.h"
#include "catalog/xchannel.h"
#include "catalog/xstream.h"
#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeAppCommunication;

class VideoControl {
 public:
  explicit VideoControl(toolkit::WindowContext& context);
  ~VideoControl();
  VideoControl(const VideoControl&) = delete;
  VideoControl& operator=(const VideoControl&) = delete;

  static VideoControl& of(toolkit::WindowContext& context);

  // A live channel picked in a list: provider name, channel, category id.
  toolkit::Future<toolkit::Done> launchVideo(const QString& providerName, const catalog::XChannel& channel,
                                             const QString& categoryId);
  // A channel known only by its record: finds where it lives first.
  toolkit::Future<toolkit::Done> launchVideoChan(const catalog::XChannel& channel);
  // A movie or an episode; `progressMs` above 0 starts there.
  toolkit::Future<toolkit::Done> launchVideoStream(const QString& providerName, const catalog::XStream& stream,
                                                   bool forceExternal = false, int64_t progressMs = 0);
  // The common last step, also for finished URLs (next episode, Plex, a
  // downloaded file).
  toolkit::Future<toolkit::Done> launchVideoURLAndPopContext(const QString& url, bool live,
                                                             const std::optional<catalog::ProviderDetails>& details);
  // Once, from the home screen's start-up: restores the playback globals.
  toolkit::Future<toolkit::Done> initializeVideo();

  // The window's channel client, or null before the shell is mounted.
  NativeAppCommunication* host() const;

 private:
  toolkit::WindowContext& context_;
};

}  // namespace app
