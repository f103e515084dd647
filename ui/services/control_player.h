#pragma once
// The player operations the web console's control bridge uses on the host's
// main channel, as a port: the playback bridge's host model plugs in, and
// until then `HostControlPlayer` sends the calls itself. Missing answers fall
// back as the host bridge does: volume 1.0, position and duration 0.
// GUI thread only.
#include <cstdint>
#include <memory>

#include <QString>

#include "future/future.h"

namespace toolkit::messaging {
class BinaryMessenger;
class MethodChannel;
}  // namespace toolkit::messaging

namespace app {

class ControlPlayer {
 public:
  virtual ~ControlPlayer() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void playPause() = 0;
  virtual void seekTo(int64_t ms) = 0;
  virtual toolkit::Future<int64_t> getPosition() = 0;
  virtual toolkit::Future<int64_t> getDuration() = 0;
  // The host's playing flag; the cached one when the host fails.
  virtual toolkit::Future<bool> isPlaying() = 0;
  virtual bool isCurrentlyPlaying() const = 0;
  virtual bool isStopped() const = 0;
  // Position ÷ duration as last reported by the host (0 when unknown).
  virtual double positionFraction() const = 0;
  virtual toolkit::Future<double> getVolume() = 0;
  virtual void setVolume(double level) = 0;
  virtual toolkit::Future<toolkit::Done> setMedia(const QString& url) = 0;
};

// The window's player port; null while no host channel exists.
struct ControlPlayerLink {
  ControlPlayer* player = nullptr;
};

// The player over the main channel ("org.orvel.player/communicate"); it
// borrows the messenger, which must outlive it.
class HostControlPlayer : public ControlPlayer {
 public:
  explicit HostControlPlayer(toolkit::messaging::BinaryMessenger& messenger);
  ~HostControlPlayer() override;
  void play() override;
  void pause() override;
  void stop() override;
  void playPause() override;
  void seekTo(int64_t ms) override;
  toolkit::Future<int64_t> getPosition() override;
  toolkit::Future<int64_t> getDuration() override;
  toolkit::Future<bool> isPlaying() override;
  bool isCurrentlyPlaying() const override { return *playing_; }
  bool isStopped() const override { return stopped_; }
  double positionFraction() const override { return 0.0; }
  toolkit::Future<double> getVolume() override;
  void setVolume(double level) override;
  toolkit::Future<toolkit::Done> setMedia(const QString& url) override;

 private:
  std::unique_ptr<toolkit::messaging::MethodChannel> channel_;
  std::shared_ptr<bool> playing_ = std::make_shared<bool>(false);  // shared with answers in flight
  bool stopped_ = true;
};

}  // namespace app
