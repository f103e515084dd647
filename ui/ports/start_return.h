#pragma once
// What a start took from the screen, given back when the start fails before
// its first picture: a zap from the guide closes the browse lists, and a
// channel that cannot play leaves the user in them, on that channel, where
// the next zap is one key away. The guide marks its zap; the home shell,
// closing the lists for it, sets `reopen`; the player's failure report calls
// it once; the new media's first picture (the host's video output) drops it.
#include <functional>

namespace app {

struct StartReturn {
  bool guideZap = false;
  std::function<void()> reopen;
};

}  // namespace app
