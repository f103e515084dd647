#pragma once
// The main channel's view of a window's VLCPlayer.
//
// Ownership: the control owns the player. The player's VideoHost (the
// window's video layer) must outlive the control, as VLCPlayer requires.
//
// Coordinates: the channel places the video in window coordinates. When a
// `VideoLayer` is given, its `place` moves the layer (the VideoHost) to that
// rectangle and the player's surfaces are laid out inside it, so the single
// picture and the multiview grid both fill exactly the video area; without
// one the rectangle goes to the player unchanged.
//
// Events: the player's (name, argument) C texts become the channel's
// std::string pair; a null text reads as empty. They arrive on the GUI thread
// already (VLCPlayer hands LibVLC's events over before calling back).
//
// Queries of time, length and tracks read the single player; while
// multiview is on there is none and they answer 0 or empty. GUI thread only.
#include <QRect>

#include <functional>
#include <memory>

#include "channel/player_control.h"
#include "vlc_player.h"

namespace orvel::channel {

struct VideoLayer {
  std::function<void(const QRect& windowRect)> place;
  std::function<void()> lower;  // under the UI layer
};

class VlcPlayerControl : public PlayerControl {
 public:
  VlcPlayerControl(std::unique_ptr<player::VLCPlayer> player, VideoLayer layer = {});
  ~VlcPlayerControl() override;

  player::VLCPlayer& Player() const { return *player_; }

  bool SetMedia(const MediaRequest& request) override;
  bool HasMedia() const override;
  void Play() override;
  void Pause() override;
  void StopInternal() override;
  bool IsPlaying() const override;
  int64_t GetTime() const override;
  int64_t GetLength() const override;
  bool SeekTo(int64_t positionMs) override;

  void Resize(int x, int y, int width, int height) override;
  void EnsureZOrder() override;

  std::vector<TrackDescription> AudioTracks() const override;
  std::vector<TrackDescription> SubtitleTracks() const override;
  bool SetSpu(int trackId) override;
  bool SetAudioTrack(int trackId) override;
  void SetVolume(int level) override;
  int GetVolume() const override;

  bool EnableMultiView() override;
  bool DisableMultiView() override;
  bool IsMultiViewEnabled() const override;
  size_t MultiViewTileCount() const override;
  bool MvAddStream(const std::string& url, const std::string& name) override;
  bool MvReplaceActive(const std::string& url, const std::string& name) override;
  void SetActiveIndexSafe(int index) override;
  void UpdateActiveAudio() override;
  bool MvRemoveActive() override;
  bool MvSwapTiles(int from, int to) override;
  bool MvPromoteActiveAndExit() override;
  bool MvEnterFullscreen() override;
  bool MvExitFullscreen() override;
  bool MvSetStreamVolume(int index, double volume) override;

  void SetEventCallback(EventCallback callback) override;

 private:
  std::vector<TrackDescription> Tracks(bool audio) const;

  std::unique_ptr<player::VLCPlayer> player_;
  VideoLayer layer_;
};

}  // namespace orvel::channel
