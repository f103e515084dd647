#pragma once
// What the main channel needs of a window's video player.
//
// The window owns the player; the channel handler holds a plain reference and
// must be destroyed first. Every operation runs on the GUI thread, never
// throws, and reports failure by its result. The player calls the event
// callback on the GUI thread only (events of the playback library are handed
// over before they reach it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvel::channel {

struct MediaRequest {
  std::string url;
  std::string title;
  int networkCacheMs = 5000;
  int initialSeekPositionMs = 0;
  bool isLiveStream = true;
  bool supportsTimeshift = false;
  bool isInTimeshiftMode = false;
};

// One audio or subtitle track as the playback library describes it.
struct TrackDescription {
  int id = 0;  // the library's track id; -1 is "off"
  std::string name;
  std::string language;
  std::string description;
  int channels = 0;  // audio only; 0 when unknown
};

class PlayerControl {
 public:
  // `name` is the event ("onPlaying", "onTimeChanged", ...) and `text` its
  // argument in the player's own text form, empty when it has none:
  // "onTimeChanged" decimal milliseconds, "onBuffering" percent with six
  // decimals, "onPositionChanged" a fraction with six decimals, "onError" a
  // message, "onSeekableChanged" "true" or "false". "spuTracks" and
  // "audioTracks" say that the track lists changed.
  using EventCallback = std::function<void(const std::string& name, const std::string& text)>;

  virtual ~PlayerControl() = default;

  virtual bool SetMedia(const MediaRequest& request) = 0;
  virtual bool HasMedia() const = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // A stop the UI asked for: the Stopped event that follows is reported.
  virtual void StopInternal() = 0;
  virtual bool IsPlaying() const = 0;
  virtual int64_t GetTime() const = 0;    // ms; 0 without media
  virtual int64_t GetLength() const = 0;  // ms; 0 without media
  virtual bool SeekTo(int64_t positionMs) = 0;

  // Places the single player's video in window coordinates.
  virtual void Resize(int x, int y, int width, int height) = 0;
  virtual void EnsureZOrder() = 0;

  virtual std::vector<TrackDescription> AudioTracks() const = 0;
  virtual std::vector<TrackDescription> SubtitleTracks() const = 0;
  virtual bool SetSpu(int trackId) = 0;
  virtual bool SetAudioTrack(int trackId) = 0;
  virtual void SetVolume(int level) = 0;  // 0 to 100
  virtual int GetVolume() const = 0;

  virtual bool EnableMultiView() = 0;
  virtual bool DisableMultiView() = 0;
  virtual bool IsMultiViewEnabled() const = 0;
  virtual size_t MultiViewTileCount() const = 0;  // 0 while multiview is off
  virtual bool MvAddStream(const std::string& url, const std::string& name) = 0;
  virtual bool MvReplaceActive(const std::string& url, const std::string& name) = 0;
  virtual void SetActiveIndexSafe(int index) = 0;
  virtual void UpdateActiveAudio() = 0;
  virtual bool MvRemoveActive() = 0;
  virtual bool MvSwapTiles(int from, int to) = 0;
  virtual bool MvPromoteActiveAndExit() = 0;
  virtual bool MvEnterFullscreen() = 0;
  virtual bool MvExitFullscreen() = 0;
  virtual bool MvSetStreamVolume(int index, double volume) = 0;  // volume 0.0 to 1.0

  // Replaces the earlier callback; an empty callback drops events.
  virtual void SetEventCallback(EventCallback callback) = 0;
};

}  // namespace orvel::channel
