#pragma once
// The player operations the web console's control bridge uses, as a port:
// `HostControlPlayer` plays them on the window's channel client; tests plug
// in their own. GUI thread only.
#include <cstdint>
#include <memory>

#include <QString>

#include "future/future.h"

namespace app {

class NativeAppCommunication;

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

// The player as the window's channel client plays it; borrows the client,
// which must outlive it.
class HostControlPlayer : public ControlPlayer {
 public:
  explicit HostControlPlayer(NativeAppCommunication& host) : host_(host) {}
  void play() override;
  void pause() override;
  void stop() override;
  void playPause() override;
  void seekTo(int64_t ms) override;
  toolkit::Future<int64_t> getPosition() override;
  toolkit::Future<int64_t> getDuration() override;
  toolkit::Future<bool> isPlaying() override;
  bool isCurrentlyPlaying() const override;
  bool isStopped() const override;
  double positionFraction() const override;
  toolkit::Future<double> getVolume() override;
  void setVolume(double level) override;
  toolkit::Future<toolkit::Done> setMedia(const QString& url) override;

 private:
  NativeAppCommunication& host_;
};

}  // namespace app
