#pragma once
// The shell's host bridge over the window's main channel
// ("org.orvel.player/communicate"): calls go out as standard method calls;
// a position query that fails or is not answered counts as 0.
//
// The bridge borrows the messenger, which must outlive it (the engine's
// messenger lives as long as the app instance). GUI-thread only.
#include <memory>

#include "home/shell_ports.h"
#include "messenger/method_channel.h"

namespace app {

inline constexpr const char* kHostChannelName = "org.orvel.player/communicate";

class ChannelHostBridge : public ShellHost {
 public:
  explicit ChannelHostBridge(toolkit::messaging::BinaryMessenger& messenger);

  void invoke(const QString& method, const toolkit::codec::EncodableValue& arguments = {}) override;
  toolkit::Future<toolkit::Done> call(const QString& method,
                                      const toolkit::codec::EncodableValue& arguments = {}) override;
  toolkit::Future<int64_t> getPosition() override;

 private:
  toolkit::messaging::MethodChannel channel_;
};

}  // namespace app
