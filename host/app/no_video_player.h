#pragma once
// The player of a build without a video backend: it accepts no media and
// shows a black video area, so the window, the UI and the channel still run.
// The real player takes its place through the window's player factory.

#include <QPointer>
#include <QWidget>

#include "channel/player_control.h"

namespace orvel::app {

class NoVideoPlayer : public channel::PlayerControl {
 public:
  explicit NoVideoPlayer(QWidget* video) : video_(video) {}

  bool SetMedia(const channel::MediaRequest&) override { return false; }
  bool HasMedia() const override { return false; }
  void Play() override {}
  void Pause() override {}
  void StopInternal() override {}
  bool IsPlaying() const override { return false; }
  int64_t GetTime() const override { return 0; }
  int64_t GetLength() const override { return 0; }
  bool SeekTo(int64_t) override { return false; }
  void Resize(int x, int y, int width, int height) override {
    if (video_) video_->setGeometry(x, y, width, height);
  }
  void EnsureZOrder() override {
    if (video_) video_->lower();
  }
  std::vector<channel::TrackDescription> AudioTracks() const override { return {}; }
  std::vector<channel::TrackDescription> SubtitleTracks() const override { return {}; }
  bool SetSpu(int) override { return false; }
  bool SetAudioTrack(int) override { return false; }
  void SetVolume(int level) override { volume_ = level; }
  int GetVolume() const override { return volume_; }
  bool EnableMultiView() override { return false; }
  bool DisableMultiView() override { return false; }
  bool IsMultiViewEnabled() const override { return false; }
  bool MvAddStream(const std::string&, const std::string&) override { return false; }
  bool MvReplaceActive(const std::string&, const std::string&) override { return false; }
  void SetActiveIndexSafe(int) override {}
  void UpdateActiveAudio() override {}
  bool MvRemoveActive() override { return false; }
  bool MvSwapTiles(int, int) override { return false; }
  bool MvPromoteActiveAndExit() override { return false; }
  void SetEventCallback(EventCallback) override {}

 private:
  QPointer<QWidget> video_;
  int volume_ = 100;
};

}  // namespace orvel::app
