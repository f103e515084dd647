#pragma once
// What the main channel handler needs of the window it serves and of the other
// windows of the process. The window implements these; tests fake them.
// GUI thread only; the window outlives its handler.

#include <string>
#include <vector>

#include "codec/encodable_value.h"

namespace orvel::channel {

class MethodChannelHandler;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The engine's view, the UI layer above the video.
class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual void SetViewVisible(bool visible) = 0;
  virtual void SetViewOpacity(double level) = 0;  // 1.0 or more is opaque
};

class HandlerWindow {
 public:
  virtual ~HandlerWindow() = default;
  virtual void ToggleFullscreen() = 0;
  // The rectangle of the UI layer, which the single player's video matches:
  // below the title band, or the whole window in fullscreen with the band hidden.
  virtual Rect VideoArea() const = 0;
};

// The window registry as the channel sees it.
class ChannelPeers {
 public:
  virtual ~ChannelPeers() = default;
  // The first registered window's handler while that window is open, else null.
  virtual MethodChannelHandler* MasterHandler() = 0;
  // Sends `method` with `value` to every registered window except the first.
  virtual void BroadcastEncodableToClientWindows(const std::string& method,
                                                 const toolkit::codec::EncodableValue& value) = 0;
};

}  // namespace orvel::channel
