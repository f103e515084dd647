#pragma once
// The calls one screen makes into a screen of another folder: the window's
// composition (ui/app/) fills them when it puts the window together, so no
// feature folder includes another for them. A WindowContext service; an
// unset hook does nothing. GUI thread only.
#include <functional>

#include <QString>

namespace app {

struct ChannelLaunch;

struct ScreenHooks {
  // A live channel found in the providers by its stream id starts: an
  // expanded guide in the browse drawer moves to it.
  std::function<void(const QString& streamId)> guideFollowsChannel;
  // Starts a live channel as its caller recorded it (provider included).
  std::function<void(const ChannelLaunch& launch)> launchChannel;
};

}  // namespace app
